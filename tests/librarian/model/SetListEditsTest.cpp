// The set-list editor's slots with plain values: labels, the selection modes
// and the edits over the shared clipboard.
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListEdits.h"
#include "librarian/model/SetListTestSlots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::Expected;
using lftest::Numbers;
using lftest::NumberedSlots;
using lftest::Performance;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Banks of sixteen: letter from slot / 16, number from slot % 16 + 1, so 9 is A10 and 48 is D1;
// slots outside 0..63 get an empty label.
TEST(SetListSlots, LabelsRunFromA1ToD16) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "A1:"}, {9, "A10:"}, {15, "A16:"}, {16, "B1:"}, {31, "B16:"}, {32, "C1:"}, {48, "D1:"}, {63, "D16:"},
      {64, ""},   {-1, ""}};
  for (const auto& [slot, label] : cases)
    EXPECT_EQ(SlotLabel(slot), label) << slot;
}

// Equality needs both name and uuid; a trailing space alone makes names differ, and the init
// performance's name starts with a space.
TEST(SetListSlots, SlotsAreEqualOnlyWithTheSameNameAndUuid) {
  const DatabaseIdAndName a{"Pad", lftest::TestUuid(1)};
  EXPECT_EQ(a, (DatabaseIdAndName{"Pad", lftest::TestUuid(1)}));
  EXPECT_NE(a, (DatabaseIdAndName{"Pad ", lftest::TestUuid(1)}));
  EXPECT_NE(a, (DatabaseIdAndName{"Pad", lftest::TestUuid(2)}));
  EXPECT_EQ(InitPerformanceSlot().mName, " Init Performance");
  EXPECT_EQ(InitPerformanceUuid().toString(), "326e443a-36fb-11e9-b01c-0023dfdf0b87");
}

// --- Selection ---

struct ClickStep {
  // One click: the slot and its modifiers; the defaults make it a plain click.
  int slot;
  bool shift = false;
  bool command = false;
  bool popup = false;
};

// A click sequence and the ascending selection and anchor it must leave.
struct SelectionCase {
  const char* what;
  std::vector<ClickStep> clicks;
  std::vector<int> selected;
  int anchor;
};

TEST(SetListSelection, MouseGesturesSelectAsTheEditorPromises) {
  // Shift-forwards trace: 2 selects {2}; command 4 gives {2,4}, anchor 4; command 2 drops 2,
  // anchor stays 4; command 2 again adds it as anchor; shift 4 covers 2..4, only 3 is new, so 3 is
  // the anchor.
  const std::vector<SelectionCase> cases = {
      {"a plain click selects the slot alone", {{5}}, {5}, 5},
      {"a second plain click moves the selection", {{5}, {7}}, {7}, 7},
      {"shift without any earlier click selects only the clicked slot", {{10, true}}, {10}, 10},
      {"shift from 10 back to 3 walks down, the last new slot the anchor", {{10}, {3, true}}, {3, 4, 5, 6, 7, 8, 9, 10}, 3},
      {"shift keeps other selections", {{40}, {10, false, true}, {3, true}}, {3, 4, 5, 6, 7, 8, 9, 10, 40}, 3},
      {"shift forwards onto a selected slot leaves the anchor on the last new one",
       {{2}, {4, false, true}, {2, false, true}, {2, false, true}, {4, true}}, {2, 3, 4}, 3},
      {"command toggles on and makes the anchor", {{5}, {9, false, true}}, {5, 9}, 9},
      {"command toggles off and keeps the anchor", {{5}, {9, false, true}, {9, false, true}}, {5}, 9},
      {"shift with command and an anchor is a range", {{5}, {8, true, true}}, {5, 6, 7, 8}, 8},
      {"a plain click on a selected slot among several leaves it alone", {{1}, {2, false, true}, {3, false, true}, {2}}, {2}, 2},
      {"a popup click on an unselected slot selects it alone", {{1}, {2, false, true}, {5, false, false, true}}, {5}, 5},
      {"a popup click on a selected slot keeps the selection", {{1}, {2, false, true}, {1, false, false, true}}, {1, 2}, 2},
      {"the last slot", {{63}, {60, true}}, {60, 61, 62, 63}, 60},
  };
  for (const auto& c : cases) {
    SlotSelection selection;
    for (const auto& step : c.clicks)
      selection.Clicked(step.slot, {step.popup, step.shift, step.command});
    EXPECT_EQ(selection.GetSelected(), c.selected) << c.what;
    EXPECT_EQ(selection.GetAnchor(), c.anchor) << c.what;
    // Count and first selected must agree with the list; the first is -1 when nothing is selected.
    EXPECT_EQ(selection.GetNumSelected(), static_cast<int>(c.selected.size())) << c.what;
    EXPECT_EQ(selection.GetFirstSelected(), c.selected.empty() ? -1 : c.selected.front()) << c.what;
  }
}

// Each call returns the slots whose state changed, so the editor knows what to repaint.
TEST(SetListSelection, ChangesNameTheSlotsToRepaint) {
  SlotSelection selection;
  EXPECT_EQ(selection.GetAnchor(), -1);
  EXPECT_THAT(selection.Clicked(5, {}), ElementsAre(5));
  // Shift from 5 to 3 walks downward, so 4 is reported before 3.
  EXPECT_THAT(selection.Clicked(3, {false, true, false}), ElementsAre(4, 3));
  // A plain click on 4 among 3..5 keeps 4 and deselects 3 and 5.
  EXPECT_THAT(selection.Clicked(4, {}), ElementsAre(3, 5));
  EXPECT_TRUE(selection.Clicked(4, {false, false, false, }).empty()) << "already alone";
  // Slot 64 is out of range, so nothing changes and the selection stays {4}.
  EXPECT_TRUE(selection.Clicked(64, {}).empty());
  EXPECT_EQ(selection.GetSelected(), std::vector<int>{4});

  // All slots but the already selected 4 are newly selected, 63 of them, and the anchor ends on
  // 63.
  auto all = selection.SelectAll();
  EXPECT_EQ(all.size(), 63u);
  EXPECT_EQ(selection.GetNumSelected(), 64);
  EXPECT_EQ(selection.GetAnchor(), 63) << "each newly selected slot becomes the anchor";
  EXPECT_TRUE(selection.SelectAll().empty());
  // DeselectAll reports all 64; a second call reports nothing.
  EXPECT_EQ(selection.DeselectAll().size(), 64u);
  EXPECT_EQ(selection.GetFirstSelected(), -1);
  EXPECT_TRUE(selection.DeselectAll().empty());

  selection.Clicked(10, {});
  // From {10}, SelectOnly(62, 3) deselects 10 and selects 62 and 63; a third slot would be 64,
  // past the end.
  EXPECT_THAT(selection.SelectOnly(62, 3), ElementsAre(10, 62, 63));
  EXPECT_EQ(selection.GetSelected(), (std::vector<int>{62, 63}));
  // A count of 0 selects nothing, so 62 and 63 come back as deselected.
  EXPECT_THAT(selection.SelectOnly(62, 0), ElementsAre(62, 63));
  EXPECT_EQ(selection.GetNumSelected(), 0);
}

// --- Edits ---

SlotSelection Selected(std::initializer_list<int> slots) {
  // Command-clicks each slot, so a repeated slot would toggle back off.
  SlotSelection selection;
  for (const int slot : slots)
    selection.Clicked(slot, {false, false, true});
  return selection;
}

TEST(SetListEdits, CopyTakesTheSelectedSlotsInSlotOrder) {
  const auto slots = NumberedSlots();
  // Slots come out in ascending order, not click order: 9, 2, 63 gives 2, 9, 63.
  EXPECT_EQ(CopySelectedSlots(slots, Selected({9, 2, 63})), (SlotClipboard{Performance(2), Performance(9), Performance(63)}));
  EXPECT_TRUE(CopySelectedSlots(slots, Selected({})).empty());
}

TEST(SetListEdits, DeleteAndCutClearTheSlotsInPlace) {
  const auto slots = NumberedSlots();
  SlotClipboard clipboard{Performance(40)};
  // Cut clears 2 and 5 in place, leaves nothing selected and replaces the clipboard's old entry
  // with the cut ones in slot order.
  auto cut = DeleteOrCutSlots(slots, Selected({5, 2}), true, clipboard);
  ASSERT_TRUE(cut);
  EXPECT_EQ(Numbers(cut->mSlots), Expected({{2, -1}, {5, -1}}));
  EXPECT_EQ(cut->mUndoName, "Cut Slots");
  EXPECT_EQ(cut->mNumSelected, 0);
  EXPECT_EQ(clipboard, (SlotClipboard{Performance(2), Performance(5)}));

  auto deleted = DeleteOrCutSlots(slots, Selected({63}), false, clipboard);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(Numbers(deleted->mSlots), Expected({{63, -1}}));
  // The undo name turns singular for one slot.
  EXPECT_EQ(deleted->mUndoName, "Delete Slot");
  EXPECT_EQ(clipboard.size(), 2u) << "delete leaves the clipboard";

  // An empty selection gives no edit.
  EXPECT_FALSE(DeleteOrCutSlots(slots, Selected({}), false, clipboard));
}

TEST(SetListEdits, CutAndShiftClosesTheGapsAndFillsTheTail) {
  const auto slots = NumberedSlots();
  SlotClipboard clipboard{Performance(40)};
  // Removing 2 and 5 moves later slots up, giving 0, 1, 3, 4, 6..63, then two empty slots at the
  // tail.
  auto edit = CutAndShiftSlots(slots, Selected({2, 5}), clipboard);
  ASSERT_TRUE(edit);
  std::vector<int> expected = {0, 1, 3, 4};
  for (int i = 6; i < 64; ++i)
    expected.push_back(i);
  expected.push_back(-1);
  expected.push_back(-1);
  EXPECT_EQ(Numbers(edit->mSlots), expected);
  EXPECT_EQ(edit->mUndoName, "Cut and Shift Slots");
  EXPECT_EQ(edit->mNumSelected, 0);
  EXPECT_EQ(clipboard, (SlotClipboard{Performance(2), Performance(5)}));

  auto last = CutAndShiftSlots(slots, Selected({63}), clipboard);
  ASSERT_TRUE(last);
  EXPECT_EQ(Numbers(last->mSlots), Expected({{63, -1}}));
  EXPECT_EQ(last->mUndoName, "Cut and Shift Slot");

  // Nothing selected gives no edit, yet the clipboard is still emptied.
  EXPECT_FALSE(CutAndShiftSlots(slots, Selected({}), clipboard));
  EXPECT_TRUE(clipboard.empty()) << "emptied even when nothing is selected";
}

// A paste or insert at one first slot from a clipboard of performance numbers, with expected
// numbers, undo name and selection size.
struct ClipboardCase {
  const char* what;
  bool insert;
  int first;
  std::vector<int> clipboard; // performance numbers
  std::vector<int> expected;
  const char* undoName;
  int numSelected;
};

TEST(SetListEdits, PasteOverwritesAndInsertShiftsFromTheFirstSelectedSlot) {
  // Expected insert result: slots before first, the block, then old slots from first onward until
  // 64 entries, so the tail falls off.
  auto shifted = [](int first, std::vector<int> block) {
    std::vector<int> numbers;
    for (int i = 0; i < first; ++i)
      numbers.push_back(i);
    numbers.insert(numbers.end(), block.begin(), block.end());
    for (int i = first; numbers.size() < 64; ++i)
      numbers.push_back(i);
    return numbers;
  };
  // Entries past slot 63 are dropped and the selection shrinks to what fit, while the undo name
  // stays plural by clipboard size: three pasted at 63 select one; three inserted at 62 replace 62
  // and 63 and select two.
  const std::vector<ClipboardCase> cases = {
      {"paste three at 10", false, 10, {100, 101, 102}, Expected({{10, 100}, {11, 101}, {12, 102}}), "Paste Slots", 3},
      {"paste one", false, 0, {100}, Expected({{0, 100}}), "Paste Slot", 1},
      {"paste three at slot 63 replaces only 63", false, 63, {100, 101, 102}, Expected({{63, 100}}), "Paste Slots", 1},
      {"insert two at 10", true, 10, {100, 101}, shifted(10, {100, 101}), "Insert Slots", 2},
      {"insert three at 62 shifts nothing", true, 62, {100, 101, 102}, Expected({{62, 100}, {63, 101}}), "Insert Slots", 2},
      {"insert one at 63", true, 63, {100}, Expected({{63, 100}}), "Insert Slot", 1},
      {"insert one at 62 pushes 62 to 63", true, 62, {100}, Expected({{62, 100}, {63, 62}}), "Insert Slot", 1},
      {"insert at 0 pushes the last off", true, 0, {100}, shifted(0, {100}), "Insert Slot", 1},
  };
  const auto slots = NumberedSlots();
  for (const auto& c : cases) {
    SlotClipboard clipboard;
    for (const int n : c.clipboard)
      clipboard.push_back(Performance(n));
    // Both edits start at c.first, and the selection starts there too.
    const auto edit = c.insert ? InsertSlotsBefore(slots, c.first, clipboard) : PasteSlots(slots, c.first, clipboard);
    ASSERT_TRUE(edit) << c.what;
    EXPECT_EQ(Numbers(edit->mSlots), c.expected) << c.what;
    EXPECT_EQ(edit->mUndoName, c.undoName) << c.what;
    EXPECT_EQ(edit->mFirstSelected, c.first) << c.what;
    EXPECT_EQ(edit->mNumSelected, c.numSelected) << c.what;
  }
  // An empty clipboard, or -1 for no selected slot, gives no edit.
  EXPECT_FALSE(PasteSlots(slots, 3, {}));
  EXPECT_FALSE(InsertSlotsBefore(slots, 3, {}));
  EXPECT_FALSE(PasteSlots(slots, -1, {Performance(1)})) << "no slot selected";
}

TEST(SetListEdits, PastingTheEntriesThatStandThereChangesNothing) {
  const auto slots = NumberedSlots();
  // Pasting entries that already stand there still returns an edit, whose slots equal the input.
  const auto edit = PasteSlots(slots, 4, {Performance(4), Performance(5)});
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->mSlots, slots);
}

TEST(SetListEdits, InstrumentSlotChangeIsAnEditOnlyWhenNameOrUuidDiffers) {
  const auto slots = NumberedSlots();
  // The same entry, or slot 64, gives no edit; a new name with the same uuid, or another
  // performance, does.
  EXPECT_FALSE(ChangeSlotFromInstrument(slots, 7, Performance(7)));
  EXPECT_FALSE(ChangeSlotFromInstrument(slots, 64, Performance(1)));
  const auto renamed = ChangeSlotFromInstrument(slots, 7, {"P7 new", lftest::TestUuid(7)});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->mSlots[7].mName, "P7 new");
  EXPECT_EQ(renamed->mUndoName, "Change Set List Slot");
  EXPECT_EQ(renamed->mFirstSelected, 7);
  EXPECT_EQ(renamed->mNumSelected, 1);
  const auto other = ChangeSlotFromInstrument(slots, 7, Performance(30));
  ASSERT_TRUE(other);
  EXPECT_EQ(Numbers(other->mSlots), Expected({{7, 30}}));
}

} // namespace
