#include "core/Database/SoundDatabaseViewBase.h"

#include "core/Util/Logger.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace Aldervine {

namespace {

constexpr int32_t kStopTimeoutMs = 5000;
constexpr int kIdleWaitMs = 1000;
constexpr int kPrefetchPauseMs = 100;
constexpr int32_t kThreadPriority = 5;

} // namespace

// ---------------------------------------------------------------------------
// SoundDatabaseViewBase

SoundDatabaseViewBase::SoundDatabaseViewBase() = default;

SoundDatabaseViewBase::SoundDatabaseViewBase(const google::protobuf::RepeatedField<int>& readColumns,
                                             const SortCondition& sort, const SearchCondition& search)
    : mReadColumns(readColumns), mSortCondition(sort), mSearchCondition(search) {}

SoundDatabaseViewBase::~SoundDatabaseViewBase() {
  DeleteCache();
}

void SoundDatabaseViewBase::DeleteCache() {
  std::lock_guard<std::mutex> lock(mCacheOwnerMutex);
  delete mCache.exchange(nullptr);
}

int32_t SoundDatabaseViewBase::CountResults() {
  int32_t count = 0;
  if (!CountResults(count))
    return 0;
  return count;
}

bool SoundDatabaseViewBase::GetIndexOfRowID(const SparseSet<long long>& rowIds, SparseSet<int>& indices) {
  for (long long rowId : rowIds) {
    const int32_t index = GetIndexOfRowID(rowId);
    if (index >= 0)
      indices.AddRange({index, index + 1});
  }
  return true;
}

bool SoundDatabaseViewBase::GetAllRowIDs(SparseSet<long long>& rowIds) {
  int32_t count = 0;
  if (!CountResults(count))
    return false;
  SparseSet<int> indices;
  indices.AddRange({0, std::max<int32_t>(count, 0)});
  return GetRowIDOfIndex(indices, rowIds);
}

std::shared_ptr<SoundLibraryBase> SoundDatabaseViewBase::GetSoundLibraryShared() {
  SoundLibraryBase* library = GetSoundLibrary();
  return library != nullptr ? library->weak_from_this().lock() : nullptr;
}

void SoundDatabaseViewBase::SetSortCondition(const SortCondition& sort) {
  {
    std::lock_guard<std::mutex> lock(mConditionMutex);
    mSortCondition.CopyFrom(sort);
  }
  if (Cache* cache = mCache.load())
    cache->Reset();
  SortConditionChanged();
}

void SoundDatabaseViewBase::SetSearchCondition(const SearchCondition& search) {
  {
    std::lock_guard<std::mutex> lock(mConditionMutex);
    mSearchCondition.CopyFrom(search);
  }
  if (Cache* cache = mCache.load())
    cache->Reset();
  SearchConditionChanged();
}

google::protobuf::RepeatedField<int> SoundDatabaseViewBase::GetReadColumns() const {
  std::lock_guard<std::mutex> lock(mConditionMutex);
  return mReadColumns;
}

SoundDatabaseViewBase::SortCondition SoundDatabaseViewBase::GetSortCondition() const {
  std::lock_guard<std::mutex> lock(mConditionMutex);
  return mSortCondition;
}

SoundDatabaseViewBase::SearchCondition SoundDatabaseViewBase::GetSearchCondition() const {
  std::lock_guard<std::mutex> lock(mConditionMutex);
  return mSearchCondition;
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::GetCache(int32_t pageSize, int32_t numPages) {
  std::lock_guard<std::mutex> lock(mCacheOwnerMutex);
  if (Cache* cache = mCache.load()) {
    cache->Initialize(pageSize, numPages);
    return cache;
  }
  // Without a library (no connection) the cache still serves the view; it
  // only misses the library's change notices.
  std::shared_ptr<SoundLibraryBase> shared = GetSoundLibraryShared();
  SoundLibraryBase* library = shared ? shared.get() : GetSoundLibrary();
  if (library == nullptr)
    LF_LOG("No sound library: the cache of this view will not follow sound changes");
  auto* cache = new Cache(library, this, pageSize, numPages);
  mCache.store(cache);
  return cache;
}

void SoundDatabaseViewBase::NotifyUpdated() {
  if (Cache* cache = mCache.load())
    cache->Reset();
  mListeners.Notify([this](Listener* listener) { listener->SoundDatabaseViewUpdated(this); });
}

// ---------------------------------------------------------------------------
// SoundDatabaseViewBase::Cache

SoundDatabaseViewBase::Cache::Cache(SoundLibraryBase* library, SoundDatabaseViewBase* view, int32_t pageSize,
                                    int32_t numPages)
    : Thread("DB cache"), mView(view) {
  if (library != nullptr) {
    mLibraryRef = library->weak_from_this().lock();
    mLibrary.store(library);
  }
  Initialize(pageSize, numPages);
  if (library != nullptr)
    library->AddListener(this);
}

SoundDatabaseViewBase::Cache::~Cache() {
  // Leave the library first: the removal waits for a notice being handled
  // on another thread, and that notice may be waiting for mInitializeMutex.
  if (SoundLibraryBase* library = mLibrary.exchange(nullptr))
    library->RemoveListener(this);
  {
    std::lock_guard<std::mutex> lock(mInitializeMutex);
    StopPrefetch();
  }
  mLibraryRef.reset();
}

void SoundDatabaseViewBase::Cache::SoundLibraryDeleted(SoundLibraryBase* library) {
  SoundLibraryBase* expected = library;
  mLibrary.compare_exchange_strong(expected, nullptr);
}

void SoundDatabaseViewBase::Cache::Initialize(int32_t pageSize, int32_t numPages) {
  std::lock_guard<std::mutex> initializeLock(mInitializeMutex);
  // Sizes come from our own callers; 0 would divide by zero.
  LF_WARNING(pageSize >= 1);
  LF_WARNING(numPages >= 1);
  pageSize = std::max<int32_t>(pageSize, 1);
  numPages = std::max<int32_t>(numPages, 1);

  // The reset takes effect before the thread is waited for: the thread may
  // be inside a call to the instrument that takes up to its deadline, and
  // meanwhile no reader (a refresh of the table among them) may be served
  // the count or the pages of the result that the reset ends. What that
  // call brings is dropped when it ends.
  RequestStop();
  {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    ++mGeneration;
    mNumResults = -1;
    mPageSize = pageSize;
    mSlots.resize(static_cast<size_t>(numPages));
    for (auto& slot : mSlots) {
      // A slot being filled for the ended result is left to its fetch, which
      // drops what it brings: readers get a fresh one and never wait for it.
      if (!slot || slot->fillingPage >= 0)
        slot = std::make_shared<Slot>();
      slot->page = -1;
    }
    mPageMap.clear();
    mCursor = 0;
    mReaderPage = -1;
    mReaderDirection = 1;
  }
  mFillEnded.notify_all();
  StopThread(kStopTimeoutMs);
  StartPrefetch();
}

void SoundDatabaseViewBase::Cache::Reset() {
  int32_t pageSize = 1;
  int32_t numPages = 1;
  {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    pageSize = mPageSize;
    numPages = static_cast<int32_t>(mSlots.size());
  }
  Initialize(pageSize, numPages);
}

void SoundDatabaseViewBase::Cache::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mSignalMutex);
    mStopRequested = true;
  }
  mSignal.notify_all();
}

void SoundDatabaseViewBase::Cache::StopPrefetch() {
  RequestStop();
  StopThread(kStopTimeoutMs);
}

void SoundDatabaseViewBase::Cache::StartPrefetch() {
  {
    std::lock_guard<std::mutex> lock(mSignalMutex);
    mStopRequested = false;
    mWakeSignalled = false;
  }
  StartThread(kThreadPriority, kPolicyNormal, -1);
}

void SoundDatabaseViewBase::Cache::Wake() {
  {
    std::lock_guard<std::mutex> lock(mSignalMutex);
    mWakeSignalled = true;
  }
  mSignal.notify_all();
}

bool SoundDatabaseViewBase::Cache::WaitForWake(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mSignalMutex);
  const bool woken = mSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return mWakeSignalled || mStopRequested.load(); });
  mWakeSignalled = false; // auto-reset
  return woken;
}

void SoundDatabaseViewBase::Cache::Pause(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mSignalMutex);
  mSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mStopRequested.load(); });
}

int32_t SoundDatabaseViewBase::Cache::GetNumResults() {
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    const int32_t known = mNumResults.load();
    if (known >= 0)
      return known;
    generation = mGeneration;
  }
  // Asked without the lock; a failure counts as 0 until the next reset.
  int32_t count = 0;
  if (!mView->CountResults(count))
    count = 0;
  count = std::max<int32_t>(count, 0);
  std::lock_guard<std::mutex> lock(mCacheMutex);
  if (generation == mGeneration && mNumResults.load() < 0)
    mNumResults = count;
  return count;
}

int32_t SoundDatabaseViewBase::Cache::GetPageSize() const {
  std::lock_guard<std::mutex> lock(mCacheMutex);
  return mPageSize;
}

int32_t SoundDatabaseViewBase::Cache::GetNumPages() const {
  std::lock_guard<std::mutex> lock(mCacheMutex);
  return static_cast<int32_t>(mSlots.size());
}

bool SoundDatabaseViewBase::Cache::IsPageMapped(int32_t page) const {
  std::lock_guard<std::mutex> lock(mCacheMutex);
  return mPageMap.count(page) != 0;
}

const SoundDatabaseViewBase::Record* SoundDatabaseViewBase::Cache::ReadRecord(int32_t index) {
  const int32_t count = GetNumResults();
  if (index < 0 || index >= count)
    return nullptr;

  std::unique_lock<std::mutex> lock(mCacheMutex);
  const int32_t page = index / mPageSize;
  const int32_t offset = index % mPageSize;
  const int32_t readerPage = mReaderPage.load();
  if (page != readerPage) {
    mReaderDirection = page > readerPage ? 1 : -1;
    mReaderPage = page;
    Wake();
  }
  Slot* slot = FindOrFillPage(page, lock);
  if (slot == nullptr || offset >= slot->records.size())
    return nullptr;
  return &slot->records.Get(offset);
}

bool SoundDatabaseViewBase::Cache::IsPageBeingFilled(int32_t page) const {
  for (const auto& slot : mSlots)
    if (slot->fillingPage == page)
      return true;
  return false;
}

SoundDatabaseViewBase::Cache::Slot* SoundDatabaseViewBase::Cache::FindOrFillPage(int32_t page,
                                                                                std::unique_lock<std::mutex>& lock) {
  for (;;) {
    auto it = mPageMap.find(page);
    if (it != mPageMap.end())
      return it->second;
    if (!IsPageBeingFilled(page))
      return FillPage(page, lock);
    // Someone fetches this page now: the same call twice would only be slower.
    mFillEnded.wait(lock);
  }
}

SoundDatabaseViewBase::Cache::Slot* SoundDatabaseViewBase::Cache::FillPage(int32_t page,
                                                                          std::unique_lock<std::mutex>& lock) {
  const int32_t count = mNumResults.load();
  if (page < 0 || count < 0 || static_cast<int64_t>(page) * mPageSize >= count)
    return nullptr;

  // The next slot of the ring, passing over the slot of the reader's page
  // (whose records the reader may be using) and slots being filled.
  const int32_t numSlots = static_cast<int32_t>(mSlots.size());
  const int32_t readerPage = mReaderPage.load();
  std::shared_ptr<Slot> slot;
  for (int32_t tries = 0; tries < numSlots; ++tries) {
    const int32_t candidate = (mCursor + tries) % numSlots;
    const std::shared_ptr<Slot>& s = mSlots[static_cast<size_t>(candidate)];
    if (s->fillingPage >= 0 || (s->page >= 0 && s->page == readerPage && page != readerPage))
      continue;
    slot = s;
    mCursor = (candidate + 1) % numSlots;
    break;
  }
  if (!slot)
    return nullptr;

  if (slot->page >= 0)
    mPageMap.erase(slot->page);
  slot->page = -1;
  slot->fillingPage = page;
  const uint64_t generation = mGeneration;
  const int32_t pageSize = mPageSize;

  Records fresh;
  {
    // The view's call runs without the lock: readers of mapped pages and
    // resets go on meanwhile.
    struct Relock {
      std::unique_lock<std::mutex>& lock;
      Slot& slot;
      std::condition_variable& ended;
      ~Relock() {
        lock.lock();
        slot.fillingPage = -1;
        ended.notify_all();
      }
    } relock{lock, *slot, mFillEnded};
    lock.unlock();
    mView->ReadRecords(fresh, pageSize, static_cast<int32_t>(static_cast<int64_t>(page) * pageSize));
  }

  if (generation != mGeneration)
    return nullptr; // a reset came in between; its pages start afresh
  // A failed read maps an empty page, so that it is not asked again and
  // again; its records answer null until the next reset.
  if (fresh.size() > pageSize)
    fresh.DeleteSubrange(pageSize, fresh.size() - pageSize);
  slot->records.Swap(&fresh);
  slot->page = page;
  mPageMap[page] = slot.get();
  return slot.get();
}

void SoundDatabaseViewBase::Cache::Run() {
  try {
    RunLoop();
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("SoundDatabaseViewBase::Cache thread uncaught exception: %s", e.what());
  }
}

void SoundDatabaseViewBase::Cache::RunLoop() {
  int32_t anchor = 0;
  int32_t direction = 1;
  int32_t numSlots = 1;
  int32_t pageSize = 1;
  {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    anchor = mReaderPage.load();
    direction = mReaderDirection.load();
  }
  int32_t step = 0;
  bool ahead = true;
  bool idle = anchor < 0;

  for (;;) {
    if (idle) {
      while (!StopRequested() && !WaitForWake(kIdleWaitMs)) {
      }
    } else if (!StopRequested()) {
      Pause(kPrefetchPauseMs);
    }
    if (StopRequested())
      return;

    {
      std::lock_guard<std::mutex> lock(mCacheMutex);
      const int32_t readerPage = mReaderPage.load();
      const int32_t readerDirection = mReaderDirection.load();
      if (readerPage != anchor || readerDirection != direction) {
        anchor = readerPage;
        direction = readerDirection;
        step = 0;
        ahead = true;
        idle = anchor < 0;
      }
      numSlots = static_cast<int32_t>(mSlots.size());
      pageSize = mPageSize;
    }
    if (idle)
      continue;

    // Steps until one page has been fetched (then pause) or the sequence
    // is over (then idle).
    for (;;) {
      if (StopRequested())
        return;
      const int64_t count = GetNumResults();
      if (ahead) {
        const int64_t page = static_cast<int64_t>(anchor) + static_cast<int64_t>(step) * direction;
        if (page < 0 || page * pageSize >= count || step >= numSlots / 2) {
          ahead = false;
          step = 0;
          continue;
        }
      }
      const int64_t page = ahead ? static_cast<int64_t>(anchor) + static_cast<int64_t>(step) * direction
                                 : static_cast<int64_t>(anchor) - static_cast<int64_t>(step) * direction;
      if (!ahead && (page < 0 || page * pageSize >= count || step >= numSlots - numSlots / 2 - 1)) {
        ahead = true;
        step = 0;
        idle = true;
        ++mFinishedSequences;
        break;
      }
      ++step;
      std::unique_lock<std::mutex> lock(mCacheMutex);
      const int32_t p = static_cast<int32_t>(page);
      if (mPageMap.count(p) != 0 || IsPageBeingFilled(p))
        continue;
      if (FillPage(p, lock) != nullptr)
        break;
    }
  }
}

} // namespace Aldervine
