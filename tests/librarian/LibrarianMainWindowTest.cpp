// The librarian's main window under Xvfb, connected through the real device
// client to the simulator over loopback: the table of the instrument's sound
// database, its sorting, filter bar, saved layout, selection and
// double-click on the instrument, refreshes from the instrument, the drag of
// performances, the layout of the window's parts and disconnection.
#include "librarian/LibrarianTestSupport.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"
#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSelectButtonsComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/TestObject.h"
#include "simulator/SimulatorServer.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLab.h"
#include "support/PopupMenus.h"
#include "support/PrivateFolder.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include <unistd.h>

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::SparseSet;
using Aldervine::Simulator::ServerOptions;
using Aldervine::Simulator::SimulatorServer;
using Aldervine::Simulator::SoundDatabase;
using lftest::Drain;
using lftest::PumpMessagesUntil;
using lftest::TestObject;
using ::testing::ElementsAre;
using Model = LibrarianDatabaseListModel;
using List = LibrarianMainComponent::ListComponent;
namespace SD = MirxProtocolMessage::SoundDatabase;
namespace MP = MirxProtocolMessage;

// Installed as the application factory while the test builds the application object itself;
// TearDown puts the factory back to null.
juce::JUCEApplicationBase* CreateNoApplication() {
  return nullptr;
}

// The data types of the "All Data" filter, in the order the search condition carries them; CountOf
// uses this set to predict the unfiltered row count.
const std::set<int> kAllDataTypes = {13, 14, 15, 5, 4, 9, 8, 16};

// Each test gets a private config folder, a simulator on a free port holding Items() items, and an
// application already connected to it; TearDown undoes these steps in reverse order.
class MainWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { lftest::UseNoDnsSdDaemon(); }

  // The order matters: the config folder and XDG_CONFIG_HOME exist before the application starts,
  // so its settings land in the private folder, and the server runs before StartApplication reads
  // its port.
  void SetUp() override {
    mConfigFolder.emplace("lf-main");
    mConfigHome = juce::File(mConfigFolder->String());
    setenv("XDG_CONFIG_HOME", mConfigHome.getFullPathName().toRawUTF8(), 1);
    ServerOptions options;
    // Port 0 lets the server pick any free port; StartApplication reads the real one back through
    // Port().
    options.port = 0;
    // Items() is virtual so that a subclass can seed a bigger database, as the screenshot fixture
    // does with 2000.
    options.instrument.items = Items();
    mServer = std::make_unique<SimulatorServer>(options);
    mServer->Start();
    StartApplication();
    Connect();
  }

  void TearDown() override {
    // mApp is still null when SetUp stopped before the application was made.
    if (mApp != nullptr)
      mApp->shutdown();
    mApp.reset();
    // The process's client outlives the test: its thread, which may have
    // ended by itself when the instrument went, is joined here, so that no
    // test leaves a thread behind.
    lftest::ProcessClient().Close();
    lftest::ProcessClient().StopThread(-1);
    juce::JUCEApplicationBase::createInstance = nullptr;
    if (mServer != nullptr)
      mServer->Stop(false);
    mServer.reset();
    unsetenv("XDG_CONFIG_HOME");
    mConfigFolder.reset();
  }

  virtual int64_t Items() const { return 300; }

  void StartApplication() {
    // The connection uses the process-wide client; mDevice keeps a non-owning pointer after
    // ownership moves into the application, so it is valid only while mApp lives.
    auto device = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), mServer->Port());
    mDevice = device.get();
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    mApp = std::make_unique<lftest::SimulatorLibrarianApplication>(std::move(device));
    mApp->initialise({});
    // The menu bar appearing marks the end of initialisation; the fixed 1000 by 700 size keeps the
    // layout expectations of the tests stable.
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->GetMainWindow()->getMenuBarComponent() != nullptr; }));
    mApp->GetMainWindow()->setSize(1000, 700);
  }

  // Connects and waits until the header's sort has reached the view.
  void Connect() {
    // Counted before connecting, so that only a sort call caused by this connection ends the wait.
    const size_t sortsBefore = Calls("SetSortCondition").size();
    mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
    ASSERT_TRUE(mApp->IsConnected());
    ASSERT_NE(Main().GetList(), nullptr);
    WaitForTheHeadersSort(sortsBefore);
  }

  // The list view has just been built: row 0 alone is selected. Shortly
  // after, the header's sort column reaches the view and the same record
  // stays selected, wherever that order puts it.
  void WaitForTheHeadersSort(size_t sortsBefore) {
    // Read before the header's sort arrives: this is the selection the freshly built view starts
    // with, which the first test compares with the one after the sort.
    mFirstSelectedRows = Table().getSelectedRows();
    mFirstSelectedIds = SelectedIds();
    ASSERT_TRUE(PumpMessagesUntil([&] { return Calls("SetSortCondition").size() > sortsBefore; }));
    ASSERT_TRUE(Drain());
  }

  void Disconnect() {
    // Closing the device connection stands for the instrument going away; the wait ends only once
    // the application has noticed and destroyed the list view.
    mDevice->Close();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected() && Main().GetList() == nullptr; }));
  }

  // Every logged request of that method is parsed as a sort request: the size of the result counts
  // calls of any method, while its contents are meaningful only for "SetSortCondition".
  std::vector<MP::SetSortConditionRequest> Calls(const std::string& method) {
    std::vector<MP::SetSortConditionRequest> requests;
    for (const auto& call : mServer->GetInstrument().Calls("SoundLibraryService." + method)) {
      requests.emplace_back();
      requests.back().ParseFromString(call.request);
    }
    return requests;
  }
  MP::SetSearchConditionRequest LastSearch() {
    // With no search logged yet, the default request is returned, so its keyword reads as empty.
    MP::SetSearchConditionRequest request;
    const auto calls = mServer->GetInstrument().Calls("SoundLibraryService.SetSearchCondition");
    if (!calls.empty())
      request.ParseFromString(calls.back().request);
    return request;
  }

  // The selection's calls and the conditions, from call number `from` of the
  // instrument's log on: "GetRowIDOfIndex{}" and "GetIndexOfRowID{}" for
  // calls with an empty index or row-id list, the bare name otherwise.
  std::vector<std::string> SelectionCalls(size_t from) {
    std::vector<std::string> sequence;
    const auto calls = mServer->GetInstrument().Calls();
    for (size_t i = from; i < calls.size(); ++i) {
      // Logged names have the form "Service.Method"; a name without a dot makes find return npos,
      // which plus one is 0, so the whole name is kept.
      const std::string name = calls[i].method.substr(calls[i].method.find('.') + 1);
      if (name == "GetRowIDOfIndex") {
        MP::GetRowIDOfIndexRequest request;
        request.ParseFromString(calls[i].request);
        // The "{}" suffix marks a request with no indexes, the form these calls take while nothing
        // is selected.
        sequence.push_back(name + (request.index_size() == 0 ? "{}" : ""));
      } else if (name == "GetIndexOfRowID") {
        MP::GetIndexOfRowIDRequest request;
        request.ParseFromString(calls[i].request);
        sequence.push_back(name + (request.row_id_size() == 0 ? "{}" : ""));
      } else if (name == "SetSearchCondition" || name == "SetSortCondition") {
        sequence.push_back(name);
      }
    }
    return sequence;
  }
  // The current length of the instrument's log, used as the `from` point of SelectionCalls.
  size_t NumCalls() { return mServer->GetInstrument().Calls().size(); }
  // Types a keyword that no item holds and waits until it has emptied the
  // table (and with it the selection).
  void SearchForNothing() {
    auto& search = Main().GetHeaderComponent()->GetSearch();
    // Passing true sends the change notice that starts the search box's debounce, so the keyword
    // reaches the model only later.
    search.GetEditor().setText("No item is called this", true);
    ASSERT_TRUE(PumpMessagesUntil([&] { return TheModel().GetSearchKeyword() == "No item is called this"; }));
    Drain();
    ASSERT_EQ(Table().getNumRows(), 0);
    ASSERT_EQ(Table().getSelectedRows().size(), 0);
  }

  // The number of records of these types, without volume lanes.
  int64_t CountOf(const std::set<int>& types) {
    // Mirrors the filter: a record counts when its type is in the set, except a type-15 record
    // whose additional types include "Volume Lane"; such a record of another type, say 13, still
    // counts.
    return mServer->GetInstrument().WithDatabase([&](const SoundDatabase& db) {
      int64_t n = 0;
      for (const auto& [id, record] : db.Records()) {
        const auto& additional = record->info.additional_type();
        const bool volume = std::find(additional.begin(), additional.end(), "Volume Lane") != additional.end();
        n += types.count(record->dataType) > 0 && !(record->dataType == 15 && volume) ? 1 : 0;
      }
      return n;
    });
  }
  // The row id of the first record of that type (0 when none).
  int64_t FirstOfType(int type) {
    // Walks the records in the database's own order; 0 when no record has that type, which the
    // tests treat as impossible for their seeded data.
    return mServer->GetInstrument().WithDatabase([&](const SoundDatabase& db) -> int64_t {
      for (const auto& [id, record] : db.Records())
        if (record->dataType == type)
          return id;
      return 0;
    });
  }

  // These accessors chain the main component to the list, its table and its model; the list exists
  // only while connected, since Disconnect waits for GetList() to return null.
  LibrarianMainComponent& Main() { return *dynamic_cast<LibrarianMainComponent*>(mApp->GetMainComponent()); }
  List& TheList() { return *Main().GetList(); }
  juce::TableListBox& Table() { return TheList().GetTable(); }
  Model& TheModel() { return TheList().GetListModel(); }
  std::vector<long long> SelectedIds() {
    std::vector<long long> ids;
    TheModel().GetSelectedDatabaseIds(ids);
    return ids;
  }
  // Selects the rows of these row ids (as the commands do).
  void SelectIds(const std::vector<long long>& rowIds) {
    // Each row id becomes the half-open range [id, id + 1): ids 7 and 9 give the ranges 7 to 8 and
    // 9 to 10.
    SparseSet<long long> ids;
    for (long long id : rowIds)
      ids.AddRange({id, id + 1});
    TheModel().RefreshAndSelectDatabaseIds(ids);
  }
  // The row a record has in the view under the current sort and filter.
  int RowOf(long long rowId) { return TheModel().GetView()->GetIndexOfRowID(rowId); }
  juce::MouseEvent DoubleClick() {
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A synthetic event on the table with a click count of 2, which is what makes the list treat
    // it as a double-click.
    return juce::MouseEvent(source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &Table(), &Table(), juce::Time(), {},
                            juce::Time(), 2, false);
  }
  juce::PropertiesFile& Settings() { return *mApp->GetUserSettings(); }
  // The name the inspector shows, and the one the table shows for a row.
  juce::String InspectedName() {
    return Main().GetInspector()->GetEditor(Aldervine::Lumenfold::MetadataField::Name).getText();
  }
  juce::String NameOfRow(int row) { return TheModel().GetCellValue(row, Model::NameColumn).toString(); }

  // Held in an optional so that SetUp creates the folder and TearDown removes it at a chosen
  // point, after the application and the server are gone.
  std::optional<lftest::PrivateFolder> mConfigFolder;
  juce::File mConfigHome;
  std::unique_ptr<SimulatorServer> mServer;
  lftest::SimulatorDeviceConnection* mDevice = nullptr;
  std::unique_ptr<lftest::SimulatorLibrarianApplication> mApp;
  // The first selection of the new view, recorded in WaitForTheHeadersSort before the header's
  // sort reaches the view.
  juce::SparseSet<int> mFirstSelectedRows;
  std::vector<long long> mFirstSelectedIds;
};

// --- Connection, first page, layout ---

TEST_F(MainWindow, ConnectingShowsTheDatabaseWithAllDataAndTheFirstRowSelected) {
  auto& main = Main();
  EXPECT_FALSE(main.GetConnectionComponent().isVisible());
  ASSERT_NE(main.GetSelectButtons(), nullptr);
  ASSERT_NE(main.GetInspector(), nullptr);
  EXPECT_EQ(main.GetSelectButtons()->getName(), "SelectButtons");
  EXPECT_EQ(TheList().getName(), "List");
  EXPECT_EQ(main.GetInspector()->getName(), "Inspector");
  // At connection only button 0, "All Data", is on.
  for (int i = 0; i < List::kNumViewTypes; ++i)
    EXPECT_EQ(main.GetSelectButtons()->GetButton(i).getToggleState(), i == 0) << i;

  EXPECT_EQ(Table().getNumRows(), CountOf(kAllDataTypes));
  // Straight after the view was built, row 0 alone was selected; after the sort the same record is
  // still selected, on whatever row it now has.
  EXPECT_EQ(mFirstSelectedRows.size(), 1);
  EXPECT_TRUE(mFirstSelectedRows.contains(0));
  ASSERT_EQ(mFirstSelectedIds.size(), 1u);
  EXPECT_EQ(SelectedIds(), mFirstSelectedIds);
  EXPECT_EQ(Table().getRowHeight(), 15);
  // Sorted by name ascending: the first row is the smallest name.
  const auto sort = Calls("SetSortCondition").back().sort_condition();
  ASSERT_EQ(sort.sort_key_order_size(), 1);
  EXPECT_EQ(sort.sort_key_order(0).key(), SD::SortCondition::KEY_NAME);
  EXPECT_EQ(sort.sort_key_order(0).order(), SD::SortCondition::ORDER_ASCENDING);
  const auto search = LastSearch().search_condition();
  EXPECT_THAT(std::vector<int>(search.data_type().begin(), search.data_type().end()),
              ElementsAre(13, 14, 15, 5, 4, 9, 8, 16));
  EXPECT_THAT(std::vector<std::string>(search.exclude_additional_type().begin(), search.exclude_additional_type().end()),
              ElementsAre("Volume Lane"));

  // Header 66, filter bar 40, inspector 200 at the right, the table beside it.
  const int width = main.getWidth();
  EXPECT_EQ(main.GetHeader().getBounds(), juce::Rectangle<int>(0, 0, width, 66));
  EXPECT_EQ(main.GetSelectButtons()->getBounds(), juce::Rectangle<int>(0, 66, width, 40));
  EXPECT_TRUE(main.GetInspector()->isVisible());
  // The top of the inspector and of the list is 66 + 40 = 106; with a main component 1000 wide,
  // the inspector starts at x 800 and the list is 800 wide.
  EXPECT_EQ(main.GetInspector()->getBounds(), juce::Rectangle<int>(width - 200, 106, 200, main.getHeight() - 106));
  EXPECT_EQ(TheList().getBounds(), juce::Rectangle<int>(0, 106, width - 200, main.getHeight() - 106));
  // The inspector shows the selected record.
  EXPECT_EQ(InspectedName(), NameOfRow(Table().getSelectedRows()[0]));
  auto* header = main.GetHeaderComponent();
  EXPECT_TRUE(header->GetPerformanceNameLabel().isVisible());
  EXPECT_TRUE(header->GetSearch().isVisible());
  EXPECT_TRUE(header->GetInspectorButton().isVisible());

  // The columns of a fresh installation, in display order; rowid hidden.
  auto& columns = Table().getHeader();
  std::vector<int> ids;
  // Column ids of the visible columns, in display order.
  for (int i = 0; i < columns.getNumColumns(true); ++i)
    ids.push_back(columns.getColumnIdOfIndex(i, true));
  EXPECT_THAT(ids, ElementsAre(1, 10, 2, 6, 3, 5, 7, 8));
  // Nine columns in all against eight visible: the hidden one is the row id column.
  EXPECT_EQ(columns.getNumColumns(false), 9);
  EXPECT_FALSE(columns.isColumnVisible(Model::RowIdColumn));
  EXPECT_FALSE(columns.isPopupMenuActive());
  EXPECT_EQ(columns.getSortColumnId(), Model::NameColumn);
  EXPECT_TRUE(columns.isSortedForwards());
}

TEST_F(MainWindow, PartsAreLaidOutForEverySize) {
  auto& main = Main();
  struct Case {
    int width, height, inspectorWidth;
    bool inspectorShown;
    juce::Rectangle<int> header, bar, list, inspector;
  };
  // The header is at most 66 tall, then the bar gets up to 40 of what is left: 90 tall gives a
  // header of 66 and a bar of 24, while 60 tall leaves the bar 0. A 150-wide window cannot hold a
  // 200-wide inspector, so the list gets width 0 and the inspector all 150.
  const Case cases[] = {
      {800, 60, 200, true, {0, 0, 800, 60}, {0, 60, 800, 0}, {0, 60, 600, 0}, {600, 60, 200, 0}},
      {800, 90, 200, true, {0, 0, 800, 66}, {0, 66, 800, 24}, {0, 90, 600, 0}, {600, 90, 200, 0}},
      {150, 400, 200, true, {0, 0, 150, 66}, {0, 66, 150, 40}, {0, 106, 0, 294}, {0, 106, 150, 294}},
      {800, 400, 300, false, {0, 0, 800, 66}, {0, 66, 800, 40}, {0, 106, 800, 294}, {0, 0, 300, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto* inspector = main.GetInspector();
    inspector->setVisible(c.inspectorShown);
    // The layout reads the inspector's current width, so it is set before the resize.
    inspector->setBounds(0, 0, c.inspectorWidth, 0);
    main.setSize(c.width, c.height);
    // Called directly because setSize does nothing when the size is unchanged, and a change to the
    // inspector alone would not lay the parts out again.
    main.resized();
    EXPECT_EQ(main.GetHeader().getBounds(), c.header);
    // The connection component fills the whole space below the header.
    EXPECT_EQ(main.GetConnectionComponent().getBounds(), c.header.withY(c.header.getBottom()).withHeight(
                                                            c.height - c.header.getHeight()));
    EXPECT_EQ(main.GetSelectButtons()->getBounds(), c.bar);
    EXPECT_EQ(TheList().getBounds(), c.list);
    if (c.inspectorShown)
      EXPECT_EQ(inspector->getBounds(), c.inspector);
    else
      EXPECT_EQ(inspector->getBounds(), c.inspector); // a hidden inspector keeps its bounds
  }
  // Dragging the inspector's left edge re-anchors it at the right.
  main.setSize(1000, 600);
  main.GetInspector()->setVisible(true);
  // Moving the inspector's bounds alone re-lays out the main component: the list shrinks to the
  // inspector's left edge at 700.
  main.GetInspector()->setBounds(700, 106, 300, 494);
  EXPECT_EQ(main.GetInspector()->getBounds(), juce::Rectangle<int>(700, 106, 300, 494));
  EXPECT_EQ(TheList().getWidth(), 700);
  EXPECT_EQ(main.GetInspector()->GetConstrainer().getMinimumWidth(), 100);

  // The filter bar's seven buttons share its width.
  main.GetSelectButtons()->setSize(700, 40);
  // Seven buttons over 700 pixels are 100 each, so the last one starts at 600; each is inset 2
  // pixels top and bottom of the 40-pixel bar.
  EXPECT_EQ(main.GetSelectButtons()->GetButton(6).getBounds(), juce::Rectangle<int>(600, 2, 100, 36));
}

TEST_F(MainWindow, HeaderIsLaidOutAcrossTheTop) {
  auto* header = Main().GetHeaderComponent();
  header->setSize(1000, 66);
  EXPECT_EQ(header->GetPerformanceNameLabel().getBounds(), juce::Rectangle<int>(230, 18, 385, 30));
  EXPECT_EQ(header->GetInspectorButton().getBounds(), juce::Rectangle<int>(977, 27, 15, 12));
  EXPECT_EQ(header->GetSearch().getBounds(), juce::Rectangle<int>(659, 22, 294, 22));
  header->setSize(200, 66);
  // At 200 wide there is no room for the name label, the search box or the inspector button, and
  // all three collapse to width 0.
  EXPECT_EQ(header->GetPerformanceNameLabel().getWidth(), 0);
  EXPECT_EQ(header->GetSearch().getWidth(), 0);
  EXPECT_EQ(header->GetInspectorButton().getWidth(), 0);
}

TEST_F(MainWindow, InspectorChoiceIsStoredAndUsedOnTheNextConnection) {
  auto& main = Main();
  auto* header = main.GetHeaderComponent();
  header->buttonClicked(&header->GetInspectorButton()); // hides it
  EXPECT_FALSE(main.GetInspector()->isVisible());
  // The default of 1 passed to getIntValue means a 0 here proves the choice was written.
  EXPECT_EQ(Settings().getIntValue("ShowInspector", 1), 0);
  EXPECT_EQ(TheList().getWidth(), main.getWidth());

  // Reconnecting builds a new view, which reads the stored choice back.
  Disconnect();
  Connect();
  EXPECT_FALSE(Main().GetInspector()->isVisible());
  EXPECT_EQ(TheList().getWidth(), main.getWidth());
  header->buttonClicked(&header->GetInspectorButton()); // shows it again
  EXPECT_TRUE(Main().GetInspector()->isVisible());
  // Here the default is 0, so the 1 read back proves the new choice was written.
  EXPECT_EQ(Settings().getIntValue("ShowInspector", 0), 1);
}

// --- Sorting, filtering, layout ---

TEST_F(MainWindow, EveryColumnSortsBothWaysAndKeepsTheSelectedRecords) {
  // Three records spread over the table, reselected by row id after each sort.
  const std::vector<long long> chosen = {FirstOfType(5), FirstOfType(16), FirstOfType(4)};
  SelectIds(chosen);
  std::vector<long long> expected = chosen;
  // Selected ids come back in row order, which every sort changes, so both lists are compared
  // sorted.
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(SelectedIds().size(), 3u);

  auto& header = Table().getHeader();
  // Each sortable column and the first sort key it must send to the instrument.
  const struct {
    int column;
    SD::SortCondition::Key firstKey;
  } columns[] = {{Model::WriteProtectedColumn, SD::SortCondition::KEY_WRITE_PROTECTED},
                 {Model::TypeColumn, SD::SortCondition::KEY_DATA_TYPE},
                 {Model::NameColumn, SD::SortCondition::KEY_NAME},
                 {Model::CollectionColumn, SD::SortCondition::KEY_COLLECTION_AND_INDEX},
                 {Model::CategoryColumn, SD::SortCondition::KEY_INSTRUMENT_CATEGORY},
                 {Model::AuthorColumn, SD::SortCondition::KEY_AUTHOR}};
  for (const auto& c : columns) {
    // Each column is sorted backwards first, so every step changes the order and sends a new
    // request.
    for (const bool forwards : {false, true}) {
      SCOPED_TRACE(std::to_string(c.column) + (forwards ? " forwards" : " backwards"));
      const size_t before = Calls("SetSortCondition").size();
      header.setSortColumnId(c.column, forwards);
      // Waiting for a new sort call, not for a fixed time, ties the check to this header change.
      ASSERT_TRUE(PumpMessagesUntil([&] { return Calls("SetSortCondition").size() > before; }));
      ASSERT_TRUE(Drain());
      const auto sort = Calls("SetSortCondition").back().sort_condition();
      EXPECT_EQ(sort.sort_key_order(0).key(), c.firstKey);
      EXPECT_EQ(sort.sort_key_order(0).order(),
                forwards ? SD::SortCondition::ORDER_ASCENDING : SD::SortCondition::ORDER_DESCENDING);
      auto selected = SelectedIds();
      std::sort(selected.begin(), selected.end());
      EXPECT_EQ(selected, expected);
      // Still three rows selected: the records were found again by row id after the new order came
      // in.
      EXPECT_EQ(Table().getSelectedRows().size(), 3);
    }
  }
  // The row number column cannot be sorted by: a click on it changes nothing.
  const size_t before = Calls("SetSortCondition").size();
  // After the loop the sort column is the author column, forwards; a click on the row number
  // column must leave that unchanged.
  header.columnClicked(Model::RowNumberColumn, {});
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Calls("SetSortCondition").size(), before);
  EXPECT_EQ(header.getSortColumnId(), Model::AuthorColumn);
}

TEST_F(MainWindow, FilterButtonsListTheirKindsAndNeverVolumeLanes) {
  auto* bar = Main().GetSelectButtons();
  auto* header = Main().GetHeaderComponent();
  // Indexed by button: button 0 shows every type of kAllDataTypes, and button 4 the three types
  // 13, 14 and 15 together.
  const std::vector<std::set<int>> kinds = {kAllDataTypes, {5}, {4}, {9}, {13, 14, 15}, {8}, {16}};
  // Starting at 6 and ending at 0 makes every click change the filter, and leaves "All Data" on
  // for the next step.
  for (int i : {6, 1, 2, 3, 4, 5, 0}) {
    SCOPED_TRACE(i);
    // A keyword in force, cleared by the filter.
    header->GetSearch().GetEditor().setText("a", false);
    // Firing the timer by hand skips the debounce, so the keyword is in force at once.
    header->GetSearch().timerCallback();
    ASSERT_EQ(TheModel().GetSearchKeyword(), "a");
    bar->buttonClicked(&bar->GetButton(i));
    for (int b = 0; b < List::kNumViewTypes; ++b)
      EXPECT_EQ(bar->GetButton(b).getToggleState(), b == i);
    EXPECT_EQ(Table().getNumRows(), CountOf(kinds[static_cast<size_t>(i)]));
    EXPECT_GT(Table().getNumRows(), 0);
    // A filter click drops the old selection and selects row 0 of the new view.
    EXPECT_EQ(Table().getSelectedRows().size(), 1);
    EXPECT_TRUE(Table().isRowSelected(0));
    EXPECT_TRUE(header->GetSearch().GetEditor().isEmpty());
    EXPECT_EQ(TheModel().GetSearchKeyword(), "");
    EXPECT_EQ(LastSearch().search_condition().keyword(), "");
    EXPECT_EQ(InspectedName(), NameOfRow(0));
    std::set<int> shown;
    for (int row = 0; row < Table().getNumRows(); ++row) {
      // Volume lanes are excluded by the search itself, so no row, under any filter, shows their
      // type name.
      EXPECT_NE(TheModel().GetCellValue(row, Model::TypeColumn).toString(), "WSeq Volume Lane");
      const int type = TheModel().GetCache()->ReadRecord(row)->data_type();
      shown.insert(type);
    }
    for (int type : shown)
      EXPECT_EQ(kinds[static_cast<size_t>(i)].count(type), 1u) << type;
    // Clicking the button that is on keeps it on.
    bar->buttonClicked(&bar->GetButton(i));
    EXPECT_TRUE(bar->GetButton(i).getToggleState());
  }
  // The New Set List command reads the chosen kinds.
  bar->buttonClicked(&bar->GetButton(6));
  EXPECT_THAT(std::vector<int>(TheList().GetViewDataTypes().begin(), TheList().GetViewDataTypes().end()),
              ElementsAre(16));
}

TEST_F(MainWindow, SearchKeywordReachesTheViewAfterTheDebounce) {
  auto& search = Main().GetHeaderComponent()->GetSearch();
  const size_t before = mServer->GetInstrument().Calls("SoundLibraryService.SetSearchCondition").size();
  search.GetEditor().setText("Bass", true);
  search.GetEditor().setText("Bass 1", true);
  // Two quick edits fall within the debounce: no search is sent yet, and once the wait is over
  // exactly one call carries the last text.
  EXPECT_EQ(mServer->GetInstrument().Calls("SoundLibraryService.SetSearchCondition").size(), before);
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheModel().GetSearchKeyword() == "Bass 1"; }));
  EXPECT_EQ(mServer->GetInstrument().Calls("SoundLibraryService.SetSearchCondition").size(), before + 1);
  EXPECT_EQ(LastSearch().search_condition().keyword(), "Bass 1");
  // Clearing is not debounced: the empty keyword is logged without pumping messages.
  search.ClearSearch();
  EXPECT_EQ(LastSearch().search_condition().keyword(), "");
  EXPECT_EQ(Table().getNumRows(), CountOf(kAllDataTypes));
}

TEST_F(MainWindow, AnEmptySelectionStillBracketsEveryNewSearchAndFilter) {
  // At connection the filter "All Data" is applied with nothing selected.
  const std::vector<std::string> bracket = {"GetRowIDOfIndex{}", "SetSearchCondition", "GetIndexOfRowID{}"};
  // From call 0 on, the log begins with the first filter the connection applies.
  auto atConnection = SelectionCalls(0);
  ASSERT_GE(atConnection.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(atConnection.begin(), atConnection.begin() + 3), bracket);

  // The clear button after a search emptied the table.
  SearchForNothing();
  juce::Button* clear = nullptr;
  // The clear button is found among the search box's children by its component name.
  for (auto* child : Main().GetHeaderComponent()->GetSearch().getChildren())
    if (child->getName() == "Clear")
      clear = dynamic_cast<juce::Button*>(child);
  ASSERT_NE(clear, nullptr);
  size_t from = NumCalls();
  clear->triggerClick();
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheModel().GetSearchKeyword().isEmpty(); }));
  Drain();
  EXPECT_EQ(SelectionCalls(from), bracket);
  EXPECT_EQ(Table().getNumRows(), CountOf(kAllDataTypes));

  // A filter click after a search emptied the table: the filter's bracket,
  // then the one of the search box it clears; after them only the
  // inspector's questions for the row then selected.
  SearchForNothing();
  from = NumCalls();
  auto* bar = Main().GetSelectButtons();
  bar->buttonClicked(&bar->GetButton(1));
  Drain();
  std::vector<std::string> twice = bracket;
  twice.insert(twice.end(), bracket.begin(), bracket.end());
  auto calls = SelectionCalls(from);
  ASSERT_GE(calls.size(), twice.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(twice.size())), twice);
  // Past the two brackets only questions with indexes follow, made for the row the filter
  // selected.
  for (size_t i = twice.size(); i < calls.size(); ++i)
    EXPECT_EQ(calls[i], "GetRowIDOfIndex") << i;
  EXPECT_EQ(Table().getNumRows(), CountOf({5}));
  EXPECT_TRUE(Table().isRowSelected(0));
}

TEST_F(MainWindow, TableLayoutIsSavedAfterTheLastChangeAndRestoredOnReconnect) {
  // The sort reported on connection is saved too; start from a clean slate.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Settings().containsKey("TableLayout"); }));
  Settings().removeValue("TableLayout");
  auto& header = Table().getHeader();
  header.setColumnWidth(Model::NameColumn, 250);
  header.setColumnWidth(Model::NameColumn, 260);
  header.moveColumn(Model::AuthorColumn, 1);
  header.setSortColumnId(Model::AuthorColumn, false);
  // Nothing is written while the changes go on.
  EXPECT_FALSE(Settings().containsKey("TableLayout"));
  // The longer wait given here lets the delayed save happen.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Settings().containsKey("TableLayout"); }, 3000));
  const juce::String saved = Settings().getValue("TableLayout");
  EXPECT_EQ(saved, header.toString());
  // The saved value is the header's own toString() text, which holds a TABLELAYOUT element.
  EXPECT_TRUE(saved.contains("TABLELAYOUT"));

  Disconnect();
  // The rebuilt view reads the saved layout back, with width, column order and sort.
  Connect();
  auto& restored = Table().getHeader();
  EXPECT_EQ(restored.getColumnWidth(Model::NameColumn), 260);
  EXPECT_EQ(restored.getColumnIdOfIndex(1, true), Model::AuthorColumn);
  EXPECT_EQ(restored.getSortColumnId(), Model::AuthorColumn);
  EXPECT_FALSE(restored.isSortedForwards());
  // The view follows the restored sort column.
  const auto sort = Calls("SetSortCondition").back().sort_condition();
  EXPECT_EQ(sort.sort_key_order(0).key(), SD::SortCondition::KEY_AUTHOR);
  EXPECT_EQ(sort.sort_key_order(0).order(), SD::SortCondition::ORDER_DESCENDING);
}

// --- Selection and double-click on the instrument ---

class MainWindowStandIns : public MainWindow {
protected:
  // Three of the instrument's objects are replaced by local test objects, so that what the
  // application writes to them can be read back here.
  void SetUp() override {
    MainWindow::SetUp();
    // The instrument's selection objects, stood in for so that their writes
    // can be read back here.
    mDevice->StandIn("|Current Performance|Select", &mPerformanceSelect);
    mDevice->StandIn("|lumenfold|Set List Slot", &mSetListSlot);
    mDevice->StandIn("|lumenfold|Set List Select", &mSetListSelect);
    // A starting value of 7 lets the tests tell a write of -1 from the value left alone.
    mSetListSlot.mValue = Aldervine::ParameterValue(int32_t{7});
  }
  // A double-click on the record's current row, wherever the sort has put it.
  void DoubleClickRowOf(long long rowId) { TheList().DatabaseCellDoubleClicked(RowOf(rowId), 6, DoubleClick()); }
  void SetPreference(const char* key, const juce::String& value) {
    Settings().setValue(key, value);
  }

  TestObject mPerformanceSelect{"Select"};
  TestObject mSetListSlot{"Set List Slot"};
  TestObject mSetListSelect{"Set List Select"};
};

TEST_F(MainWindowStandIns, DoubleClickSelectsPerformancesAndOpensSetListEditors) {
  const long long performance = FirstOfType(5);
  const long long setList = FirstOfType(16);
  const long long program = FirstOfType(4);
  auto* manager = mApp->GetSetListWindowManager();

  // A single click on a performance does nothing on the instrument.
  SelectIds({performance});
  EXPECT_EQ(mPerformanceSelect.mValue.GetKind(), Aldervine::ParameterValue().GetKind());

  DoubleClickRowOf(program);
  // Double-clicking a program leaves the set list slot as it was.
  EXPECT_EQ(mSetListSlot.mValue.GetInt32(), 7);
  DoubleClickRowOf(performance);
  EXPECT_EQ(mPerformanceSelect.mValue.GetInt64(), performance);
  // A performance is selected by its row id, and the set list slot is set to -1.
  EXPECT_EQ(mSetListSlot.mValue.GetInt32(), -1);

  // A set list opens its editor (without selecting it on the instrument);
  // the second double-click brings the same window to the front.
  DoubleClickRowOf(setList);
  ASSERT_EQ(manager->GetNumWindows(), 1);
  EXPECT_EQ(manager->GetWindow(0)->GetSetListRowId(), setList);
  // The second double-click reuses the open editor window instead of opening another.
  DoubleClickRowOf(setList);
  EXPECT_EQ(manager->GetNumWindows(), 1);
  EXPECT_EQ(mSetListSelect.mValue.GetKind(), Aldervine::ParameterValue().GetKind());

  // With the second choice, the double-click also selects the set list on the instrument.
  SetPreference("SetListSelection", SetListSelectionChoices[1]);
  DoubleClickRowOf(setList);
  EXPECT_EQ(mSetListSelect.mValue.GetInt64(), setList);
  EXPECT_EQ(manager->GetNumWindows(), 1);

  mSetListSelect.mValue = Aldervine::ParameterValue();
  manager->CloseAllWindows();
  // With the third choice, no editor window opens and nothing is selected on the instrument.
  SetPreference("SetListSelection", SetListSelectionChoices[2]);
  DoubleClickRowOf(setList);
  EXPECT_EQ(manager->GetNumWindows(), 0);
  EXPECT_EQ(mSetListSelect.mValue.GetKind(), Aldervine::ParameterValue().GetKind());

  // With selection on the instrument, a double-click does nothing there.
  SetPreference("PerformanceSelection", PerformanceSelectionChoices[1]);
  mPerformanceSelect.mValue = Aldervine::ParameterValue();
  DoubleClickRowOf(performance);
  EXPECT_EQ(mPerformanceSelect.mValue.GetKind(), Aldervine::ParameterValue().GetKind());
}

TEST_F(MainWindowStandIns, SelectingOnePerformanceSelectsItOnTheInstrumentWhenAsked) {
  const long long first = FirstOfType(5);
  SelectIds({first});
  // By default, selecting one performance writes nothing to the instrument.
  EXPECT_EQ(mPerformanceSelect.mValue.GetKind(), Aldervine::ParameterValue().GetKind()); // default: not
  SetPreference("PerformanceSelection", PerformanceSelectionChoices[1]);
  SelectIds({first});
  EXPECT_EQ(mPerformanceSelect.mValue.GetInt64(), first);
  EXPECT_EQ(mSetListSlot.mValue.GetInt32(), -1);

  // Two performances, or a set list, select nothing there.
  mPerformanceSelect.mValue = Aldervine::ParameterValue();
  auto* bar = Main().GetSelectButtons();
  bar->buttonClicked(&bar->GetButton(1));
  // Reset after the filter click, since that click selects row 0 and may already write.
  mPerformanceSelect.mValue = Aldervine::ParameterValue();
  // Two rows selected, 0 and 1, is not a single performance, so nothing is written.
  Table().selectRangeOfRows(0, 1);
  EXPECT_EQ(mPerformanceSelect.mValue.GetKind(), Aldervine::ParameterValue().GetKind());
  SelectIds({FirstOfType(16)});
  EXPECT_EQ(mPerformanceSelect.mValue.GetKind(), Aldervine::ParameterValue().GetKind());
}

TEST_F(MainWindowStandIns, MissingCurrentPerformanceLeavesTheNameEmpty) {
  mDevice->StandIn("|Current Performance|Select", nullptr);
  Disconnect();
  Connect();
  auto& label = Main().GetHeaderComponent()->GetPerformanceNameLabel();
  EXPECT_TRUE(label.isVisible());
  EXPECT_EQ(label.getText(), "");
  EXPECT_EQ(label.GetObject(), nullptr);
  // Selecting on the instrument skips the missing object.
  TheList().AuditionItem(FirstOfType(5), 5);
  EXPECT_EQ(mSetListSlot.mValue.GetInt32(), -1);
}

TEST_F(MainWindowStandIns, PerformanceNameFollowsTheWatchedObject) {
  // mValueText is the text the object offers, which the label shows; the reconnection makes the
  // label read it.
  mPerformanceSelect.mValueText = "Warm Pad";
  Disconnect();
  Connect();
  auto& label = Main().GetHeaderComponent()->GetPerformanceNameLabel();
  EXPECT_EQ(label.getText(), "Warm Pad");
  mPerformanceSelect.mValueText = "Cold Lead";
  // The value is set from another thread and joined; the label follows only through the message
  // loop, so the test pumps until the text arrives.
  std::thread([&] { mPerformanceSelect.SetValue(Aldervine::ParameterValue(int64_t{3}), {}); }).join();
  ASSERT_TRUE(PumpMessagesUntil([&] { return label.getText() == "Cold Lead"; }));
  Disconnect();
  EXPECT_FALSE(label.isVisible());
  // After disconnection the label is hidden but keeps its last text.
  EXPECT_EQ(label.getText(), "Cold Lead");
}

TEST_F(MainWindow, DoubleClickSelectsThePerformanceOnTheInstrumentAndTheHeaderFollows) {
  auto& instrument = mServer->GetInstrument();
  const long long performance = mServer->GetInstrument().Seed().performanceRows.back();
  const std::string name = instrument.WithDatabase(
      [&](const SoundDatabase& db) { return db.Find(performance)->info.name(); });
  TheList().DatabaseCellDoubleClicked(RowOf(performance), Model::NameColumn, DoubleClick());
  EXPECT_EQ(instrument.ObjectValue("|Current Performance|Select").int_64_value(), performance);
  EXPECT_EQ(instrument.ObjectValue("|lumenfold|Set List Slot").int_value(), -1);
  auto& label = Main().GetHeaderComponent()->GetPerformanceNameLabel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return label.getText() == juce::String(name); }));

  // A selection made on the instrument's panel reaches the header too.
  const long long other = mServer->GetInstrument().Seed().performanceRows.front();
  const std::string otherName = instrument.WithDatabase(
      [&](const SoundDatabase& db) { return db.Find(other)->info.name(); });
  // A selection made on the simulator's side, not by the application, must still reach the header.
  ASSERT_TRUE(instrument.SelectPerformance(other));
  EXPECT_TRUE(PumpMessagesUntil([&] { return label.getText() == juce::String(otherName); }));
}

// --- Changes from the instrument ---

TEST_F(MainWindow, ExternalRenameRefreshesTheTableAndKeepsTheRowSelection) {
  Table().deselectAllRows();
  // Rows 2 to 4, both included, so three records.
  Table().selectRangeOfRows(2, 4);
  const auto before = SelectedIds();
  const long long renamed = before[1];
  const int row = RowOf(renamed);
  ASSERT_TRUE(mServer->GetInstrument().RenameItem(renamed, "Zzz Renamed"));
  // The instrument moves it to the end of the name order; the selection stays
  // on the same row numbers, now other records.
  ASSERT_TRUE(PumpMessagesUntil([&] {
    // The new name sorts last under the ascending name order, so the table shows it on the last
    // row once the refresh is in.
    return TheModel().GetCellValue(Table().getNumRows() - 1, Model::NameColumn).toString() == "Zzz Renamed";
  }));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(TheModel().GetCellValue(Table().getNumRows() - 1, Model::NameColumn).toString(), "Zzz Renamed");
  EXPECT_NE(TheModel().GetCellValue(row, Model::NameColumn).toString(), "Zzz Renamed");
  // The selection is held by row position, not by record: rows 2 and 4 stay selected though the
  // middle record has moved away.
  EXPECT_EQ(Table().getSelectedRows().size(), 3);
  EXPECT_TRUE(Table().isRowSelected(2));
  EXPECT_TRUE(Table().isRowSelected(4));
}

// Another client imports a copy of the performance as a new item.
void ImportACopyOf(SimulatorServer& server, int64_t performance) {
  // The copy is made through the simulator's own handlers, not the application's client, so the
  // application learns of it only from the instrument's change notices.
  MP::ExportToBufferRequest exportRequest;
  exportRequest.add_row_id(performance);
  auto exported = server.GetInstrument().Handle("SoundLibraryService", "ExportToBuffer",
                                                exportRequest.SerializeAsString());
  MP::ExportToBufferResponse image;
  ASSERT_TRUE(image.ParseFromString(exported.payload));
  ASSERT_EQ(image.buffer_size(), 1);
  MP::ImportFromBufferRequest importRequest;
  importRequest.add_buffer(image.buffer(0));
  // make_unique asks the instrument to add a new item instead of replacing the one it came from.
  importRequest.set_make_unique(true);
  server.GetInstrument().Handle("SoundLibraryService", "ImportFromBuffer", importRequest.SerializeAsString());
}

TEST_F(MainWindow, AnotherClientsImportAddsARow) {
  const int rows = Table().getNumRows();
  Table().selectRow(1);
  ImportACopyOf(*mServer, FirstOfType(5));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Table().getNumRows() == rows + 1; }));
  // The new row leaves the selection on row 1 and adds no other selected row.
  EXPECT_TRUE(Table().isRowSelected(1));
  EXPECT_EQ(Table().getSelectedRows().size(), 1);
}

TEST_F(MainWindow, AfterAFailedCountTheNextViewUpdateShowsTheCurrentRows) {
  const int rows = Table().getNumRows();
  auto& instrument = mServer->GetInstrument();
  const int counts = instrument.CallCount("SoundLibraryService.CountResults");
  // The next count fails: the refresh of this change, or a paint before it.
  instrument.FailNthCall("SoundLibraryService.CountResults", 1, MP::RESULT_GENERIC_FAILURE);
  ImportACopyOf(*mServer, FirstOfType(5));
  ASSERT_TRUE(mDevice->MakeCheckpoint(1000)); // the change's notices are handled
  Drain();
  // At least one count was tried, so the failure has been hit.
  ASSERT_GT(instrument.CallCount("SoundLibraryService.CountResults"), counts);
  // The next change shows the instrument's result as it is now.
  ImportACopyOf(*mServer, FirstOfType(5));
  ASSERT_TRUE(mDevice->MakeCheckpoint(1000));
  Drain();
  // The second change's refresh counts again and shows both imports, matching the instrument's own
  // total.
  EXPECT_EQ(Table().getNumRows(), rows + 2);
  EXPECT_EQ(Table().getNumRows(), CountOf(kAllDataTypes));
  EXPECT_EQ(TheModel().getNumRows(), rows + 2);
}

// --- Drag, keys, menu ---

TEST_F(MainWindow, PerformancesDragWithTheirRowIdsAndNothingElseDrags) {
  auto* bar = Main().GetSelectButtons();
  bar->buttonClicked(&bar->GetButton(1)); // Performances
  // Rows 0 to 2 of the performances filter, three records.
  Table().selectRangeOfRows(0, 2);
  const juce::var drag = TheModel().getDragSourceDescription(Table().getSelectedRows());
  ASSERT_TRUE(drag.isArray());
  ASSERT_EQ(drag.size(), 4);
  // The description is an array: a leading 0, then the selected row ids in selection order.
  EXPECT_EQ(static_cast<int>(drag[0]), 0);
  const auto ids = SelectedIds();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<juce::int64>(drag[i + 1]), ids[static_cast<size_t>(i)]);

  bar->buttonClicked(&bar->GetButton(0)); // All Data: performances mixed with others
  Table().selectRangeOfRows(0, Table().getNumRows() - 1);
  // A selection that mixes performances with other kinds gives no drag description at all.
  EXPECT_TRUE(TheModel().getDragSourceDescription(Table().getSelectedRows()).isVoid());
}

TEST_F(MainWindow, DeleteKeyDeletesTheSelectedItemAndTheMenuListsTheCommands) {
  auto* commands = mApp->GetCommandManager();
  // Key presses become commands only when the main component is the command target; it is reset
  // further down so later tests are not routed to it.
  commands->setFirstCommandTarget(&Main());
  // An item that may go: not write-protected, not the last set list.
  const long long rowId = mServer->GetInstrument().WithDatabase([](const SoundDatabase& db) {
    for (const auto& [id, record] : db.Records())
      if (record->dataType == SD::DATA_TYPE_PERFORMANCE && !record->info.write_protected())
        return static_cast<long long>(id);
    return 0LL;
  });
  ASSERT_NE(rowId, 0);
  SelectIds({rowId});
  ASSERT_TRUE(Drain());
  Table().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
  // Deleting runs as a busy task; the longer wait covers its round trips to the instrument.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }, 10000));
  ASSERT_TRUE(Drain(lftest::NoModalWindows));
  commands->setFirstCommandTarget(nullptr);
  EXPECT_TRUE(mServer->GetInstrument().WithDatabase([&](const SoundDatabase& db) { return db.Find(rowId) == nullptr; }));
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Delete Item");

  std::vector<int> items;
  const juce::PopupMenu menu = TheModel().CreateContextMenu();
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    items.push_back(it.getItem().isSeparator ? 0 : it.getItem().itemID);
  EXPECT_THAT(items, ElementsAre(CommandIDs::Export, CommandIDs::ExportBundle, 0,
                                 juce::StandardApplicationCommandIDs::del, CommandIDs::Duplicate, 0,
                                 CommandIDs::NewSetList, CommandIDs::OpenSetListEditor, CommandIDs::SelectOnSynth));
}

TEST_F(MainWindow, RightClickOnARowSelectsItAndOpensTheContextMenuOfTheCommands) {
  Table().selectRow(0);
  // The centre of row 3 in the table's own coordinates, where the right click lands.
  const auto row = Table().getRowPosition(3, true);
  lftest::RightClick(Table(), row.getCentre());
  // The right click replaces the earlier selection of row 0 with row 3 alone.
  EXPECT_EQ(Table().getNumSelectedRows(), 1);
  EXPECT_TRUE(Table().isRowSelected(3));
  const auto* record = TheModel().GetCache()->ReadRecord(3);
  ASSERT_NE(record, nullptr);
  const int type = record->data_type();
  const bool isSetList = type == SD::DATA_TYPE_SOUND_LIST;
  using Item = lftest::ShownMenuItem;
  const Item separator{"---", false};
  // The commands of one row under "All Data", enabled as they may run.
  EXPECT_THAT(lftest::ShownMenuItems(),
              ElementsAre(Item{"Export...", true}, Item{"Export Bundle...", false}, separator,
                          Item{"Delete", !record->info().write_protected()}, Item{"Duplicate", true}, separator,
                          Item{"New Set List", true}, Item{"Open Set List Editor", isSetList},
                          Item{"Select On Synth", isSetList || type == SD::DATA_TYPE_PERFORMANCE}));
  lftest::DismissMenus();
  ASSERT_TRUE(Drain(lftest::NoModalWindows));
}

// --- Disconnection and the backup/restore panel ---

TEST_F(MainWindow, LosingTheInstrumentShowsTheOverlayAndCancelsABackup) {
  auto* panel = Main().GetBackupRestoreComponent();
  const juce::File file = mConfigHome.getChildFile("cut.lfbackup");
  // Each export call takes a while: the backup is under way when the
  // instrument goes.
  mServer->SetDelay("SoundLibraryService.ExportToBuffer", 200);
  ASSERT_TRUE(Main().StartBackupRestore(LibrarianBackupRestoreComponent::Mode::Backup, file.getFullPathName()));
  Drain();
  panel->buttonClicked(&panel->GetStartButton());
  ASSERT_TRUE(PumpMessagesUntil([&] { return panel->GetState() == LibrarianBackupRestoreComponent::StateBackingUp; }));
  ASSERT_TRUE(mApp->IsBusy());
  // The instrument goes away.
  mServer->Stop(true);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }, 10000));
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(Main().GetConnectionComponent().isVisible());
  EXPECT_EQ(Main().GetList(), nullptr);
  EXPECT_EQ(Main().GetSelectButtons(), nullptr);
  EXPECT_EQ(Main().GetInspector(), nullptr);
  EXPECT_FALSE(Main().GetHeaderComponent()->GetPerformanceNameLabel().isVisible());
  EXPECT_FALSE(Main().GetHeaderComponent()->GetSearch().isVisible());
  EXPECT_FALSE(panel->isVisible());
  // Only the backup worker is asked to stop; the restore worker was never running.
  EXPECT_TRUE(panel->GetBackupThread().IsCancelRequested());
  EXPECT_FALSE(panel->GetRestoreThread().IsCancelRequested());
  EXPECT_EQ(panel->GetState(), LibrarianBackupRestoreComponent::StateReady);
  EXPECT_FALSE(mApp->IsBusy());
  // Laid out without the list view.
  Main().setSize(900, 500);
  // Without the list view, both the connection component and the panel fill the space below the
  // 66-pixel header: 500 - 66 = 434.
  EXPECT_EQ(Main().GetConnectionComponent().getBounds(), juce::Rectangle<int>(0, 66, 900, 434));
  EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 66, 900, 434));
  // The worker ends on its own and leaves no file.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !panel->IsWorkerAlive(); }, 10000));
  // The cancelled backup leaves no partial file behind.
  EXPECT_FALSE(file.exists());
}

TEST_F(MainWindow, LeavingThePanelRebuildsTheListView) {
  auto* bar = Main().GetSelectButtons();
  // A filter other than "All Data" and a chosen row, so that the rebuilt view visibly returns to
  // its defaults.
  bar->buttonClicked(&bar->GetButton(6));
  Table().selectRow(2);
  // Watched through a weak pointer: the new list may take the old one's
  // address.
  juce::Component::SafePointer<List> oldList(Main().GetList());
  // Counted first, so the wait ends only on the sort request of the new view.
  const size_t sortsBefore = Calls("SetSortCondition").size();
  Main().ReturnFromBackupRestore();
  ASSERT_TRUE(PumpMessagesUntil([&] { return oldList == nullptr && Main().GetList() != nullptr; }));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Calls("SetSortCondition").size() > sortsBefore; }));
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(Main().GetBackupRestoreComponent()->isVisible());
  for (int i = 0; i < List::kNumViewTypes; ++i)
    EXPECT_EQ(Main().GetSelectButtons()->GetButton(i).getToggleState(), i == 0);
  EXPECT_EQ(Table().getNumRows(), CountOf(kAllDataTypes));
  EXPECT_EQ(Table().getSelectedRows().size(), 1);
  EXPECT_EQ(InspectedName(), NameOfRow(Table().getSelectedRows()[0]));
}

// Not a test: under Xvfb, LF_SCREENSHOT=<file.png> shows the window with the
// simulator's 2,000 items and writes a capture of the screen.
class MainWindowScreenshot : public MainWindow {
protected:
  // Many more items than the default, so the table fills the captured window.
  int64_t Items() const override { return 2000; }
};

TEST_F(MainWindowScreenshot, DISABLED_TableWithTwoThousandItems) {
  const char* path = std::getenv("LF_SCREENSHOT");
  // The test writes nothing unless the variable names the file to write.
  if (path == nullptr)
    GTEST_SKIP() << "set LF_SCREENSHOT to the file to write";
  auto* window = mApp->GetMainWindow();
  window->setTopLeftPosition(0, 0);
  window->setSize(1200, 800);
  Table().deselectAllRows();
  Table().selectRangeOfRows(3, 5);
  Table().scrollToEnsureRowIsOnscreen(0);
  ASSERT_TRUE(Drain());
  juce::ChildProcess capture;
  // Runs the external `import` command to capture the whole root window into that file.
  ASSERT_TRUE(capture.start(juce::StringArray{"import", "-window", "root", path}));
  // Messages keep pumping while the capture runs, so the window stays painted until the command
  // exits.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !capture.isRunning(); }, 20000));
  EXPECT_TRUE(juce::File(path).existsAsFile());
}

} // namespace
