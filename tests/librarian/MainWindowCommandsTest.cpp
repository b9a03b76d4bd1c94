// The main window's commands in the running librarian under Xvfb, through
// the real device client to the simulator over loopback: each command
// reached by its key, the table's context menu or the menu bar, and what the
// instrument holds afterwards; when the commands are enabled (the selection,
// the busy flag, the connection); the Delete and Backspace keys; the backup
// file choosers; and a command arriving after the backup/restore panel is
// left but before the table is rebuilt.
#include "librarian/LibrarianWindowFixture.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSelectButtonsComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/MainWindowCommands.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "support/AlertWatcher.h"
#include "support/PopupMenus.h"
#include "support/ScriptedFileChooser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;
namespace SD = MirxProtocolMessage::SoundDatabase;
namespace StandardIDs = juce::StandardApplicationCommandIDs;
using Request = FileChooserRequest;

constexpr int kCommandKey = juce::ModifierKeys::commandModifier;

// Each test starts connected, with the table focused and an empty folder in mDir for exported and
// backup files.
class Commands : public lftest::LibrarianWindowTest {
protected:
  // Enough for eight set lists that may be deleted.
  int64_t Items() const override { return 2250; }

  void SetUp() override {
    lftest::LibrarianWindowTest::SetUp();
    // A fatal failure in the base SetUp leaves no usable application or list, so the folder and
    // focus steps are skipped.
    if (HasFatalFailure())
      return;
    mFolder.emplace("lf-commands");
    mDir = juce::File(mFolder->String());
    FocusTable();
  }
  void TearDown() override {
    lftest::LibrarianWindowTest::TearDown();
    // The folder is removed only after the application and the simulator are gone.
    mFolder.reset();
  }

  // Keys and commands go where the keyboard focus is, as for the musician.
  // Without a window manager nobody gives it back to the main window when an
  // alert or another window closes: the musician's click into the table.
  void FocusTable() {
    Table().grabKeyboardFocus();
    // The true argument accepts focus on any child of the table, such as a row component.
    ASSERT_TRUE(PumpMessagesUntil([&] { return Table().hasKeyboardFocus(true); }));
  }

  juce::ApplicationCommandManager& CommandManager() { return *mApp->GetCommandManager(); }
  // The chooser the application was built with; tests queue answers before the command that opens
  // it.
  lftest::ScriptedFileChooser& Chooser() { return *mApp->mFileChooser; }

  // As the menus and keys see the command: the target the focus leads to.
  bool Enabled(int id) {
    juce::ApplicationCommandInfo info(id);
    // getTargetForCommand fills info from the target it finds; a null target means nothing along
    // the focus chain handles the id.
    auto* target = CommandManager().getTargetForCommand(id, info);
    return target != nullptr && (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
  }
  // One character per command in the target's order (see MainWindowCommands).
  std::string Enablement() {
    std::string states;
    // Yields a string such as "111000100010", to be read against the letter row in the enablement
    // test.
    for (const auto& command : MainWindowCommands::GetCommands())
      states += Enabled(command.mId) ? '1' : '0';
    return states;
  }

  // A key press as the window's peer delivers it to the focused component.
  bool PressKey(const juce::KeyPress& key) {
    auto* peer = TheMain().getPeer();
    // Returns false without a peer; otherwise true only when some component consumed the key.
    return peer != nullptr && peer->handleKeyPress(key);
  }

  // A right click on the row, then the context menu's item; the command
  // runs from the message loop.
  void RightClickRow(int row) {
    // Scrolls first so the row's position is on screen; getRowPosition with true gives the
    // position relative to the table.
    Table().scrollToEnsureRowIsOnscreen(row);
    lftest::RightClick(Table(), Table().getRowPosition(row, true).getCentre());
  }
  void ChooseFromContextMenu(int row, const juce::String& item) {
    FocusTable();
    RightClickRow(row);
    // ChooseMenuItem picks the item in the menu now open; the Drain then requires that no modal
    // window remains, so any alert the command raised has been answered.
    ASSERT_TRUE(lftest::ChooseMenuItem({item}));
    ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  }
  // A menu of the menu bar, then its item.
  void ChooseFromMenuBar(const juce::String& menu, const juce::String& item) {
    // While the backup panel replaces the table, GetList is null and Table() would dereference it,
    // so focus is set only when a list exists.
    if (TheMain().GetList() != nullptr)
      FocusTable();
    auto* bar = mApp->GetMainWindow()->getMenuBarComponent();
    ASSERT_NE(bar, nullptr);
    auto* model = mApp->GetMainMenuModel();
    // A menu name not on the bar gives -1 and fails the ASSERT instead of opening a wrong menu.
    const int index = model->getMenuBarNames().indexOf(menu);
    ASSERT_GE(index, 0);
    dynamic_cast<juce::MenuBarComponent*>(bar)->showMenu(index);
    ASSERT_TRUE(lftest::ChooseMenuItem({item}));
    ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  }

  // Table rows of the selected record ids, in table order.
  int RowOf(long long rowId) { return TheModel().GetView()->GetIndexOfRowID(rowId); }
  void Select(const std::vector<long long>& rowIds) {
    SelectIds(rowIds);
    // Sorted on both sides because the model reports the selection in its own order, not in the
    // order asked for.
    auto selected = SelectedIds();
    std::sort(selected.begin(), selected.end());
    auto wanted = rowIds;
    std::sort(wanted.begin(), wanted.end());
    ASSERT_EQ(selected, wanted);
    FocusTable(); // the refresh may have replaced the focused row
  }

  // Records the table shows that may be deleted.
  std::vector<long long> Unprotected(int type) {
    return RowsOfType(type, [](const Info& info) {
      // The size check guards the read of additional_type(0); a record with no additional types
      // counts as deletable unless it is write-protected.
      return !info.write_protected() &&
             (info.additional_type_size() == 0 || info.additional_type(0) != "Volume Lane");
    });
  }
  std::vector<long long> Protected(int type) {
    return RowsOfType(type, [](const Info& info) { return info.write_protected(); });
  }
  // Until no work runs, and every alert it raised has been answered.
  void Settle() {
    // WaitUntilIdle ends once IsBusy is false; the second drain also demands that no modal window
    // is left.
    WaitUntilIdle();
    ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  }
  // The calls that change the instrument's database or objects, or read items.
  int WorkCalls() {
    // Sums several counters into one number; a test compares it before and after to show that none
    // of those calls happened.
    int n = 0;
    for (const char* method :
         {"SoundLibraryService.ExportToBuffer", "SoundLibraryService.ImportFromBuffer", "SoundLibraryService.DeleteSound",
          "SoundLibraryService.DuplicateSound", "ObjectService.SetValue", "ProductService.PreventActivity"})
      n += Instrument().CallCount(method);
    return n;
  }
  // TypeOf returns -1 for a missing row.
  bool Exists(long long rowId) { return TypeOf(rowId) >= 0; }
  bool HasUuid(const std::string& uuid) {
    return Instrument().WithDatabase(
        [&](const Aldervine::Simulator::SoundDatabase& db) { return db.FindByUuid(uuid) != nullptr; });
  }
  size_t CountOfType(int type) { return RowsOfType(type).size(); }

  // Created in SetUp after the base has connected, and reset in TearDown after the base has torn
  // down.
  std::optional<lftest::PrivateFolder> mFolder;
  juce::File mDir;
  // Records each alert's title and text in mSeen, which tests read and clear.
  lftest::AlertWatcher mAlerts;
};

// --- The table of commands ---

TEST_F(Commands, TwelveCommandsWithTheirTextsCategoriesAndKeys) {
  juce::Array<juce::CommandID> ids;
  TheMain().getAllCommands(ids);
  // The ids in the order the window lists them; 0x1002, 0x1006 and 0x1007 are JUCE's standard del,
  // selectAll and deselectAll, the last three characters of Enablement.
  EXPECT_EQ(ids, juce::Array<juce::CommandID>({10, 11, 5, 6, 7, 16, 17, 13, 18, 0x1002, 0x1006, 0x1007}));
  // Registered with the application's command manager, keys with Ctrl.
  EXPECT_EQ(kCommandKey, juce::ModifierKeys::ctrlModifier);
  const auto* import = CommandManager().getCommandForID(CommandIDs::Import);
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->shortName, "Import...");
  EXPECT_EQ(import->description, "Import object into database");
  EXPECT_EQ(import->categoryName, "General");
  auto* keys = CommandManager().getKeyMappings();
  EXPECT_EQ(keys->getKeyPressesAssignedToCommand(CommandIDs::Import),
            juce::Array<juce::KeyPress>({juce::KeyPress('i', kCommandKey, 0)}));
  EXPECT_EQ(keys->getKeyPressesAssignedToCommand(CommandIDs::Export),
            juce::Array<juce::KeyPress>({juce::KeyPress('i', kCommandKey | juce::ModifierKeys::shiftModifier, 0)}));
  EXPECT_EQ(keys->getKeyPressesAssignedToCommand(StandardIDs::selectAll),
            juce::Array<juce::KeyPress>({juce::KeyPress('a', kCommandKey, 0)}));
  for (const int id : std::initializer_list<int>{CommandIDs::Backup, CommandIDs::Restore, CommandIDs::ExportBundle,
                                                 CommandIDs::Duplicate, CommandIDs::NewSetList,
                                                 CommandIDs::OpenSetListEditor, CommandIDs::SelectOnSynth,
                                                 StandardIDs::del, StandardIDs::deselectAll})
    EXPECT_TRUE(keys->getKeyPressesAssignedToCommand(id).isEmpty()) << id;
  // Delete uses JUCE's standard id but carries this application's text and category.
  const auto* del = CommandManager().getCommandForID(StandardIDs::del);
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->shortName, "Delete");
  EXPECT_EQ(del->categoryName, "Editing");
  // An id the window does not list goes on to the application.
  EXPECT_FALSE(TheMain().perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::InsertBefore)));
}

// --- Enablement ---

TEST_F(Commands, EnablementFollowsTheSelectionAndTheFilter) {
  // Eight deletable set lists are needed, which the 2250 records of this fixture provide.
  const auto setLists = Unprotected(SD::DATA_TYPE_SOUND_LIST);
  ASSERT_GE(setLists.size(), 8u);
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  const auto programs = Unprotected(SD::DATA_TYPE_PROGRAM);
  // Write-protected performances, used to show which commands a protected row turns off.
  const auto locked = Protected(SD::DATA_TYPE_PERFORMANCE);
  ASSERT_FALSE(performances.empty());
  ASSERT_FALSE(programs.empty());
  ASSERT_FALSE(locked.empty());
  //                                   BRIEXDNOSdAa
  Select({});
  // Nothing selected: Backup, Restore, Import, New Set List and Select All are on, and the
  // commands that act on a selection are off.
  EXPECT_EQ(Enablement(), "111000100010") << "nothing selected";
  Select({performances[0]});
  EXPECT_EQ(Enablement(), "111101101111") << "one performance";
  Select({programs[0]});
  EXPECT_EQ(Enablement(), "111101100111") << "one program";
  Select({setLists.begin(), setLists.begin() + 7});
  // Seven set lists turn on Open Set List Editor, the eighth character; adding an eighth set list
  // below turns it off again, so it allows at most seven.
  EXPECT_EQ(Enablement(), "111111110111") << "seven set lists";
  Select({setLists.begin(), setLists.begin() + 8});
  EXPECT_EQ(Enablement(), "111111100111") << "eight set lists";
  Select({setLists[0], performances[0]});
  // A mixed selection keeps Open Set List Editor off, as with eight set lists.
  EXPECT_EQ(Enablement(), "111111100111") << "a set list and a performance";
  Select({performances[0], locked[0]});
  // Compared with the mixed selection above, only the tenth character, Delete, turns off.
  EXPECT_EQ(Enablement(), "111111100011") << "with a write-protected row";

  // Under "Performances" no set list can be made.
  auto* bar = TheMain().GetSelectButtons();
  // Button 1 of the filter bar is the Performances filter; Drain lets the table rebuild before
  // selecting.
  bar->buttonClicked(&bar->GetButton(1));
  Drain();
  Select({performances[0]});
  // Against a single performance under the default filter only the seventh character, New Set
  // List, changes.
  EXPECT_EQ(Enablement(), "111101001111") << "one performance under Performances";
}

TEST_F(Commands, EverythingIsDisabledWhileBusyEnabledRightAfterAndDisabledWithoutTheInstrument) {
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  Select({performances[0]});
  // A 600 ms delay on DuplicateSound keeps the application busy long enough to inspect it.
  mServer->SetDelay("SoundLibraryService.DuplicateSound", 600);
  RightClickRow(RowOf(performances[0]));
  ASSERT_TRUE(lftest::ChooseMenuItem({"Duplicate"}));
  // Waits for the busy flag rather than the call, since the menu command runs from the message
  // loop.
  ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsBusy(); }));
  EXPECT_EQ(Enablement(), "000000000000") << "while the duplicate runs";
  // Keys do nothing meanwhile.
  PressKey(juce::KeyPress('i', kCommandKey, 0));
  // Neither key's result is checked; their lack of effect is: no chooser request for Import and,
  // after Settle, the performance still present.
  PressKey(juce::KeyPress(juce::KeyPress::deleteKey));
  EXPECT_TRUE(Chooser().mRequests.empty());

  // At the first moment the application is idle again, the commands are.
  std::string whenIdle;
  // The predicate records Enablement at the first pump where IsBusy is false, so a later message
  // cannot hide a moment where the commands stayed disabled.
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        if (mApp->IsBusy())
          return false;
        whenIdle = Enablement();
        return true;
      },
      10000));
  // The same string as for one selected performance in the enablement test.
  EXPECT_EQ(whenIdle, "111101101111");
  Settle();
  EXPECT_TRUE(Exists(performances[0])) << "the Delete key came while busy";
  // The undo entry shows the duplicate was the last completed action.
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Duplicate Item");

  Disconnect();
  // After Disconnect every character is 0, including Import and Backup, which need no selection.
  EXPECT_EQ(Enablement(), "000000000000") << "without an instrument";
}

// --- By key ---

TEST_F(Commands, ExportDeleteAndImportByKey) {
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  ASSERT_GE(performances.size(), 2u);
  // The uuid and the serialized record are kept because the record's row id may differ after it is
  // deleted and imported again.
  const long long first = performances[0];
  const std::string uuid = InfoOf(first).uuid();
  const auto before = Snapshot({first});

  // Ctrl+Shift+I: Export to a folder.
  Select({first});
  // The answer is queued before the key, as the chooser takes the next queued answer when the
  // command opens it.
  Chooser().QueueAnswer({mDir});
  EXPECT_TRUE(PressKey(juce::KeyPress('i', kCommandKey | juce::ModifierKeys::shiftModifier, 0)));
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  ASSERT_EQ(Chooser().mRequests.size(), 1u);
  EXPECT_EQ(Chooser().mRequests[0].mTitle, "Choose folder for export...");
  // false means not recursive: exactly one file in the folder shows that one record was written.
  const auto files = mDir.findChildFiles(juce::File::findFiles, false);
  ASSERT_EQ(files.size(), 1);
  ASSERT_FALSE(mAlerts.mSeen.empty());
  EXPECT_EQ(mAlerts.mSeen.back().mTitle, "Export Successful");

  // Delete: the performance is gone from the instrument.
  Select({first});
  FocusTable();
  EXPECT_TRUE(PressKey(juce::KeyPress(juce::KeyPress::deleteKey)));
  Settle();
  EXPECT_FALSE(Exists(first));
  // Checked by uuid as well, since a missing row id alone does not show the object is gone from
  // the database.
  EXPECT_FALSE(HasUuid(uuid));
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Delete Item");

  // Ctrl+I: Import the file: it is back, as it was.
  FocusTable();
  Chooser().QueueAnswer({files[0]});
  EXPECT_TRUE(PressKey(juce::KeyPress('i', kCommandKey, 0)));
  Settle();
  ASSERT_EQ(Chooser().mRequests.size(), 2u);
  EXPECT_EQ(Chooser().mRequests[1].mTitle, "Select File(s) For Import");
  EXPECT_TRUE(HasUuid(uuid));
  // The reimported record is found by uuid, and its full serialized info must equal the snapshot
  // taken before the export.
  EXPECT_EQ(Snapshot({RowsOfType(SD::DATA_TYPE_PERFORMANCE, [&](const Info& i) { return i.uuid() == uuid; })[0]})
                .begin()->second,
            before.begin()->second);
  ASSERT_FALSE(mAlerts.mSeen.empty());
  EXPECT_EQ(mAlerts.mSeen.back().mTitle, "Import Successful");
}

TEST_F(Commands, BackspaceDeletesAndNeitherKeyDeletesAWriteProtectedSelection) {
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  const auto locked = Protected(SD::DATA_TYPE_PERFORMANCE);
  ASSERT_GE(performances.size(), 3u);
  ASSERT_FALSE(locked.empty());
  // Two performances with Backspace: the undo text reads "Delete Items", plural against "Delete
  // Item" for one.
  Select({performances[0], performances[1]});
  EXPECT_TRUE(PressKey(juce::KeyPress(juce::KeyPress::backspaceKey)));
  Settle();
  EXPECT_FALSE(Exists(performances[0]));
  EXPECT_FALSE(Exists(performances[1]));
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Delete Items");

  // Counted now so the refused presses below can be shown to send no DeleteSound call.
  const int deletes = Instrument().CallCount("SoundLibraryService.DeleteSound");
  Select({performances[2], locked[0]});
  // One write-protected row blocks the whole delete: the unprotected performances[2] stays as
  // well.
  for (const auto key : {juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey})
    PressKey(juce::KeyPress(key));
  Settle();
  EXPECT_TRUE(Exists(performances[2]));
  EXPECT_TRUE(Exists(locked[0]));
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.DeleteSound"), deletes);
  // Unchanged from the earlier deletion, so no new undo entry was added.
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Delete Items");
}

TEST_F(Commands, SelectAllAndDeselectAll) {
  const int rows = Table().getNumRows();
  // More than 100 rows so Select All clearly differs from a small selection.
  ASSERT_GT(rows, 100);
  // From the filter bar, whose buttons leave Ctrl+A to the window.
  auto& allData = TheMain().GetSelectButtons()->GetButton(0);
  // The filter button does not take focus by default; enabling it puts the focus outside the
  // table, showing Ctrl+A still reaches the window's command.
  allData.setWantsKeyboardFocus(true);
  allData.grabKeyboardFocus();
  // false: the button itself, not a child, must hold the focus.
  ASSERT_TRUE(PumpMessagesUntil([&] { return allData.hasKeyboardFocus(false); }));
  EXPECT_TRUE(PressKey(juce::KeyPress('a', kCommandKey, 0)));
  Drain();
  EXPECT_EQ(Table().getNumSelectedRows(), rows);
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_EQ(SelectedIds().size(), static_cast<size_t>(rows));

  // false runs the command synchronously instead of posting it.
  ASSERT_TRUE(CommandManager().invokeDirectly(StandardIDs::deselectAll, false));
  Drain();
  EXPECT_EQ(Table().getNumSelectedRows(), 0);
  // With no selection left, Deselect All is disabled.
  EXPECT_FALSE(Enabled(StandardIDs::deselectAll));
}

// --- By the context menu ---

TEST_F(Commands, ContextMenuShowsTheSelectionsCommandsEnabledAsTheyMayRun) {
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  Select({performances[0], performances[1]});
  RightClickRow(RowOf(performances[1]));
  EXPECT_EQ(Table().getNumSelectedRows(), 2) << "a click on a selected row keeps the selection";
  using Item = lftest::ShownMenuItem;
  // Separators appear in ShownMenuItems as "---" with enabled false.
  const Item separator{"---", false};
  // The flags match the two-performance enablement: Open Set List Editor and Select On Synth are
  // off here, as for the multi-row selections in the enablement test.
  EXPECT_THAT(lftest::ShownMenuItems(),
              ElementsAre(Item{"Export...", true}, Item{"Export Bundle...", true}, separator, Item{"Delete", true},
                          Item{"Duplicate", true}, separator, Item{"New Set List", true},
                          Item{"Open Set List Editor", false}, Item{"Select On Synth", false}));
  // Closes the menu without choosing, so no command runs.
  lftest::DismissMenus();
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
}

TEST_F(Commands, ExportAndExportBundleFromTheContextMenu) {
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  const auto programs = Unprotected(SD::DATA_TYPE_PROGRAM);
  Select({performances[0], programs[0]});
  // The answer names the bundle file that ReadFileItems reads back below.
  const juce::File bundle = mDir.getChildFile("Two.lfbundle");
  Chooser().QueueAnswer({bundle});
  ChooseFromContextMenu(RowOf(programs[0]), "Export Bundle...");
  ASSERT_EQ(Chooser().mRequests.size(), 1u);
  EXPECT_EQ(Chooser().mRequests[0].mTitle, "Select File Name for Bundle");
  std::vector<LibrarianFileItem> items;
  // The bundle is read with the application's own reader and must give Read.
  ASSERT_EQ(ReadFileItems(bundle.getFullPathName().toStdString(), items), ReadItemsResult::Read);
  std::vector<std::string> uuids;
  for (const auto& item : items)
    uuids.push_back(item.mInfo.uuid());
  // Unordered because only the set of uuids is checked, not their order in the bundle.
  EXPECT_THAT(uuids, UnorderedElementsAreArray({InfoOf(performances[0]).uuid(), InfoOf(programs[0]).uuid()}));
  EXPECT_FALSE(mApp->IsBusy());

  const juce::File folder = mDir.getChildFile("items");
  ASSERT_TRUE(folder.createDirectory());
  Chooser().QueueAnswer({folder});
  ChooseFromContextMenu(RowOf(performances[0]), "Export...");
  // Export writes one file per selected record: two here, against one in the key test.
  EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 2);
  EXPECT_EQ(mAlerts.mSeen.back().mTitle, "Export Successful");
}

TEST_F(Commands, DeleteDuplicateAndNewSetListFromTheContextMenu) {
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  // Counts include protected records, since the changes are measured as differences.
  const size_t performanceCount = CountOfType(SD::DATA_TYPE_PERFORMANCE);
  const size_t setListCount = CountOfType(SD::DATA_TYPE_SOUND_LIST);

  Select({performances[0]});
  ChooseFromContextMenu(RowOf(performances[0]), "Duplicate");
  Settle();
  // Duplicate adds exactly one performance.
  EXPECT_EQ(CountOfType(SD::DATA_TYPE_PERFORMANCE), performanceCount + 1);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Duplicate Item");

  Select({performances[1]});
  ChooseFromContextMenu(RowOf(performances[1]), "Delete");
  Settle();
  EXPECT_FALSE(Exists(performances[1]));
  // Back to the starting count after one duplicate and one delete.
  EXPECT_EQ(CountOfType(SD::DATA_TYPE_PERFORMANCE), performanceCount);

  Select({performances[2]});
  ChooseFromContextMenu(RowOf(performances[2]), "New Set List");
  Settle();
  EXPECT_EQ(CountOfType(SD::DATA_TYPE_SOUND_LIST), setListCount + 1);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Create New Set List");
  // The new set list is found by its name prefix, as its row id is not known beforehand.
  const auto names = RowsOfType(SD::DATA_TYPE_SOUND_LIST, [](const Info& info) {
    return juce::String(info.name()).startsWith("New Set List");
  });
  EXPECT_FALSE(names.empty());
}

TEST_F(Commands, OpenSetListEditorOpensOrBringsToFrontEachSelectedSetList) {
  // All set lists, protected or not, since nothing is deleted here.
  const auto setLists = RowsOfType(SD::DATA_TYPE_SOUND_LIST);
  ASSERT_GE(setLists.size(), 7u);
  auto& windows = *mApp->GetSetListWindowManager();
  Select({setLists[0]});
  ChooseFromContextMenu(RowOf(setLists[0]), "Open Set List Editor");
  ASSERT_EQ(windows.GetNumWindows(), 1);
  // The one window edits the selected set list.
  EXPECT_EQ(windows.GetWindow(0)->GetSetListRowId(), setLists[0]);

  // Seven at once: the open one is not opened twice.
  Select({setLists.begin(), setLists.begin() + 7});
  FocusTable(); // the new editor window took it
  // setLists[0] is already open among the seven, so six new windows bring the count to seven, not
  // eight.
  ChooseFromContextMenu(RowOf(setLists[3]), "Open Set List Editor");
  ASSERT_EQ(windows.GetNumWindows(), 7);
  std::set<long long> open;
  for (int i = 0; i < windows.GetNumWindows(); ++i)
    open.insert(windows.GetWindow(i)->GetSetListRowId());
  EXPECT_EQ(open, std::set<long long>(setLists.begin(), setLists.begin() + 7));
  // Opening editors leaves the application idle.
  EXPECT_FALSE(mApp->IsBusy());
}

TEST_F(Commands, SelectOnSynthSelectsAPerformanceOrASetListOnTheInstrument) {
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  const auto setLists = RowsOfType(SD::DATA_TYPE_SOUND_LIST);
  // The last rows are used and checked not to be current already, so a pass shows a change the
  // command made.
  const long long performance = performances.back();
  const long long setList = setLists.back();
  ASSERT_NE(Instrument().ObjectValue(LibrarianMainComponent::HeaderComponent::kCurrentPerformancePath).int_64_value(), performance);
  ASSERT_NE(Instrument().ObjectValue(kSetListSelectPath).int_64_value(), setList);

  Select({performance});
  ChooseFromContextMenu(RowOf(performance), "Select On Synth");
  // MakeCheckpoint must succeed before the instrument's values are read.
  ASSERT_TRUE(mDevice->MakeCheckpoint(1000));
  EXPECT_EQ(Instrument().ObjectValue(LibrarianMainComponent::HeaderComponent::kCurrentPerformancePath).int_64_value(), performance);
  // Alongside the performance, Set List Slot must read -1.
  EXPECT_EQ(Instrument().ObjectValue("|lumenfold|Set List Slot").int_value(), -1);

  Select({setList});
  ChooseFromContextMenu(RowOf(setList), "Select On Synth");
  ASSERT_TRUE(mDevice->MakeCheckpoint(1000));
  EXPECT_EQ(Instrument().ObjectValue(kSetListSelectPath).int_64_value(), setList);
  EXPECT_FALSE(mApp->IsBusy());
}

// --- Backup and restore ---

TEST_F(Commands, BackupFromTheFileMenuThenRestoresRefusedAndAccepted) {
  const juce::File backup = mDir.getChildFile("Gig.lfbackup");
  Chooser().QueueAnswer({backup});
  ChooseFromMenuBar("File", "Backup...");
  ASSERT_EQ(Chooser().mRequests.size(), 1u);
  const juce::File documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
  // The first backup chooser opens in the user's documents folder with the *.lfbackup filter.
  EXPECT_EQ(Chooser().mRequests[0], Request::SaveFile("Select File Name for Backup", documents, "*.lfbackup"));
  // The chosen path is stored before the backup runs, and later gives the restore chooser its
  // starting file.
  EXPECT_EQ(Settings().getValue("LastUsedBackupFile"), backup.getFullPathName());
  auto& panel = *TheMain().GetBackupRestoreComponent();
  EXPECT_TRUE(panel.isVisible());
  // While the panel is shown the table is removed and the application stays busy.
  EXPECT_EQ(TheMain().GetList(), nullptr);
  EXPECT_TRUE(mApp->IsBusy());
  panel.buttonClicked(&panel.GetStartButton());
  // Up to 30 s; the worker must also have ended so the file is complete when checked.
  ASSERT_TRUE(PumpMessagesUntil(
      [&] { return panel.GetState() == LibrarianBackupRestoreComponent::StateDone && !panel.IsWorkerAlive(); },
      30000));
  EXPECT_TRUE(backup.existsAsFile());
  // Leaving the panel brings the table back through a later rebuild, hence the wait below.
  panel.buttonClicked(&panel.GetCancelButton()); // Done
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheMain().GetList() != nullptr; }));
  FocusTable();

  // A folder and a missing file are refused before anything else happens.
  for (const juce::File& wrong : {mDir, mDir.getChildFile("missing.lfbackup")}) {
    mAlerts.mSeen.clear();
    Chooser().QueueAnswer({wrong});
    ChooseFromMenuBar("File", "Restore...");
    // The restore chooser starts at the last backup file.
    EXPECT_EQ(Chooser().mRequests.back(), Request::OpenFile("Select File To Restore", backup, "*.lfbackup"));
    ASSERT_EQ(mAlerts.mSeen.size(), 1u) << wrong.getFullPathName();
    EXPECT_EQ(mAlerts.mSeen[0].mTitle, "Restore Error");
    EXPECT_EQ(mAlerts.mSeen[0].mText, "Unable to read file");
    EXPECT_NE(TheMain().GetList(), nullptr);
    EXPECT_FALSE(panel.isVisible());
    // A refused file does not replace the remembered path.
    EXPECT_EQ(Settings().getValue("LastUsedBackupFile"), backup.getFullPathName());
  }

  // A file that is not a backup: the panel says so and the list comes back.
  const juce::File notABackup = mDir.getChildFile("notes.lfbackup");
  ASSERT_TRUE(notABackup.replaceWithText("not a backup"));
  mAlerts.mSeen.clear();
  Chooser().QueueAnswer({notABackup});
  ChooseFromMenuBar("File", "Restore...");
  // Exactly one alert for the unreadable content.
  EXPECT_EQ(mAlerts.mSeen.size(), 1u);
  ASSERT_NE(TheMain().GetList(), nullptr);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(mApp->IsBusy());
  // After the list returns, one row is selected.
  EXPECT_EQ(Table().getNumSelectedRows(), 1);
  // Unlike the refused files, this one does replace the remembered path.
  EXPECT_EQ(Settings().getValue("LastUsedBackupFile"), notABackup.getFullPathName());
  FocusTable();
  // Restore stays available after the failed attempt.
  EXPECT_TRUE(Enabled(CommandIDs::Restore));

  // The backup: the panel opens in restore mode.
  Chooser().QueueAnswer({backup});
  ChooseFromMenuBar("File", "Restore...");
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.GetMode(), LibrarianBackupRestoreComponent::Mode::Restore);
  EXPECT_TRUE(mApp->IsBusy());
}

TEST_F(Commands, CancellingTheBackupChooserChangesNothing) {
  // The chooser's next request ends as cancelled.
  Chooser().QueueCancel();
  ChooseFromMenuBar("File", "Backup...");
  EXPECT_EQ(Chooser().mRequests.size(), 1u);
  EXPECT_NE(TheMain().GetList(), nullptr);
  EXPECT_FALSE(TheMain().GetBackupRestoreComponent()->isVisible());
  EXPECT_FALSE(mApp->IsBusy());
  // The config folder is new for each test, so the absent key shows that cancelling stored
  // nothing.
  EXPECT_FALSE(Settings().containsKey("LastUsedBackupFile"));
}

TEST_F(Commands, TheInstrumentGoneWhileTheBackupChooserIsOpenStartsNothing) {
  // Nothing is queued, so the chooser stays open until Answer is called.
  ChooseFromMenuBar("File", "Backup...");
  ASSERT_TRUE(Chooser().IsOpen());
  EXPECT_TRUE(mApp->IsBusy()) << "as long as the chooser is open";
  Disconnect();
  // The answer arrives after the instrument is gone.
  Chooser().Answer({mDir.getChildFile("Late.lfbackup")});
  Drain();
  EXPECT_FALSE(TheMain().GetBackupRestoreComponent()->isVisible());
  EXPECT_FALSE(mApp->IsBusy());
  // No backup file was written for the late answer.
  EXPECT_FALSE(mDir.getChildFile("Late.lfbackup").exists());
}

// A command that arrives once the panel has been left, before the table is
// rebuilt, does nothing.
TEST_F(Commands, ACommandBetweenLeavingThePanelAndTheRebuildDoesNothing) {
  const auto setLists = RowsOfType(SD::DATA_TYPE_SOUND_LIST);
  Select({setLists[0]});
  // Opens the backup panel directly with a file path, without a chooser.
  ASSERT_TRUE(TheMain().StartBackupRestore(LibrarianBackupRestoreComponent::Mode::Backup,
                                           mDir.getChildFile("Left.lfbackup").getFullPathName()));
  auto& panel = *TheMain().GetBackupRestoreComponent();
  // Leaving before Start sends the panel away before the table is rebuilt.
  panel.buttonClicked(&panel.GetCancelButton()); // leaves before Start
  ASSERT_EQ(TheMain().GetList(), nullptr);
  ASSERT_FALSE(mApp->IsBusy());
  ASSERT_TRUE(mApp->IsConnected());

  // Baseline for the work calls made by the loop below.
  const int calls = WorkCalls();
  for (const auto& command : MainWindowCommands::GetCommands()) {
    juce::ApplicationCommandInfo info(command.mId);
    // Asked of the main component directly, bypassing focus, so each command is checked on its own
    // target.
    TheMain().getCommandInfo(command.mId, info);
    EXPECT_NE(info.flags & juce::ApplicationCommandInfo::isDisabled, 0) << command.mShortName;
    // perform returns true, so the id is taken here and not passed on, yet it must do nothing.
    EXPECT_TRUE(TheMain().perform(juce::ApplicationCommandTarget::InvocationInfo(command.mId))) << command.mShortName;
    // The manager refuses a disabled command and returns false.
    EXPECT_FALSE(CommandManager().invokeDirectly(command.mId, false)) << command.mShortName;
  }
  EXPECT_TRUE(Chooser().mRequests.empty());
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
  // No set list editor window was opened by Open Set List Editor.
  EXPECT_EQ(mApp->GetSetListWindowManager()->GetNumWindows(), 0);
  EXPECT_EQ(WorkCalls(), calls);

  // The rebuild comes, and with it the commands.
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheMain().GetList() != nullptr; }));
  Drain();
  FocusTable();
  EXPECT_TRUE(Enabled(CommandIDs::Import));
  EXPECT_TRUE(Enabled(CommandIDs::Export)) << "row 0 is selected again";
}

// Not a test: writes a screenshot of the context menu open over a selection
// to the file named by LF_SCREENSHOT.
TEST_F(Commands, DISABLED_ScreenshotOfTheContextMenu) {
  // The DISABLED_ prefix keeps it out of normal runs; it also needs LF_SCREENSHOT set.
  const char* path = std::getenv("LF_SCREENSHOT");
  if (path == nullptr)
    GTEST_SKIP() << "set LF_SCREENSHOT to the file to write";
  const auto performances = Unprotected(SD::DATA_TYPE_PERFORMANCE);
  Select({performances[0], performances[1], performances[2]});
  Drain();
  Table().scrollToEnsureRowIsOnscreen(RowOf(performances[1]));
  const auto where = Table().getRowPosition(RowOf(performances[1]), true).getCentre();
  juce::Desktop::setMousePosition(Table().localPointToGlobal(where)); // the menu opens at the pointer
  lftest::RightClick(Table(), where);
  // The menu must be open before the capture starts.
  ASSERT_NE(lftest::OpenMenuWindow(), nullptr);
  juce::ChildProcess capture;
  // Runs the external import command with -window root to capture the whole screen into path.
  ASSERT_TRUE(capture.start(juce::StringArray{"import", "-window", "root", path}));
  // Up to 20 s for the capture process to exit.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !capture.isRunning(); }, 20000));
  EXPECT_TRUE(juce::File(path).existsAsFile());
  // Checked after the capture, to confirm the menu was still open while the image was taken.
  EXPECT_NE(lftest::OpenMenuWindow(), nullptr) << "the menu closed before the capture";
  lftest::DismissMenus();
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
}

} // namespace
