#pragma once

#include "core/Database/SoundLibraryBase.h"
#include "core/Threading/Thread.h"
#include "core/Util/ListenerList.h"
#include "core/Util/SparseSet.h"

#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"

#include <google/protobuf/repeated_field.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Aldervine {

class Object;

// One query over the instrument's sound database: read columns, a sort and a
// search condition select and order the records; rows are numbered
// 0 .. count - 1. A view may own one page cache (GetCache).
//
// Failures are told apart from empty results: the operations that can fail
// answer false (or -1 for a row index) and leave their outputs as described.
class SoundDatabaseViewBase {
public:
  using Record = MirxProtocolMessage::SoundDatabase::Record;
  using Records = google::protobuf::RepeatedPtrField<Record>;
  using SortCondition = MirxProtocolMessage::SoundDatabase::SortCondition;
  using SearchCondition = MirxProtocolMessage::SoundDatabase::SearchCondition;

  class Listener {
  public:
    virtual ~Listener() = default;
    // The result has changed (on the thread that learnt it: the "Client"
    // thread for the instrument's notices).
    virtual void SoundDatabaseViewUpdated(SoundDatabaseViewBase*) {}
  };

  class Cache;

  SoundDatabaseViewBase();
  SoundDatabaseViewBase(const google::protobuf::RepeatedField<int>& readColumns, const SortCondition& sort,
                        const SearchCondition& search);
  // Deletes the cache first (its thread stops).
  virtual ~SoundDatabaseViewBase();

  SoundDatabaseViewBase(const SoundDatabaseViewBase&) = delete;
  SoundDatabaseViewBase& operator=(const SoundDatabaseViewBase&) = delete;

  virtual Object* GetAssociatedSoundList() = 0;
  // False on failure, with count 0. Counts beyond the 32-bit index space are
  // clamped.
  virtual bool CountResults(int32_t& count) = 0;
  // The rows [offset, offset + limit) replace the list's content; on failure
  // the list is left empty.
  virtual bool ReadRecords(Records& records, int32_t limit, int32_t offset) = 0;
  // -1 when absent or on failure.
  virtual int32_t GetIndexOfRowID(long long rowId) = 0;
  // Adds the index of every row id found; false when a lookup failed.
  virtual bool GetIndexOfRowID(const SparseSet<long long>& rowIds, SparseSet<int>& indices);
  // Replaces the row-id set; unchanged on failure.
  virtual bool GetRowIDOfIndex(const SparseSet<int>& indices, SparseSet<long long>& rowIds) = 0;
  // Replaces the vector with one row id per index, in index order; unchanged
  // on failure.
  virtual bool GetRowIDOfIndex(const SparseSet<int>& indices, std::vector<long long>& rowIds) = 0;
  // The row ids of every row; unchanged on failure.
  virtual bool GetAllRowIDs(SparseSet<long long>& rowIds);
  virtual SoundLibraryBase* GetSoundLibrary() = 0;
  // The library as a counted reference when it is shared-owned, so that a
  // holder on another thread keeps it alive; null when there is none.
  virtual std::shared_ptr<SoundLibraryBase> GetSoundLibraryShared();
  virtual void ReadColumnsChanged() {}
  virtual void SortConditionChanged() {}
  virtual void SearchConditionChanged() {}

  // The count, 0 on failure.
  int32_t CountResults();

  void SetSortCondition(const SortCondition& sort);
  void SetSearchCondition(const SearchCondition& search);
  google::protobuf::RepeatedField<int> GetReadColumns() const;
  SortCondition GetSortCondition() const;
  SearchCondition GetSearchCondition() const;

  // Creates the cache on the first call, re-initialises it with these sizes
  // later. The view owns it; the pointer stays valid until the view is
  // destroyed (the library's deletion only detaches it).
  Cache* GetCache(int32_t pageSize, int32_t numPages);
  Cache* GetExistingCache() const { return mCache.load(); }

  // Resets the cache, then tells every listener.
  void NotifyUpdated();

  void AddListener(Listener* listener) { mListeners.Add(listener); }
  // Waits for a call of that listener running on another thread.
  void RemoveListener(Listener* listener) { mListeners.Remove(listener); }

protected:
  // For a derived destructor that must stop the cache before it goes on.
  void DeleteCache();

private:
  ListenerList<Listener> mListeners;

  // Guards the columns and conditions; a leaf lock.
  mutable std::mutex mConditionMutex;
  google::protobuf::RepeatedField<int> mReadColumns;
  SortCondition mSortCondition;
  SearchCondition mSearchCondition;

  // Serialises creation and deletion of the cache; readers load the pointer.
  std::mutex mCacheOwnerMutex;
  std::atomic<Cache*> mCache{nullptr};
};

// A ring of pages of records with its own "DB cache" thread, which prefetches
// pages around the page the reader last asked for, ahead in the direction the
// reader is moving, one page per 100 ms.
//
// Threads: the reader (ReadRecord, GetNumResults), the "DB cache" thread,
// and the thread that resets (the "Client" thread for the instrument's
// notices). The view's calls are made without any lock of the cache held, so
// a reader whose page is mapped never waits for a call in progress; a reader
// that needs a page the thread is fetching waits for that fetch instead of
// making the same call.
//
// Lock order: mInitializeMutex, then mCacheMutex, then mSignalMutex (a leaf).
// The library's listener list is left before mInitializeMutex is taken.
class SoundDatabaseViewBase::Cache : public Thread, public SoundLibraryBase::Listener {
public:
  Cache(SoundLibraryBase* library, SoundDatabaseViewBase* view, int32_t pageSize, int32_t numPages);
  ~Cache() override;

  // Reset: forgets the count and every page and takes the sizes (at least 1
  // each) at once, then waits for the thread's call in progress and starts
  // the thread again, idle. A reader (or a listener told after the reset)
  // never gets the ended result, even while that call goes on.
  void Initialize(int32_t pageSize, int32_t numPages);
  // Reset with the current sizes.
  void Reset();

  int32_t GetNumResults();
  // A record inside the cache, or null. Valid until the reader's next call
  // into the cache (or a reset).
  const Record* ReadRecord(int32_t index);

  // Observers for tests and diagnostics.
  int32_t GetPageSize() const;
  int32_t GetNumPages() const;
  bool IsPageMapped(int32_t page) const;
  // Prefetch sequences run to their end (the thread then went idle).
  uint64_t GetNumFinishedSequences() const { return mFinishedSequences.load(); }
  SoundLibraryBase* GetSoundLibrary() const { return mLibrary.load(); }

  void SoundLibrarySoundAdded(SoundLibraryBase*, const SparseSet<long long>&) override { Reset(); }
  void SoundLibrarySoundRemoved(SoundLibraryBase*, const SparseSet<long long>&) override { Reset(); }
  void SoundLibrarySoundChanged(SoundLibraryBase*, const SparseSet<long long>&) override { Reset(); }
  // The cache stays with its view and stops following the library.
  void SoundLibraryDeleted(SoundLibraryBase* library) override;

protected:
  void Run() override;

private:
  struct Slot {
    Records records;
    int32_t page = -1;        // mapped page, -1 when unmapped
    int32_t fillingPage = -1; // page being fetched into it, -1 when none
  };

  void RunLoop();
  // With the lock held: the slot of the page, filled now when not mapped
  // (waiting for a fetch of it in progress); null when past the end or
  // when a reset intervened.
  Slot* FindOrFillPage(int32_t page, std::unique_lock<std::mutex>& lock);
  Slot* FillPage(int32_t page, std::unique_lock<std::mutex>& lock);
  bool IsPageBeingFilled(int32_t page) const;
  // Asks the thread to stop, without waiting.
  void RequestStop();
  void StopPrefetch();
  void StartPrefetch();
  void Wake();
  // Waits for the wake-up or the stop signal (true when woken or stopped).
  bool WaitForWake(int timeoutMs);
  // Waits the pause, cut short only by the stop signal.
  void Pause(int timeoutMs);
  bool StopRequested() const { return mStopRequested.load(); }

  std::shared_ptr<SoundLibraryBase> mLibraryRef; // keeps a shared-owned library alive
  std::atomic<SoundLibraryBase*> mLibrary{nullptr};
  SoundDatabaseViewBase* mView;

  std::mutex mInitializeMutex;

  mutable std::mutex mCacheMutex;
  std::condition_variable mFillEnded;
  int32_t mPageSize = 1;
  std::vector<std::shared_ptr<Slot>> mSlots; // kept alive by a fetch in progress
  std::map<int32_t, Slot*> mPageMap;
  int32_t mCursor = 0;
  uint64_t mGeneration = 0; // bumped by every reset
  std::atomic<int32_t> mNumResults{-1};
  std::atomic<int32_t> mReaderPage{-1};
  std::atomic<int32_t> mReaderDirection{1};

  std::mutex mSignalMutex;
  std::condition_variable mSignal;
  bool mWakeSignalled = false;
  std::atomic<bool> mStopRequested{false};
  std::atomic<uint64_t> mFinishedSequences{0};
};

} // namespace Aldervine
