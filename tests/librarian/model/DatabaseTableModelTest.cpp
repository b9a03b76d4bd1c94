// The database table's model with plain values over a view held in memory,
// shown by a display that records what it is asked to do: cell values, sort
// and search conditions, the filter buttons, selection kept by row id across
// refreshes (at once and posted, and across a change of the view between the
// two), the calls that bracket a new sort, search or filter even with nothing
// selected, drags, UUIDs, and the display-thread rule.
#include "librarian/FakeDatabaseView.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/DatabaseTableModel.h"
#include "core/Util/UuidUtil.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

using Aldervine::SparseSet;
using Aldervine::Lumenfold::DatabaseTableModel;
using lftest::FakeDatabaseView;
using ::testing::ElementsAre;
using Model = DatabaseTableModel;
using SortCondition = Aldervine::SoundDatabaseViewBase::SortCondition;
namespace SD = MirxProtocolMessage::SoundDatabase;

constexpr int kPerformance = SD::DATA_TYPE_PERFORMANCE;
constexpr int kProgram = SD::DATA_TYPE_PROGRAM;
constexpr int kSetList = SD::DATA_TYPE_SOUND_LIST;
constexpr int kValueLane = SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE;
constexpr int kSample = SD::DATA_TYPE_SAMPLE;
constexpr int kRowHeight = 15;

SparseSet<int> Rows(std::initializer_list<int> rows) {
  SparseSet<int> set;
  for (int row : rows)
    set.AddRange({row, row + 1});
  return set;
}

SparseSet<long long> Ids(std::initializer_list<long long> ids) {
  SparseSet<long long> set;
  for (long long id : ids)
    set.AddRange({id, id + 1});
  return set;
}

std::vector<int> Members(const SparseSet<int>& set) {
  std::vector<int> members;
  for (int member : set)
    members.push_back(member);
  return members;
}

// A table as the model sees it: a row count taken at UpdateContent, a
// selection, a scroll position, and a queue of one posted refresh that the
// test runs when it plays the display thread's message loop. The thread that
// makes it is the display thread.
class FakeDisplay : public DatabaseTableModel::Display {
public:
  SparseSet<int> GetSelectedRows() const override { return mSelected; }
  void SelectRows(const SparseSet<int>& rows) override {
    mSelected = rows;
    mSelected.RemoveRange({mNumRows, std::numeric_limits<int>::max()});
    ++mSelectionChanges;
  }
  void UpdateContent() override {
    mNumRows = mModel->GetNumRows();
    mSelected.RemoveRange({mNumRows, std::numeric_limits<int>::max()});
  }
  Model::ScrollArea GetScrollArea() const override { return {mTop, mHeight, kRowHeight}; }
  void ScrollToShowRow(int row) override {
    mScrolls.push_back(row);
    if (row * kRowHeight < mTop)
      mTop = row * kRowHeight;
    else if ((row + 1) * kRowHeight > mTop + mHeight)
      mTop = (row + 1) * kRowHeight - mHeight;
  }
  void Repaint() override { ++mRepaints; }
  bool IsDisplayThread() const override { return std::this_thread::get_id() == mThread; }
  bool IsRefreshPending() const override { return mPending.load(); }
  void PostRefresh() override {
    mPending = true;
    ++mPosts;
  }

  // Runs the posted refresh, as the display thread's loop would.
  bool RunPosted() {
    if (!mPending.exchange(false))
      return false;
    mModel->Refresh();
    return true;
  }

  Model* mModel = nullptr;
  int mNumRows = 0;
  SparseSet<int> mSelected;
  int mTop = 0;
  int mHeight = 3 * kRowHeight;
  std::vector<int> mScrolls;
  int mSelectionChanges = 0;
  int mRepaints = 0;
  std::atomic<int> mPosts{0};

private:
  const std::thread::id mThread = std::this_thread::get_id();
  std::atomic<bool> mPending{false};
};

class TableModel : public ::testing::Test {
protected:
  void SetUp() override {
    auto view = std::make_unique<FakeDatabaseView>();
    mView = view.get();
    // Row ids 1..6 in this order; sorted by name: Arp 2, Bass 1, Choir 3,
    // Drone 5, Gig 4, Lane 6.
    mView->Add(kPerformance, "Bass");
    mView->Add(kPerformance, "Arp");
    mView->Add(kProgram, "Choir");
    mView->Add(kSetList, "Gig");
    mView->Add(kPerformance, "Drone");
    mView->Add(kValueLane, "Lane", "Sample Lane");
    mModel = std::make_unique<Model>(std::move(view), mDisplay);
    mDisplay.mModel = mModel.get();
    mDisplay.UpdateContent();
    mView->ClearLog();
  }
  void TearDown() override { mModel.reset(); }

  std::vector<long long> SelectedIds() {
    std::vector<long long> ids;
    mModel->GetSelectedDatabaseIds(ids);
    return ids;
  }
  // Sorted by name, the selection kept, with clean logs.
  void SortByName() {
    mModel->SortOrderChanged(Model::NameColumn, true);
    mView->ClearLog();
    mDisplay.mScrolls.clear();
  }
  // Runs f on a thread of its own, as a worker or the "Client" thread would.
  template <typename F>
  static void OnAnotherThread(F&& f) {
    std::thread(std::forward<F>(f)).join();
  }

  FakeDisplay mDisplay;
  FakeDatabaseView* mView = nullptr;
  std::unique_ptr<Model> mModel;
};

// --- Texts ---

TEST(TableModelText, TypeTextsAndFilteredStrings) {
  EXPECT_EQ(Model::ValidStringCharacters.size(), 90u);
  EXPECT_EQ(Model::FilterString("Caf\xc3\xa9 {Pad} #2\x7f\\^`\t"), "Caf Pad #2");
  EXPECT_EQ(Model::FilterString(std::string("a\0b", 3)), "ab");

  const struct {
    int type;
    std::string additional;
    std::string text;
  } cases[] = {
      {kValueLane, "Sample Lane", "WSeq Sample Lane"},
      {kValueLane, "", "Value Lane"},
      {kPerformance, "Sample Lane", "Performance"},
      {13, "", "WSeq Master Lane"},
      {16, "", "Set List"},
      {17, "", ""},
      {18, "", ""},
      {40, "", ""},
  };
  for (const auto& c : cases) {
    SD::Record record;
    record.set_data_type(static_cast<SD::DataType>(c.type));
    if (!c.additional.empty())
      record.mutable_info()->add_additional_type(c.additional);
    EXPECT_EQ(Model::GetTypeText(record), c.text) << c.type;
  }
}

TEST(TableModelText, FilterButtonsListTheirDataTypes) {
  const std::vector<std::vector<int>> expected = {
      {13, 14, 15, 5, 4, 9, 8, 16}, {5}, {4}, {9}, {13, 14, 15}, {8}, {16}, {}};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Model::DataTypesOfViewType(i), expected[static_cast<size_t>(i)]) << i;
  EXPECT_TRUE(Model::DataTypesOfViewType(-1).empty());
}

TEST(TableModelText, ARowIsWhollyVisibleOnlyWithinTheScrolledArea) {
  const Model::ScrollArea area{30, 45, 15}; // rows 2, 3 and 4 are wholly visible
  EXPECT_FALSE(Model::IsAnyRowWhollyVisible({}, area));
  EXPECT_TRUE(Model::IsAnyRowWhollyVisible(Rows({2}), area));
  EXPECT_TRUE(Model::IsAnyRowWhollyVisible(Rows({4}), area));
  EXPECT_TRUE(Model::IsAnyRowWhollyVisible(Rows({0, 3, 9}), area));
  EXPECT_FALSE(Model::IsAnyRowWhollyVisible(Rows({1, 5}), area));
  EXPECT_FALSE(Model::IsAnyRowWhollyVisible(Rows({4}), {16, 45, 15})); // cut at the bottom
  EXPECT_FALSE(Model::IsAnyRowWhollyVisible(Rows({1}), {16, 45, 15})); // cut at the top
  EXPECT_TRUE(Model::IsAnyRowWhollyVisible(Rows({1, 3}), {16, 45, 15}));
}

// --- Rows ---

TEST_F(TableModel, CellValuesAreNumbersAndTexts) {
  auto& full = mView->Add(kPerformance, "Caf\xc3\xa9 {Pad}");
  full.mutable_info()->set_author("J\xc3\xb6rg");
  full.mutable_info()->set_collection_name("Factory ~1");
  full.mutable_info()->set_index_in_collection(4);
  full.mutable_info()->add_instrument_main_category("Pad\xc3\xa9");
  full.mutable_info()->set_note("a^b");
  full.mutable_info()->set_write_protected(true);
  mView->Changed();
  SortByName(); // Arp, Bass, Caf, Choir, ...
  ASSERT_EQ(mModel->GetNumRows(), 7);
  using V = Model::CellValue;
  EXPECT_EQ(mModel->GetCellValue(2, Model::RowNumberColumn), V(3));
  EXPECT_EQ(mModel->GetCellValue(2, Model::TypeColumn), V(std::string("Performance")));
  EXPECT_EQ(mModel->GetCellValue(2, Model::NameColumn), V(std::string("Caf Pad")));
  EXPECT_EQ(mModel->GetCellValue(2, Model::AuthorColumn), V(std::string("Jrg")));
  EXPECT_EQ(mModel->GetCellValue(2, Model::CollectionColumn), V(std::string("Factory ~1")));
  EXPECT_EQ(mModel->GetCellValue(2, Model::IndexInCollectionColumn), V(5));
  EXPECT_EQ(mModel->GetCellValue(2, Model::CategoryColumn), V(std::string("Pad\xc3\xa9"))); // unfiltered
  EXPECT_EQ(mModel->GetCellValue(2, Model::NoteColumn), V(std::string("ab")));
  EXPECT_EQ(mModel->GetCellValue(2, Model::RowIdColumn), V(int64_t{7}));
  EXPECT_EQ(mModel->GetCellValue(2, Model::WriteProtectedColumn), V(std::string("x")));
  EXPECT_EQ(mModel->GetCellValue(0, Model::WriteProtectedColumn), V(std::string("")));
  EXPECT_EQ(mModel->GetCellValue(0, Model::CategoryColumn), V()); // no category
  EXPECT_EQ(mModel->GetCellValue(0, 11), V());
  // Beyond the rows only the row number shows.
  EXPECT_EQ(mModel->GetCellValue(100, Model::RowNumberColumn), V(101));
  EXPECT_EQ(mModel->GetCellValue(100, Model::NameColumn), V());
  EXPECT_EQ(mModel->GetCellValue(-1, Model::NameColumn), V());
}

TEST_F(TableModel, RecordsAreFoundByRowId) {
  SortByName();
  const auto* record = mModel->ReadRecordOfRowId(5);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->info().name(), "Drone");
  EXPECT_EQ(mModel->ReadRecordOfRowId(99), nullptr);
  EXPECT_EQ(mModel->ReadRecordOfRowId(0), nullptr);
}

// --- Sorting, searching, filtering ---

TEST_F(TableModel, SortingSendsTheConditionAndKeepsTheSelectedRecords) {
  SortByName();
  mModel->RefreshAndSelectDatabaseIds(Ids({1, 5}));
  ASSERT_THAT(Members(mDisplay.mSelected), ElementsAre(1, 3));
  mView->ClearLog();

  mModel->SortOrderChanged(Model::NameColumn, false); // Lane, Gig, Drone, Choir, Bass, Arp
  EXPECT_THAT(mView->Log(), ElementsAre("GetRowIDOfIndex{1,3}", "SetSortCondition", "GetIndexOfRowID{1,5}",
                                        "CountResults"));
  EXPECT_EQ(mView->Sorts().back().sort_key_order(0).order(), SortCondition::ORDER_DESCENDING);
  EXPECT_THAT(Members(mDisplay.mSelected), ElementsAre(2, 4));
  EXPECT_THAT(SelectedIds(), ElementsAre(5, 1));
}

TEST_F(TableModel, SearchKeywordIsSentOnceAndKeepsTheDataTypes) {
  mModel->SelectViewType(1); // performances
  SortByName();              // Arp, Bass, Drone
  mModel->RefreshAndSelectDatabaseIds(Ids({5}));
  const size_t before = mView->Searches().size();

  mModel->SetSearchKeyword("r");
  mModel->SetSearchKeyword("r");
  ASSERT_EQ(mView->Searches().size(), before + 1);
  const auto sent = mView->Searches().back();
  EXPECT_EQ(sent.keyword(), "r");
  EXPECT_EQ(mModel->GetSearchKeyword(), "r");
  EXPECT_THAT(std::vector<int>(sent.data_type().begin(), sent.data_type().end()), ElementsAre(kPerformance));
  EXPECT_EQ(sent.column_to_search(), SD::COLUMN_ID);
  EXPECT_EQ(sent.keyword_search_option(), SD::SearchCondition::KEYWORD_SEARCH_OPTION_CONTAINS);
  EXPECT_EQ(mDisplay.mNumRows, 2); // Arp, Drone
  EXPECT_THAT(SelectedIds(), ElementsAre(5));

  mModel->SetSearchKeyword("");
  EXPECT_EQ(mView->Searches().back().keyword(), "");
  EXPECT_EQ(mDisplay.mNumRows, 3);
  EXPECT_THAT(SelectedIds(), ElementsAre(5));
}

TEST_F(TableModel, FilterButtonsSendTheirTypesAndKeepOnlyAListedSelection) {
  mView->Add(kValueLane, "Volume", "Volume Lane"); // 7
  mView->Add(kSample, "Kick");                     // 8
  mModel->SelectViewType(0);
  SortByName(); // Arp, Bass, Choir, Drone, Gig, Lane: no sample, no volume lane
  ASSERT_EQ(mDisplay.mNumRows, 6);
  const auto search = mView->Searches().back();
  EXPECT_THAT(std::vector<std::string>(search.exclude_additional_type().begin(),
                                       search.exclude_additional_type().end()),
              ElementsAre("Volume Lane"));

  mModel->RefreshAndSelectDatabaseIds(Ids({1})); // Bass, a performance
  EXPECT_THAT(mModel->SelectViewType(1), ElementsAre(kPerformance));
  EXPECT_THAT(SelectedIds(), ElementsAre(1)); // stays

  mModel->SelectViewType(0);
  mModel->RefreshAndSelectDatabaseIds(Ids({1, 3})); // Bass and Choir
  const int lookups = mView->SetIndexQueries();
  mModel->SelectViewType(1); // Choir is not a performance
  EXPECT_EQ(mView->SetIndexQueries(), lookups + 1); // one lookup for all ids
  EXPECT_EQ(mDisplay.mNumRows, 3);
  // The table keeps its row numbers, which no longer mean Bass and Choir.
  EXPECT_NE(SelectedIds(), (std::vector<long long>{1, 3}));

  // The exclusion is added once, however often the lanes are chosen.
  mModel->SelectViewType(4);
  mModel->SelectViewType(0);
  EXPECT_EQ(mView->Searches().back().exclude_additional_type_size(), 1);
}

// --- The calls that bracket a new sort, search or filter ---

class EmptySelection : public TableModel {};

TEST_F(EmptySelection, StillMakesBothCallsAtConnectionOnClearAndOnAFilterClick) {
  // Connection: the filter "All Data" with nothing selected yet.
  mView->ClearLog();
  mModel->SelectViewType(0);
  EXPECT_THAT(mView->Log(), ElementsAre("GetRowIDOfIndex{}", "SetSearchCondition", "GetIndexOfRowID{}",
                                        "CountResults"));
  EXPECT_THAT(mDisplay.mScrolls, ElementsAre(0));

  // A search that empties the table drops the selection...
  SortByName();
  mDisplay.SelectRows(Rows({0}));
  mModel->SetSearchKeyword("zzz");
  ASSERT_EQ(mDisplay.mNumRows, 0);
  ASSERT_TRUE(mDisplay.mSelected.IsEmpty());

  // ...then a filter click brackets the empty selection...
  mView->ClearLog();
  mModel->SelectViewType(1);
  EXPECT_THAT(mView->Log(), ElementsAre("GetRowIDOfIndex{}", "SetSearchCondition", "GetIndexOfRowID{}",
                                        "CountResults"));

  // ...and so does the clear button (the filter clears the search box).
  mView->ClearLog();
  mModel->SetSearchKeyword("");
  EXPECT_THAT(mView->Log(), ElementsAre("GetRowIDOfIndex{}", "SetSearchCondition", "CountResults",
                                        "GetIndexOfRowID{}"));
  EXPECT_EQ(mDisplay.mNumRows, 3);
}

TEST_F(EmptySelection, SortingBracketsItToo) {
  mModel->SortOrderChanged(Model::AuthorColumn, false);
  EXPECT_THAT(mView->Log(), ElementsAre("GetRowIDOfIndex{}", "SetSortCondition", "GetIndexOfRowID{}",
                                        "CountResults"));
  EXPECT_TRUE(mDisplay.mSelected.IsEmpty());
}

// --- Refresh and reselection: at once, posted, and across a change ---

TEST_F(TableModel, ReselectionOnTheDisplayThreadIsAppliedBeforeItReturns) {
  SortByName();
  mModel->RefreshAndSelectDatabaseIds(Ids({3}));
  EXPECT_EQ(mDisplay.mPosts.load(), 0);
  EXPECT_THAT(SelectedIds(), ElementsAre(3));
  EXPECT_GE(mDisplay.mRepaints, 1);
}

TEST_F(TableModel, ReselectionWithARefreshPendingIsAppliedByThatRefresh) {
  SortByName();
  // A view update from the "Client" thread waits for the display thread.
  OnAnotherThread([&] { mModel->SoundDatabaseViewUpdated(mView); });
  ASSERT_TRUE(mDisplay.IsRefreshPending());
  const int changes = mDisplay.mSelectionChanges;
  mModel->RefreshAndSelectDatabaseIds(Ids({3}));
  EXPECT_EQ(mDisplay.mSelectionChanges, changes); // not yet
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_FALSE(mDisplay.RunPosted()); // one refresh for both
  EXPECT_THAT(SelectedIds(), ElementsAre(3));
}

TEST_F(TableModel, ReselectionFromAnotherThreadIsPostedToTheDisplayThread) {
  SortByName();
  OnAnotherThread([&] { mModel->RefreshAndSelectDatabaseIds(Ids({3, 4})); });
  EXPECT_TRUE(mDisplay.mSelected.IsEmpty());
  // The worker used nothing of the view; the refresh looks the ids up.
  EXPECT_TRUE(mView->Log().empty());
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_THAT(mView->Log(), ElementsAre("GetIndexOfRowID{3,4}"));
  EXPECT_THAT(SelectedIds(), ElementsAre(3, 4));
}

// Choir and Gig are asked for by an action's worker, or on the display thread
// while a refresh is pending; before the display thread gets to the refresh,
// the instrument's result changes (another client renames Arp, and a record
// goes) and the view tells the model on the "Client" thread.
class ReselectionAcrossAChange : public TableModel, public ::testing::WithParamInterface<bool> {};

TEST_P(ReselectionAcrossAChange, FindsTheRecordsWhereTheViewHasThemWhenTheRefreshRuns) {
  SortByName(); // Arp 2, Bass 1, Choir 3, Drone 5, Gig 4, Lane 6
  if (GetParam()) {
    OnAnotherThread([&] { mModel->RefreshAndSelectDatabaseIds(Ids({3, 4})); });
  } else {
    OnAnotherThread([&] { mModel->SoundDatabaseViewUpdated(mView); });
    mModel->RefreshAndSelectDatabaseIds(Ids({3, 4}));
  }
  mView->Edit(2, [](SD::Record& record) { record.mutable_info()->set_name("Zed"); });
  mView->Remove(5);
  OnAnotherThread([&] { mView->NotifyUpdated(); });
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_EQ(mDisplay.mNumRows, 5); // Bass 1, Choir 3, Gig 4, Lane 6, Zed 2
  EXPECT_THAT(Members(mDisplay.mSelected), ElementsAre(1, 2));
  EXPECT_THAT(SelectedIds(), ElementsAre(3, 4));
}

INSTANTIATE_TEST_SUITE_P(AskedOn, ReselectionAcrossAChange, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AWorker" : "TheDisplayThread"; });

TEST_F(TableModel, ReselectionScrollsOnlyWhenNoSelectedRowIsWhollyVisible) {
  for (int i = 0; i < 40; ++i)
    mView->Add(kPerformance, "Z" + std::to_string(100 + i)); // ids 7..46
  SortByName();
  mModel->RefreshAndSelectDatabaseIds(Ids({46})); // the last row
  EXPECT_THAT(mDisplay.mScrolls, ElementsAre(45));
  EXPECT_GT(mDisplay.mTop, 0);

  mModel->RefreshAndSelectDatabaseIds(Ids({2, 45})); // row 0 off screen, row 44 visible
  EXPECT_THAT(mDisplay.mScrolls, ElementsAre(45));

  mModel->RefreshAndSelectDatabaseIds(Ids({999})); // no longer in the view
  EXPECT_TRUE(mDisplay.mSelected.IsEmpty());
  EXPECT_THAT(mDisplay.mScrolls, ElementsAre(45, 0));
  EXPECT_EQ(mDisplay.mTop, 0);
}

TEST_F(TableModel, AChoiceMadeOnTheTableWinsOverAReselectionStillWaiting) {
  SortByName();
  OnAnotherThread([&] { mModel->RefreshAndSelectDatabaseIds(Ids({3})); });
  // The filter bar chooses row 0 (or the user clicks) before the refresh.
  mDisplay.SelectRows(Rows({0}));
  mModel->SelectionChangedOnDisplay();
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_THAT(Members(mDisplay.mSelected), ElementsAre(0));
  EXPECT_GE(mDisplay.mRepaints, 1);
  // A reselection asked for after the choice is applied.
  OnAnotherThread([&] { mModel->RefreshAndSelectDatabaseIds(Ids({3})); });
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_THAT(SelectedIds(), ElementsAre(3));
}

TEST_F(TableModel, ViewUpdateKeepsRowNumbersWithoutReselection) {
  SortByName(); // Arp 2, Bass 1, Choir 3, Drone 5, Gig 4, Lane 6
  mDisplay.SelectRows(Rows({1, 5}));
  mView->Remove(2);
  mView->Remove(6);
  OnAnotherThread([&] { mView->NotifyUpdated(); });
  EXPECT_EQ(mDisplay.mNumRows, 6); // not before the display thread runs the refresh
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_EQ(mDisplay.mNumRows, 4);
  // Row 1 stays selected (now another record); row 5 is past the end.
  EXPECT_THAT(Members(mDisplay.mSelected), ElementsAre(1));
  EXPECT_THAT(SelectedIds(), ElementsAre(3));
}

TEST_F(TableModel, AfterAFailedCountTheNextViewUpdateShowsTheCurrentCount) {
  SortByName();
  ASSERT_EQ(mDisplay.mNumRows, 6);
  // The count of the next view update fails: that result reads as empty.
  mView->FailNthCountResults(1);
  mView->Add(kPerformance, "Echo");
  OnAnotherThread([&] { mView->NotifyUpdated(); });
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_EQ(mDisplay.mNumRows, 0);
  // The next update shows the view as it is now, not as it was before.
  mView->Add(kPerformance, "Fox");
  OnAnotherThread([&] { mView->NotifyUpdated(); });
  ASSERT_TRUE(mDisplay.RunPosted());
  EXPECT_EQ(mDisplay.mNumRows, 8);
  EXPECT_EQ(mModel->GetCellValue(7, Model::NameColumn), Model::CellValue(std::string("Lane")));
}

// --- Selection as ids, UUIDs, types and drags ---

TEST_F(TableModel, UuidsAndTypesOfTheSelection) {
  EXPECT_TRUE(mModel->AreSelectedRowsAllSameType(SD::DATA_TYPE_SCALE)); // nothing selected
  const Poco::UUID uuid("326e443a-36fb-11e9-b01c-0023dfdf0b87");
  std::string bytes;
  Aldervine::UuidUtil::CopyToBytes(uuid, bytes);
  mView->Add(kPerformance, "Aa with uuid").mutable_info()->set_uuid(bytes);
  mView->Add(kPerformance, "Ab short uuid").mutable_info()->set_uuid(bytes.substr(0, 5));
  mView->Add(kPerformance, "Ac long uuid").mutable_info()->set_uuid(bytes + "xyz");
  SortByName(); // Aa, Ab, Ac, Arp, Bass, Choir, ...
  mDisplay.SelectRows(Rows({0, 1, 2, 3}));
  std::vector<Poco::UUID> uuids;
  mModel->GetSelectedDatabaseUuids(uuids);
  EXPECT_THAT(uuids, ElementsAre(uuid, Poco::UUID::null(), Poco::UUID::null(), Poco::UUID::null()));
  EXPECT_TRUE(mModel->AreSelectedRowsAllSameType(SD::DATA_TYPE_PERFORMANCE));
  mDisplay.SelectRows(Rows({0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(mModel->AreSelectedRowsAllSameType(SD::DATA_TYPE_PERFORMANCE));
  SparseSet<long long> ids;
  mModel->GetSelectedDatabaseIds(ids);
  EXPECT_EQ(ids, Ids({1, 2, 3, 7, 8, 9}));
}

TEST_F(TableModel, WriteProtectionOfTheSelection) {
  EXPECT_FALSE(mModel->IsAnySelectedRowWriteProtected()); // nothing selected
  mView->Add(kPerformance, "Aa locked").mutable_info()->set_write_protected(true);
  mView->Changed();
  SortByName(); // Aa locked, Arp, Bass, Choir, Drone, Gig, Lane
  mDisplay.SelectRows(Rows({1, 2, 5}));
  EXPECT_FALSE(mModel->IsAnySelectedRowWriteProtected());
  mDisplay.SelectRows(Rows({0, 1}));
  EXPECT_TRUE(mModel->IsAnySelectedRowWriteProtected());
  // A selected row beyond the records has no record: not protected.
  mDisplay.SelectRows(Rows({3, 9}));
  EXPECT_FALSE(mModel->IsAnySelectedRowWriteProtected());
}

TEST_F(TableModel, DragsCarryTheRowIdsOfPerformancesOnly) {
  SortByName(); // Arp 2, Bass 1, Choir 3, Drone 5, Gig 4, Lane 6
  EXPECT_TRUE(mModel->GetDragRowIds({}).empty());
  EXPECT_THAT(mModel->GetDragRowIds(Rows({0, 1, 3})), ElementsAre(2, 1, 5));
  EXPECT_TRUE(mModel->GetDragRowIds(Rows({0, 2})).empty()); // with a program
  EXPECT_TRUE(mModel->GetDragRowIds(Rows({0, 6})).empty()); // beyond the rows
}

// --- Threads ---

TEST_F(TableModel, DisplayThreadOperationsCheckTheirThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        lftest::StderrLogger log;
        OnAnotherThread([&] { mModel->GetNumRows(); });
      },
      "GetNumRows\\(\\)@.*BUG: mDisplay.IsDisplayThread\\(\\)");
}

TEST(TableModelWithoutView, HasNoRowsAndSelectsNothing) {
  FakeDisplay display;
  Model model(nullptr, display);
  display.mModel = &model;
  EXPECT_EQ(model.GetNumRows(), 0);
  EXPECT_EQ(model.GetCellValue(0, Model::NameColumn), Model::CellValue());
  std::vector<long long> ids = {4};
  model.GetSelectedDatabaseIds(ids);
  EXPECT_TRUE(ids.empty());
  model.RefreshAndSelectDatabaseIds(Ids({1}));
  EXPECT_TRUE(display.mSelected.IsEmpty());
  EXPECT_THAT(model.SelectViewType(6), ElementsAre(kSetList));
  model.SetSearchKeyword("x");
  EXPECT_EQ(model.GetSearchKeyword(), "x");
}

} // namespace
