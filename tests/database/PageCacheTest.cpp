// The page cache over an in-memory view: which pages it reads, in which
// order, when it forgets them, and that neither a reader nor a reset is ever
// stuck behind the cache thread.
#include "FakeSoundDatabase.h"

#include "support/Eventually.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using Aldervine::SoundDatabaseViewBase;
using Aldervine::SoundLibraryBase;
using lftest::FakeSoundLibrary;
using lftest::FakeView;

namespace {

constexpr auto kBound = std::chrono::seconds(20);

struct CacheFixture : ::testing::Test {
  void Make(int32_t rows, int32_t pageSize, int32_t numPages) {
    view = std::make_unique<FakeView>(rows, library.get());
    cache = view->GetCache(pageSize, numPages);
  }
  // The thread has run a whole prefetch sequence after `before` of them.
  bool SequenceEnds(uint64_t before) {
    return lftest::Eventually([&] { return cache->GetNumFinishedSequences() > before; }, kBound);
  }

  std::shared_ptr<FakeSoundLibrary> library = std::make_shared<FakeSoundLibrary>();
  std::unique_ptr<FakeView> view;
  SoundDatabaseViewBase::Cache* cache = nullptr;
};

TEST_F(CacheFixture, EmptyResultAnswersNullWithoutReading) {
  Make(0, 20, 10);
  EXPECT_EQ(cache->GetNumResults(), 0);
  EXPECT_EQ(cache->ReadRecord(0), nullptr);
  EXPECT_TRUE(view->Reads().empty());
}

TEST_F(CacheFixture, LastPartialPageAndBeyondTheEnd) {
  Make(45, 20, 10);
  view->SetGateOpen(false); // the thread's prefetch waits; the reader's call does not
  const auto* record = cache->ReadRecord(44);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id(), 1044); // the fifth record of page 2
  const auto reads = view->Reads();
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].offset, 40);
  EXPECT_EQ(reads[0].limit, 20);
  EXPECT_EQ(cache->ReadRecord(45), nullptr);
  EXPECT_EQ(cache->ReadRecord(-1), nullptr);
  view->SetGateOpen(true);
}

TEST_F(CacheFixture, RowCountIsAskedOncePerReset) {
  Make(45, 20, 10);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(cache->GetNumResults(), 45);
  EXPECT_EQ(view->CountCalls(), 1);
  cache->Reset();
  EXPECT_EQ(cache->GetNumResults(), 45);
  EXPECT_EQ(view->CountCalls(), 2);
}

TEST_F(CacheFixture, FailedCountReadsAsEmptyUntilTheNextReset) {
  Make(45, 20, 10);
  view->SetCountFails(true);
  EXPECT_EQ(cache->GetNumResults(), 0);
  EXPECT_EQ(cache->ReadRecord(0), nullptr);
  view->SetCountFails(false);
  EXPECT_EQ(cache->GetNumResults(), 0);
  cache->Reset();
  EXPECT_EQ(cache->GetNumResults(), 45);
}

TEST_F(CacheFixture, RepeatedReadsOfOnePageCostOneCall) {
  Make(200, 20, 10);
  const uint64_t before = cache->GetNumFinishedSequences();
  for (int i = 0; i < 20; ++i)
    ASSERT_NE(cache->ReadRecord(60 + (i % 20)), nullptr);
  ASSERT_TRUE(SequenceEnds(before));
  int page3Reads = 0;
  for (const auto& read : view->Reads())
    page3Reads += read.offset == 60 ? 1 : 0;
  EXPECT_EQ(page3Reads, 1);
}

struct PrefetchCase {
  const char* name;
  int32_t rows;
  int32_t numPages;
  int32_t readRow;
  std::vector<int32_t> threadPages;
};

class PrefetchOrder : public CacheFixture, public ::testing::WithParamInterface<PrefetchCase> {};

TEST_P(PrefetchOrder, ReadsAheadThenBehindThenIdles) {
  const PrefetchCase& c = GetParam();
  Make(c.rows, 20, c.numPages);
  const uint64_t before = cache->GetNumFinishedSequences();
  ASSERT_NE(cache->ReadRecord(c.readRow), nullptr);
  ASSERT_TRUE(SequenceEnds(before));
  EXPECT_EQ(view->ThreadPages(20), c.threadPages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefetchOrder,
    ::testing::Values(
        // Row 0 of a long result: four pages ahead, nothing behind page 0.
        PrefetchCase{"FromRow0", 1000, 10, 0, {1, 2, 3, 4}},
        // Three pages only: the sequence stops at the last one.
        PrefetchCase{"SixtyRows", 60, 10, 0, {1, 2}},
        // In the middle: four ahead, then three behind.
        PrefetchCase{"Middle", 1000, 10, 200, {11, 12, 13, 14, 9, 8, 7}},
        // Five pages: A and A + D ahead, A - D behind.
        PrefetchCase{"FivePages", 1000, 5, 100, {6, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheFixture, MovingBackwardTurnsTheSequence) {
  Make(1000, 20, 10);
  view->SetGateOpen(false);
  ASSERT_NE(cache->ReadRecord(200), nullptr); // page 10, direction +1
  // The thread starts on page 11 and is held there.
  ASSERT_TRUE(view->WaitUntil([&] { return view->BlockedLocked() == 1; }));
  const uint64_t before = cache->GetNumFinishedSequences();
  ASSERT_NE(cache->ReadRecord(180), nullptr); // page 9: direction -1
  view->SetGateOpen(true);
  ASSERT_TRUE(SequenceEnds(before));
  // 11 was under way before the turn; then 8, 7, 6, 5 ahead (downward), and
  // behind: 10 and 11 are mapped already, 12 follows.
  EXPECT_EQ(view->ThreadPages(20), (std::vector<int32_t>{11, 8, 7, 6, 5, 12}));
  for (int32_t page = 5; page <= 12; ++page)
    EXPECT_TRUE(cache->IsPageMapped(page)) << page;
}

TEST_F(CacheFixture, ReaderOnAMappedPageIsNeverHeldByTheThread) {
  Make(1000, 20, 10);
  view->SetGateOpen(false);
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  ASSERT_TRUE(view->WaitUntil([&] { return view->BlockedLocked() == 1; })); // fetching page 1
  auto reader = std::async(std::launch::async, [&] {
    // Another thread reading the reader's page while page 1 is fetched.
    const auto* record = cache->ReadRecord(5);
    return record != nullptr ? record->id() : -1;
  });
  EXPECT_EQ(reader.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(reader.get(), 1005);
  view->SetGateOpen(true);
}

TEST_F(CacheFixture, ReaderWaitsForTheThreadsFetchOfItsPageInsteadOfRepeatingIt) {
  Make(1000, 20, 10);
  view->SetGateOpen(false);
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  ASSERT_TRUE(view->WaitUntil([&] { return view->BlockedLocked() == 1; })); // page 1
  auto reader = std::async(std::launch::async, [&] { return cache->ReadRecord(25) != nullptr; });
  view->SetGateOpen(true);
  ASSERT_EQ(reader.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(reader.get());
  int page1Reads = 0;
  for (const auto& read : view->Reads())
    page1Reads += read.offset == 20 ? 1 : 0;
  EXPECT_EQ(page1Reads, 1);
}

// Sound added, removed and changed (300-302) and the view's own update (305)
// all forget every page and the count.
struct ResetCase {
  const char* name;
  std::function<void(FakeSoundLibrary&, FakeView&)> raise;
};

class ResetOnNotice : public CacheFixture, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetOnNotice, ForgetsPagesAndCount) {
  Make(1000, 20, 10);
  const uint64_t before = cache->GetNumFinishedSequences();
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  ASSERT_TRUE(SequenceEnds(before));
  ASSERT_TRUE(cache->IsPageMapped(0));
  const int counts = view->CountCalls();

  GetParam().raise(*library, *view);

  for (int32_t page = 0; page < 10; ++page)
    EXPECT_FALSE(cache->IsPageMapped(page));
  EXPECT_EQ(cache->GetNumResults(), 1000);
  EXPECT_EQ(view->CountCalls(), counts + 1);
  const auto* record = cache->ReadRecord(3);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id(), 1003);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, ResetOnNotice,
    ::testing::Values(
        ResetCase{"SoundAdded",
                  [](FakeSoundLibrary& l, FakeView&) {
                    l.NotifySound(&SoundLibraryBase::Listener::SoundLibrarySoundAdded);
                  }},
        ResetCase{"SoundRemoved",
                  [](FakeSoundLibrary& l, FakeView&) {
                    l.NotifySound(&SoundLibraryBase::Listener::SoundLibrarySoundRemoved);
                  }},
        ResetCase{"SoundChanged",
                  [](FakeSoundLibrary& l, FakeView&) {
                    l.NotifySound(&SoundLibraryBase::Listener::SoundLibrarySoundChanged);
                  }},
        ResetCase{"ViewUpdated", [](FakeSoundLibrary&, FakeView& v) { v.NotifyUpdated(); }},
        ResetCase{"SortChanged",
                  [](FakeSoundLibrary&, FakeView& v) { v.SetSortCondition(SoundDatabaseViewBase::SortCondition()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheFixture, ResetWaitsForTheThreadsCallAndStopsItWithoutForce) {
  lftest::LogCapture log;
  Make(1000, 20, 10);
  view->SetGateOpen(false);
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  ASSERT_TRUE(view->WaitUntil([&] { return view->BlockedLocked() == 1; }));

  // A notice resets the cache while the thread is inside the view's call.
  auto reset = std::async(std::launch::async, [&] {
    library->NotifySound(&SoundLibraryBase::Listener::SoundLibrarySoundAdded);
  });
  view->SetGateOpen(true);
  ASSERT_EQ(reset.wait_for(kBound), std::future_status::ready);
  reset.get();

  EXPECT_FALSE(log.Contains("killed by force"));
  // The page fetched across the reset belongs to the old result: dropped.
  EXPECT_FALSE(cache->IsPageMapped(1));
  ASSERT_NE(cache->ReadRecord(21), nullptr);
}

TEST_F(CacheFixture, AResetForgetsTheEndedResultBeforeItWaitsForTheThreadsCall) {
  Make(1000, 20, 10);
  view->SetGateOpen(false);
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  // The thread goes on to page 1 and is held inside its call.
  ASSERT_TRUE(view->WaitUntil([&] { return view->BlockedLocked() == 1; }));

  // The instrument's result changes; its notice resets the cache on another
  // thread, and that reset waits for the thread's call.
  struct CountWhenTold : SoundDatabaseViewBase::Listener {
    explicit CountWhenTold(SoundDatabaseViewBase::Cache& c) : cache(c) {}
    void SoundDatabaseViewUpdated(SoundDatabaseViewBase*) override { count = cache.GetNumResults(); }
    SoundDatabaseViewBase::Cache& cache;
    std::atomic<int32_t> count{-2};
  } listener(*cache);
  view->AddListener(&listener);
  view->SetCount(500);
  auto notice = std::async(std::launch::async, [&] { view->NotifyUpdated(); });

  // Meanwhile a reader gets the new count, and the records of the page the
  // thread is fetching for the ended result, without waiting for that call.
  ASSERT_TRUE(lftest::Eventually([&] { return cache->GetNumResults() == 500; }, kBound));
  EXPECT_EQ(notice.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  const auto* record = cache->ReadRecord(25);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id(), 1025);
  EXPECT_EQ(cache->ReadRecord(500), nullptr);

  view->SetGateOpen(true);
  ASSERT_EQ(notice.wait_for(kBound), std::future_status::ready);
  notice.get();
  // The listener, told after the reset, saw the new result.
  EXPECT_EQ(listener.count.load(), 500);
  EXPECT_EQ(cache->GetNumResults(), 500);
  view->RemoveListener(&listener);
}

TEST_F(CacheFixture, DestroyingTheViewDuringAFetchStopsTheThread) {
  lftest::LogCapture log;
  Make(1000, 20, 10);
  view->SetGateOpen(false);
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  ASSERT_TRUE(view->WaitUntil([&] { return view->BlockedLocked() == 1; }));
  FakeView* raw = view.get();
  auto destroy = std::async(std::launch::async, [&] { view.reset(); });
  raw->SetGateOpen(true);
  ASSERT_EQ(destroy.wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(log.Contains("killed by force"));
}

TEST_F(CacheFixture, GetCacheAgainTakesTheNewSizes) {
  Make(1000, 20, 10);
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  EXPECT_EQ(view->GetCache(7, 3), cache);
  EXPECT_EQ(cache->GetPageSize(), 7);
  EXPECT_EQ(cache->GetNumPages(), 3);
  EXPECT_FALSE(cache->IsPageMapped(0));
  const auto* record = cache->ReadRecord(15);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id(), 1015);
  EXPECT_TRUE(cache->IsPageMapped(2));
}

TEST_F(CacheFixture, SizesOfZeroAreTakenAsOne) {
  lftest::LogCapture log;
  Make(10, 0, 0);
  EXPECT_EQ(cache->GetPageSize(), 1);
  EXPECT_EQ(cache->GetNumPages(), 1);
  const auto* record = cache->ReadRecord(4);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id(), 1004);
}

TEST(PageCacheLibrary, TheLibrarysDeletionDetachesTheCacheWhichGoesOnServing) {
  // A library that is not shared-owned: the cache only points at it.
  auto library = std::make_unique<FakeSoundLibrary>();
  FakeView view(100, library.get());
  auto* cache = view.GetCache(20, 10);
  EXPECT_EQ(cache->GetSoundLibrary(), library.get());
  library.reset();
  EXPECT_EQ(cache->GetSoundLibrary(), nullptr);
  EXPECT_EQ(view.GetExistingCache(), cache);
  const auto* record = cache->ReadRecord(42);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id(), 1042);
}

TEST(PageCacheLibrary, ASharedLibraryLivesAsLongAsTheCache) {
  auto library = std::make_shared<FakeSoundLibrary>();
  std::weak_ptr<FakeSoundLibrary> weak = library;
  {
    FakeView view(100, library.get());
    view.GetCache(20, 10);
    library.reset(); // the client drops its reference at the close
    EXPECT_FALSE(weak.expired());
  }
  EXPECT_TRUE(weak.expired());
}

TEST(PageCacheLibrary, WithoutALibraryTheCacheStillServes) {
  lftest::LogCapture log;
  FakeView view(30, nullptr);
  auto* cache = view.GetCache(20, 10);
  ASSERT_NE(cache, nullptr);
  ASSERT_NE(cache->ReadRecord(29), nullptr);
}

// The view base's own operations.
TEST(ViewBase, AllRowIdsAskTheWholeIndexRange) {
  FakeView view(5, nullptr);
  Aldervine::SparseSet<long long> rowIds;
  ASSERT_TRUE(view.GetAllRowIDs(rowIds));
  ASSERT_EQ(view.mLastIndices.GetNumRanges(), 1);
  EXPECT_EQ(view.mLastIndices.GetRange(0).start, 0);
  EXPECT_EQ(view.mLastIndices.GetRange(0).end, 5);
  EXPECT_EQ(rowIds.GetNumMembers(), 5u);
}

TEST(ViewBase, AllRowIdsAfterAFailedCountLeaveTheSetAlone) {
  FakeView view(5, nullptr);
  view.SetCountFails(true);
  Aldervine::SparseSet<long long> rowIds;
  rowIds.AddRange({7, 9});
  EXPECT_FALSE(view.GetAllRowIDs(rowIds));
  EXPECT_EQ(rowIds.GetNumMembers(), 2u);
}

TEST(ViewBase, IndexSetIsBuiltFromOneLookupPerRowIdAndKeepsEarlierMembers) {
  FakeView view(10, nullptr);
  Aldervine::SparseSet<long long> rowIds;
  rowIds.AddRange({1002, 1004});
  rowIds.AddRange({5000, 5001}); // not in the view
  Aldervine::SparseSet<int> indices;
  indices.AddRange({8, 9});
  ASSERT_TRUE(view.GetIndexOfRowID(rowIds, indices));
  EXPECT_EQ(view.mIndexQueries, (std::vector<long long>{1002, 1003, 5000}));
  EXPECT_TRUE(indices.Contains(2));
  EXPECT_TRUE(indices.Contains(3));
  EXPECT_TRUE(indices.Contains(8));
  EXPECT_EQ(indices.GetNumMembers(), 3u);
}

TEST(LibraryBase, OneRowMetadataGoesThroughTheSetForm) {
  FakeSoundLibrary library;
  ASSERT_TRUE(library.UpdateMetadata(42LL, {3}, SoundLibraryBase::Record()));
  ASSERT_EQ(library.mLastMetadataRows.GetNumRanges(), 1);
  EXPECT_EQ(library.mLastMetadataRows.GetRange(0).start, 42);
  EXPECT_EQ(library.mLastMetadataRows.GetRange(0).end, 43);
}

struct PreloadListener : SoundLibraryBase::Listener {
  void SoundLibraryCollectionPreloadChanged(SoundLibraryBase*, const Poco::UUID&, bool preload) override {
    calls.push_back(preload);
  }
  void SoundLibraryDeleted(SoundLibraryBase*) override { ++deleted; }
  std::vector<bool> calls;
  int deleted = 0;
};

TEST(LibraryBase, PreloadMirrorNotifiesOnlyOnAChangeOfAKnownCollection) {
  PreloadListener listener;
  {
    FakeSoundLibrary library;
    library.AddListener(&listener);
    const Poco::UUID known("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    const Poco::UUID unknown("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
    library.AddCollection(known, false);
    EXPECT_TRUE(library.SoundLibraryBase::SetCollectionPreload(known, false)); // same: nothing
    EXPECT_TRUE(library.SoundLibraryBase::SetCollectionPreload(unknown, true)); // no entry: nothing
    EXPECT_TRUE(library.SoundLibraryBase::SetCollectionPreload(known, true));
    EXPECT_EQ(listener.calls, std::vector<bool>{true});
    EXPECT_TRUE(library.GetSampleCollections().at(known).mPreload);
  }
  EXPECT_EQ(listener.deleted, 1);
}

} // namespace
