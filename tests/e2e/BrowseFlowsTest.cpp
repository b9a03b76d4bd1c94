// Finding sounds: the librarian starts, waits for the instrument and shows
// its database; filters, sorting, the saved table layout, the search, the
// inspector's edits and the selection on the instrument, each checked in the
// window and on the instrument.
#include "e2e/LibrarianFlowFixture.h"

#include "application/Lumenfold/Common/CommandIDs.h"

#include <gmock/gmock.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::AlertWatcher;
using lftest::Drain;
using lftest::PumpMessagesUntil;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Lowers each byte through unsigned char, since std::tolower is undefined for negative char
// values; the sort and search checks compare these folded strings, so "Glass" and "glass" count as
// equal.
std::string Folded(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Adds three helpers to the librarian fixture: losing and picking the instrument again, a
// synthetic double-click, and typing into inspector fields.
class BrowseFlow : public lftest::LibrarianFlow {
protected:


  // The instrument stops its heartbeat: the librarian leaves it. Then it
  // beats again and the musician picks it in the Device menu.
  void LoseAndPickAgain() {
    // The heartbeat is stopped from the simulator side; the app then has up to 15000 ms to notice
    // and drop the connection.
    SimOk("pings off");
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }, 15000));
    ASSERT_TRUE(OverlayShown());
    // While disconnected the overlay replaces the list, so no list component exists.
    EXPECT_EQ(TheMain().GetList(), nullptr);
    SimOk("pings on");
    // FirstDeviceItem picks the first offered device, so exactly one must be offered for the pick
    // to be unambiguous.
    ASSERT_EQ(mApp->GetOfferedDevices().size(), 1u);
    // The SetSortCondition count before the pick lets the wait below see a call made by this
    // reconnect, not an earlier one.
    const int sorts = Calls("SoundLibraryService.SetSortCondition");
    mApp->HandleMainMenuCommand(MenuItemIDs::FirstDeviceItem);
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected() && TheMain().GetList() != nullptr; }, 15000));
    ASSERT_TRUE(WaitForSim([&] { return Calls("SoundLibraryService.SetSortCondition") > sorts; }));
    // Drain lets the replies that follow the new sort reach the table before the caller inspects
    // it.
    ASSERT_TRUE(Drain());
  }

  // Builds an event at the origin whose event and originating component are both the table, with a
  // click count of 2 and no drag, for handlers that take a MouseEvent directly.
  juce::MouseEvent DoubleClick() {
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &Table(), &Table(), juce::Time(), {},
                            juce::Time(), 2, false);
  }
  Main::InspectorComponent::MetadataTextEditor& Editor(MetadataField field) { return Inspector().GetEditor(field); }
  // Clicks into the field, types and presses Return, as the musician does.
  void TypeInto(MetadataField field, const juce::String& text) {
    // Select-all before inserting makes the typed text replace the field's content instead of
    // adding to it.
    auto& editor = Editor(field);
    editor.grabKeyboardFocus();
    // An ASSERT in a void helper only returns from it, so a field that cannot take focus stops the
    // typing here.
    ASSERT_TRUE(editor.hasKeyboardFocus(false));
    editor.selectAll();
    editor.insertTextAtCaret(text);
    editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Return commits the edit; WaitUntilIdle lets the resulting write finish before the caller
    // reads the instrument.
    WaitUntilIdle();
  }
};

// The librarian comes up before the instrument is on the network.
class BrowseFlowStart : public BrowseFlow {
protected:
  void SetUp() override {
    // Set before the base SetUp runs so that it takes effect there; the test then calls
    // StartSimulator itself.
    mStartLater = true;
    BrowseFlow::SetUp();
  }
};

TEST_F(BrowseFlowStart, StartWaitsForTheDeviceThenShowsTheListAndDisconnectShowsTheOverlay) {
  AlertWatcher alerts;
  EXPECT_EQ(mApp->GetMainWindow()->getName(), "lumenfold Sound Librarian");
  ASSERT_TRUE(OverlayShown());
  EXPECT_EQ(TheMain().GetConnectionComponent().GetStatusLabel().getText(), "Waiting for device...");
  EXPECT_EQ(TheMain().GetList(), nullptr);

  // Until this point the window must stay in its waiting state with no list.
  StartSimulator();
  WaitForTheListView();
  EXPECT_FALSE(OverlayShown());
  EXPECT_EQ(mApp->GetCurrentDeviceName(), juce::String("Mirx lumenfold " + InstanceName()));
  EXPECT_TRUE(mSimulator->WaitForOutput("connected: lumenfold Sound Librarian")) << mSimulator->GetOutput();
  // "All Data" is on, the first row is selected and the inspector shows it at
  // its default width.
  auto* bar = TheMain().GetSelectButtons();
  EXPECT_EQ(bar->GetButton(0).getButtonText(), "All Data");
  // Exactly one toggle may be on: button 0, "All Data".
  for (int i = 0; i < Main::ListComponent::kNumViewTypes; ++i)
    EXPECT_EQ(bar->GetButton(i).getToggleState(), i == 0) << i;
  EXPECT_EQ(Table().getSelectedRows().size(), 1);
  EXPECT_TRUE(Table().isRowSelected(0));
  EXPECT_TRUE(Inspector().isVisible());
  EXPECT_EQ(Inspector().getWidth(), 200);
  EXPECT_EQ(Editor(MetadataField::Name).getText(), Cell(0, Model::NameColumn));
  // What the table shows is what the instrument holds.
  ASSERT_GT(Table().getNumRows(), 20);
  // Spot-checks the first three rows and the last, matching each row's id against the name the
  // instrument holds for it.
  for (int row : {0, 1, 2, Table().getNumRows() - 1}) {
    const long long id = Cell(row, Model::RowIdColumn).getLargeIntValue();
    EXPECT_EQ(Cell(row, Model::NameColumn).toStdString(), NameOf(id)) << row;
  }
  // After startup the trace must hold exactly one PreventActivity call, with prevent=false.
  EXPECT_THAT(lftest::Split(SimOk("trace ProductService.PreventActivity"), '\t'),
              ElementsAre("ProductService.PreventActivity(prevent=false)"));
  Screenshot("main-window");

  // The instrument goes silent: the overlay comes back, without an alert.
  SimOk("pings off");
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }, 15000));
  EXPECT_TRUE(OverlayShown());
  EXPECT_EQ(TheMain().GetConnectionComponent().GetStatusLabel().getText(), "Waiting for device...");
  EXPECT_EQ(TheMain().GetList(), nullptr);
  EXPECT_FALSE(Header().GetPerformanceNameLabel().isVisible());
  EXPECT_FALSE(Header().GetSearch().isVisible());
  EXPECT_THAT(Messages(alerts), IsEmpty());
}

TEST_F(BrowseFlow, FiltersAndSortingKeepTheSelectionAndTheLayoutAndInspectorChoiceSurviveAReconnect) {
  auto* bar = TheMain().GetSelectButtons();
  // Each filter pairs a selector button with the kind counted on the instrument and the text its
  // Type column shows.
  struct Filter {
    int button;
    const char* kind;
    const char* type;
  };
  // The final entry goes back to "All Data"; its empty kind skips the count and type checks below,
  // since that view mixes every type.
  for (const Filter& f : {Filter{1, "performance", "Performance"}, Filter{2, "program", "Program"},
                          Filter{6, "setlist", "Set List"}, Filter{0, "", ""}}) {
    SCOPED_TRACE(f.button);
    bar->buttonClicked(&bar->GetButton(f.button));
    ASSERT_TRUE(Drain());
    for (int b = 0; b < Main::ListComponent::kNumViewTypes; ++b)
      EXPECT_EQ(bar->GetButton(b).getToggleState(), b == f.button);
    EXPECT_EQ(Table().getSelectedRows().size(), 1);
    if (std::string(f.kind).empty())
      continue;
    EXPECT_TRUE(Table().isRowSelected(0));
    // The filtered row count must equal the instrument's count of that kind.
    EXPECT_EQ(Table().getNumRows(), Count(f.kind));
    for (int row = 0; row < Table().getNumRows(); ++row)
      ASSERT_EQ(Cell(row, Model::TypeColumn), f.type) << row;
  }

  // Sorting by author, then by name backwards, keeps the chosen record
  // selected; the instrument's view does the sorting.
  const long long chosen = Ids("performance").at(4);
  SelectIds({chosen});
  auto& header = Table().getHeader();
  // Author ascending, then Name descending; the second pair is deduced from the first as a pair of
  // int and bool.
  for (const auto& [column, forwards] : {std::pair{int(Model::AuthorColumn), true}, {int(Model::NameColumn), false}}) {
    SCOPED_TRACE(column);
    const int sorts = Calls("SoundLibraryService.SetSortCondition");
    header.setSortColumnId(column, forwards);
    // Waiting for a new SetSortCondition call shows that the sort reached the instrument, which
    // then returns rows in the new order.
    ASSERT_TRUE(WaitForSim([&] { return Calls("SoundLibraryService.SetSortCondition") > sorts; }));
    ASSERT_TRUE(Drain());
    std::vector<std::string> shown;
    for (int row = 0; row < Table().getNumRows(); ++row)
      shown.push_back(Folded(Cell(row, column).toStdString()));
    // is_sorted over reversed iterators checks descending order: {"c","b","a"} read backwards is
    // ascending.
    if (forwards)
      EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    else
      EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
    EXPECT_THAT(SelectedIds(), ElementsAre(chosen));
    EXPECT_EQ(Cell(Table().getSelectedRow(), Model::NameColumn).toStdString(), NameOf(chosen));
  }

  // A wider name column is saved, the inspector is hidden, and both hold
  // after the instrument is lost and picked again.
  header.setColumnWidth(Model::NameColumn, 260);
  // The layout is saved asynchronously, so the stored TableLayout string is polled for up to 3000
  // ms until it equals the header's own string.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Settings().getValue("TableLayout") == header.toString(); }, 3000));
  Header().GetInspectorButton().triggerClick();
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(Inspector().isVisible());
  LoseAndPickAgain();
  // After the reconnect the header is fetched again rather than reusing the earlier reference.
  auto& restored = Table().getHeader();
  EXPECT_EQ(restored.getColumnWidth(Model::NameColumn), 260);
  // The last sort applied above, Name descending, must come back after the reconnect.
  EXPECT_EQ(restored.getSortColumnId(), Model::NameColumn);
  EXPECT_FALSE(restored.isSortedForwards());
  auto names = ShownNames();
  for (auto& name : names)
    name = Folded(name);
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend())) << "the instrument's view follows the restored sort";
  EXPECT_FALSE(Inspector().isVisible());
  Header().GetInspectorButton().triggerClick();
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(Inspector().isVisible());
}

TEST_F(BrowseFlow, SearchNarrowsTheTableAfterTheTypingAndClearBringsEverythingBack) {
  const long long all = Table().getNumRows();
  const std::string name = NameOf(Ids("performance").at(3));
  // Up to five leading characters of one performance's name; min keeps shorter names whole, so
  // "Glass Choir" gives "Glass".
  const std::string keyword = name.substr(0, std::min<size_t>(name.size(), 5));
  auto& search = Header().GetSearch();
  const int searches = Calls("SoundLibraryService.SetSearchCondition");
  // Typed letter by letter: one search reaches the instrument, after the typing.
  for (size_t n = 1; n <= keyword.size(); ++n)
    search.GetEditor().setText(keyword.substr(0, n), true);
  // The model's keyword is polled until it holds the whole keyword, not just one of the typed
  // prefixes.
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheModel().GetSearchKeyword() == juce::String(keyword); }, 3000));
  ASSERT_TRUE(Drain());
  // setText sends a change notification on every prefix, yet exactly one SetSearchCondition call
  // may follow them.
  EXPECT_EQ(Calls("SoundLibraryService.SetSearchCondition"), searches + 1);
  ASSERT_GT(Table().getNumRows(), 0);
  // Fewer rows than before, so the keyword must actually exclude something.
  EXPECT_LT(Table().getNumRows(), all);
  for (const auto& shown : ShownNames())
    EXPECT_NE(Folded(shown).find(Folded(keyword)), std::string::npos) << shown;
  // The record the keyword came from must still be shown.
  EXPECT_NE(RowShowing(Ids("performance").at(3)), -1);

  // The clear button is found by its component name; dynamic_cast leaves it null if that child is
  // not a Button.
  juce::Button* clear = nullptr;
  for (auto* child : search.getChildren())
    if (child->getName() == "Clear")
      clear = dynamic_cast<juce::Button*>(child);
  ASSERT_NE(clear, nullptr);
  clear->triggerClick();
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheModel().GetSearchKeyword().isEmpty(); }));
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(search.GetEditor().isEmpty());
  EXPECT_EQ(Table().getNumRows(), all);
}

TEST_F(BrowseFlow, InspectorEditsReachTheInstrumentAndUndoAndRedoThem) {
  AlertWatcher alerts;
  const auto performances = Editable("performance");
  const long long one = performances.at(2);
  const std::string original = NameOf(one);
  SelectIds({one});
  EXPECT_EQ(Editor(MetadataField::Name).getText().toStdString(), original);

  TypeInto(MetadataField::Name, "Glass Choir");
  // NameOf reads the name back from the instrument, so this proves the edit was written there.
  EXPECT_EQ(NameOf(one), "Glass Choir");
  EXPECT_EQ(History().getUndoDescription(), "Update Name");
  EXPECT_EQ(Cell(RowShowing(one), Model::NameColumn), "Glass Choir");
  Undo();
  EXPECT_EQ(NameOf(one), original);
  EXPECT_EQ(Cell(RowShowing(one), Model::NameColumn).toStdString(), original);
  Redo();
  EXPECT_EQ(NameOf(one), "Glass Choir");

  // Three items next to each other in the table: what they share, and a
  // rename that numbers them.
  auto* bar = TheMain().GetSelectButtons();
  bar->buttonClicked(&bar->GetButton(1)); // "Performances"
  ASSERT_TRUE(Drain());
  std::vector<long long> three;
  // Scans for three adjacent rows that are all editable performances other than the one already
  // renamed; the row + 2 bound keeps every row + i in range, and the loop stops at the first run
  // found.
  for (int row = 0; row + 2 < Table().getNumRows() && three.empty(); ++row) {
    std::vector<long long> run;
    for (int i = 0; i < 3; ++i) {
      const long long id = Cell(row + i, Model::RowIdColumn).getLargeIntValue();
      if (id != one && std::find(performances.begin(), performances.end(), id) != performances.end())
        run.push_back(id);
    }
    if (run.size() == 3)
      three = run;
  }
  ASSERT_EQ(three.size(), 3u);
  // Ids are sorted so that before[i] lines up with three[i] and the _1 to _3 suffixes are checked
  // in ascending id order.
  std::sort(three.begin(), three.end());
  std::vector<std::vector<std::string>> before;
  for (long long id : three)
    before.push_back(Record(id));
  SelectIds(three);
  EXPECT_EQ(Editor(MetadataField::Name).getText(), "<Multiple Values>");
  EXPECT_EQ(Inspector().GetInspectedItems().size(), 3u);
  Table().scrollToEnsureRowIsOnscreen(RowShowing(three[0]));
  ASSERT_TRUE(Drain());
  Screenshot("inspector-multiple-selection");
  TypeInto(MetadataField::Name, "Stage Pad");
  EXPECT_EQ(History().getUndoDescription(), "Update Names");
  EXPECT_EQ(NameOf(three[0]), "Stage Pad_1");
  EXPECT_EQ(NameOf(three[1]), "Stage Pad_2");
  EXPECT_EQ(NameOf(three[2]), "Stage Pad_3");
  for (size_t i = 0; i < three.size(); ++i) {
    auto after = Record(three[i]);
    // Field 2 is copied over from before, so any other field that changed makes the comparison
    // fail.
    after[2] = before[i][2];
    EXPECT_EQ(after, before[i]) << "only the name was written";
  }
  Undo();
  for (size_t i = 0; i < three.size(); ++i)
    EXPECT_EQ(Record(three[i]), before[i]);
  Redo();
  EXPECT_EQ(NameOf(three[2]), "Stage Pad_3");
  bar->buttonClicked(&bar->GetButton(0)); // "All Data"
  ASSERT_TRUE(Drain());

  // The category, chosen in its box for one item.
  SelectIds({performances.at(4)});
  auto& box = Inspector().GetCategoryBox();
  const std::string oldCategory = Record(performances.at(4)).at(3);
  int choice = -1;
  // Takes the first non-empty entry that differs from the current category, so the change is a
  // real one.
  for (int i = 0; i < box.getNumItems() && choice < 0; ++i)
    if (box.getItemText(i).isNotEmpty() && box.getItemText(i).toStdString() != oldCategory)
      choice = i;
  ASSERT_GE(choice, 0);
  const juce::String category = box.getItemText(choice);
  // With an asynchronous notification the choice only takes effect once messages are drained.
  box.setSelectedItemIndex(choice, juce::sendNotificationAsync);
  ASSERT_TRUE(Drain());
  WaitUntilIdle();
  EXPECT_EQ(History().getUndoDescription(), "Update Category");
  EXPECT_EQ(Record(performances.at(4)).at(3), category.toStdString());
  Undo();
  EXPECT_EQ(Record(performances.at(4)).at(3), oldCategory);

  // Items of two kinds: the category cannot be set for both.
  SelectIds({performances.at(1), Editable("program").at(1)});
  EXPECT_EQ(Inspector().GetCategoryBox().getText(), "<Multiple Types>");
  EXPECT_FALSE(Inspector().GetCategoryBox().isEnabled());

  // A write-protected item is shown, not edited.
  long long locked = 0;
  // The last write-protected performance (field 1 is "1") is kept; 0 means none was found.
  for (long long id : Ids("performance"))
    if (Record(id).at(1) == "1")
      locked = id;
  ASSERT_NE(locked, 0);
  SelectIds({locked});
  EXPECT_TRUE(Editor(MetadataField::Name).isReadOnly());
  EXPECT_TRUE(Inspector().GetWriteProtectIcon().isVisible());

  // Reading more than ten items at once shows "Transferring data" on the
  // instrument while it answers; ten do not.
  const auto all = Ids("performance");
  ASSERT_GE(all.size(), 11u);
  // Ten and eleven are the two sides of the popup limit.
  for (const size_t n : {size_t{10}, size_t{11}}) {
    // Clearing the simulator's call counts makes the wait below see only this selection's read.
    SimOk("reset-calls");
    SelectIds(std::vector<long long>(all.begin(), all.begin() + static_cast<long>(n)));
    ASSERT_TRUE(WaitForSim([&] { return Calls("SoundLibraryService.ReadMultipleRecords") > 0; }));
    ASSERT_TRUE(Drain());
    const auto popups = Trace("ProductService.ShowPopupMessage");
    if (n == 10) {
      EXPECT_THAT(popups, IsEmpty());
    } else {
      // Two popups are expected, the first carrying "Transferring data"; activity is prevented
      // during the read and allowed again afterwards.
      ASSERT_EQ(popups.size(), 2u);
      EXPECT_NE(popups[0].find("Transferring data"), std::string::npos) << popups[0];
      EXPECT_THAT(Trace("ProductService.PreventActivity"),
                  ElementsAre("ProductService.PreventActivity(prevent=true)",
                              "ProductService.PreventActivity(prevent=false)"));
    }
  }
  EXPECT_THAT(Messages(alerts), IsEmpty());
}

TEST_F(BrowseFlow, DoubleClickSelectsOnTheInstrumentAndTheHeaderFollowsTheInstrument) {
  const auto performances = Ids("performance");
  const long long first = performances.at(3);
  const int row = RowShowing(first);
  ASSERT_GE(row, 0);
  // Calls the list's handler directly with the synthetic double-click on the Name cell.
  TheList().DatabaseCellDoubleClicked(row, Model::NameColumn, DoubleClick());
  // The instrument's current-performance value holds the selected record id as a decimal string.
  ASSERT_TRUE(WaitForSim([&] { return Value("|Current Performance|Select") == std::to_string(first); }));
  ASSERT_TRUE(PumpMessagesUntil(
      [&] { return Header().GetPerformanceNameLabel().getText().toStdString() == NameOf(first); }, 5000));

  // The musician picks another performance on the instrument's panel.
  const long long second = performances.at(6);
  // The simulator changes the selection as the panel would; the header label must follow within
  // 5000 ms.
  SimOk("select-performance " + std::to_string(second));
  ASSERT_TRUE(PumpMessagesUntil(
      [&] { return Header().GetPerformanceNameLabel().getText().toStdString() == NameOf(second); }, 5000));
  // With the preference "Select in list also selects on synth", choosing one
  // performance in the table selects it there; two select nothing.
  Settings().setValue("PerformanceSelection", "Select in list also selects on synth");
  const long long third = performances.at(8);
  Table().selectRow(RowShowing(third));
  ASSERT_TRUE(WaitForSim([&] { return Value("|Current Performance|Select") == std::to_string(third); }));
  // Counting writes before extending the selection shows that selecting two rows sends nothing.
  const int writes = Calls("ObjectService.SetValue");
  // Extends the selection to the third row and the one after it, two rows in all.
  Table().selectRangeOfRows(RowShowing(third), RowShowing(third) + 1);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Table().getSelectedRows().size(), 2);
  EXPECT_EQ(Calls("ObjectService.SetValue"), writes);
  EXPECT_EQ(Value("|Current Performance|Select"), std::to_string(third));

  // And renames it there: the table follows.
  SimOk("rename " + std::to_string(second) + " Renamed On The Panel");
  // Polls until the renamed record has a row again and that row shows the new name; RowShowing
  // gives -1 while it is not shown.
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        const int shown = RowShowing(second);
        return shown >= 0 && Cell(shown, Model::NameColumn) == "Renamed On The Panel";
      },
      5000));
}

} // namespace
