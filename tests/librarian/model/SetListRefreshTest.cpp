// What other threads queue for a set-list editor and the window manager, and
// what the message thread makes of it.
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListChangeQueue.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListRefresh.h"
#include "core/Util/UuidUtil.h"
#include "librarian/model/SetListTestSlots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::SparseSet;
using lftest::Performance;
using lftest::TestUuid;
using ::testing::ElementsAre;
using Record = SetListRecordReader::Record;

// A sound library in memory: performance n has row id 1000 + n; the set list
// has row id 5.
class FakeReader : public SetListRecordReader {
public:
  // Rows 1000 to 1199 hold P0 to P199, so every numbered slot resolves. The list uses
  // TestUuid(5000), which keeps its UUID apart from any performance's.
  FakeReader() {
    for (int n = 0; n < 200; ++n)
      Add(1000 + n, TestUuid(n), "P" + std::to_string(n));
    Add(5, TestUuid(5000), "My List");
  }
  // Adding to an existing row overwrites it, which is how the tests rename a performance. Both
  // maps change under the mutex because notice threads read them concurrently.
  void Add(long long rowId, const Poco::UUID& uuid, const std::string& name) {
    std::lock_guard<std::mutex> lock(mMutex);
    Record record;
    record.set_id(rowId);
    Aldervine::UuidUtil::CopyToBytes(uuid, *record.mutable_info()->mutable_uuid());
    record.mutable_info()->set_name(name);
    mByRow[rowId] = record;
    mByUuid[uuid] = rowId;
  }
  // The row is found through mByUuid and erased before the UUID entry, so later reads by either
  // key fail.
  void Remove(const Poco::UUID& uuid) {
    std::lock_guard<std::mutex> lock(mMutex);
    mByRow.erase(mByUuid[uuid]);
    mByUuid.erase(uuid);
  }
  // Every single-row read counts, hit or miss, so tests can prove that no record was read alone.
  bool ReadRecord(long long rowId, Record& record) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mReads;
    const auto it = mByRow.find(rowId);
    if (it == mByRow.end())
      return false;
    record = it->second;
    return true;
  }
  // If any row is missing, the whole batch fails and records is left untouched, which forces the
  // caller onto per-slot reads. mBatchReads counts requests, not rows.
  bool ReadRecords(const SparseSet<long long>& rows, Records& records) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mBatchReads;
    Records read;
    for (const long long row : rows) {
      const auto it = mByRow.find(row);
      if (it == mByRow.end())
        return false;
      *read.Add() = it->second;
    }
    records.Swap(&read);
    return true;
  }
  // A UUID miss still counts as one read. On a hit, the lock is released before delegating,
  // because the row read takes the same non-recursive mutex again.
  bool ReadRecord(const Poco::UUID& uuid, Record& record) override {
    long long row = 0;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      const auto it = mByUuid.find(uuid);
      if (it == mByUuid.end()) {
        ++mReads;
        return false;
      }
      row = it->second;
    }
    return ReadRecord(row, record);
  }
  std::mutex mMutex;
  std::map<long long, Record> mByRow;
  std::map<Poco::UUID, long long> mByUuid;
  int mReads = 0;
  int mBatchReads = 0;
};

// Each id becomes its own half-open range [id, id + 1), so Rows({1003, 1150}) has exactly two
// members.
SparseSet<long long> Rows(std::initializer_list<long long> rows) {
  SparseSet<long long> set;
  for (const long long row : rows)
    set.AddRange({row, row + 1});
  return set;
}

TEST(SetListRefresh, AChangeQueuesTheSlotsOfTheChangedPerformancesAndTheListsName) {
  FakeReader reader;
  SetListRefreshQueue queue(5);
  auto slots = lftest::NumberedSlots();
  // One changed row must give a cell update for each slot that holds it, in slot order. Row 1150
  // matches no slot, because the slots hold only P0 to P63.
  slots[20] = Performance(3); // the same performance twice
  queue.SetSlotUuids(slots);

  reader.Add(1003, TestUuid(3), "P3 renamed");
  EXPECT_TRUE(queue.SoundChanged(Rows({1003, 1150}), reader));
  auto pending = queue.Take();
  // Row 5 is the list's own record and was not in this notice, so no name is queued.
  EXPECT_EQ(pending.mName, "");
  EXPECT_THAT(pending.mCells, ElementsAre(PendingCellUpdate{3, TestUuid(3), "P3 renamed"},
                                          PendingCellUpdate{20, TestUuid(3), "P3 renamed"}));
  EXPECT_TRUE(queue.Take().mCells.empty()) << "taken once";

  EXPECT_FALSE(queue.SoundChanged(Rows({1100}), reader)) << "no slot holds it";
  // Row 5 is the set list itself, so its change queues the list's name instead of a cell.
  EXPECT_TRUE(queue.SoundChanged(Rows({5}), reader));
  EXPECT_EQ(queue.Take().mName, "My List");
  // An added record is matched to slots in the same way as a change: P0 sits in slot 0.
  EXPECT_TRUE(queue.SoundAdded(Rows({1000}), reader));
  EXPECT_THAT(queue.Take().mCells, ElementsAre(PendingCellUpdate{0, TestUuid(0), "P0"}));
}

// What the queue holds after a notice is what reading each slot's record
// and testing its row id would give, however the records are read.
std::vector<PendingCellUpdate> ReadEachSlot(const SetListSlots& slots, const SparseSet<long long>& rows,
                                            FakeReader& reader) {
  // The reference reads each slot's record by UUID and keeps it when the record's row id is in the
  // notice. Slots whose lookup fails are skipped.
  std::vector<PendingCellUpdate> expected;
  Record record;
  for (int i = 0; i < kNumSetListSlots; ++i)
    if (reader.ReadRecord(slots[static_cast<size_t>(i)].mUuid, record) && rows.Contains(record.id()))
      expected.push_back({i, slots[static_cast<size_t>(i)].mUuid, record.info().name()});
  return expected;
}

TEST(SetListRefresh, ReadingOnlyTheChangedRowsQueuesWhatReadingEverySlotWould) {
  // The fixed seed makes all 200 rounds reproducible.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    FakeReader reader;
    SetListSlots slots;
    for (auto& slot : slots) {
      // Pick 0 gives the Init Performance. Other picks give performances 3 to 33 in steps of 3, so
      // only some of the 40 candidate rows match a slot.
      const int pick = static_cast<int>(random() % 12);
      slot = pick == 0 ? InitPerformanceSlot() : Performance(pick * 3);
    }
    if (round % 5 == 0)
      reader.Remove(TestUuid(9)); // a slot whose performance is gone
    SparseSet<long long> rows;
    // Because all 300 draws come from 40 row ids, the set has at most 40 distinct members.
    const int n = round % 7 == 0 ? 300 : 1 + static_cast<int>(random() % 4); // many rows: read slot by slot
    for (int k = 0; k < n; ++k) {
      const long long row = 1000 + static_cast<long long>(random() % 40);
      rows.AddRange({row, row + 1});
    }
    if (round % 3 == 0)
      rows.AddRange({5, 6});
    if (round % 11 == 0)
      rows.AddRange({777777, 777778}); // a row that is gone: read slot by slot
    SetListRefreshQueue queue(5);
    queue.SetSlotUuids(slots);
    const int readsBefore = reader.mReads;
    queue.SoundChanged(rows, reader);
    bool allThere = true;
    for (const long long row : rows)
      allThere = allThere && reader.mByRow.count(row) > 0;
    // The no-single-read rule is checked only when the rows fit the batch limit and all exist. In
    // the other rounds, only the queued result is compared.
    if (rows.GetNumMembers() <= SetListRefreshQueue::kMaxTouchedRecords && allThere) {
      EXPECT_EQ(reader.mReads, readsBefore) << "the changed rows in one request, no record read alone";
    }
    const auto expected = ReadEachSlot(slots, rows, reader);
    ASSERT_EQ(queue.Take().mCells, expected) << round;
  }
}

TEST(SetListRefresh, AChangeCostsOneRequestNotOnePerSlot) {
  FakeReader reader;
  SetListRefreshQueue queue(5);
  queue.SetSlotUuids(lftest::NumberedSlots());
  EXPECT_TRUE(queue.SoundChanged(Rows({1003, 5}), reader));
  // Rows 1003 and 5 go out in one batch request, and no record is read by UUID.
  EXPECT_EQ(reader.mBatchReads, 1);
  EXPECT_EQ(reader.mReads, 0);
  const auto pending = queue.Take();
  EXPECT_EQ(pending.mName, "My List");
  EXPECT_THAT(pending.mCells, ElementsAre(PendingCellUpdate{3, TestUuid(3), "P3"}));
  // When the changed rows cannot all be read, each distinct UUID is read once.
  auto slots = lftest::NumberedSlots();
  // Slots 10 to 63 share the Init Performance's UUID, so the fallback should read it once rather
  // than 54 times.
  for (int i = 10; i < 64; ++i)
    slots[static_cast<size_t>(i)] = InitPerformanceSlot();
  queue.SetSlotUuids(slots);
  // Row 424242 does not exist, so the batch fails and per-slot reads run. mReads was still 0 here,
  // so the count below is the whole fallback.
  EXPECT_TRUE(queue.SoundChanged(Rows({1003, 424242}), reader));
  EXPECT_EQ(reader.mReads, 11) << "ten performances and the Init Performance";
  EXPECT_THAT(queue.Take().mCells, ElementsAre(PendingCellUpdate{3, TestUuid(3), "P3"}));
}

// A later notice about an unrelated row must not drop a list name that is queued but not yet
// taken.
TEST(SetListRefresh, AListNameNotYetShownSurvivesLaterNoticesAboutOtherRows) {
  FakeReader reader;
  SetListRefreshQueue queue(5);
  queue.SetSlotUuids(lftest::NumberedSlots());
  reader.Add(5, TestUuid(5000), "Renamed Elsewhere");
  EXPECT_TRUE(queue.SoundChanged(Rows({5}), reader));
  EXPECT_FALSE(queue.SoundChanged(Rows({1100}), reader));
  EXPECT_EQ(queue.Take().mName, "Renamed Elsewhere");
}

TEST(SetListRefresh, ClearingANameKeepsTheUuidAndDrainingDropsStaleEntries) {
  FakeReader reader;
  SetListRefreshQueue queue(5);
  auto slots = lftest::NumberedSlots();
  queue.SetSlotUuids(slots);
  // Clearing queues the slot's current UUID with the Init Performance's display name. Index 64 is
  // past the last slot and queues nothing, which is why only two entries appear.
  queue.ClearCellNameAsync(4);
  queue.ClearCellNameAsync(64);
  reader.Add(1009, TestUuid(9), "P9 renamed");
  queue.SoundChanged(Rows({1009}), reader);
  auto pending = queue.Take();
  ASSERT_EQ(pending.mCells.size(), 2u);
  EXPECT_EQ(pending.mCells[0], (PendingCellUpdate{4, TestUuid(4), " Init Performance"}));

  // Slot 9 got another performance before the drain: its entry is stale.
  slots[9] = Performance(50);
  // Each entry's UUID is checked against the slot's current one. Slot 9 now holds P50, so its P9
  // entry is dropped and only slot 4 is reported.
  EXPECT_THAT(ApplyPendingCellUpdates(slots, pending.mCells, reader), ElementsAre(4));
  EXPECT_EQ(slots[4], (DatabaseIdAndName{" Init Performance", TestUuid(4)}));
  EXPECT_EQ(slots[9], Performance(50));

  // An entry without a name reads its record, or shows the Init Performance.
  reader.Remove(TestUuid(6));
  reader.Add(1007, TestUuid(7), "P7 new");
  // An empty name asks for a lookup. Slot 6's record is gone, so it gets the Init Performance name
  // and keeps its UUID. Slot 7 reads its new name. Slot 8 reads P8, which it already shows, so it
  // is not reported.
  std::vector<PendingCellUpdate> lookups = {{6, TestUuid(6), ""}, {7, TestUuid(7), ""}, {8, TestUuid(8), ""}};
  EXPECT_THAT(ApplyPendingCellUpdates(slots, lookups, reader), ElementsAre(6, 7));
  EXPECT_EQ(slots[6].mName, " Init Performance");
  EXPECT_EQ(slots[6].mUuid, TestUuid(6));
  EXPECT_EQ(slots[7].mName, "P7 new");
  EXPECT_EQ(slots[8], Performance(8));
}

// The notices arrive on the device client's thread and the delete action's
// worker while the message thread edits and drains (run under TSan).
TEST(SetListRefresh, OtherThreadsQueueWhileTheMessageThreadEditsAndDrains) {
  FakeReader reader;
  SetListRefreshQueue queue(5);
  auto slots = lftest::NumberedSlots();
  queue.SetSlotUuids(slots);
  std::atomic<bool> stop{false};
  // Sends notices for rows 1001, 1002 and the list until stopped, racing against SetSlotUuids and
  // Take on this thread.
  std::thread client([&] {
    while (!stop)
      queue.SoundChanged(Rows({1001, 1002, 5}), reader);
  });
  std::thread worker([&] {
    // Clears cycle through slot indexes 0 to 63, racing against the drains below.
    for (int i = 0; !stop; ++i)
      queue.ClearCellNameAsync(i % 64);
  });
  for (int round = 0; round < 300; ++round) {
    // Each round puts one of P100 to P149 into a slot and republishes the UUIDs before draining,
    // so some queued entries are stale.
    slots[static_cast<size_t>(round % 64)] = Performance(100 + round % 50);
    queue.SetSlotUuids(slots);
    ApplyPendingCellUpdates(slots, queue.Take().mCells, reader);
  }
  stop = true;
  client.join();
  worker.join();
  // One last drain after both threads have joined applies whatever was queued late.
  ApplyPendingCellUpdates(slots, queue.Take().mCells, reader);
  for (int i = 0; i < kNumSetListSlots; ++i) {
    const auto& slot = slots[static_cast<size_t>(i)];
    // Every name written by an applied update is either the Init Performance text or a P<n> name,
    // so any other value means an entry reached the wrong slot.
    EXPECT_TRUE(slot.mName == " Init Performance" || slot.mName[0] == 'P') << i;
  }
}

TEST(SetListWindowQueues, CodesAndClosesComeOutInOrderOnce) {
  int a = 0, b = 0;
  SetListWindowQueues<int> queues;
  queues.AppendCode({SetListChangeCode::kSlotChanged, 3});
  queues.AppendCode({SetListChangeCode::kActiveSetListChanged, 0});
  queues.AppendClose(&a, true);
  queues.AppendClose(&b, false);
  EXPECT_TRUE(queues.HasCodes());
  // Taking the closes leaves the codes queued. Each take empties only its own queue, and both keep
  // append order.
  EXPECT_THAT(queues.TakeCloses(), ElementsAre(SetListWindowQueues<int>::CloseRequest{&a, true},
                                               SetListWindowQueues<int>::CloseRequest{&b, false}));
  EXPECT_TRUE(queues.HasCodes()) << "closes are taken alone";
  EXPECT_THAT(queues.TakeCodes(), ElementsAre(SetListChangeCode{SetListChangeCode::kSlotChanged, 3},
                                              SetListChangeCode{SetListChangeCode::kActiveSetListChanged, 0}));
  EXPECT_FALSE(queues.HasCodes());
  EXPECT_TRUE(queues.TakeCloses().empty());
}

TEST(SetListWindowQueues, ManyThreadsAppendWhileOneTakesAndNothingIsLost) {
  SetListWindowQueues<int> queues;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&queues, t] {
      for (int i = 0; i < kPerThread; ++i)
        queues.AppendCode({SetListChangeCode::kSlotChanged, t});
    });
  std::vector<int> lastSeen(4, -1); // counts per thread, from -1
  size_t taken = 0;
  // Takes codes while the four writers are still appending, until all 8000 are in. Each code's
  // slot field holds its writer's index.
  while (taken < 4u * kPerThread) {
    for (const auto& code : queues.TakeCodes())
      ++taken, lastSeen[static_cast<size_t>(code.mSlot)]++;
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(taken, 4u * kPerThread);
  EXPECT_THAT(lastSeen, ElementsAre(kPerThread - 1, kPerThread - 1, kPerThread - 1, kPerThread - 1));
}

} // namespace
