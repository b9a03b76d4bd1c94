// The database table's model and filter over a view held in memory: cell
// texts, sort and search conditions, selection kept by row id, the filter
// buttons' data types, drags and UUIDs. No window is shown.
#include "librarian/FakeDatabaseView.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianDatabaseListModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "core/Util/UuidUtil.h"
#include "support/GuiTestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using Aldervine::SparseSet;
using Aldervine::Lumenfold::LibrarianDatabaseListModel;
using Aldervine::Lumenfold::LibrarianMainComponent;
using lftest::FakeDatabaseView;
using ::testing::ElementsAre;
using Model = LibrarianDatabaseListModel;
using SortCondition = Aldervine::SoundDatabaseViewBase::SortCondition;
namespace SD = MirxProtocolMessage::SoundDatabase;

// The data types as plain ints, so they can be passed to the fake view's Add and compared with the
// ints read back out of a sent search condition.
constexpr int kPerformance = SD::DATA_TYPE_PERFORMANCE;
constexpr int kProgram = SD::DATA_TYPE_PROGRAM;
constexpr int kSetList = SD::DATA_TYPE_SOUND_LIST;
constexpr int kValueLane = SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE;
constexpr int kSample = SD::DATA_TYPE_SAMPLE;

// Records each callback in the order it arrives: double clicks as (row, columnId) pairs, selection
// changes as the last selected row. This lets a test check exactly what the model reported.
class RecordingDelegate : public Model::Delegate {
public:
  void DatabaseCellDoubleClicked(int row, int columnId, const juce::MouseEvent&) override {
    mDoubleClicks.push_back({row, columnId});
  }
  void DatabaseSelectedRowsChanged(int lastRowSelected) override { mSelectionChanges.push_back(lastRowSelected); }
  std::vector<std::pair<int, int>> mDoubleClicks;
  std::vector<int> mSelectionChanges;
};

// Keys and orders of a sort condition, as "key:order" pairs.
std::vector<std::string> Keys(const SortCondition& sort) {
  // The keys keep the condition's own order, so a test sees the primary key first and then each
  // tie-breaker.
  std::vector<std::string> keys;
  for (const auto& k : sort.sort_key_order())
    keys.push_back(SortCondition::Key_Name(k.key()) + ":" + SortCondition::Order_Name(k.order()));
  return keys;
}

// Each test gets six records in a fake view that the model owns, and a table just three rows tall
// with multiple selection on. The fixture keeps only a raw pointer to the view.
class ListModel : public ::testing::Test {
protected:
  void SetUp() override {
    auto view = std::make_unique<FakeDatabaseView>();
    // The pointer is taken before the view is moved into the model. It stays usable only while
    // mModel lives.
    mView = view.get();
    // Row ids 1..6 in this order; sorted by name the rows are C, A, B, D, E, F.
    mView->Add(kPerformance, "Bass");      // 1
    mView->Add(kPerformance, "Arp");       // 2
    mView->Add(kProgram, "Choir");         // 3
    mView->Add(kSetList, "Gig");           // 4
    mView->Add(kPerformance, "Drone");     // 5
    mView->Add(kValueLane, "Lane", "Sample Lane"); // 6
    mTable = std::make_unique<juce::TableListBox>();
    mTable->setMultipleSelectionEnabled(true);
    mTable->setRowHeight(15);
    // The height is the header plus exactly three 15-pixel rows. With 46 records, most rows are
    // therefore off screen, which the scrolling test relies on.
    mTable->setBounds(0, 0, 400, 15 * 3 + mTable->getHeaderHeight());
    // The model gets the table, the delegate and ownership of the view.
    mModel = std::make_unique<Model>(mTable.get(), &mDelegate, std::move(view), nullptr);
    mTable->setModel(mModel.get());
    // The table reads its row count from the model now, so each test starts with all six rows
    // listed.
    mTable->updateContent();
  }
  void TearDown() override {
    // The table is detached from the model before the model is destroyed, so the table never calls
    // a freed model. The table itself goes last.
    mTable->setModel(nullptr);
    mModel.reset();
    mTable.reset();
  }

  // The row ids of the selected rows, as the view maps them now.
  std::vector<long long> SelectedIds() {
    std::vector<long long> ids;
    mModel->GetSelectedDatabaseIds(ids);
    return ids;
  }
  // Each id becomes the half-open range [id, id + 1) in the set. For example, {1, 5} gives [1, 2)
  // and [5, 6). The model then finds the rows of those ids in the view as it stands.
  void SelectRowsOf(std::initializer_list<long long> rowIds) {
    SparseSet<long long> ids;
    for (long long id : rowIds)
      ids.AddRange({id, id + 1});
    mModel->RefreshAndSelectDatabaseIds(ids);
  }

  // Declared before mModel, so on destruction the delegate outlives the model that calls it.
  RecordingDelegate mDelegate;
  FakeDatabaseView* mView = nullptr;
  std::unique_ptr<juce::TableListBox> mTable;
  std::unique_ptr<Model> mModel;
};

TEST(ListModelText, ValidCharactersAreTheNinetyInTheirOrder) {
  // The set starts with the space and the capital letters. The checks below cover its length, both
  // ends and characters kept out.
  EXPECT_EQ(Model::ValidStringCharacters.length(), 90);
  EXPECT_TRUE(Model::ValidStringCharacters.startsWith(" ABC"));
  EXPECT_TRUE(Model::ValidStringCharacters.endsWith("9:;\"!?,-.~/&'+<=>@#$%*()_[]|"));
  // Each character is streamed as its code, so a failure names the character that was wrongly
  // accepted.
  for (const char c : std::string("\\^`{}\t\n"))
    EXPECT_FALSE(Model::ValidStringCharacters.containsChar(static_cast<juce::juce_wchar>(c))) << int(c);
  // Accented letters (two UTF-8 bytes) and braces are dropped, the rest kept.
  EXPECT_EQ(Model::FilterString("Caf\xc3\xa9 {Pad} #2\x7f"), "Caf Pad #2");
}

// Every column but the name column appends name ascending as a tie-breaker. The type column sorts
// on two keys, both in the chosen direction. Collection and index share one key. A column that
// cannot be sorted falls back to data type in the chosen direction.
TEST(ListModelText, SortKeysFollowTheColumn) {
  const struct {
    int column;
    bool forwards;
    std::vector<std::string> keys;
  } cases[] = {
      {Model::NameColumn, false, {"KEY_NAME:ORDER_DESCENDING"}},
      {Model::NameColumn, true, {"KEY_NAME:ORDER_ASCENDING"}},
      {Model::AuthorColumn, false, {"KEY_AUTHOR:ORDER_DESCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      {Model::TypeColumn, false,
       {"KEY_DATA_TYPE:ORDER_DESCENDING", "KEY_ADDITIONAL_TYPE:ORDER_DESCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      {Model::CollectionColumn, true, {"KEY_COLLECTION_AND_INDEX:ORDER_ASCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      {Model::IndexInCollectionColumn, false,
       {"KEY_COLLECTION_AND_INDEX:ORDER_DESCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      {Model::CategoryColumn, false, {"KEY_INSTRUMENT_CATEGORY:ORDER_DESCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      {Model::WriteProtectedColumn, true, {"KEY_WRITE_PROTECTED:ORDER_ASCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      // No sort column, and the columns the user cannot sort by.
      {0, true, {"KEY_DATA_TYPE:ORDER_ASCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      {Model::NoteColumn, false, {"KEY_DATA_TYPE:ORDER_DESCENDING", "KEY_NAME:ORDER_ASCENDING"}},
      {Model::RowIdColumn, true, {"KEY_DATA_TYPE:ORDER_ASCENDING", "KEY_NAME:ORDER_ASCENDING"}},
  };
  // The column and direction are streamed so a failing case can be told apart from the others.
  for (const auto& c : cases)
    EXPECT_EQ(Keys(Model::MakeSortCondition(c.column, c.forwards)), c.keys) << c.column << " " << c.forwards;
}

// Records 7 to 10 are added here, after SetUp's six: a lane with no additional type, data types 17
// and 40, and a record with every field set.
TEST_F(ListModel, CellsShowTheRecordsFields) {
  auto& lane = mView->Add(kValueLane, "Plain lane");
  (void)lane;
  auto& odd = mView->Add(17, "Multi");
  (void)odd;
  mView->Add(40, "From a newer instrument"); // a data type the table has no name for
  auto& full = mView->Add(kPerformance, "Caf\xc3\xa9 {Pad}");
  full.mutable_info()->set_author("J\xc3\xb6rg");
  full.mutable_info()->set_collection_name("Factory ~1");
  full.mutable_info()->set_index_in_collection(4);
  full.mutable_info()->add_instrument_main_category("Pad\xc3\xa9");
  full.mutable_info()->set_note("a^b");
  full.mutable_info()->set_write_protected(true);
  // Called after the fields were edited through the reference that Add returned.
  mView->Changed();
  // Cells are looked up through GetIndexOfRowID below, so the checks do not depend on where the
  // sort puts each record.
  mView->SetSortCondition(Model::MakeSortCondition(Model::NameColumn, true));

  auto rowOf = [&](long long id) { return mView->GetIndexOfRowID(id); };
  auto cell = [&](long long id, int column) { return mModel->GetCellValue(rowOf(id), column); };
  // The ids follow the order of Add: 6 is SetUp's "Sample Lane", and 7 to 10 are the records added
  // above.
  const long long fullId = 10, laneId = 6, plainLaneId = 7, multiId = 8, newerId = 9;

  // The additional type decides a lane's text: "Sample Lane" shows as "WSeq Sample Lane", no
  // additional type shows as "Value Lane", and data type 17 shows nothing.
  EXPECT_EQ(cell(laneId, Model::TypeColumn).toString(), "WSeq Sample Lane");
  EXPECT_EQ(cell(plainLaneId, Model::TypeColumn).toString(), "Value Lane");
  EXPECT_EQ(cell(multiId, Model::TypeColumn).toString(), "");
  // A data type beyond the names gives an empty cell, not a read past them.
  EXPECT_TRUE(cell(newerId, Model::TypeColumn).isString());
  EXPECT_EQ(cell(newerId, Model::TypeColumn).toString(), "");

  EXPECT_EQ(cell(fullId, Model::TypeColumn).toString(), "Performance");
  // Name, author and note pass through FilterString: "é", "ö", the braces and "^" are dropped. "~"
  // is in the valid set, so the collection keeps "~1".
  EXPECT_EQ(cell(fullId, Model::NameColumn).toString(), "Caf Pad");
  EXPECT_EQ(cell(fullId, Model::AuthorColumn).toString(), "Jrg");
  EXPECT_EQ(cell(fullId, Model::CollectionColumn).toString(), "Factory ~1");
  EXPECT_EQ(cell(fullId, Model::CategoryColumn).toString(), juce::String::fromUTF8("Pad\xc3\xa9")); // unfiltered
  EXPECT_EQ(cell(fullId, Model::NoteColumn).toString(), "ab");
  EXPECT_EQ(cell(fullId, Model::WriteProtectedColumn).toString(), "x");
  EXPECT_EQ(cell(laneId, Model::WriteProtectedColumn).toString(), "");
  // A stored index of 4 shows as 5: the column counts from one.
  EXPECT_EQ(static_cast<int>(cell(fullId, Model::IndexInCollectionColumn)), 5);
  EXPECT_TRUE(cell(fullId, Model::RowIdColumn).isInt64());
  EXPECT_EQ(static_cast<juce::int64>(cell(fullId, Model::RowIdColumn)), fullId);
  EXPECT_TRUE(cell(laneId, Model::CategoryColumn).isVoid()); // no category
  EXPECT_TRUE(cell(laneId, 11).isVoid());

  // The row number column is the row plus one.
  EXPECT_EQ(static_cast<int>(mModel->GetCellValue(0, Model::RowNumberColumn)), 1);
  // Beyond the rows only the row number shows.
  EXPECT_EQ(static_cast<int>(mModel->GetCellValue(100, Model::RowNumberColumn)), 101);
  // Ten rows: SetUp's six plus the four added here.
  EXPECT_TRUE(mModel->GetCellValue(100, Model::NameColumn).isVoid());
  EXPECT_EQ(mModel->getNumRows(), 10);
}

// Sorted by name ascending, the records are Arp 2, Bass 1, Choir 3, Drone 5, Gig 4 and Lane 6. Ids
// 1 and 5 therefore start at rows 1 and 3.
TEST_F(ListModel, SortingSendsTheConditionAndKeepsTheSelectedRecords) {
  mModel->sortOrderChanged(Model::NameColumn, true);
  ASSERT_EQ(mView->RowIds(), (std::vector<long long>{2, 1, 3, 5, 4, 6}));
  SelectRowsOf({1, 5});
  EXPECT_THAT(SelectedIds(), ElementsAre(1, 5));
  EXPECT_EQ(mTable->getSelectedRows().size(), 2);

  mModel->sortOrderChanged(Model::NameColumn, false);
  // The view keeps every condition sent, one for each sortOrderChanged call.
  ASSERT_EQ(mView->Sorts().size(), 2u);
  EXPECT_EQ(Keys(mView->Sorts().back()), std::vector<std::string>{"KEY_NAME:ORDER_DESCENDING"});
  // Descending, ids 5 and 1 move to rows 2 and 4. SelectedIds lists them in row order, so 5 comes
  // before 1.
  EXPECT_EQ(mView->RowIds(), (std::vector<long long>{6, 4, 5, 3, 1, 2}));
  // The same records, at their new rows.
  EXPECT_THAT(SelectedIds(), ElementsAre(5, 1));
  EXPECT_TRUE(mTable->isRowSelected(2));
  EXPECT_TRUE(mTable->isRowSelected(4));
  EXPECT_FALSE(mDelegate.mSelectionChanges.empty());
}

// Forty "Z" names sort after SetUp's six, so id n sits at row n - 1. Id 46 is row 45, the last,
// and id 45 is row 44. Only three rows fit on screen.
TEST_F(ListModel, ReselectionScrollsOnlyWhenNoSelectedRowIsWhollyVisible) {
  for (int i = 0; i < 40; ++i)
    mView->Add(kPerformance, "Z" + std::to_string(100 + i)); // ids 7..46 after the six
  mModel->sortOrderChanged(Model::NameColumn, true);
  auto top = [&] { return mTable->getViewport()->getViewPositionY(); };
  ASSERT_EQ(top(), 0);

  SelectRowsOf({46}); // the last row: scrolled into view
  const int scrolled = top();
  EXPECT_GT(scrolled, 0);
  EXPECT_THAT(SelectedIds(), ElementsAre(46));

  // After the first scroll, row 44 is wholly visible, so selecting it together with off-screen row
  // 0 leaves the view where it was.
  SelectRowsOf({2, 45}); // row 0 is off screen, row 44 is visible: no scrolling
  EXPECT_EQ(top(), scrolled);

  SelectRowsOf({999}); // no longer in the view: nothing selected, back to row 0
  EXPECT_TRUE(SelectedIds().empty());
  EXPECT_EQ(top(), 0);
}

// The range {3, 4} selects id 3 alone. Right after the join nothing is selected yet: the selection
// appears only once the message loop is pumped.
TEST_F(ListModel, ReselectionFromAnotherThreadIsAppliedOnTheMessageThread) {
  mModel->sortOrderChanged(Model::NameColumn, true);
  std::thread([&] {
    SparseSet<long long> ids;
    ids.AddRange({3, 4});
    mModel->RefreshAndSelectDatabaseIds(ids);
  }).join();
  EXPECT_TRUE(SelectedIds().empty());
  ASSERT_TRUE(lftest::PumpMessagesUntil([&] { return !SelectedIds().empty(); }));
  EXPECT_THAT(SelectedIds(), ElementsAre(3));
}

// selectRow with deselectOthersFirst set to false adds row 5 (id 6) to row 1 (id 1). After ids 2
// and 6 are removed, the rows are 1, 3, 5 and 4.
TEST_F(ListModel, ViewUpdateRefreshesAndKeepsRowNumbersWithoutReselection) {
  mModel->sortOrderChanged(Model::NameColumn, true); // 2, 1, 3, 5, 4, 6
  mTable->selectRow(1);
  mTable->selectRow(5, false, false);
  ASSERT_THAT(SelectedIds(), ElementsAre(1, 6));
  mView->Remove(2);
  mView->Remove(6);
  // The instrument's notice arrives on the client's thread.
  std::thread([&] { mView->NotifyUpdated(); }).join();
  ASSERT_TRUE(lftest::PumpMessagesUntil([&] { return mTable->getSelectedRows().size() == 1; }));
  // The selection follows row numbers here, not ids. Row 1 now holds id 3.
  EXPECT_EQ(mTable->getNumRows(), 4);
  // Row 1 stays selected (now another record); row 5 is past the end.
  EXPECT_TRUE(mTable->isRowSelected(1));
  EXPECT_EQ(mTable->getSelectedRows().size(), 1);
  EXPECT_THAT(SelectedIds(), ElementsAre(3));
}

// The search condition's data types are set on the view before any keyword. Only performances are
// listed, and id 5 (Drone) is selected.
TEST_F(ListModel, SearchKeywordIsSentOnceAndKeepsTheDataTypes) {
  auto search = mView->GetSearchCondition();
  search.add_data_type(SD::DATA_TYPE_PERFORMANCE);
  mView->SetSearchCondition(search);
  mModel->sortOrderChanged(Model::NameColumn, true);
  SelectRowsOf({5});
  const size_t before = mView->Searches().size();

  mModel->SetSearchKeyword("r");
  // The same keyword a second time sends nothing; only the first call reaches the view.
  mModel->SetSearchKeyword("r");
  ASSERT_EQ(mView->Searches().size(), before + 1);
  const auto sent = mView->Searches().back();
  EXPECT_EQ(sent.keyword(), "r");
  EXPECT_THAT(std::vector<int>(sent.data_type().begin(), sent.data_type().end()), ElementsAre(kPerformance));
  EXPECT_EQ(sent.column_to_search(), SD::COLUMN_ID);
  EXPECT_EQ(sent.keyword_search_option(), SD::SearchCondition::KEYWORD_SEARCH_OPTION_CONTAINS);
  // Of the performances, "Arp" and "Drone" contain "r" and "Bass" does not.
  EXPECT_EQ(mView->RowIds(), (std::vector<long long>{2, 5})); // Arp, Drone
  EXPECT_THAT(SelectedIds(), ElementsAre(5));

  mModel->SetSearchKeyword("");
  EXPECT_EQ(mView->Searches().back().keyword(), "");
  // An empty keyword lists every performance again: Bass, Arp and Drone.
  EXPECT_EQ(mTable->getNumRows(), 3);
}

TEST_F(ListModel, DragsOnlyPerformancesWithTheirRowIds) {
  mModel->sortOrderChanged(Model::NameColumn, true); // 2, 1, 3, 5, 4, 6
  juce::SparseSet<int> rows;
  // An empty row set gives a void var.
  EXPECT_TRUE(mModel->getDragSourceDescription(rows).isVoid());

  // Rows 0, 1 and 3 hold ids 2, 1 and 5, all performances. The array is a leading int 0 followed
  // by one int64 row id per row, in row order.
  rows.addRange({0, 2});
  rows.addRange({3, 4});
  const juce::var drag = mModel->getDragSourceDescription(rows);
  ASSERT_TRUE(drag.isArray());
  ASSERT_EQ(drag.size(), 4);
  EXPECT_TRUE(drag[0].isInt());
  EXPECT_EQ(static_cast<int>(drag[0]), 0);
  EXPECT_TRUE(drag[1].isInt64());
  EXPECT_EQ(static_cast<juce::int64>(drag[1]), 2);
  EXPECT_EQ(static_cast<juce::int64>(drag[2]), 1);
  EXPECT_EQ(static_cast<juce::int64>(drag[3]), 5);

  // With row 2 (Choir, a program) in the set, the drag gives nothing at all, not just the
  // performances.
  rows.addRange({2, 3}); // adds the program
  EXPECT_TRUE(mModel->getDragSourceDescription(rows).isVoid());
  juce::SparseSet<int> beyond;
  // Rows 0 to 6 reach one past the six rows, which also gives a void var.
  beyond.addRange({0, 7});
  EXPECT_TRUE(mModel->getDragSourceDescription(beyond).isVoid());
}

TEST_F(ListModel, UuidsAndTypesOfTheSelection) {
  // With no row selected, the check passes for any type.
  EXPECT_TRUE(mModel->AreSelectedRowsAllSameType(SD::DATA_TYPE_SCALE)); // nothing selected

  const Poco::UUID uuid("326e443a-36fb-11e9-b01c-0023dfdf0b87");
  auto* records = mView;
  std::string bytes;
  // bytes receives the UUID's byte form. The two records after the first store a five-byte prefix
  // and the bytes with three more appended.
  Aldervine::UuidUtil::CopyToBytes(uuid, bytes);
  records->Add(kPerformance, "Aa with uuid").mutable_info()->set_uuid(bytes);        // 7
  records->Add(kPerformance, "Ab short uuid").mutable_info()->set_uuid(bytes.substr(0, 5)); // 8
  records->Add(kPerformance, "Ac long uuid").mutable_info()->set_uuid(bytes + "xyz");      // 9
  // The three "A" names sort before Arp. selectRangeOfRows includes both ends, so rows 0 to 3 are
  // Aa, Ab, Ac and Arp. Arp has no UUID set, so it reads as the null UUID too.
  mModel->sortOrderChanged(Model::NameColumn, true); // Aa, Ab, Ac, Arp, ...
  mTable->selectRangeOfRows(0, 3);
  std::vector<Poco::UUID> uuids;
  mModel->GetSelectedDatabaseUuids(uuids);
  // One entry per row; a UUID of any length but 16 reads as the null UUID.
  EXPECT_THAT(uuids, ElementsAre(uuid, Poco::UUID::null(), Poco::UUID::null(), Poco::UUID::null()));
  EXPECT_TRUE(mModel->AreSelectedRowsAllSameType(SD::DATA_TYPE_PERFORMANCE));
  mTable->selectRangeOfRows(0, 6); // reaches Choir, a program
  EXPECT_FALSE(mModel->AreSelectedRowsAllSameType(SD::DATA_TYPE_PERFORMANCE));
}

TEST_F(ListModel, DelegateHearsSelectionChanges) {
  // Passing false for deselectOthersFirst adds row 4 to the selection. Each change reports its
  // last selected row, in order.
  mTable->selectRow(2);
  mTable->selectRow(4, false, false);
  EXPECT_THAT(mDelegate.mSelectionChanges, ElementsAre(2, 4));
}

// --- The filter buttons' view types, over the same view ---

class ListFilter : public ::testing::Test {
protected:
  // Seven records of seven data types, among them two value lanes. The one whose additional type
  // is "Volume Lane" is what the filters exclude.
  void SetUp() override {
    auto view = std::make_unique<FakeDatabaseView>();
    mView = view.get();
    mView->Add(kPerformance, "Bass");                 // 1
    mView->Add(kProgram, "Choir");                    // 2
    mView->Add(kValueLane, "Volume", "Volume Lane");  // 3
    mView->Add(kValueLane, "Pitch", "Pitch");         // 4
    mView->Add(kSetList, "Gig");                      // 5
    mView->Add(kSample, "Kick");                      // 6
    mView->Add(SD::DATA_TYPE_SCALE, "Just");          // 7
    // The list component takes ownership of the view; the fixture keeps a raw pointer to it.
    mList = std::make_unique<LibrarianMainComponent::ListComponent>(std::move(view), nullptr, nullptr);
    mList->setBounds(0, 0, 600, 300);
  }

  std::vector<int> SentTypes() {
    // The data types of the last search sent. A filter button's effect is read from there.
    const auto search = mView->Searches().back();
    return {search.data_type().begin(), search.data_type().end()};
  }
  std::vector<long long> SelectedIds() {
    std::vector<long long> ids;
    mList->GetListModel().GetSelectedDatabaseIds(ids);
    return ids;
  }

  FakeDatabaseView* mView = nullptr;
  std::unique_ptr<LibrarianMainComponent::ListComponent> mList;
};

TEST_F(ListFilter, ViewTypesSendTheirDataTypesAndExcludeVolumeLanes) {
  // The first list is the union of the other six, and each other list holds types that no other
  // one has.
  const std::vector<std::vector<int>> expected = {
      {13, 14, 15, 5, 4, 9, 8, 16}, {5}, {4}, {9}, {13, 14, 15}, {8}, {16}};
  for (int i = 0; i < 7; ++i) {
    mList->SelectViewType(i);
    EXPECT_EQ(SentTypes(), expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(std::vector<int>(mList->GetViewDataTypes().begin(), mList->GetViewDataTypes().end()),
              expected[static_cast<size_t>(i)]);
    const auto search = mView->Searches().back();
    const auto& excluded = search.exclude_additional_type();
    // Entries 0 and 4 are the only lists holding types 13, 14 and 15.
    const bool lanes = i == 0 || i == 4;
    // Added once, however often the filters are chosen (a kept exclusion
    // changes nothing for filters without value lanes).
    EXPECT_LE(excluded.size(), 1) << i;
    if (lanes) {
      ASSERT_EQ(excluded.size(), 1) << i;
      EXPECT_EQ(excluded[0], "Volume Lane");
    }
  }
  mList->SelectViewType(0);
  // Of the seven records, the sample and the volume lane are missing from the table.
  EXPECT_EQ(mList->GetTable().getNumRows(), 5); // no sample, no volume lane
  EXPECT_EQ(mView->RowIds(), (std::vector<long long>{1, 2, 5, 7, 4}));
  std::vector<std::string> names;
  for (const auto& viewType : LibrarianMainComponent::ListComponent::ViewTypes)
    names.push_back(viewType.mName);
  EXPECT_EQ(names, (std::vector<std::string>{"All Data", "Performances", "Programs", "Wave Seqs", "WSeq Lanes",
                                             "Scales", "Set Lists"}));
}

TEST_F(ListFilter, SelectionStaysOnlyWhenEveryRecordIsListed) {
  mList->SelectViewType(0);
  auto& table = mList->GetTable();
  // Row 0 is Bass under "All Data", so its id is 1.
  table.selectRow(0); // Bass, a performance
  ASSERT_THAT(SelectedIds(), ElementsAre(1));
  mList->SelectViewType(1); // Performances: Bass stays
  EXPECT_THAT(SelectedIds(), ElementsAre(1));

  mList->SelectViewType(0);
  table.selectRangeOfRows(0, 1); // Bass and Choir
  ASSERT_THAT(SelectedIds(), ElementsAre(1, 2));
  // SetIndexQueries counts the view's index lookups. Switching filters asks once for all selected
  // ids together, not once per id.
  const int queriesBefore = mView->SetIndexQueries();
  mList->SelectViewType(1); // Choir is not a performance: the selection does not stay
  EXPECT_EQ(mView->SetIndexQueries(), queriesBefore + 1); // one lookup for all ids
  // Only Bass is a performance, so only one row is listed.
  EXPECT_EQ(table.getNumRows(), 1);
  EXPECT_NE(SelectedIds(), (std::vector<long long>{1, 2}));
}

} // namespace
