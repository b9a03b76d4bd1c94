// The remote database view against the simulated instrument: what it sends,
// how it reads range pairs back, how it fails, and its page cache following
// the instrument's notices.
#include "SoundLibraryFixture.h"

#include "core/API/Client/RemoteSoundDatabaseView.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <atomic>

namespace {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using Aldervine::RemoteSoundDatabaseView;
using Aldervine::SoundDatabaseViewBase;
using Aldervine::SparseSet;
using lftest::SoundLibraryLoopback;

// Fixture whose views are all built by MakeView, so that result counts can be checked against the
// simulator's own performance rows instead of against the view.
class ViewLoopback : public SoundLibraryLoopback {
protected:
  // Builds a view that reads only the name column, sorts by name ascending and keeps only
  // performances; CreatedCountedReadAndDeleted expects the nullptr second argument to reach the
  // instrument as sound_list_object_id 0 in the CreateView request.
  std::unique_ptr<RemoteSoundDatabaseView> MakeView() {
    google::protobuf::RepeatedField<int> columns;
    columns.Add(SD::COLUMN_NAME);
    SoundDatabaseViewBase::SortCondition sort;
    auto* key = sort.add_sort_key_order();
    key->set_key(SD::SortCondition::KEY_NAME);
    key->set_order(SD::SortCondition::ORDER_ASCENDING);
    SoundDatabaseViewBase::SearchCondition search;
    search.add_data_type(SD::DATA_TYPE_PERFORMANCE);
    return std::make_unique<RemoteSoundDatabaseView>(client.get(), nullptr, columns, sort, search);
  }
  // Expected size of any MakeView result, taken from the simulator's database rather than through
  // the library.
  size_t NumPerformances() { return RowsOfType(SD::DATA_TYPE_PERFORMANCE).size(); }
};

// Follows one view through its whole life: construction sends CreateView with an id above 1,
// counting and reading go to the instrument, and destroying the view sends DeleteView carrying
// that same id.
TEST_F(ViewLoopback, CreatedCountedReadAndDeleted) {
  auto view = MakeView();
  ASSERT_GT(view->GetViewID(), 1);
  EXPECT_TRUE(view->IsRegistered());
  const auto created = Instrument().Calls("SoundLibraryService.CreateView");
  MP::CreateViewRequest sent;
  ASSERT_TRUE(sent.ParseFromString(created.back().request));
  EXPECT_EQ(sent.sound_list_object_id(), 0);
  ASSERT_EQ(sent.read_column_size(), 1);

  int32_t count = -1;
  ASSERT_TRUE(view->CountResults(count));
  EXPECT_EQ(static_cast<size_t>(count), NumPerformances());

  SoundDatabaseViewBase::Records records;
  // Twenty placeholder records go in first; the size check after ReadRecords expects them replaced
  // by the five read, not kept or appended to.
  for (int i = 0; i < 20; ++i)
    records.Add()->set_id(-1);
  ASSERT_TRUE(view->ReadRecords(records, 5, 0));
  ASSERT_EQ(records.size(), 5);
  // Each name must be no greater than the next, matching the ascending name sort set in MakeView.
  for (int i = 1; i < records.size(); ++i)
    EXPECT_LE(records.Get(i - 1).info().name(), records.Get(i).info().name());

  const int64_t id = view->GetViewID();
  // Resetting the pointer is what sends DeleteView, so the id is saved beforehand.
  view.reset();
  const auto deleted = Instrument().Calls("SoundLibraryService.DeleteView");
  ASSERT_FALSE(deleted.empty());
  MP::DeleteViewRequest request;
  ASSERT_TRUE(request.ParseFromString(deleted.back().request));
  EXPECT_EQ(request.view_id(), id);
}

// Sets cross the wire as flat start/end pairs. Here indices {0,3} and {5,6} are sent as 0, 3, 5,
// 6, and the reply comes back as four row ids: three from the first range and one from the second.
TEST_F(ViewLoopback, RowIdsAndIndicesTravelAsRangePairs) {
  log.Clear();
  auto view = MakeView();
  SparseSet<int> indices;
  indices.AddRange({0, 3});
  indices.AddRange({5, 6});
  SparseSet<long long> rowIds;
  ASSERT_TRUE(view->GetRowIDOfIndex(indices, rowIds));
  EXPECT_EQ(rowIds.GetNumMembers(), 4u);
  MP::GetRowIDOfIndexRequest sent;
  ASSERT_TRUE(sent.ParseFromString(Instrument().Calls("SoundLibraryService.GetRowIDOfIndex").back().request));
  EXPECT_EQ(std::vector<int32_t>(sent.index().begin(), sent.index().end()), (std::vector<int32_t>{0, 3, 5, 6}));

  // The vector overload starts with two stale entries; the size check expects them gone, leaving
  // only the four ids.
  std::vector<long long> vector{1, 2};
  ASSERT_TRUE(view->GetRowIDOfIndex(indices, vector));
  ASSERT_EQ(vector.size(), 4u);
  for (long long row : vector)
    EXPECT_TRUE(rowIds.Contains(row));

  // Back from row ids to indices.
  SoundDatabaseViewBase::Records records;
  // Reads the single record at index 5 to learn its row id for the reverse lookup.
  ASSERT_TRUE(view->ReadRecords(records, 1, 5));
  const long long row5 = records.Get(0).id();
  EXPECT_EQ(view->GetIndexOfRowID(row5), 5);
  MP::GetIndexOfRowIDRequest one;
  ASSERT_TRUE(one.ParseFromString(Instrument().Calls("SoundLibraryService.GetIndexOfRowID").back().request));
  // Even a single row id is sent as a pair, row5 and row5 + 1.
  EXPECT_EQ(std::vector<int64_t>(one.row_id().begin(), one.row_id().end()), (std::vector<int64_t>{row5, row5 + 1}));
  SparseSet<int> back;
  ASSERT_TRUE(view->GetIndexOfRowID(rowIds, back));
  EXPECT_EQ(back, indices);

  // A row the view does not hold.
  const long long script = RowsOfType(SD::DATA_TYPE_SCALE).front();
  // A scale row cannot appear in a performance-only view, so the lookup answers -1 and logs that
  // row id.
  EXPECT_EQ(view->GetIndexOfRowID(script), -1);
  EXPECT_TRUE(log.Contains("Index not found for row ID: " + std::to_string(script)));

  SparseSet<long long> all;
  // GetAllRowIDs must cover exactly as many rows as the simulator holds performances.
  ASSERT_TRUE(view->GetAllRowIDs(all));
  EXPECT_EQ(all.GetNumMembers(), NumPerformances());
}

// One kind of failure: name labels the instance, and transport chooses a broken call over a reply
// whose result is not OK.
struct ViewFailure {
  const char* name;
  bool transport;
};

class ViewFailures : public ViewLoopback, public ::testing::WithParamInterface<ViewFailure> {
protected:
  // Arms a failure for the next call of that method only, the 1 passed; every step below re-arms
  // before its own call.
  void Fail(const char* method) {
    if (GetParam().transport)
      server->FailNthCallInTransport(method, 1);
    else
      Instrument().FailNthCall(method, 1, MP::RESULT_GENERIC_FAILURE);
  }
};

// Each failure must be told apart from an empty answer. The count is zeroed, the records are
// cleared, the index lookup answers -1, and both the row set and the vector keep what they held.
TEST_P(ViewFailures, AreToldApartFromEmptyResults) {
  log.Clear();
  auto view = MakeView();

  Fail("SoundLibraryService.CountResults");
  int32_t count = 7;
  // count starts at 7, so the expected 0 shows that the failure path writes it.
  EXPECT_FALSE(view->CountResults(count));
  EXPECT_EQ(count, 0);

  Fail("SoundLibraryService.ReadRecords");
  SoundDatabaseViewBase::Records records;
  records.Add()->set_id(1);
  EXPECT_FALSE(view->ReadRecords(records, 5, 0));
  EXPECT_TRUE(records.empty());

  Fail("SoundLibraryService.GetIndexOfRowID");
  EXPECT_EQ(view->GetIndexOfRowID(static_cast<long long>(Instrument().Seed().performanceRows.front())), -1);

  SparseSet<int> indices;
  indices.AddRange({0, 2});
  SparseSet<long long> rowIds;
  rowIds.AddRange({100, 101});
  Fail("SoundLibraryService.GetRowIDOfIndex");
  // rowIds held one member before the call; still holding one afterwards shows the failed call
  // left it as it was.
  EXPECT_FALSE(view->GetRowIDOfIndex(indices, rowIds));
  EXPECT_EQ(rowIds.GetNumMembers(), 1u);
  Fail("SoundLibraryService.GetRowIDOfIndex");
  // GetAllRowIDs uses the same GetRowIDOfIndex method, so that method is armed a second time.
  EXPECT_FALSE(view->GetAllRowIDs(rowIds));
  EXPECT_EQ(rowIds.GetNumMembers(), 1u);

  std::vector<long long> vector{9};
  Fail("SoundLibraryService.GetRowIDVectorOfIndex");
  EXPECT_FALSE(view->GetRowIDOfIndex(indices, vector));
  // The vector overload uses its own method, GetRowIDVectorOfIndex, and its output must still hold
  // the 9.
  EXPECT_EQ(vector, std::vector<long long>{9});

  // The logged text differs by failure kind, and each instance expects its own.
  EXPECT_TRUE(log.Contains(GetParam().transport ? "MRPC Error: " : "failed: result 7"));
}

// Runs AreToldApartFromEmptyResults once per failure kind, naming each instance after
// ViewFailure::name.
INSTANTIATE_TEST_SUITE_P(Kinds, ViewFailures,
                         ::testing::Values(ViewFailure{"ResultNotOk", false}, ViewFailure{"Transport", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// SetCountSkew makes the simulator answer with a different number of entries than asked for. A
// vector reply of the wrong size and an oversized row-id set are refused with outputs kept, while
// an oversized records page is cut to the four requested.
TEST_F(ViewLoopback, RepliesOfTheWrongSizeAreRefusedOrCut) {
  log.Clear();
  auto view = MakeView();
  SparseSet<int> indices;
  indices.AddRange({0, 3});

  Instrument().SetCountSkew("SoundLibraryService.GetRowIDVectorOfIndex", 1);
  std::vector<long long> vector{9};
  EXPECT_FALSE(view->GetRowIDOfIndex(indices, vector));
  EXPECT_EQ(vector, std::vector<long long>{9});

  // More row ids than indices asked for (a pair standing for more rows).
  Instrument().SetCountSkew("SoundLibraryService.GetRowIDOfIndex", 2);
  SparseSet<long long> rowIds;
  rowIds.AddRange({100, 101});
  EXPECT_FALSE(view->GetRowIDOfIndex(indices, rowIds));
  EXPECT_EQ(rowIds.GetNumMembers(), 1u);

  // A page answered with more records than its size is cut to the size.
  Instrument().SetCountSkew("SoundLibraryService.ReadRecords", 3);
  SoundDatabaseViewBase::Records records;
  ASSERT_TRUE(view->ReadRecords(records, 4, 0));
  EXPECT_EQ(records.size(), 4);
}

// A transport failure on CreateView leaves id 0 and an unregistered view, logged from Initialize;
// destroying the view still sends DeleteView, carrying id 0.
TEST_F(ViewLoopback, AFailedCreationLeavesAnUnregisteredViewWithIdZero) {
  log.Clear();
  server->FailNthCallInTransport("SoundLibraryService.CreateView", 1);
  auto view = MakeView();
  EXPECT_EQ(view->GetViewID(), 0);
  EXPECT_FALSE(view->IsRegistered());
  EXPECT_TRUE(log.Contains("Initialize()@core/API/Client/RemoteSoundDatabaseView"));
  view.reset();
  MP::DeleteViewRequest request;
  ASSERT_TRUE(request.ParseFromString(Instrument().Calls("SoundLibraryService.DeleteView").back().request));
  EXPECT_EQ(request.view_id(), 0);
}

// Counts update callbacks; the count is atomic because the test thread reads it after Settle()
// while the notices arrive through the client.
struct UpdateCounter : SoundDatabaseViewBase::Listener {
  void SoundDatabaseViewUpdated(SoundDatabaseViewBase*) override { ++updates; }
  std::atomic<int> updates{0};
};

TEST_F(ViewLoopback, ConditionChangesAndDatabaseChangesResetTheCacheAndTellListeners) {
  auto view = MakeView();
  UpdateCounter counter;
  view->AddListener(&counter);
  // After the cache is made, the test reads record 0 and expects page 0 to be mapped, which the
  // later resets are checked against.
  auto* cache = view->GetCache(20, 10);
  const int32_t before = cache->GetNumResults();
  EXPECT_EQ(static_cast<size_t>(before), NumPerformances());
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  EXPECT_TRUE(cache->IsPageMapped(0));

  // A new search: programs too. The instrument answers with a view update.
  SoundDatabaseViewBase::SearchCondition search;
  search.add_data_type(SD::DATA_TYPE_PERFORMANCE);
  search.add_data_type(SD::DATA_TYPE_PROGRAM);
  // The new condition goes to the instrument, whose view-update notice Settle() waits for before
  // the listener and the cache are checked.
  view->SetSearchCondition(search);
  Settle();
  EXPECT_GE(counter.updates.load(), 1);
  // The update unmaps page 0, and the count then covers programs as well as performances.
  EXPECT_FALSE(cache->IsPageMapped(0));
  EXPECT_EQ(static_cast<size_t>(cache->GetNumResults()),
            NumPerformances() + RowsOfType(SD::DATA_TYPE_PROGRAM).size());

  // A deletion on the instrument: the sound-removed notice resets the cache.
  ASSERT_NE(cache->ReadRecord(0), nullptr);
  const long long first = cache->ReadRecord(0)->id();
  const int updates = counter.updates.load();
  SparseSet<long long> gone;
  gone.AddRange({first, first + 1});
  // Deletes the first record's row through the library; the removal notice must reset the cache,
  // so record 0 then names a different row.
  ASSERT_TRUE(library->DeleteSound(gone));
  Settle();
  EXPECT_GT(counter.updates.load(), updates);
  EXPECT_NE(cache->ReadRecord(0)->id(), first);
  view->RemoveListener(&counter);
}

// The cache holds the library alive: after both the fixture and the client drop theirs, the weak
// pointer stays valid until the view goes, and a page already mapped is read from memory.
TEST_F(ViewLoopback, TheCacheOutlivesTheConnectionsLibrary) {
  log.Clear();
  auto view = MakeView();
  auto* cache = view->GetCache(20, 10);
  ASSERT_NE(cache->ReadRecord(3), nullptr);
  std::weak_ptr<Aldervine::RemoteSoundLibrary> weak = library;
  library.reset();
  client->Close(); // drops the client's reference on this thread
  EXPECT_FALSE(weak.expired()); // the cache still holds it
  EXPECT_EQ(view->GetExistingCache(), cache);
  EXPECT_NE(cache->ReadRecord(3), nullptr); // mapped page: from memory
  view.reset();
  EXPECT_TRUE(weak.expired());
}

} // namespace
