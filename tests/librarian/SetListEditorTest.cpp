// The set-list editor windows under Xvfb, through the real device client to
// the simulator over loopback: what they show, the selection modes, the
// edits and their undo steps, what is written back to the instrument, the
// windows' places and titles, and the instrument's own changes.
#include "librarian/SetListEditorTestSupport.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"

#include <gmock/gmock.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
namespace StandardIDs = juce::StandardApplicationCommandIDs;

// Every test gets the fixture's fresh settings directory, simulator and connected application from
// SetUp, so no window, clipboard or undo step carries over between tests.
class SetListEditor : public lftest::SetListFixture {};

// --- What an editor shows ---

TEST_F(SetListEditor, OpensWithSixtyFourSlotsNamedA1ToD16AndTheirPerformances) {
  // The second seeded set list; ActiveSetList is the first, and only that one carries the active
  // mark when the active-mark test starts.
  const long long rowId = OtherSetList();
  auto& editor = Open(rowId);
  EXPECT_EQ(Title(editor), "Set List: " + juce::String(NameOfRow(rowId)));
  EXPECT_EQ(editor.GetNameEditor().getText().toStdString(), NameOfRow(rowId));
  const auto titles = Titles(editor);
  // Titles run column letter then number: index 15 is A16, index 16 starts B1, and index 63 ends
  // at D16, the same naming ItemPath uses.
  EXPECT_EQ(titles.front(), "A1:");
  EXPECT_EQ(titles[15], "A16:");
  EXPECT_EQ(titles[16], "B1:");
  EXPECT_EQ(titles.back(), "D16:");
  // Each cell must show the name of the database row that its stored UUID maps to, and hold
  // exactly the UUID stored in the list's record.
  const auto stored = StoredUuids(rowId);
  for (int i = 0; i < kNumSetListSlots; ++i) {
    long long row = 0;
    // GetRowIdForUuid fails for a UUID with no row, so every stored slot must name an existing
    // row.
    ASSERT_TRUE(Manager().GetDevice().GetRowIdForUuid(stored[static_cast<size_t>(i)], row));
    EXPECT_EQ(Shown(editor, i), NameOfRow(row)) << i;
    EXPECT_EQ(editor.GetSlots()[static_cast<size_t>(i)].mUuid, stored[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(Manager().GetNumWindows(), 1);
  // Opening a row that already has a window returns that window's editor instead of making a
  // second window.
  EXPECT_EQ(&Open(rowId), &editor) << "opening it again brings the same window";
  EXPECT_EQ(Manager().GetNumWindows(), 1);
}

TEST_F(SetListEditor, LaysOutFourColumnsOfSixteenForEverySize) {
  auto& editor = Open(OtherSetList());
  struct Case {
    int size, columnWidth, cellHeight;
    std::vector<int> xs;
  };
  // The expected widths fit four columns and five 8-pixel margins filling the width: (600 − 40) /
  // 4 = 140 and (500 − 40) / 4 = 115, so each column starts 148 or 123 pixels after the one
  // before.
  for (const auto& c : {Case{600, 140, 26, {8, 156, 304, 452}}, Case{500, 115, 19, {8, 131, 254, 377}}}) {
    editor.setSize(c.size, c.size);
    EXPECT_EQ(editor.GetNameLabel().getBounds(), juce::Rectangle<int>(0, 8, 75, 30));
    // Only the name editor grows with the width: at 600 it is 506 wide, starting at 86 and leaving
    // 8 pixels at the right.
    EXPECT_EQ(editor.GetNameEditor().getBounds(), juce::Rectangle<int>(86, 12, c.size - 94, 22));
    for (int column = 0; column < 4; ++column) {
      // The first cell of each column is slot column × 16, so the columns hold A, B, C and D.
      auto& first = editor.GetCell(column * 16);
      EXPECT_EQ(first.getBounds(), juce::Rectangle<int>(c.xs[static_cast<size_t>(column)], 54, c.columnWidth, c.cellHeight))
          << c.size << " column " << column;
      // Each cell has an 8-pixel drop gap above it; the gap of a column's first cell starts at y
      // 46, which puts the cell itself at 54.
      EXPECT_EQ(editor.GetSpaceBeforeCell(column * 16).getBounds(),
                juce::Rectangle<int>(c.xs[static_cast<size_t>(column)], 46, c.columnWidth, 8));
      // Rows repeat every gap plus cell: at size 600 the sixteenth cell sits at 46 + 15 × 34 + 8 =
      // 564.
      EXPECT_EQ(editor.GetCell(column * 16 + 15).getY(), 46 + 15 * (8 + c.cellHeight) + 8);
    }
    auto& cell = editor.GetCell(0);
    EXPECT_EQ(cell.GetTitleLabel().getX(), 4);
    EXPECT_EQ(cell.GetSlotNameLabel().getX(), cell.GetTitleLabel().getRight());
    // Equal title widths in the first and last cells keep the name labels lined up even though
    // "D16:" is longer than "A1:".
    EXPECT_EQ(cell.GetTitleLabel().getWidth(), editor.GetCell(63).GetTitleLabel().getWidth());
  }
}

TEST_F(SetListEditor, ActiveMarkFollowsTheInstrumentsSelection) {
  auto& active = Open(ActiveSetList());
  auto& other = Open(OtherSetList());
  EXPECT_TRUE(Title(active).endsWith(" (Active)"));
  EXPECT_FALSE(Title(other).endsWith(" (Active)"));
  // The instrument changes its selection on its own; the title follows only after its notice
  // reaches the client, hence the pumping.
  ASSERT_TRUE(Sim().SelectSetList(OtherSetList()));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Title(other).endsWith(" (Active)"); }));
  // The other window loses its mark at the same time, so only one list is shown as active.
  EXPECT_EQ(Title(active), "Set List: " + juce::String(NameOfRow(ActiveSetList())));
  EXPECT_EQ(Title(other), "Set List: " + juce::String(NameOfRow(OtherSetList())) + " (Active)");
}

// --- Selection ---

juce::MouseEvent Click(juce::Component& cell, juce::ModifierKeys mods) {
  auto source = juce::Desktop::getInstance().getMainMouseSource();
  return juce::MouseEvent(source, {5.0f, 5.0f}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &cell, &cell, juce::Time(),
                          {5.0f, 5.0f}, juce::Time(), 1, false);
}

TEST_F(SetListEditor, MouseClicksSelectPlainShiftAndByTheRightButton) {
  auto& editor = Open(OtherSetList());
  const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
  const auto shift = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
  auto up = [&](int slot, juce::ModifierKeys mods) { editor.GetCell(slot).mouseUp(Click(editor.GetCell(slot), mods)); };

  // Shift with no earlier click has no anchor to extend from, so it selects only slot 10.
  up(10, shift);
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{10}) << "shift without an earlier click";
  up(40, left);
  editor.CellClicked(10, {false, false, true}); // Command-click: the toolkit's popup click on this platform
  // Trace: the plain click sets {40}, the command-click adds 10, and shift on 3 extends from 10
  // down to 3 while keeping 40, giving nine slots.
  up(3, shift);
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 40}));
  EXPECT_EQ(editor.GetNumSelectedCells(), 9);
  up(5, left);
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{5}) << "a plain click leaves it alone";
  // Select On Synth needs exactly one selected slot, as Select All then shows.
  EXPECT_TRUE(Enabled(editor, CommandIDs::SelectOnSynth));
  Invoke(editor, StandardIDs::selectAll);
  EXPECT_EQ(editor.GetNumSelectedCells(), 64);
  EXPECT_FALSE(Enabled(editor, CommandIDs::SelectOnSynth)) << "only with one slot";
  Invoke(editor, StandardIDs::deselectAll);
  EXPECT_EQ(editor.GetNumSelectedCells(), 0);
  // With nothing selected, Deselect All is off while Select All and Close stay on.
  EXPECT_FALSE(Enabled(editor, StandardIDs::deselectAll));
  EXPECT_TRUE(Enabled(editor, StandardIDs::selectAll));
  EXPECT_TRUE(Enabled(editor, CommandIDs::CloseCurrentSetListWindow));

  // The right button selects the slot alone and opens the slot menu, whose
  // items are this editor's commands.
  up(20, left);
  // A right click on an unselected slot drops the earlier selection of 20.
  lftest::RightClick(editor.GetCell(21));
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{21});
  // Paste is listed but disabled because the manager's slot clipboard is still empty; the "---"
  // entry is the separator.
  EXPECT_THAT(lftest::ShownMenuItems(),
              ElementsAre(lftest::ShownMenuItem{"Delete"}, lftest::ShownMenuItem{"Cut"},
                          lftest::ShownMenuItem{"Cut and Shift Slots"}, lftest::ShownMenuItem{"Copy"},
                          lftest::ShownMenuItem{"Paste", false}, lftest::ShownMenuItem{"Insert Before"},
                          lftest::ShownMenuItem{"---", false}, lftest::ShownMenuItem{"Select On Synth"}));
  ASSERT_TRUE(lftest::ChooseMenuItem({"Copy"}));
  // The menu's choice is delivered through the message loop, so messages are drained until no
  // modal window is left before the clipboard is checked.
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  ASSERT_EQ(Manager().GetSlotClipboard().size(), 1u);
  EXPECT_EQ(Manager().GetSlotClipboard()[0], editor.GetSlots()[21]);
  // A right click on a selected slot keeps the selection.
  editor.CellClicked(22, {false, true, false});
  // Because 21 is already part of {21, 22}, this right click keeps both selected.
  lftest::RightClick(editor.GetCell(21));
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{21, 22}));
  ASSERT_TRUE(lftest::ChooseMenuItem({"Delete"}));
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  // Two slots give the plural description; one slot gives "Delete Slot", as the edits test shows.
  EXPECT_EQ(Undo().getUndoDescription(), "Delete Slots");
  EXPECT_EQ(editor.GetSlots()[22], InitPerformanceSlot());
}

// --- Commands ---

TEST_F(SetListEditor, CommandsCarryTheirNamesKeysAndEnablement) {
  auto& editor = Open(OtherSetList());
  juce::Array<juce::CommandID> ids;
  editor.getAllCommands(ids);
  EXPECT_THAT(std::vector<int>(ids.begin(), ids.end()),
              ElementsAre(8, 9, 20, 14, 15, 18, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007));
  struct Row {
    int id;
    const char* name;
    const char* description;
    const char* category;
    juce::KeyPress key;
  };
  const auto cmd = juce::ModifierKeys::commandModifier;
  const std::vector<Row> rows = {
      {8, "Import Set List...", "Import Set List", "General", juce::KeyPress('i', cmd, 0)},
      {9, "Export Set List...", "Export Set List", "General", juce::KeyPress('i', cmd | juce::ModifierKeys::shiftModifier, 0)},
      {14, "Insert Before", "Insert before selected slot", "Editing", {}},
      {15, "Cut and Shift Slots", "Cut selected slots and shift the remaining slots into the empty space", "Editing",
       juce::KeyPress('x', cmd | juce::ModifierKeys::altModifier, 0)},
      {18, "Select On Synth", "Select performance on synth", "General", {}},
      {20, "Close Current Set List Window", "Close the current Set List window", "Windows", juce::KeyPress('w', cmd, 0)},
      {0x1002, "Delete", "Delete selected slots", "Editing", {}},
      {0x1003, "Cut", "Cut selected slots", "Editing", juce::KeyPress('x', cmd, 0)},
      {0x1004, "Copy", "Copy selected slots", "Editing", juce::KeyPress('c', cmd, 0)},
      {0x1005, "Paste", "Paste selected slots", "Editing", juce::KeyPress('v', cmd, 0)},
      {0x1006, "Select All", "Select all slots", "Editing", juce::KeyPress('a', cmd, 0)},
      {0x1007, "Deselect All", "Deselect all slots", "Editing", {}},
  };
  for (const auto& row : rows) {
    juce::ApplicationCommandInfo info(row.id);
    editor.getCommandInfo(row.id, info);
    EXPECT_EQ(info.shortName, row.name) << row.id;
    EXPECT_EQ(info.description, row.description) << row.id;
    EXPECT_EQ(info.categoryName, row.category) << row.id;
    // Commands without a key in the table must have no default keypress at all; keyed ones must
    // have exactly one.
    if (row.key.isValid()) {
      ASSERT_EQ(info.defaultKeypresses.size(), 1) << row.id;
      EXPECT_EQ(info.defaultKeypresses[0], row.key) << row.id;
    } else {
      EXPECT_TRUE(info.defaultKeypresses.isEmpty()) << row.id;
    }
  }

  // Enabled: without a selection only Import, Select All and Close; with
  // one, all but Paste (nothing copied); busy, only Close.
  auto enabled = [&] {
    std::vector<int> on;
    for (const auto& row : rows)
      if (Enabled(editor, row.id))
        on.push_back(row.id);
    return on;
  };
  EXPECT_THAT(enabled(), ElementsAre(8, 20, 0x1006));
  Select(editor, {3});
  // Paste stays off here because the clipboard is still empty; everything else needs just one
  // selected slot.
  EXPECT_THAT(enabled(), ElementsAre(8, 9, 14, 15, 18, 20, 0x1002, 0x1003, 0x1004, 0x1006, 0x1007));
  mApp->SetBusy(true);
  // While the application is busy only Close remains usable.
  EXPECT_THAT(enabled(), ElementsAre(20));
  // Cleared again so the key presses below are not refused as disabled.
  mApp->SetBusy(false);

  // The keys reach the editor's commands through the application's key
  // mappings, which the window listens to.
  auto* commands = mApp->GetCommandManager();
  // Routes the mapped keys to this editor rather than to whatever has keyboard focus under Xvfb.
  commands->setFirstCommandTarget(&editor);
  auto* mappings = commands->getKeyMappings();
  // keyPressed reports whether a mapped command took the key; copy then puts the one selected
  // slot, 3, on the clipboard.
  ASSERT_TRUE(mappings->keyPressed(juce::KeyPress('c', cmd, 0), editor.GetWindow()));
  ASSERT_TRUE(lftest::Drain());
  ASSERT_EQ(Manager().GetSlotClipboard().size(), 1u);
  ASSERT_TRUE(mappings->keyPressed(juce::KeyPress('x', cmd | juce::ModifierKeys::altModifier, 0), editor.GetWindow()));
  ASSERT_TRUE(lftest::Drain());
  EXPECT_EQ(Undo().getUndoDescription(), "Cut and Shift Slot");
  // Undone so the list is back as loaded before the window closes.
  Undo().undo();
  ASSERT_TRUE(mappings->keyPressed(juce::KeyPress('w', cmd, 0), editor.GetWindow()));
  // The first target is cleared before the editor is deleted, so the command manager keeps no
  // pointer to it.
  commands->setFirstCommandTarget(nullptr);
  // Closing goes through the message loop, so the window count reaches zero only after pumping.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Manager().GetNumWindows() == 0; }));
  // The closed window's editor is gone, so a new one is opened and used from here on.
  auto& reopened = Open(OtherSetList());
  Select(reopened, {3});

  // Import and Export Set List mark the application busy and free it again.
  const size_t calls = Sim().Calls().size();
  // With the asynchronous flag false each command runs before invoke returns, so the busy state
  // and the simulator calls can be checked straight after.
  reopened.invoke(juce::ApplicationCommandTarget::InvocationInfo(8), false);
  reopened.invoke(juce::ApplicationCommandTarget::InvocationInfo(9), false);
  EXPECT_FALSE(mApp->IsBusy());
  // Neither command made a call to the instrument.
  EXPECT_EQ(Sim().Calls().size(), calls);
}

// --- Edits ---

TEST_F(SetListEditor, EditsAreUndoStepsAndTheLastOneIsWrittenBack) {
  const long long rowId = OtherSetList();
  auto& editor = Open(rowId);
  // The list as loaded, compared against after every edit and after undoing them all.
  const Slots start = editor.GetSlots();
  auto slot = [&](int i) { return editor.GetSlots()[static_cast<size_t>(i)]; };

  Select(editor, {0, 2});
  EXPECT_FALSE(Enabled(editor, StandardIDs::paste)) << "nothing copied yet";
  // The clipboard now holds slots 0 and 2, in that order.
  ASSERT_TRUE(Invoke(editor, StandardIDs::copy));
  EXPECT_FALSE(Undo().canUndo()) << "copying is no edit";

  Select(editor, {63});
  // Two slots are pasted from slot 63, the last index, so only the first fits and start[2] is
  // dropped past the end.
  ASSERT_TRUE(Invoke(editor, StandardIDs::paste));
  EXPECT_EQ(Undo().getUndoDescription(), "Paste Slots");
  EXPECT_EQ(slot(63), start[0]) << "only slot 63 is replaced";
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{63});
  EXPECT_EQ(Shown(editor, 63), start[0].mName);

  Select(editor, {62});
  // With the clipboard still holding two slots, start[0] lands in 62 and start[2] in 63, and both
  // inserted slots become the selection.
  ASSERT_TRUE(Invoke(editor, CommandIDs::InsertBefore));
  EXPECT_EQ(Undo().getUndoDescription(), "Insert Slots");
  EXPECT_EQ(slot(62), start[0]);
  EXPECT_EQ(slot(63), start[2]);
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{62, 63}));

  Select(editor, {2, 5});
  // Cut empties slots 2 and 5 to the Init Performance, clears the selection and leaves their old
  // contents on the clipboard.
  ASSERT_TRUE(Invoke(editor, StandardIDs::cut));
  EXPECT_EQ(Undo().getUndoDescription(), "Cut Slots");
  EXPECT_EQ(slot(2), InitPerformanceSlot());
  EXPECT_EQ(slot(5), InitPerformanceSlot());
  // The shown Init Performance name has a leading space.
  EXPECT_EQ(Shown(editor, 5), " Init Performance");
  EXPECT_EQ(editor.GetNumSelectedCells(), 0);

  Select(editor, {1});
  // Cut and Shift removes slot 1 and moves the later slots up one: slot 1 gets what was slot 2
  // (Init since the cut), slot 3 gets start[4], and slot 63 is refilled with the Init Performance.
  ASSERT_TRUE(Invoke(editor, CommandIDs::CutAndShiftSlots));
  EXPECT_EQ(Undo().getUndoDescription(), "Cut and Shift Slot");
  EXPECT_EQ(slot(1), InitPerformanceSlot()) << "slot 2, cut before, moved up";
  EXPECT_EQ(slot(3), start[4]);
  EXPECT_EQ(slot(63), InitPerformanceSlot());

  Select(editor, {3});
  ASSERT_TRUE(Invoke(editor, CommandIDs::InsertBefore)); // the clipboard holds the old slot 1
  EXPECT_EQ(slot(3), start[1]);

  Select(editor, {3});
  ASSERT_TRUE(Invoke(editor, StandardIDs::del));
  EXPECT_EQ(Undo().getUndoDescription(), "Delete Slot");
  EXPECT_EQ(slot(3), InitPerformanceSlot());

  // A paste of what stands there makes no step.
  Select(editor, {3});
  ASSERT_TRUE(Invoke(editor, StandardIDs::copy));
  const int steps = Undo().getUndoDescriptions().size();
  ASSERT_TRUE(Invoke(editor, StandardIDs::paste));
  EXPECT_EQ(Undo().getUndoDescriptions().size(), steps);

  // All of it ends in one write of what the editor shows.
  WaitForWrites(1);
  // The delay folds all the edits above into this single ImportFromBuffer call.
  EXPECT_EQ(Writes(), 1);
  const Slots edited = editor.GetSlots();
  const auto stored = StoredUuids(rowId);
  for (int i = 0; i < kNumSetListSlots; ++i)
    EXPECT_EQ(stored[static_cast<size_t>(i)], edited[static_cast<size_t>(i)].mUuid) << i;
  // No busy state is left behind once the write is done.
  EXPECT_FALSE(mApp->IsBusy());

  // Undo of everything brings the first list back, and writes it.
  while (Undo().canUndo())
    Undo().undo();
  EXPECT_EQ(editor.GetSlots(), start);
  WaitForWrites(2);
  const auto restored = StoredUuids(rowId);
  for (int i = 0; i < kNumSetListSlots; ++i)
    EXPECT_EQ(restored[static_cast<size_t>(i)], start[static_cast<size_t>(i)].mUuid) << i;
  // Redo re-applies the first edit and selects its slots again.
  Undo().redo();
  EXPECT_EQ(slot(63), start[0]);
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{63});
}

TEST_F(SetListEditor, ABurstOfEditsMakesOneWriteAfterTheLast) {
  const long long rowId = OtherSetList();
  auto& editor = Open(rowId);
  const int before = Writes();
  // Three deletes in a row, each leaving a write pending instead of writing at once.
  for (int i = 0; i < 3; ++i) {
    Select(editor, {i});
    ASSERT_TRUE(Invoke(editor, StandardIDs::del));
    EXPECT_TRUE(editor.HasPendingWrite());
  }
  // The text is set silently and then committed by the Return handler, which is what turns it into
  // an undo step.
  editor.GetNameEditor().setText("Burst Name", juce::dontSendNotification);
  editor.textEditorReturnKeyPressed(editor.GetNameEditor());
  EXPECT_EQ(Undo().getUndoDescription(), "Change Set List Name");
  EXPECT_EQ(Writes(), before) << "nothing written before the 100 ms are up";
  WaitForWrites(before + 1);
  EXPECT_EQ(Writes(), before + 1);
  std::string name;
  const auto stored = StoredUuids(rowId, &name);
  // One record carries both the new name and the three emptied slots.
  EXPECT_EQ(name, "Burst Name") << "the rename and the slot edits in one write";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(stored[static_cast<size_t>(i)], InitPerformanceUuid()) << i;
  EXPECT_THAT(Sim().Popups().back(), ::testing::Pair("", -1));
  // The write does not leave the instrument's activity lock held.
  EXPECT_FALSE(Sim().ActivityLocks().back());
}

TEST_F(SetListEditor, RenameIsAnUndoStepThatSetsTheTitle) {
  const long long rowId = OtherSetList();
  auto& editor = Open(rowId);
  // The name as loaded, for comparing after the undo.
  const juce::String oldName = editor.GetCommittedName();
  editor.GetNameEditor().setText("Gig Night", juce::dontSendNotification);
  editor.textEditorReturnKeyPressed(editor.GetNameEditor());
  EXPECT_EQ(Title(editor), "Set List: Gig Night");
  EXPECT_EQ(editor.GetCommittedName(), "Gig Night");
  WaitForWrites(1);
  EXPECT_EQ(NameOfRow(rowId), "Gig Night");

  // Return without a change makes no step.
  editor.textEditorReturnKeyPressed(editor.GetNameEditor());
  // Still only the rename: a Return with unchanged text adds nothing.
  EXPECT_EQ(Undo().getUndoDescriptions().size(), 1);

  Undo().undo();
  // Undo restores the text box, the title and, by another write, the record's name.
  EXPECT_EQ(editor.GetNameEditor().getText(), oldName);
  EXPECT_EQ(Title(editor), "Set List: " + oldName);
  WaitForWrites(2);
  EXPECT_EQ(NameOfRow(rowId), oldName.toStdString());
}

TEST_F(SetListEditor, UndoAfterTheWindowWasClosedReopensItThere) {
  const long long rowId = OtherSetList();
  auto& editor = Open(rowId);
  const Slots start = editor.GetSlots();
  Select(editor, {4});
  ASSERT_TRUE(Invoke(editor, StandardIDs::del));
  // Closed by the user within the 100 ms: the edit is written first.
  ASSERT_TRUE(Invoke(editor, CommandIDs::CloseCurrentSetListWindow));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Manager().GetNumWindows() == 0; }));
  // The close wrote the pending delete before the window went away rather than dropping it.
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(StoredUuids(rowId)[4], InitPerformanceUuid());

  // The undo step outlives its window: undoing opens a new editor for the same row and applies the
  // undo there.
  Undo().undo();
  ASSERT_EQ(Manager().GetNumWindows(), 1);
  auto* reopened = EditorOf(rowId);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->GetSlots(), start);
  WaitForWrites(2);
  EXPECT_EQ(StoredUuids(rowId)[4], start[4].mUuid);

  // Redo with the window open elsewhere applies there.
  Undo().redo();
  EXPECT_EQ(reopened->GetSlots()[4], InitPerformanceSlot());
  EXPECT_EQ(Manager().GetNumWindows(), 1);
}

TEST_F(SetListEditor, WritingTheActiveListSetsItsObjectsAndTheEchoAddsNoStep) {
  const long long rowId = ActiveSetList();
  auto& editor = Open(rowId);
  const long long performance = Performance(12);
  // Drops performance 12's row onto slot 6 (A7), which makes a single-slot copy step.
  editor.HandleDrop(editor.GetCell(6), juce::Array<juce::var>{0, static_cast<juce::int64>(performance)});
  EXPECT_EQ(Undo().getUndoDescription(), "Copy Slot");
  editor.GetNameEditor().setText("Tonight", juce::dontSendNotification);
  editor.textEditorReturnKeyPressed(editor.GetNameEditor());
  WaitForWrites(1);
  // Because this list is the active one, the write also sets the instrument's live slot object;
  // slot 6 maps to Items|A7 (6 / 16 = 0 gives A, 6 % 16 + 1 = 7).
  EXPECT_EQ(Sim().ObjectValue(ItemPath(6)).int_64_value(), performance);
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List|Name").string_value(), "Tonight");
  // The instrument reports the values it was given: no "Change Set List Slot".
  Drain();
  // Undo descriptions come newest first; the instrument's echo of the write is not among them.
  EXPECT_THAT(UndoSteps(), ElementsAre("Change Set List Name", "Copy Slot"));
  EXPECT_EQ(Writes(), 1);

  // A cleared slot goes to the instrument as its Init Performance, whose
  // name the slot shows: no step from that report either.
  Select(editor, {6});
  ASSERT_TRUE(Invoke(editor, StandardIDs::del));
  WaitForWrites(2);
  // A deleted slot is sent as the Init Performance's row, not as an empty value.
  EXPECT_EQ(Sim().ObjectValue(ItemPath(6)).int_64_value(), Seed().initPerformanceRow);
  // The Init Performance row's name and UUID are exactly what a cleared slot holds, so its report
  // matches the editor.
  EXPECT_EQ(SlotOfRow(Seed().initPerformanceRow), InitPerformanceSlot());
  Drain();
  EXPECT_THAT(UndoSteps(), ElementsAre("Delete Slot", "Change Set List Name", "Copy Slot"));
}

// The instrument reports every write back (the list's record changed, each
// live slot set); handled after the user edited again, those reports must not
// undo the newer edit.
TEST_F(SetListEditor, ReportsOfAWriteDoNotUndoEditsMadeSince) {
  auto& editor = Open(ActiveSetList());
  const long long first = Performance(40), second = Performance(41);
  auto rename = [&](const char* name) {
    editor.GetNameEditor().setText(name, juce::dontSendNotification);
    editor.textEditorReturnKeyPressed(editor.GetNameEditor());
  };
  editor.HandleDrop(editor.GetCell(6), juce::Array<juce::var>{0, static_cast<juce::int64>(first)});
  rename("First");
  // Writes at once instead of waiting out the 100 ms, so the reports of write 1 are still
  // unhandled while the next edits are made.
  editor.FlushPendingWrite();
  EXPECT_EQ(Writes(), 1);
  // Edited again before the reports of that write are handled.
  editor.HandleDrop(editor.GetCell(6), juce::Array<juce::var>{0, static_cast<juce::int64>(second)});
  rename("Second");
  // Handles the reports of write 1; they carry the first values and must not overwrite the newer
  // slot or name.
  Drain();
  EXPECT_EQ(editor.GetSlots()[6], SlotOfRow(second));
  EXPECT_EQ(editor.GetNameEditor().getText(), "Second");
  // Four user steps, newest first, and none from the reports.
  EXPECT_THAT(UndoSteps(), ElementsAre("Change Set List Name", "Copy Slot", "Change Set List Name", "Copy Slot"));
  WaitForWrites(2);
  EXPECT_EQ(Sim().ObjectValue(ItemPath(6)).int_64_value(), second);
  EXPECT_EQ(NameOfRow(ActiveSetList()), "Second");

  // A change on the instrument's panel, even back to what was written
  // before, is still the instrument's.
  ASSERT_TRUE(Sim().ChangeSetListSlot(6, first));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Undo().getUndoDescription() == "Change Set List Slot"; }));
  EXPECT_EQ(editor.GetSlots()[6], SlotOfRow(first));
  // A rename on the instrument reaches the name box the same way.
  ASSERT_TRUE(Sim().RenameItem(ActiveSetList(), "First"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return editor.GetNameEditor().getText() == "First"; }));
}

TEST_F(SetListEditor, ASlotChangedOnTheInstrumentIsAnUndoStepThere) {
  const long long rowId = ActiveSetList();
  auto& editor = Open(rowId);
  const Slots start = editor.GetSlots();
  const long long performance = Performance(30);
  ASSERT_TRUE(Sim().ChangeSetListSlot(9, performance));
  // The step is made only when the instrument's notice is handled, so the test waits for it.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Undo().canUndo(); }));
  EXPECT_EQ(Undo().getUndoDescription(), "Change Set List Slot");
  EXPECT_EQ(editor.GetSlots()[9], SlotOfRow(performance));
  // The slot the instrument changed becomes the selection.
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{9});
  // The change is stored in the list's record too, through an ordinary write.
  WaitForWrites(1);
  EXPECT_EQ(StoredUuids(rowId)[9], UuidOfRow(performance));

  // Undo writes the old slot back to the instrument.
  Undo().undo();
  WaitForWrites(2);
  long long old = 0;
  // The old slot's performance row, which the undo must have sent to the instrument's live slot
  // object.
  ASSERT_TRUE(Manager().GetDevice().GetRowIdForUuid(start[9].mUuid, old));
  EXPECT_EQ(Sim().ObjectValue(ItemPath(9)).int_64_value(), old);
  EXPECT_EQ(StoredUuids(rowId)[9], start[9].mUuid);
  EXPECT_EQ(Undo().getUndoDescriptions().size(), 0) << "the echo of the undo adds no step";
  // The instrument's change can be redone from the client.
  EXPECT_EQ(Undo().getRedoDescription(), "Change Set List Slot");
}

TEST_F(SetListEditor, RenamesElsewhereRefreshTheSlotsAndTheName) {
  const long long rowId = OtherSetList();
  auto& editor = Open(rowId);
  long long performance = 0;
  int shownIn = -1;
  // Picks the first slot that holds a real performance: one whose UUID is not the Init
  // Performance's and maps to a database row.
  for (int i = 0; i < kNumSetListSlots && shownIn < 0; ++i)
    if (editor.GetSlots()[static_cast<size_t>(i)].mUuid != InitPerformanceUuid() &&
        Manager().GetDevice().GetRowIdForUuid(editor.GetSlots()[static_cast<size_t>(i)].mUuid, performance))
      shownIn = i;
  ASSERT_GE(shownIn, 0);
  ASSERT_TRUE(Sim().RenameItem(performance, "Renamed Pad"));
  ASSERT_TRUE(Sim().RenameItem(rowId, "Renamed List"));
  // The performance and list renames arrive as separate notices; each is waited for on its own.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(editor, shownIn) == "Renamed Pad"; }));
  ASSERT_TRUE(PumpMessagesUntil([&] { return editor.GetNameEditor().getText() == "Renamed List"; }));
  EXPECT_EQ(editor.GetSlots()[static_cast<size_t>(shownIn)].mName, "Renamed Pad");
  EXPECT_EQ(editor.GetCommittedName(), "Renamed List");
  EXPECT_FALSE(Undo().canUndo());
  EXPECT_FALSE(editor.HasPendingWrite()) << "a refresh writes nothing";

  // A slot whose performance the main window deletes shows the Init
  // Performance and keeps its UUID.
  const Poco::UUID uuid = editor.GetSlots()[static_cast<size_t>(shownIn)].mUuid;
  // Called as for a performance deleted in the main window; the name is cleared asynchronously,
  // hence the pumping.
  editor.ClearCellNameAsync(shownIn);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(editor, shownIn) == " Init Performance"; }));
  EXPECT_EQ(editor.GetSlots()[static_cast<size_t>(shownIn)].mUuid, uuid);
}

// --- Windows ---

TEST_F(SetListEditor, WindowsCascadeAndComeBackWhereTheyWere) {
  const auto& rows = Seed().setListRows;
  ASSERT_GE(rows.size(), 3u);
  auto* first = Manager().OpenSetListWindow(rows[0]);
  auto* second = Manager().OpenSetListWindow(rows[1]);
  auto* third = Manager().OpenSetListWindow(rows[2]);
  // Each key's number is the count of set-list windows already open: zero, one and two here.
  EXPECT_EQ(first->GetPreferenceKey(), "SetListWindow0");
  EXPECT_EQ(second->GetPreferenceKey(), "SetListWindow1");
  EXPECT_EQ(third->GetPreferenceKey(), "SetListWindow2");
  // Without stored places each new window is offset 25 pixels down and right from the one before.
  EXPECT_EQ(second->getPosition(), first->getPosition() + juce::Point<int>(25, 25));
  EXPECT_EQ(third->getPosition(), first->getPosition() + juce::Point<int>(50, 50));
  // The default content is 600 wide, the larger of the sizes the layout test checks.
  EXPECT_EQ(first->getContentComponent()->getWidth(), 600);
  const auto firstPlace = first->getPosition();

  // Closing the first stores its place; the next window takes key 2 again.
  third->setBounds(third->getBounds().withPosition(100, 120).withSize(700, 650));
  const auto thirdBounds = third->getBounds();
  Manager().CloseWindow(first, SetListWindowManager::CloseReason::kUser);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Manager().GetNumWindows() == 2; }));
  // Closing by the user stores the window's state under its key.
  EXPECT_TRUE(Settings().containsKey("SetListWindow0"));
  Manager().CloseWindow(third, SetListWindowManager::CloseReason::kUser);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Manager().GetNumWindows() == 1; }));
  // One window is open, so this one takes key 1, which no closed window ever stored.
  auto* again = Manager().OpenSetListWindow(rows[2]);
  EXPECT_EQ(again->GetPreferenceKey(), "SetListWindow1");
  EXPECT_EQ(again->getBounds(), second->getBounds()) << "key 1 was never stored: cascaded by 25";
  // Two windows are open now, so this takes key 2 and the place the third window stored when it
  // closed.
  auto* fourth = Manager().OpenSetListWindow(rows[0]);
  EXPECT_EQ(fourth->GetPreferenceKey(), "SetListWindow2");
  EXPECT_EQ(fourth->getBounds(), thirdBounds) << "restored from the stored state";

  // Without stored state the n-th window is 25 n from the centre.
  Settings().removeValue("SetListWindow2");
  Manager().CloseWindow(fourth, SetListWindowManager::CloseReason::kUser);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Manager().GetNumWindows() == 2; }));
  // Closing the fourth stored key 2 once more, so the value is removed again after the close.
  Settings().removeValue("SetListWindow2");
  auto* fifth = Manager().OpenSetListWindow(rows[0]);
  // Two windows remain open, so the fifth is the n = 2 window: 2 × 25 = 50 pixels from where the
  // first, n = 0, opened.
  EXPECT_EQ(fifth->getPosition(), firstPlace + juce::Point<int>(50, 50));
}

TEST_F(SetListEditor, WindowMenuListsTheEditorsAndClosingThemWorks) {
  auto& a = Open(ActiveSetList());
  auto& b = Open(OtherSetList());
  const auto menu = mApp->GetMainMenuModel()->getMenuForIndex(0, "Window");
  std::vector<std::string> texts;
  // Menu ids from 1000 up are the editor entries, listed in the order the windows were opened and
  // named by their titles.
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    if (it.getItem().itemID >= 1000)
      texts.push_back(it.getItem().text.toStdString());
  EXPECT_THAT(texts, ElementsAre(Title(a).toStdString(), Title(b).toStdString()));
  mApp->HandleMainMenuCommand(1000);

  // Close All makes the pending write of an edit first.
  Select(b, {0});
  ASSERT_TRUE(Invoke(b, StandardIDs::del));
  // Close All is performed by the application and closes every window before returning, with the
  // pending delete written first.
  ASSERT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::CloseAllSetListWindows)));
  EXPECT_EQ(Manager().GetNumWindows(), 0);
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(StoredUuids(OtherSetList())[0], InitPerformanceUuid());
}

TEST_F(SetListEditor, DisconnectingClosesTheWindowsDropsTheWriteAndEmptiesTheClipboard) {
  auto& editor = Open(OtherSetList());
  Select(editor, {1});
  ASSERT_TRUE(Invoke(editor, StandardIDs::copy));
  ASSERT_TRUE(Invoke(editor, StandardIDs::del));
  // Disconnecting closes all editors, empties the slot clipboard and drops the pending delete
  // instead of writing it.
  Disconnect();
  EXPECT_EQ(Manager().GetNumWindows(), 0);
  EXPECT_TRUE(Manager().GetSlotClipboard().empty());
  EXPECT_EQ(Writes(), 0);
  Connect();
  auto& again = Open(OtherSetList());
  Select(again, {1});
  // After reconnecting, Paste stays off because the clipboard was emptied, while Copy works as
  // usual.
  EXPECT_FALSE(Enabled(again, StandardIDs::paste));
  EXPECT_TRUE(Enabled(again, StandardIDs::copy));
}

TEST_F(SetListEditor, AListThatCannotBeReadTakesNoEditAndIsNeverWritten) {
  lftest::AlertWatcher alerts;
  // A performance row is opened as if it were a set list; its record does not parse as one.
  auto* window = Manager().CreateSetListWindow(Performance(0));
  ASSERT_TRUE(PumpMessagesUntil([&] { return !alerts.mSeen.empty(); }));
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Read Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Unrecognized Set List data");
  // With no list read, the window keeps the bare title, without name or active mark.
  EXPECT_EQ(window->getName(), "Set List");
  auto& editor = *window->GetEditor();
  EXPECT_FALSE(editor.IsLoaded());
  EXPECT_FALSE(Enabled(editor, StandardIDs::selectAll));
  EXPECT_FALSE(Enabled(editor, StandardIDs::del));
  EXPECT_TRUE(Enabled(editor, CommandIDs::CloseCurrentSetListWindow));
  // A drop, a restarted write timer and a forced flush on an unread editor must all do nothing.
  editor.HandleDrop(editor.GetCell(0), juce::Array<juce::var>{0, static_cast<juce::int64>(Performance(1))});
  editor.RestartWriteTimer();
  editor.FlushPendingWrite();
  EXPECT_FALSE(Undo().canUndo());
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.ReadRecord"), 0) << "not even the record is read for a write";

  // A row id absent from the database gives a different message from a record that cannot be
  // parsed.
  auto* missing = Manager().CreateSetListWindow(999999);
  ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen.size() == 2; }));
  EXPECT_EQ(alerts.mSeen[1].mText, "Unable to read Set List");
  EXPECT_FALSE(missing->GetEditor()->IsLoaded());
}

TEST_F(SetListEditor, AFailedWriteTellsTheUser) {
  lftest::AlertWatcher alerts;
  auto& editor = Open(OtherSetList());
  // Makes an ImportFromBuffer call fail, so the delete's write gets an error back.
  Sim().FailNthCall("SoundLibraryService.ImportFromBuffer", 1, 7);
  Select(editor, {0});
  ASSERT_TRUE(Invoke(editor, StandardIDs::del));
  ASSERT_TRUE(PumpMessagesUntil([&] { return !alerts.mSeen.empty(); }));
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Write Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Unable to write Set List");
  // A failed write leaves the edit in place and releases the instrument's activity lock.
  EXPECT_EQ(editor.GetSlots()[0], InitPerformanceSlot()) << "the editor keeps the edit";
  EXPECT_FALSE(Sim().ActivityLocks().back());
}

TEST_F(SetListEditor, SelectOnSynthPlaysTheSlotOrItsPerformance) {
  auto& other = Open(OtherSetList());
  Select(other, {0});
  long long row = 0;
  ASSERT_TRUE(Manager().GetDevice().GetRowIdForUuid(other.GetSlots()[0].mUuid, row));
  // For a list that is not active, the slot's performance is selected directly and the set-list
  // slot object stays at -1.
  ASSERT_TRUE(Invoke(other, CommandIDs::SelectOnSynth));
  Drain();
  EXPECT_EQ(Sim().ObjectValue("|Current Performance|Select").int_64_value(), row);
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List Slot").int_value(), -1);

  auto& active = Open(ActiveSetList());
  Select(active, {5});
  const long long before = Sim().ObjectValue("|Current Performance|Select").int_64_value();
  // For the active list the instrument's set-list slot is selected instead, leaving the current
  // performance as it was.
  ASSERT_TRUE(Invoke(active, CommandIDs::SelectOnSynth));
  Drain();
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List Slot").int_value(), 5);
  EXPECT_EQ(Sim().ObjectValue("|Current Performance|Select").int_64_value(), before);
}

} // namespace

namespace {

// Not a test: under Xvfb, LF_SCREENSHOT=<file.png> shows the main window's
// table with two set-list editors over it, one of them the active list with
// a selection and a drag hovering over a gap, and writes a capture.
TEST_F(SetListEditor, DISABLED_TwoEditorsAndTheTable) {
  const char* path = std::getenv("LF_SCREENSHOT");
  // Skipped unless a file path is given, since all the test does is take a picture.
  if (path == nullptr)
    GTEST_SKIP() << "set LF_SCREENSHOT to the file to write";
  auto* main = mApp->GetMainWindow();
  main->setTopLeftPosition(0, 0);
  main->setSize(1000, 700);
  auto& active = Open(ActiveSetList());
  auto& other = Open(OtherSetList());
  active.GetWindow()->setTopLeftPosition(380, 60);
  other.GetWindow()->setTopLeftPosition(660, 400);
  other.GetWindow()->setSize(600, 600);
  Select(active, {2, 3, 4});
  // A drag carrying an array whose only element is 0, entered over the gap before slot 9 to show
  // its hover state.
  juce::DragAndDropTarget::SourceDetails details(juce::var(juce::Array<juce::var>{0}), nullptr, {});
  active.GetSpaceBeforeCell(9).itemDragEnter(details);
  Drain();
  juce::ChildProcess capture;
  // ImageMagick's import captures the whole X root window into the file.
  ASSERT_TRUE(capture.start(juce::StringArray{"import", "-window", "root", path}));
  ASSERT_TRUE(PumpMessagesUntil([&] { return !capture.isRunning(); }, 20000));
  EXPECT_TRUE(juce::File(path).existsAsFile());
}

} // namespace
