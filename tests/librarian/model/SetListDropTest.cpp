// Drops on a set-list editor with plain values: the drag description and the
// new list of a drop on a slot or on the gap above it.
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDrop.h"
#include "librarian/model/SetListTestSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::Expected;
using lftest::Numbers;
using lftest::NumberedSlots;
using lftest::Performance;

// Tag 0 is followed by row ids kept as 64-bit values; tag 1 by the source editor, then slots,
// skipping out-of-range ones such as 64 and -1. Empty input or an unknown first element gives tag
// -1, and tag 1 with only one value after it leaves the source 0 and the slots empty.
TEST(SetListDragDescription, DecodesBothTagsAndSkipsWhatNamesNoSlot) {
  struct Case {
    std::vector<long long> elements;
    int tag;
    long long source;
    std::vector<long long> rowIds;
    std::vector<int> slots;
  };
  const std::vector<Case> cases = {
      {{}, -1, 0, {}, {}},
      {{0}, 0, 0, {}, {}},
      {{0, 5, 1LL << 40}, 0, 0, {5, 1LL << 40}, {}},
      {{1, 99}, 1, 0, {}, {}},
      {{1, 99, 3, 64, -1, 63, 0}, 1, 99, {}, {3, 63, 0}},
      {{7, 1, 2}, -1, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const auto d = DecodeSlotDragDescription(c.elements);
    EXPECT_EQ(d.mTag, c.tag) << c.elements.size();
    EXPECT_EQ(d.mSourceEditor, c.source);
    EXPECT_EQ(d.mRowIds, c.rowIds);
    EXPECT_EQ(d.mSlots, c.slots);
  }
  // Encoding writes tag 1, the source editor, then the slots, and decoding that gives the same
  // slots back.
  EXPECT_EQ(EncodeSlotDragDescription(1234, {2, 5}), (std::vector<long long>{1, 1234, 2, 5}));
  EXPECT_EQ(DecodeSlotDragDescription(EncodeSlotDragDescription(1234, {2, 5})).mSlots, (std::vector<int>{2, 5}));
}

// Turns performance numbers into clipboard entries in the given order.
SlotClipboard Entries(std::initializer_list<int> numbers) {
  SlotClipboard entries;
  for (const int n : numbers)
    entries.push_back(Performance(n));
  return entries;
}

// A drop and its expected result: slot numbers after the edit, undo name, and the selection placed
// on the landed block.
struct DropCase {
  const char* what;
  // Target slot, whether it lands on the gap above that slot, the dropped entries, whether it is a
  // move, and the dragged slots of this editor.
  SlotDrop drop;
  std::vector<int> expected;
  const char* undoName;
  int first;
  int count;
};

TEST(SetListDrop, OverwritesOnASlotAndInsertsOnAGap) {
  // Two entries inserted above slot 16 push 16 onward down by two; 62 and 63 fall off, keeping 64
  // slots.
  std::vector<int> insertedAtB1;
  for (int i = 0; i < 16; ++i)
    insertedAtB1.push_back(i);
  insertedAtB1.push_back(100);
  insertedAtB1.push_back(101);
  for (int i = 16; i < 62; ++i)
    insertedAtB1.push_back(i);

  // Dragging 2 and 3 to the gap above slot 10: taking them out leaves 10 at index 8, so the block
  // lands at 8.
  std::vector<int> movedBack = {0, 1, 4, 5, 6, 7, 8, 9, 2, 3};
  for (int i = 10; i < 64; ++i)
    movedBack.push_back(i);
  // Dragging 10 and 11 to the gap above 2: nothing dragged lies before 2, so the block lands at
  // index 2.
  std::vector<int> movedForward = {0, 1, 10, 11};
  for (int i = 2; i < 64; ++i)
    if (i != 10 && i != 11)
      movedForward.push_back(i);
  // Slot 0 moved to the gap above 63 lands at index 62, just before 63.
  std::vector<int> firstToEnd;
  for (int i = 1; i < 63; ++i)
    firstToEnd.push_back(i);
  firstToEnd.push_back(0);
  firstToEnd.push_back(63);
  // Dragging 4 and 5 onto the gap above 5: one dragged slot precedes it, so the block lands back
  // at index 4 and the list ends unchanged.
  std::vector<int> gapOfADraggedSlot = {0, 1, 2, 3};
  for (int i = 6; i < 64; ++i)
    gapOfADraggedSlot.push_back(i);
  gapOfADraggedSlot.insert(gapOfADraggedSlot.begin() + 4, {4, 5});

  // An overwrite move clears source slots the block does not cover; undo names are plural by
  // entries dropped, so three onto D15 stay Copy Slots though only two land.
  const std::vector<DropCase> cases = {
      {"move A1 onto A5", {4, false, Entries({0}), true, {0}}, Expected({{0, -1}, {4, 0}}), "Move Slot", 4, 1},
      {"Alt: copy A1 onto A5", {4, false, Entries({0}), false, {}}, Expected({{4, 0}}), "Copy Slot", 4, 1},
      {"move two onto a slot overlapping them", {3, false, Entries({2, 3}), true, {2, 3}},
       Expected({{2, -1}, {3, 2}, {4, 3}}), "Move Slots", 3, 2},
      {"three from another editor onto D15: the third falls off", {62, false, Entries({100, 101, 102}), false, {}},
       Expected({{62, 100}, {63, 101}}), "Copy Slots", 62, 2},
      {"two performances on the gap above B1", {16, true, Entries({100, 101}), false, {}}, insertedAtB1,
       "Insert Before Slots", 16, 2},
      {"one performance on the gap above D16", {63, true, Entries({100}), false, {}}, Expected({{63, 100}}),
       "Insert Before Slot", 63, 1},
      {"move two down onto the gap above slot 10", {10, true, Entries({2, 3}), true, {2, 3}}, movedBack,
       "Move and Insert Before Slots", 8, 2},
      {"move two up onto the gap above slot 2", {2, true, Entries({10, 11}), true, {10, 11}}, movedForward,
       "Move and Insert Before Slots", 2, 2},
      {"move the first slot onto the gap above the last", {63, true, Entries({0}), true, {0}}, firstToEnd,
       "Move and Insert Before Slot", 62, 1},
      {"move onto the gap above one of the dragged slots", {5, true, Entries({4, 5}), true, {4, 5}}, gapOfADraggedSlot,
       "Move and Insert Before Slots", 4, 2},
  };
  const auto slots = NumberedSlots();
  for (const auto& c : cases) {
    const auto edit = PlanSlotDrop(slots, c.drop);
    ASSERT_TRUE(edit) << c.what;
    EXPECT_EQ(Numbers(edit->mSlots), c.expected) << c.what;
    EXPECT_EQ(edit->mUndoName, c.undoName) << c.what;
    EXPECT_EQ(edit->mFirstSelected, c.first) << c.what;
    EXPECT_EQ(edit->mNumSelected, c.count) << c.what;
  }
}

// An empty drop or a target past 63 gives no edit; a copy of slot 4 onto itself, or a move onto
// its own gap, gives an edit with unchanged slots.
TEST(SetListDrop, NothingDroppedIsNoEditAndACopyOntoItselfChangesNothing) {
  const auto slots = NumberedSlots();
  EXPECT_FALSE(PlanSlotDrop(slots, {4, false, {}, false, {}}));
  EXPECT_FALSE(PlanSlotDrop(slots, {64, false, Entries({1}), false, {}}));
  const auto same = PlanSlotDrop(slots, {4, false, Entries({4}), false, {}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->mSlots, slots);
  const auto sameGap = PlanSlotDrop(slots, {4, true, Entries({4}), true, {4}});
  ASSERT_TRUE(sameGap);
  EXPECT_EQ(sameGap->mSlots, slots) << "a slot moved onto its own gap stays";
}

// Moving within an editor onto a gap never loses or duplicates a slot: the
// block lands whole, in order, at the gap counted after taking it out.
TEST(SetListDrop, MovesOntoGapsKeepEverySlotExactlyOnce) {
  // Fixed seed, so the 2000 rounds repeat the same drags.
  std::mt19937 random(7);
  const auto slots = NumberedSlots();
  for (int round = 0; round < 2000; ++round) {
    std::vector<int> dragged;
    // One to eight picks, sorted then deduplicated, so the dragged slots are distinct and
    // ascending.
    const int n = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < n; ++k)
      dragged.push_back(static_cast<int>(random() % 64));
    std::sort(dragged.begin(), dragged.end());
    dragged.erase(std::unique(dragged.begin(), dragged.end()), dragged.end());
    const int target = static_cast<int>(random() % 64);
    SlotDrop drop{target, true, {}, true, dragged};
    for (const int s : dragged)
      drop.mDropped.push_back(Performance(s));
    const auto edit = PlanSlotDrop(slots, drop);
    ASSERT_TRUE(edit);
    auto numbers = Numbers(edit->mSlots);
    // The landing index is the target less the dragged slots before it: target 10 with 2 and 3
    // dragged gives 8.
    const int before = static_cast<int>(std::count_if(dragged.begin(), dragged.end(), [&](int s) { return s < target; }));
    ASSERT_EQ(edit->mFirstSelected, target - before);
    ASSERT_EQ(edit->mNumSelected, static_cast<int>(dragged.size()));
    for (size_t k = 0; k < dragged.size(); ++k)
      ASSERT_EQ(numbers[static_cast<size_t>(edit->mFirstSelected) + k], dragged[k]) << round;
    // Sorted numbers matching the untouched numbering show each slot appears exactly once.
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers, Expected({})) << round;
  }
}

} // namespace
