// Changing the instrument's database from the main window and the set-list
// editors: delete with the last-set-list guard, duplicate and new set list,
// each undone and redone; the editors' edits, drags and their following of
// the instrument; checked in the windows and on the instrument.
#include "e2e/LibrarianFlowFixture.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"

#include <gmock/gmock.h>

#include <set>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::AlertWatcher;
using lftest::Drain;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const kSlotPaths[] = {"A", "B", "C", "D"};

class EditsFlow : public lftest::LibrarianFlow {
protected:
  std::vector<std::string> SimulatorOptions() const override {
    return {"--kind-counts", "performance=40,program=20,setlist=3"};
  }
  SetListWindowManager& Windows() { return *mApp->GetSetListWindowManager(); }
  LibrarianSetListComponent& OpenEditor(long long rowId) {
    auto* window = Windows().OpenSetListWindow(rowId);
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(PumpMessagesUntil([&] { return window->GetEditor()->IsLoaded(); }));
    EXPECT_TRUE(Drain());
    return *window->GetEditor();
  }
  static std::string Shown(LibrarianSetListComponent& editor, int slot) {
    return editor.GetCell(slot).GetSlotNameLabel().getText().toStdString();
  }
  static juce::String Title(LibrarianSetListComponent& editor) { return editor.GetWindow()->getName(); }
  // "|lumenfold|Set List|Items|A1" .. "D16".
  static std::string SlotPath(int slot) {
    return std::string("|lumenfold|Set List|Items|") + kSlotPaths[slot / 16] + std::to_string(slot % 16 + 1);
  }
  long long ActiveSetList() { return std::atoll(Value("|lumenfold|Set List Select").c_str()); }
  long long InSlot(int slot) { return std::atoll(Value(SlotPath(slot)).c_str()); }
  // The UUIDs of these records.
  std::vector<std::string> Uuids(const std::vector<long long>& rows) {
    std::vector<std::string> uuids;
    for (long long row : rows)
      uuids.push_back(Record(row).at(5));
    return uuids;
  }
  static std::vector<long long> Added(const std::vector<long long>& before, const std::vector<long long>& after) {
    std::vector<long long> added;
    for (long long id : after)
      if (std::find(before.begin(), before.end(), id) == before.end())
        added.push_back(id);
    return added;
  }
  void Perform(juce::ApplicationCommandTarget& target, int command) {
    target.perform(juce::ApplicationCommandTarget::InvocationInfo(command));
    ASSERT_TRUE(Drain());
  }
  // Until the editors' writes have reached the instrument.
  void WaitForWrites() {
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
          for (int i = 0; i < Windows().GetNumWindows(); ++i)
            if (auto* editor = Windows().GetWindow(i)->GetEditor(); editor != nullptr && editor->HasPendingWrite())
              return false;
          return !mApp->IsBusy();
        },
        5000));
    ASSERT_TRUE(Drain());
  }
};

TEST_F(EditsFlow, DeleteKeepsTheLastSetListAndUndoRedoAndTheEditorsFollow) {
  AlertWatcher alerts;
  const auto lists = Ids("setlist");
  ASSERT_EQ(lists.size(), 3u);
  // Every set list at once: refused, nothing changes. (The Delete command is
  // off while a write-protected factory set list is selected; the guard is
  // what it runs.)
  SelectIds(lists);
  TheMain().DoDelete();
  WaitUntilIdle();
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Delete Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Cannot delete. There must be at least one set list remaining after deletion.");
  EXPECT_EQ(Count("setlist"), 3);
  EXPECT_FALSE(History().canUndo());
  alerts.mSeen.clear();

  // A performance that sits in a slot of the active set list, shown by its
  // open editor, and a program: both go, the slot shows the Init
  // Performance until the undo.
  // The musician makes a set list of their own the active one on the panel.
  long long active = 0;
  for (long long list : lists)
    if (Record(list).at(1) == "0")
      active = list;
  ASSERT_NE(active, 0);
  SimOk("select-setlist " + std::to_string(active));
  ASSERT_TRUE(WaitForSim([&] { return ActiveSetList() == active; }));
  auto& editor = OpenEditor(active);
  EXPECT_TRUE(Title(editor).endsWith(" (Active)"));
  int slot = 0;
  while (slot < 64 && Record(InSlot(slot)).at(1) == "1")
    ++slot;
  ASSERT_LT(slot, 64) << "a slot whose performance may be deleted";
  const long long performance = InSlot(slot);
  const std::string performanceName = NameOf(performance);
  ASSERT_EQ(Shown(editor, slot), performanceName);
  const long long program = Editable("program").at(0);
  const auto uuids = Uuids({performance, program});
  const long long records = Count();
  SelectIds({performance, program});
  ASSERT_TRUE(Invoke(juce::StandardApplicationCommandIDs::del));
  WaitUntilIdle();
  EXPECT_THAT(Messages(alerts), IsEmpty());
  EXPECT_EQ(History().getUndoDescription(), "Delete Items");
  EXPECT_EQ(Count(), records - 2);
  EXPECT_EQ(RowShowing(performance), -1);
  EXPECT_TRUE(PumpMessagesUntil([&] { return Shown(editor, slot) == " Init Performance"; })) << Shown(editor, slot);
  Undo();
  EXPECT_EQ(Count(), records);
  const auto back = RowsNamed(performanceName);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(Record(back.back()).at(5), uuids[0]) << "back under its UUID";
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(editor, slot) == performanceName; }));
  Redo();
  EXPECT_EQ(Count(), records - 2);
  Undo();

  // The active set list, with its editor open: the editor closes and the
  // instrument's selection moves to the lowest set list that remains.
  SelectIds({active});
  ASSERT_TRUE(Invoke(juce::StandardApplicationCommandIDs::del));
  WaitUntilIdle();
  EXPECT_THAT(Messages(alerts), IsEmpty());
  EXPECT_EQ(Windows().FindWindowForSetList(active), nullptr);
  EXPECT_EQ(Count("setlist"), 2);
  const auto remaining = Ids("setlist");
  ASSERT_TRUE(WaitForSim([&] { return ActiveSetList() == remaining.front(); }));
  Undo();
  EXPECT_EQ(Count("setlist"), 3);
  EXPECT_EQ(Windows().GetNumWindows(), 0) << "the undo opens no editor";

  // The instrument's set lists are cleared on the panel and the musician
  // makes one of their own: the only set list, free to delete, and the
  // Delete command refuses it.
  SimOk("wipe setlist");
  ASSERT_TRUE(PumpMessagesUntil([&] {
    for (long long list : lists)
      if (RowShowing(list) >= 0)
        return false;
    return true;
  }));
  ASSERT_TRUE(Invoke(CommandIDs::NewSetList));
  WaitUntilIdle();
  const auto only = Ids("setlist");
  ASSERT_EQ(only.size(), 1u);
  ASSERT_EQ(Record(only[0]).at(1), "0");
  const long long all = Count();
  SelectIds(only);
  alerts.mSeen.clear();
  SimOk("reset-calls");
  ASSERT_TRUE(Enabled(juce::StandardApplicationCommandIDs::del));
  ASSERT_TRUE(Invoke(juce::StandardApplicationCommandIDs::del));
  WaitUntilIdle();
  EXPECT_THAT(Messages(alerts),
              ElementsAre("Delete Error: Cannot delete. There must be at least one set list remaining after deletion."));
  EXPECT_EQ(Ids("setlist"), only);
  EXPECT_EQ(Count(), all);
  EXPECT_EQ(Calls("SoundLibraryService.DeleteSound"), 0);
  EXPECT_EQ(History().getUndoDescription(), "Create New Set List") << "no step for the refusal";
  EXPECT_GE(RowShowing(only[0]), 0) << "still in the table";
}

TEST_F(EditsFlow, DuplicateAndNewSetListAreUndoneAndRedoneWithTheSameItems) {
  AlertWatcher alerts;
  // A write-protected performance and a program: copies that may be edited.
  long long protectedPerformance = 0;
  for (long long id : Ids("performance"))
    if (Record(id).at(1) == "1")
      protectedPerformance = id;
  ASSERT_NE(protectedPerformance, 0);
  const long long program = Editable("program").at(1);
  const auto performancesBefore = Ids("performance");
  const auto programsBefore = Ids("program");
  SelectIds({protectedPerformance, program});
  ASSERT_TRUE(Invoke(CommandIDs::Duplicate));
  WaitUntilIdle();
  EXPECT_EQ(History().getUndoDescription(), "Duplicate Items");
  auto copies = Added(performancesBefore, Ids("performance"));
  const auto programCopies = Added(programsBefore, Ids("program"));
  ASSERT_EQ(copies.size(), 1u);
  ASSERT_EQ(programCopies.size(), 1u);
  copies.push_back(programCopies[0]);
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(SelectedIds(), copies) << "the copies are selected";
  EXPECT_EQ(Record(copies[0]).at(1), "0");
  const auto copyUuids = Uuids(copies);
  EXPECT_NE(copyUuids[0], Record(protectedPerformance).at(5));
  Undo();
  EXPECT_EQ(Ids("performance"), performancesBefore);
  EXPECT_EQ(Ids("program"), programsBefore);
  Redo();
  auto again = Added(performancesBefore, Ids("performance"));
  const auto programAgain = Added(programsBefore, Ids("program"));
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(programAgain.size(), 1u);
  again.push_back(programAgain[0]);
  std::sort(again.begin(), again.end());
  EXPECT_EQ(Uuids(again), copyUuids) << "the same copies come back";
  EXPECT_EQ(Calls("SoundLibraryService.DuplicateSound"), 1);

  // New set lists are numbered after the highest.
  const auto listsBefore = Ids("setlist");
  ASSERT_TRUE(Invoke(CommandIDs::NewSetList));
  WaitUntilIdle();
  EXPECT_EQ(History().getUndoDescription(), "Create New Set List");
  ASSERT_TRUE(Invoke(CommandIDs::NewSetList));
  WaitUntilIdle();
  const auto created = Added(listsBefore, Ids("setlist"));
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(NameOf(created[0]), "New Set List");
  EXPECT_EQ(NameOf(created[1]), "New Set List_2");
  EXPECT_EQ(SelectedIds(), std::vector<long long>{created[1]});
  const std::string uuid = Record(created[1]).at(5);
  Undo();
  EXPECT_EQ(Ids("setlist").size(), listsBefore.size() + 1);
  Redo();
  EXPECT_EQ(RowsNamed("New Set List_2").size(), 1u);
  EXPECT_EQ(Record(RowsNamed("New Set List_2")[0]).at(5), uuid);
  EXPECT_THAT(Messages(alerts), IsEmpty());
}

class SetListsFlow : public EditsFlow {};

TEST_F(SetListsFlow, EditorsOpenEditWriteBackAndUndoAfterClosingReopens) {
  AlertWatcher alerts;
  const long long active = ActiveSetList();
  const auto lists = Ids("setlist");
  const long long other = lists.front() == active ? lists.back() : lists.front();
  auto& editor = OpenEditor(active);
  auto& second = OpenEditor(other);
  EXPECT_EQ(Windows().GetNumWindows(), 2);
  EXPECT_EQ(Title(editor), juce::String("Set List: " + NameOf(active) + " (Active)"));
  EXPECT_EQ(Title(second), juce::String("Set List: " + NameOf(other)));
  for (int slot : {0, 1, 63})
    EXPECT_EQ(Shown(editor, slot), NameOf(InSlot(slot))) << slot;
  editor.GetWindow()->toFront(true);
  Screenshot("setlist-editor");

  // Copy slot 1 onto slot 6: one write of the list and the live slot.
  const long long first = InSlot(0);
  editor.SetSelectedRange(0, 1);
  Perform(editor, juce::StandardApplicationCommandIDs::copy);
  editor.SetSelectedRange(5, 1);
  Perform(editor, juce::StandardApplicationCommandIDs::paste);
  WaitForWrites();
  EXPECT_EQ(History().getUndoDescription(), "Paste Slot");
  EXPECT_EQ(Shown(editor, 5), NameOf(first));
  ASSERT_TRUE(WaitForSim([&] { return InSlot(5) == first; }));

  // Rename the list in its editor.
  const std::string oldName = NameOf(active);
  editor.GetNameEditor().setText("Friday Gig", juce::dontSendNotification);
  editor.textEditorReturnKeyPressed(editor.GetNameEditor());
  WaitForWrites();
  ASSERT_TRUE(WaitForSim([&] { return NameOf(active) == "Friday Gig"; }));
  EXPECT_EQ(Title(editor), "Set List: Friday Gig (Active)");
  EXPECT_EQ(Value("|lumenfold|Set List|Name"), "Friday Gig");

  // Closed, then undone: the window comes back with the old name.
  Windows().CloseWindow(editor.GetWindow(), SetListWindowManager::CloseReason::kUser);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Windows().GetNumWindows(), 1);
  Undo();
  WaitForWrites();
  auto* reopened = Windows().FindWindowForSetList(active);
  ASSERT_NE(reopened, nullptr);
  ASSERT_TRUE(WaitForSim([&] { return NameOf(active) == oldName; }));
  Windows().CloseAllWindows();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Windows().GetNumWindows(), 0);
  EXPECT_THAT(Messages(alerts), IsEmpty());
}

TEST_F(SetListsFlow, SlotEditsAreWrittenOncePerBurstAndTheWindowsCascadeAndAreListed) {
  AlertWatcher alerts;
  const long long active = ActiveSetList();
  const auto lists = Ids("setlist");
  std::vector<LibrarianSetListComponent*> editors;
  editors.push_back(&OpenEditor(active));
  for (long long list : lists)
    if (list != active)
      editors.push_back(&OpenEditor(list));
  ASSERT_EQ(Windows().GetNumWindows(), 3);
  // Opened one after another, they cascade by 25 pixels.
  for (int i = 1; i < 3; ++i)
    EXPECT_EQ(Windows().GetWindow(i)->getPosition() - Windows().GetWindow(0)->getPosition(),
              juce::Point<int>(25 * i, 25 * i));
  // The Window menu lists them.
  juce::PopupMenu menu;
  mApp->CreateMenu(menu, "Window");
  std::vector<std::string> items;
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    items.push_back(it.getItem().text.toStdString());
  for (auto* editor : editors)
    EXPECT_NE(std::find(items.begin(), items.end(), Title(*editor).toStdString()), items.end()) << Title(*editor);

  auto& editor = *editors[0];
  std::vector<long long> slots;
  for (int slot = 0; slot < 8; ++slot)
    slots.push_back(InSlot(slot));

  // Copy, then two pastes in a row: one write of the list.
  SimOk("reset-calls");
  editor.SetSelectedRange(0, 1);
  editor.perform(juce::ApplicationCommandTarget::InvocationInfo(juce::StandardApplicationCommandIDs::copy));
  editor.SetSelectedRange(10, 1);
  editor.perform(juce::ApplicationCommandTarget::InvocationInfo(juce::StandardApplicationCommandIDs::paste));
  editor.SetSelectedRange(11, 1);
  editor.perform(juce::ApplicationCommandTarget::InvocationInfo(juce::StandardApplicationCommandIDs::paste));
  WaitForWrites();
  ASSERT_TRUE(WaitForSim([&] { return InSlot(10) == slots[0] && InSlot(11) == slots[0]; }));
  EXPECT_EQ(Calls("SoundLibraryService.ImportFromBuffer"), 1) << "one write for the burst";

  // Cut and shift slot 3: the slots after it move up one.
  editor.SetSelectedRange(2, 1);
  Perform(editor, CommandIDs::CutAndShiftSlots);
  WaitForWrites();
  EXPECT_EQ(History().getUndoDescription(), "Cut and Shift Slot");
  ASSERT_TRUE(WaitForSim([&] { return InSlot(2) == slots[3] && InSlot(3) == slots[4]; }));
  EXPECT_EQ(Shown(editor, 2), NameOf(slots[3]));
  // Insert the cut slot before slot 6: the rest moves down one.
  const long long fifth = InSlot(5);
  editor.SetSelectedRange(5, 1);
  Perform(editor, CommandIDs::InsertBefore);
  WaitForWrites();
  ASSERT_TRUE(WaitForSim([&] { return InSlot(5) == slots[2] && InSlot(6) == fifth; }));
  // Both undone: the instrument's slots as they were.
  Undo();
  Undo();
  WaitForWrites();
  ASSERT_TRUE(WaitForSim([&] {
    for (int slot = 0; slot < 8; ++slot)
      if (InSlot(slot) != slots[static_cast<size_t>(slot)])
        return false;
    return true;
  }));
  // A click and a shift-click select three slots; copied and pasted with a
  // click on slot 21, they land in slots 21 to 23.
  std::vector<long long> three = {InSlot(9), InSlot(10), InSlot(11)};
  editor.CellClicked(9, {false, false, false});
  editor.CellClicked(11, {false, true, false});
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{9, 10, 11}));
  Perform(editor, juce::StandardApplicationCommandIDs::copy);
  editor.CellClicked(20, {false, false, false});
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{20});
  Perform(editor, juce::StandardApplicationCommandIDs::paste);
  WaitForWrites();
  EXPECT_EQ(History().getUndoDescription(), "Paste Slots");
  ASSERT_TRUE(WaitForSim([&] { return InSlot(20) == three[0] && InSlot(21) == three[1] && InSlot(22) == three[2]; }));

  // Ctrl-clicks toggle single slots: three that hold a performance go in,
  // the middle one out again. Cut empties the other two to the Init
  // Performance and leaves the middle one; pasted with a click on slot 53,
  // they land in slots 53 and 54.
  const long long initPerformance = RowsNamed(" Init Performance").at(0);
  std::vector<int> held;
  for (int slot = 0; slot < 48 && held.size() < 3; ++slot)
    if (InSlot(slot) != initPerformance)
      held.push_back(slot);
  ASSERT_EQ(held.size(), 3u);
  const std::vector<long long> picked = {InSlot(held[0]), InSlot(held[1]), InSlot(held[2])};
  editor.CellClicked(held[0], {false, false, false});
  editor.CellClicked(held[1], {false, false, true});
  editor.CellClicked(held[2], {false, false, true});
  EXPECT_EQ(editor.GetSelection().GetSelected(), held);
  editor.CellClicked(held[1], {false, false, true});
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{held[0], held[2]}));
  Perform(editor, juce::StandardApplicationCommandIDs::cut);
  WaitForWrites();
  EXPECT_EQ(History().getUndoDescription(), "Cut Slots");
  ASSERT_TRUE(WaitForSim([&] { return InSlot(held[0]) == initPerformance && InSlot(held[2]) == initPerformance; }));
  EXPECT_EQ(InSlot(held[1]), picked[1]);
  EXPECT_EQ(Shown(editor, held[0]), " Init Performance");
  EXPECT_EQ(Shown(editor, held[2]), " Init Performance");
  EXPECT_EQ(Shown(editor, held[1]), NameOf(picked[1]));
  editor.CellClicked(52, {false, false, false});
  Perform(editor, juce::StandardApplicationCommandIDs::paste);
  WaitForWrites();
  EXPECT_EQ(History().getUndoDescription(), "Paste Slots");
  ASSERT_TRUE(WaitForSim([&] { return InSlot(52) == picked[0] && InSlot(53) == picked[2]; }));
  EXPECT_EQ(Shown(editor, 52), NameOf(picked[0]));
  EXPECT_EQ(Shown(editor, 53), NameOf(picked[2]));
  EXPECT_EQ(InSlot(held[0]), initPerformance) << "the cut slots stay empty";

  // Where the musician put the first window is where it opens next time.
  Windows().GetWindow(0)->setTopLeftPosition(60, 70);
  ASSERT_TRUE(Drain());
  Windows().CloseAllWindows();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Windows().GetNumWindows(), 0);
  OpenEditor(lists.back());
  EXPECT_EQ(Windows().GetWindow(0)->getPosition(), juce::Point<int>(60, 70));
  Windows().CloseAllWindows();
  ASSERT_TRUE(Drain());
  EXPECT_THAT(Messages(alerts), IsEmpty());
}

TEST_F(SetListsFlow, DragsFromTheTableAndBetweenSlotsAndEditors) {
  AlertWatcher alerts;
  const long long active = ActiveSetList();
  const auto lists = Ids("setlist");
  const long long other = lists.front() == active ? lists.back() : lists.front();
  auto& editor = OpenEditor(active);
  auto& source = OpenEditor(other);
  // Two performances dragged from the table onto slot 7: slots 7 and 8.
  const auto performances = Editable("performance");
  const std::vector<long long> dragged = {performances.at(8), performances.at(9)};
  SelectIds(dragged);
  const juce::var fromTable = TheModel().getDragSourceDescription(Table().getSelectedRows());
  editor.GetCell(6).HandleDrop(fromTable);
  WaitForWrites();
  // In the table's order.
  const bool nameFirst = RowShowing(dragged[0]) < RowShowing(dragged[1]);
  const long long top = nameFirst ? dragged[0] : dragged[1];
  const long long below = nameFirst ? dragged[1] : dragged[0];
  ASSERT_TRUE(WaitForSim([&] { return InSlot(6) == top && InSlot(7) == below; }))
      << InSlot(6) << " " << InSlot(7) << " " << top << " " << below;
  EXPECT_EQ(Shown(editor, 6), NameOf(top));
  EXPECT_EQ(Shown(editor, 7), NameOf(below));

  // Slot 7 moved to slot 20: slot 7 is then empty (the Init Performance).
  juce::Array<juce::var> slotDrag{1, static_cast<juce::int64>(editor.GetIdentity()), 6};
  editor.GetCell(19).HandleDrop(slotDrag);
  WaitForWrites();
  ASSERT_TRUE(WaitForSim([&] { return InSlot(19) == top; }));
  EXPECT_EQ(Shown(editor, 19), NameOf(top));

  // With Alt held at the drop, the slot is copied: slot 20 keeps it too.
  juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withFlags(juce::ModifierKeys::altModifier);
  juce::Array<juce::var> altDrag{1, static_cast<juce::int64>(editor.GetIdentity()), 19};
  editor.GetCell(40).HandleDrop(altDrag);
  juce::ModifierKeys::currentModifiers =
      juce::ModifierKeys::currentModifiers.withoutFlags(juce::ModifierKeys::altModifier);
  WaitForWrites();
  ASSERT_TRUE(WaitForSim([&] { return InSlot(40) == top && InSlot(19) == top; }));

  // From the other editor: copied, the source keeps its slot.
  const std::string sourceName = Shown(source, 2);
  juce::Array<juce::var> otherDrag{1, static_cast<juce::int64>(source.GetIdentity()), 2};
  editor.GetCell(30).HandleDrop(otherDrag);
  WaitForWrites();
  EXPECT_EQ(Shown(editor, 30), sourceName);
  EXPECT_EQ(Shown(source, 2), sourceName);
  ASSERT_TRUE(WaitForSim([&] { return NameOf(InSlot(30)) == sourceName; }));

  // The two performances dropped on the gap above B1 go in before it; the
  // slots after it move down two and the last two fall off.
  std::vector<long long> before;
  for (int slot = 0; slot < 64; ++slot)
    before.push_back(InSlot(slot));
  editor.GetSpaceBeforeCell(16).HandleDrop(fromTable);
  WaitForWrites();
  EXPECT_EQ(History().getUndoDescription(), "Insert Before Slots");
  ASSERT_TRUE(WaitForSim([&] { return InSlot(16) == top && InSlot(17) == below; }));
  for (int slot = 0; slot < 64; ++slot) {
    const long long expected = slot < 16 ? before[static_cast<size_t>(slot)]
                               : slot == 16 ? top
                               : slot == 17 ? below
                                            : before[static_cast<size_t>(slot - 2)];
    EXPECT_EQ(InSlot(slot), expected) << slot;
  }
  EXPECT_EQ(Shown(editor, 16), NameOf(top));
  EXPECT_EQ(Shown(editor, 18), NameOf(before[16]));
  EXPECT_THAT(Messages(alerts), IsEmpty());
}

TEST_F(SetListsFlow, ChangesOnTheInstrumentReachTheEditors) {
  const long long active = ActiveSetList();
  const auto lists = Ids("setlist");
  const long long other = lists.front() == active ? lists.back() : lists.front();
  auto& editor = OpenEditor(active);
  auto& second = OpenEditor(other);
  // A slot changed on the panel: shown, and one undoable step.
  const long long performance = Editable("performance").at(3);
  SimOk("set-slot 3 " + std::to_string(performance));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(editor, 3) == NameOf(performance); }, 5000));
  EXPECT_EQ(History().getUndoDescription(), "Change Set List Slot");
  // A rename on the panel: the slot's name follows.
  SimOk("rename " + std::to_string(performance) + " Renamed At The Gig");
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(editor, 3) == "Renamed At The Gig"; }, 5000));
  // Another set list chosen on the panel: "(Active)" moves.
  SimOk("select-setlist " + std::to_string(other));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Title(second).endsWith(" (Active)"); }, 5000));
  EXPECT_FALSE(Title(editor).endsWith(" (Active)"));
}

} // namespace
