// Drag and drop on the set-list editors under Xvfb, against the simulator:
// performances from the main window's table onto slots and gaps, slots moved
// within an editor or copied with Alt, slots copied between editors; and an
// editor closed while its sound-library notice is being handled on the
// client's thread.
#include "librarian/SetListEditorTestSupport.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSelectButtonsComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDrop.h"

#include <gmock/gmock.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;

class SetListDrag : public lftest::SetListFixture {
protected:
  // The description a slot drag of this editor carries.
  static juce::var SlotDrag(const Editor& source, std::vector<int> slots) {
    juce::Array<juce::var> description{1, static_cast<juce::int64>(source.GetIdentity())};
    for (const int slot : slots)
      description.add(slot);
    return description;
  }
  static juce::var TableDrag(std::initializer_list<long long> rowIds) {
    juce::Array<juce::var> description{0};
    for (const long long rowId : rowIds)
      description.add(static_cast<juce::int64>(rowId));
    return description;
  }
  // The keyboard's modifiers as the toolkit keeps them from the key events
  // of its windows (the real-time query of this platform asks the window
  // system for the mouse buttons only).
  static void HoldAlt(bool held) {
    juce::ModifierKeys::currentModifiers =
        held ? juce::ModifierKeys::currentModifiers.withFlags(juce::ModifierKeys::altModifier)
             : juce::ModifierKeys::currentModifiers.withoutFlags(juce::ModifierKeys::altModifier);
  }
};

TEST_F(SetListDrag, TablePerformancesOverwriteFromASlotAndInsertAtAGap) {
  auto& editor = Open(OtherSetList());
  const Slots start = editor.GetSlots();

  // The description the main window's table gives two selected performances.
  auto& main = *dynamic_cast<LibrarianMainComponent*>(mApp->GetMainComponent());
  auto* bar = main.GetSelectButtons();
  bar->buttonClicked(&bar->GetButton(1)); // Performances
  Drain();
  auto& table = main.GetList()->GetTable();
  table.deselectAllRows();
  table.selectRangeOfRows(0, 1);
  const juce::var description = main.GetList()->GetListModel().getDragSourceDescription(table.getSelectedRows());
  ASSERT_TRUE(description.isArray());
  ASSERT_EQ(description.size(), 3);
  const long long first = static_cast<juce::int64>(description[1]);
  const long long second = static_cast<juce::int64>(description[2]);

  editor.GetCell(4).HandleDrop(description);
  EXPECT_EQ(Undo().getUndoDescription(), "Copy Slots");
  EXPECT_EQ(editor.GetSlots()[4], SlotOfRow(first));
  EXPECT_EQ(editor.GetSlots()[5], SlotOfRow(second));
  EXPECT_EQ(editor.GetSlots()[6], start[6]);
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{4, 5}));

  // On the gap above B1 they go in before it; the last two fall off.
  const Slots before = editor.GetSlots();
  editor.GetSpaceBeforeCell(16).HandleDrop(description);
  EXPECT_EQ(Undo().getUndoDescription(), "Insert Before Slots");
  EXPECT_EQ(editor.GetSlots()[15], before[15]);
  EXPECT_EQ(editor.GetSlots()[16], SlotOfRow(first));
  EXPECT_EQ(editor.GetSlots()[17], SlotOfRow(second));
  EXPECT_EQ(editor.GetSlots()[18], before[16]);
  EXPECT_EQ(editor.GetSlots()[63], before[61]);
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{16, 17}));

  // A row that cannot be read abandons the whole drop; the selection goes.
  const Slots now = editor.GetSlots();
  const int steps = static_cast<int>(UndoSteps().size());
  editor.GetCell(0).HandleDrop(TableDrag({first, 999999}));
  EXPECT_EQ(editor.GetSlots(), now);
  EXPECT_EQ(static_cast<int>(UndoSteps().size()), steps);
  EXPECT_EQ(editor.GetNumSelectedCells(), 0);

  // Other tags and what is no array change nothing.
  editor.GetCell(0).HandleDrop(juce::Array<juce::var>{7, 1, 2});
  editor.GetCell(0).HandleDrop(juce::var("text"));
  EXPECT_EQ(editor.GetSlots(), now);
  WaitForWrites(1);
  EXPECT_EQ(StoredUuids(OtherSetList())[16], UuidOfRow(first));
}

TEST_F(SetListDrag, SlotsMoveWithinAnEditorAndCopyWithAltHeld) {
  auto& editor = Open(OtherSetList());
  const Slots start = editor.GetSlots();
  ASSERT_NE(start[0], start[4]);

  editor.GetCell(4).HandleDrop(SlotDrag(editor, {0}));
  EXPECT_EQ(Undo().getUndoDescription(), "Move Slot");
  EXPECT_EQ(editor.GetSlots()[0], InitPerformanceSlot());
  EXPECT_EQ(editor.GetSlots()[4], start[0]);
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{4});
  Undo().undo();
  ASSERT_EQ(editor.GetSlots(), start);

  // Alt held at the drop copies.
  HoldAlt(true);
  editor.GetCell(4).HandleDrop(SlotDrag(editor, {0}));
  HoldAlt(false);
  EXPECT_EQ(Undo().getUndoDescription(), "Copy Slot");
  EXPECT_EQ(editor.GetSlots()[0], start[0]);
  EXPECT_EQ(editor.GetSlots()[4], start[0]);
  Undo().undo();

  // Onto a gap the block lands where the user dropped it, nothing lost.
  editor.GetSpaceBeforeCell(10).HandleDrop(SlotDrag(editor, {2, 3}));
  EXPECT_EQ(Undo().getUndoDescription(), "Move and Insert Before Slots");
  std::vector<int> order = {0, 1, 4, 5, 6, 7, 8, 9, 2, 3};
  for (int i = 10; i < 64; ++i)
    order.push_back(i);
  for (int i = 0; i < kNumSetListSlots; ++i)
    EXPECT_EQ(editor.GetSlots()[static_cast<size_t>(i)], start[static_cast<size_t>(order[static_cast<size_t>(i)])]) << i;
  EXPECT_EQ(editor.GetSelection().GetSelected(), (std::vector<int>{8, 9}));

  // A drop that changes nothing makes no step and still clears the selection.
  const int steps = static_cast<int>(UndoSteps().size());
  HoldAlt(true);
  editor.GetCell(8).HandleDrop(SlotDrag(editor, {8}));
  HoldAlt(false);
  EXPECT_EQ(static_cast<int>(UndoSteps().size()), steps);
  EXPECT_EQ(editor.GetNumSelectedCells(), 0);
}

TEST_F(SetListDrag, SlotsFromAnotherEditorAreCopied) {
  auto& source = Open(ActiveSetList());
  auto& target = Open(OtherSetList());
  const Slots sourceSlots = source.GetSlots();
  target.GetCell(62).HandleDrop(SlotDrag(source, {1, 2, 3}));
  EXPECT_EQ(Undo().getUndoDescription(), "Copy Slots");
  EXPECT_EQ(target.GetSlots()[62], sourceSlots[1]);
  EXPECT_EQ(target.GetSlots()[63], sourceSlots[2]);
  EXPECT_EQ(source.GetSlots(), sourceSlots) << "the source keeps its slots";
  EXPECT_EQ(target.GetSelection().GetSelected(), (std::vector<int>{62, 63}));

  // Slots of an editor that is gone, or that name no slot, are skipped.
  const Slots now = target.GetSlots();
  juce::Array<juce::var> gone{1, static_cast<juce::int64>(source.GetIdentity() + 1000), 1};
  target.GetCell(0).HandleDrop(gone);
  juce::Array<juce::var> outside{1, static_cast<juce::int64>(source.GetIdentity()), 64, -1};
  target.GetCell(0).HandleDrop(outside);
  EXPECT_EQ(target.GetSlots(), now);
}

// The notice handling reads records on the client's thread; closing the
// window meanwhile waits for it instead of freeing what it uses (run under
// the address and thread sanitizers).
TEST_F(SetListDrag, ClosingAnEditorWhileItsNoticeIsBeingHandled) {
  auto& editor = Open(OtherSetList());
  long long performance = 0;
  ASSERT_TRUE(Manager().GetDevice().GetRowIdForUuid(editor.GetSlots()[0].mUuid, performance));
  // The notice handling reads the changed records in one request.
  const std::string read = "SoundLibraryService.ReadMultipleRecords";
  mServer->SetDelay(read, 300);
  const int readsBefore = Sim().CallCount(read);
  ASSERT_TRUE(Sim().RenameItem(performance, "Renamed While Closing"));
  // The client's thread is inside the editor's notice handling.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Sim().CallCount(read) > readsBefore; }));
  Manager().CloseWindow(editor.GetWindow(), SetListWindowManager::CloseReason::kUser);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Manager().GetNumWindows() == 0; }, 20000));
  mServer->SetDelay(read, 0);
  Drain();

  // Still usable: the list opens again and shows the new name.
  auto& again = Open(OtherSetList());
  EXPECT_EQ(Shown(again, 0), "Renamed While Closing");
}

} // namespace
