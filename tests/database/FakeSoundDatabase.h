#pragma once

// A view and a library that live in memory, for the page cache's rules.

#include "core/Database/SoundDatabaseViewBase.h"
#include "core/Database/SoundLibraryBase.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lftest {

class FakeSoundLibrary : public Aldervine::SoundLibraryBase {
public:
  using SparseSet = Aldervine::SparseSet<long long>;

  // Raises a sound notice the way the instrument's would reach listeners.
  void NotifySound(void (Listener::*call)(SoundLibraryBase*, const SparseSet&)) {
    // Ranges are half-open, so {1, 2} is the single row 1.
    SparseSet rows;
    rows.AddRange({1, 2});
    mListeners.Notify([this, call, &rows](Listener* listener) { (listener->*call)(this, rows); });
  }

  // These stubs report failure, so any path that reaches them sees an unsuccessful call.
  bool ImportFilesFromFolder(const ImportOption&, ImportResult&) override { return false; }
  bool ImportFile(const ImportOption&, ImportResult&) override { return false; }
  bool ImportFromBuffer(const std::string&, const ImportOption&, ImportResult&) override { return false; }
  bool UpdateObjectInfo(const MirxProtocolMessage::ObjectInfo&, long long&) override { return false; }
  bool RebuildDatabase(ImportResult&) override { return false; }
  bool GetExampleRecord(const SparseSet&, std::set<int>&, Record&) override { return false; }
  using SoundLibraryBase::UpdateMetadata;
  // Keeps the set it was given. A call with row 42 arrives here as the range 42 to 43.
  bool UpdateMetadata(const SparseSet& rowIds, std::set<int>, const Record&) override {
    mLastMetadataRows = rowIds;
    return true;
  }
  bool AddTag(const SparseSet&, std::vector<std::string>&) override { return false; }
  bool RemoveTag(const SparseSet&, std::vector<std::string>&) override { return false; }
  bool DeleteSound(const SparseSet&) override { return false; }
  bool DeleteAllSoundsForType(const std::vector<DataType>&) override { return false; }
  bool DuplicateSound(const std::vector<long long>&, const DuplicateOption&, DuplicateResult&) override {
    return false;
  }
  bool GetIdsMatchingDataTypes(const std::vector<DataType>&, SparseSet&) override { return false; }
  bool GetCollectionMultiSampleList(std::vector<std::pair<Poco::UUID, std::string>>&,
                                    const std::set<std::string>&) override {
    return false;
  }
  int RemapAllMultiSampleReferences(const UuidNameMap&, const std::set<std::string>&, std::string*) override {
    return 0;
  }
  bool GetMultiSampleRemapTable(const UuidNameMap&, const std::set<std::string>&, std::map<Poco::UUID, Poco::UUID>*,
                                std::string*) override {
    return false;
  }
  bool GetCollectionNames(const std::vector<DataType>&, std::vector<std::string>&) override { return false; }
  bool GetUniqueStringValues(int, std::set<std::string>&, DataType) override { return false; }
  bool GetRowIdsForUuids(const std::vector<Poco::UUID>&, std::vector<long long>&) override { return false; }
  uint64_t GetTotalWaveMotionDataSizeBytes() const override { return 0; }
  bool ExportToBuffer(long long, std::string*) override { return false; }
  bool UpdateProgramInPerformance(const SparseSet&, const UpdateProgramInPerformanceOption&,
                                  UpdateProgramInPerformanceResult&) override {
    return false;
  }
  bool PerformSoundConversionTasks(SparseSet*, bool) override { return false; }

  // For tests of the base's collection mirror.
  void AddCollection(const Poco::UUID& uuid, bool preload) {
    // Takes the same mutex the base uses for this map. operator[] creates the entry when the UUID
    // is new.
    std::lock_guard<std::mutex> lock(mSampleCollectionsMutex);
    mSampleCollections[uuid].mPreload = preload;
  }

  SparseSet mLastMetadataRows;
};

// Rows 0 .. count - 1, row i having record id 1000 + i. Calls are recorded.
// The gate holds every ReadRecords made on a thread other than the test's.
class FakeView : public Aldervine::SoundDatabaseViewBase {
public:
  struct ReadCall {
    int32_t limit;
    int32_t offset;
    bool onTestThread;
  };

  // The thread that runs this constructor becomes the test thread, because mTestThread is
  // initialised here.
  FakeView(int32_t count, Aldervine::SoundLibraryBase* library) : mCount(count), mLibrary(library) {}
  // The cache is deleted while this object's members and overrides still exist. A cache thread
  // still inside ReadRecords can then finish against a live mutex and condition variable.
  ~FakeView() override { DeleteCache(); }

  using SoundDatabaseViewBase::CountResults;
  using SoundDatabaseViewBase::GetIndexOfRowID;
  using SoundDatabaseViewBase::GetRowIDOfIndex;

  Aldervine::Object* GetAssociatedSoundList() override { return nullptr; }
  Aldervine::SoundLibraryBase* GetSoundLibrary() override { return mLibrary; }

  // On failure the count is set to 0 and false is returned, so callers see an empty result.
  bool CountResults(int32_t& count) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mCountCalls;
    count = mCountFails ? 0 : mCount;
    return !mCountFails;
  }

  // Reads from the test thread pass straight through. Any other thread increments mBlocked, wakes
  // waiters so they can see it, and sleeps until the gate is open.
  bool ReadRecords(Records& records, int32_t limit, int32_t offset) override {
    const bool onTestThread = std::this_thread::get_id() == mTestThread;
    std::unique_lock<std::mutex> lock(mMutex);
    if (!onTestThread) {
      ++mBlocked;
      mChanged.notify_all();
      mChanged.wait(lock, [this] { return mGateOpen; });
      --mBlocked;
    }
    mReads.push_back({limit, offset, onTestThread});
    mChanged.notify_all();
    records.Clear();
    // The loop stops at the row count. With offset 40, limit 20 and 45 rows it adds ids 1040 to
    // 1044.
    for (int32_t i = offset; i < offset + limit && i < mCount; ++i) {
      Record* record = records.Add();
      record->set_id(1000 + i);
    }
    return true;
  }

  int32_t GetIndexOfRowID(long long rowId) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mIndexQueries.push_back(rowId);
    // Inverts the id mapping: with 10 rows, 1003 gives 3 and 5000 gives -1.
    return rowId >= 1000 && rowId < 1000 + mCount ? static_cast<int32_t>(rowId - 1000) : -1;
  }

  // Shifts each index range by 1000, so indices [0, 5) become row ids [1000, 1005).
  bool GetRowIDOfIndex(const Aldervine::SparseSet<int>& indices, Aldervine::SparseSet<long long>& rowIds) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLastIndices = indices;
    rowIds.Clear();
    for (int i = 0; i < indices.GetNumRanges(); ++i)
      rowIds.AddRange({1000LL + indices.GetRange(i).start, 1000LL + indices.GetRange(i).end});
    return true;
  }
  // The vector form is not served and always fails.
  bool GetRowIDOfIndex(const Aldervine::SparseSet<int>&, std::vector<long long>&) override { return false; }

  void SetGateOpen(bool open) {
    std::lock_guard<std::mutex> lock(mMutex);
    mGateOpen = open;
    mChanged.notify_all();
  }
  // The instrument's result now has this many rows.
  void SetCount(int32_t count) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCount = count;
  }
  void SetCountFails(bool fails) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCountFails = fails;
  }

  // Waits (bounded) until the predicate holds over the recorded state.
  bool WaitUntil(const std::function<bool()>& predicate, std::chrono::seconds bound = std::chrono::seconds(20)) {
    // Only ReadRecords and SetGateOpen notify mChanged. A predicate on other state is rechecked
    // only on those events, or it fails when the bound runs out.
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, bound, predicate);
  }
  // Pages (offset / page size) that the cache thread read, in order.
  std::vector<int32_t> ThreadPages(int32_t pageSize) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<int32_t> pages;
    for (const ReadCall& call : mReads)
      if (!call.onTestThread)
        pages.push_back(call.offset / pageSize);
    return pages;
  }
  // Returns a copy taken under the lock, so the caller can inspect it while the cache thread keeps
  // appending.
  std::vector<ReadCall> Reads() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReads;
  }
  int CountCalls() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCountCalls;
  }

  // Under mMutex (inside WaitUntil's predicate).
  int BlockedLocked() const { return mBlocked; }
  size_t NumReadsLocked() const { return mReads.size(); }

  // Appended or replaced under mMutex by the lookup methods. Tests read them directly.
  std::vector<long long> mIndexQueries;
  Aldervine::SparseSet<int> mLastIndices;

private:
  const std::thread::id mTestThread = std::this_thread::get_id();
  int32_t mCount;
  Aldervine::SoundLibraryBase* mLibrary;
  std::mutex mMutex;
  std::condition_variable mChanged;
  // The gate starts open, so cache-thread reads run freely until a test closes it.
  bool mGateOpen = true;
  bool mCountFails = false;
  // Counts cache-thread reads currently waiting at the gate.
  int mBlocked = 0;
  int mCountCalls = 0;
  std::vector<ReadCall> mReads;
};

} // namespace lftest
