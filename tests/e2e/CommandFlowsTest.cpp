// The main window's commands as the musician reaches them: through the
// application's command manager by id (as the menus and keys do), the
// table's context menu, and the Delete and Backspace keys; each enabled
// exactly when it can work, and each one's effect checked in the window and
// on the instrument.
#include "e2e/LibrarianFlowFixture.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "support/PopupMenus.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::AlertWatcher;
using lftest::Drain;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace Std = juce::StandardApplicationCommandIDs;

// The main window's twelve commands, in the order of the menus' table.
const std::vector<int> kCommands = {CommandIDs::Import,        CommandIDs::Export,     CommandIDs::ExportBundle,
                                    CommandIDs::Backup,        CommandIDs::Restore,    CommandIDs::OpenSetListEditor,
                                    CommandIDs::Duplicate,     CommandIDs::NewSetList, CommandIDs::SelectOnSynth,
                                    Std::del,                  Std::selectAll,         Std::deselectAll};

class CommandsFlow : public lftest::LibrarianFlow {
protected:
  std::vector<std::string> SimulatorOptions() const override {
    return {"--kind-counts", "performance=40,program=10,setlist=8"};
  }
  // The commands that are enabled now, by id.
  std::set<int> EnabledCommands() {
    std::set<int> enabled;
    for (int command : kCommands)
      if (Enabled(command))
        enabled.insert(command);
    return enabled;
  }
  std::vector<long long> Protected(const std::string& kind, bool writeProtected) {
    std::vector<long long> rows;
    for (long long id : Ids(kind))
      if ((Record(id).at(1) == "1") == writeProtected)
        rows.push_back(id);
    return rows;
  }
};

TEST_F(CommandsFlow, EnablementMatrixContextMenuAndTheDeleteAndBackspaceKeys) {
  AlertWatcher alerts;
  const auto performances = Protected("performance", false);
  const auto locked = Protected("performance", true);
  const auto programs = Protected("program", false);
  const auto lists = Ids("setlist");
  ASSERT_GE(performances.size(), 6u);
  ASSERT_FALSE(locked.empty());
  ASSERT_EQ(lists.size(), 8u);
  namespace C = CommandIDs;
  const std::set<int> always = {C::Import, C::Backup, C::Restore, Std::selectAll};

  struct Row {
    const char* what;
    std::vector<long long> selection;
    std::set<int> alsoEnabled; // besides Import, Backup, Restore and Select All
  };
  const std::vector<Row> matrix = {
      {"nothing", {}, {C::NewSetList}},
      {"one performance", {performances.at(0)},
       {C::Export, C::Duplicate, Std::del, Std::deselectAll, C::NewSetList, C::SelectOnSynth}},
      {"two performances", {performances.at(0), performances.at(1)},
       {C::Export, C::ExportBundle, C::Duplicate, Std::del, Std::deselectAll, C::NewSetList}},
      {"a protected one among them", {performances.at(0), locked.at(0)},
       {C::Export, C::ExportBundle, C::Duplicate, Std::deselectAll, C::NewSetList}},
      {"one program", {programs.at(0)}, {C::Export, C::Duplicate, Std::del, Std::deselectAll, C::NewSetList}},
      {"one set list", {lists.at(0)},
       {C::Export, C::Duplicate, Std::del, Std::deselectAll, C::NewSetList, C::OpenSetListEditor, C::SelectOnSynth}},
      {"a set list and a performance", {lists.at(0), performances.at(0)},
       {C::Export, C::ExportBundle, C::Duplicate, Std::del, Std::deselectAll, C::NewSetList}},
      {"seven set lists", std::vector<long long>(lists.begin(), lists.begin() + 7),
       {C::Export, C::ExportBundle, C::Duplicate, Std::del, Std::deselectAll, C::NewSetList, C::OpenSetListEditor}},
      {"eight set lists", lists,
       {C::Export, C::ExportBundle, C::Duplicate, Std::del, Std::deselectAll, C::NewSetList}},
  };
  for (const Row& row : matrix) {
    SCOPED_TRACE(row.what);
    if (row.selection.empty()) {
      Table().deselectAllRows();
      ASSERT_TRUE(Drain());
    } else {
      SelectIds(row.selection);
    }
    ASSERT_EQ(SelectedIds().size(), row.selection.size());
    std::set<int> expected = always;
    expected.insert(row.alsoEnabled.begin(), row.alsoEnabled.end());
    // Delete needs every selected item to be free of write protection.
    for (long long id : row.selection)
      if (Record(id).at(1) == "1")
        expected.erase(Std::del);
    EXPECT_EQ(EnabledCommands(), expected);
  }

  // Under "Performances" there is no New Set List.
  auto* bar = TheMain().GetSelectButtons();
  bar->buttonClicked(&bar->GetButton(1));
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(Enabled(C::NewSetList));
  bar->buttonClicked(&bar->GetButton(0));
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(Enabled(C::NewSetList));

  // While an action runs nothing is enabled, Import and Select All included.
  SimOk("delay SoundLibraryService.ImportFromBuffer 1500");
  ASSERT_TRUE(Invoke(C::NewSetList));
  ASSERT_TRUE(mApp->IsBusy());
  EXPECT_THAT(EnabledCommands(), IsEmpty());
  WaitUntilIdle();
  SimOk("delay SoundLibraryService.ImportFromBuffer 0");
  EXPECT_EQ(Count("setlist"), 9);
  EXPECT_EQ(NameOf(SelectedIds().at(0)), "New Set List");

  // Through the command manager: select on the instrument, open editors
  // (twice: the open one comes to the front), duplicate, select all.
  SelectIds({performances.at(2)});
  ASSERT_TRUE(Invoke(C::SelectOnSynth));
  ASSERT_TRUE(WaitForSim([&] { return Value("|Current Performance|Select") == std::to_string(performances.at(2)); }));
  SelectIds({lists.at(1), lists.at(2)});
  ASSERT_TRUE(Invoke(C::OpenSetListEditor));
  EXPECT_EQ(mApp->GetSetListWindowManager()->GetNumWindows(), 2);
  ASSERT_TRUE(Invoke(C::OpenSetListEditor));
  EXPECT_EQ(mApp->GetSetListWindowManager()->GetNumWindows(), 2);
  mApp->GetSetListWindowManager()->CloseAllWindows();
  ASSERT_TRUE(Drain());
  SelectIds({programs.at(0)});
  const long long programsBefore = Count("program");
  ASSERT_TRUE(Invoke(C::Duplicate));
  WaitUntilIdle();
  EXPECT_EQ(History().getUndoDescription(), "Duplicate Item");
  EXPECT_EQ(Count("program"), programsBefore + 1);
  ASSERT_TRUE(Invoke(Std::selectAll));
  EXPECT_EQ(Table().getSelectedRows().size(), Table().getNumRows());
  ASSERT_TRUE(Invoke(Std::deselectAll));
  EXPECT_EQ(Table().getSelectedRows().size(), 0);

  // The context menu on a right click: the commands with their states; its
  // Delete deletes.
  SelectIds({performances.at(3)});
  const int shown = RowShowing(performances.at(3));
  ASSERT_GE(shown, 0);
  Table().scrollToEnsureRowIsOnscreen(shown);
  ASSERT_TRUE(Drain());
  auto* cell = Table().getCellComponent(Model::NameColumn, shown);
  juce::Component& rowComponent = cell != nullptr ? *cell : *Table().getComponentForRowNumber(shown);
  lftest::RightClick(rowComponent);
  EXPECT_THAT(lftest::ShownMenuItems(),
              ElementsAre(lftest::ShownMenuItem{"Export...", true}, lftest::ShownMenuItem{"Export Bundle...", false},
                          lftest::ShownMenuItem{"---", false}, lftest::ShownMenuItem{"Delete", true},
                          lftest::ShownMenuItem{"Duplicate", true}, lftest::ShownMenuItem{"---", false},
                          lftest::ShownMenuItem{"New Set List", true},
                          lftest::ShownMenuItem{"Open Set List Editor", false},
                          lftest::ShownMenuItem{"Select On Synth", true}));
  ASSERT_TRUE(lftest::ChooseMenuItem({"Delete"}));
  ASSERT_TRUE(Drain(lftest::NoModalWindows));
  WaitUntilIdle();
  EXPECT_EQ(History().getUndoDescription(), "Delete Item");
  EXPECT_EQ(Sim("record " + std::to_string(performances.at(3))),
            "error: no record " + std::to_string(performances.at(3)))
      << "gone from the instrument";

  // The Delete and Backspace keys on the table.
  for (const int key : {juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey}) {
    SCOPED_TRACE(key);
    const long long victim = key == juce::KeyPress::deleteKey ? performances.at(4) : performances.at(5);
    SelectIds({victim});
    Table().grabKeyboardFocus();
    Table().keyPressed(juce::KeyPress(key));
    ASSERT_TRUE(Drain());
    WaitUntilIdle();
    EXPECT_EQ(Sim("record " + std::to_string(victim)), "error: no record " + std::to_string(victim));
  }
  // A protected row: the key deletes nothing.
  SelectIds({locked.at(0)});
  Table().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
  ASSERT_TRUE(Drain());
  WaitUntilIdle();
  EXPECT_EQ(Record(locked.at(0)).at(1), "1");
  EXPECT_THAT(Messages(alerts), IsEmpty());
}

TEST_F(CommandsFlow, BackupAndRestoreCommandsAskForTheFileAndAMissingFileIsRefused) {
  AlertWatcher alerts;
  // Restore of a file that is not there.
  Chooser().QueueAnswer({FileOf("missing.lfbackup")});
  ASSERT_TRUE(Invoke(CommandIDs::Restore));
  ASSERT_TRUE(Drain(lftest::NoModalWindows));
  EXPECT_EQ(Chooser().mRequests.back().mTitle, "Select File To Restore");
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Restore Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Unable to read file");
  EXPECT_NE(TheMain().GetList(), nullptr);
  EXPECT_FALSE(mApp->IsBusy());

  // Backup through the command: the panel is up and every command is off.
  Chooser().QueueAnswer({FileOf("cmd.lfbackup")});
  ASSERT_TRUE(Invoke(CommandIDs::Backup));
  EXPECT_EQ(Chooser().mRequests.back().mTitle, "Select File Name for Backup");
  EXPECT_EQ(Settings().getValue("LastUsedBackupFile"), FileOf("cmd.lfbackup").getFullPathName());
  ASSERT_NE(TheMain().GetBackupRestoreComponent(), nullptr);
  EXPECT_TRUE(TheMain().GetBackupRestoreComponent()->isVisible());
  EXPECT_EQ(TheMain().GetList(), nullptr);
  EXPECT_THAT(EnabledCommands(), IsEmpty());
  auto& panel = *TheMain().GetBackupRestoreComponent();
  panel.buttonClicked(&panel.GetStartButton());
  ASSERT_TRUE(PumpMessagesUntil([&] { return panel.GetState() == LibrarianBackupRestoreComponent::StateDone; }, 30000));
  panel.buttonClicked(&panel.GetCancelButton());
  // Straight after leaving the panel, before the table is back, commands
  // arrive: they do nothing and nothing breaks.
  for (int command : kCommands)
    Commands().invokeDirectly(command, false);
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheMain().GetList() != nullptr; }));
  ASSERT_TRUE(Drain(lftest::NoModalWindows));
  EXPECT_TRUE(FileOf("cmd.lfbackup").existsAsFile());
  EXPECT_TRUE(Enabled(CommandIDs::Import));
}

} // namespace
