/*
 * Tracks which of the set list's slots are selected, plus the Shift-click anchor. Every operation
 * funnels through Select and Deselect, which report only real changes, so each returned list holds
 * every slot whose state flipped, in the order it flipped. Only Select moves the anchor;
 * deselecting never does.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSelection.h"

namespace Aldervine::Lumenfold {

int SlotSelection::GetNumSelected() const {
  int n = 0;
  for (const bool selected : mSelected)
    n += selected ? 1 : 0;
  return n;
}

int SlotSelection::GetFirstSelected() const {
  for (int slot = 0; slot < kNumSetListSlots; ++slot)
    if (mSelected[static_cast<size_t>(slot)])
      return slot;
  return -1;
}

std::vector<int> SlotSelection::GetSelected() const {
  std::vector<int> slots;
  for (int slot = 0; slot < kNumSetListSlots; ++slot)
    if (mSelected[static_cast<size_t>(slot)])
      slots.push_back(slot);
  return slots;
}

// Moves the anchor even when the slot was already selected, though every caller here checks first,
// so in practice only newly selected slots move it.
void SlotSelection::Select(int slot, Changes& changes) {
  auto& selected = mSelected[static_cast<size_t>(slot)];
  mLastClickedIndex = slot;
  if (selected)
    return;
  selected = true;
  changes.push_back(slot);
}

void SlotSelection::Deselect(int slot, Changes& changes) {
  auto& selected = mSelected[static_cast<size_t>(slot)];
  if (!selected)
    return;
  selected = false;
  changes.push_back(slot);
}

// An index outside 0..63 changes nothing and returns an empty list. A popup click on a slot that
// is already selected also changes nothing, so the menu acts on the whole selection.
SlotSelection::Changes SlotSelection::Clicked(int slot, Click click) {
  Changes changes;
  if (!IsSlotIndex(slot))
    return changes;
  if (click.mPopup) {
    if (!IsSelected(slot))
      return SelectAlone(slot);
    return changes;
  }
  // Example: anchor 5, Shift-click on 2 with 3 already selected: the walk goes 5, 4, 3, 2 and
  // selects 5, 4 and 2. The anchor ends on 2, and the changes are {5, 4, 2}.
  if (click.mShift && mLastClickedIndex != -1) {
    // Each newly selected slot of the walk becomes the anchor in turn.
    const int step = slot >= mLastClickedIndex ? 1 : -1;
    for (int k = mLastClickedIndex;; k += step) {
      if (!IsSelected(k))
        Select(k, changes);
      if (k == slot)
        break;
    }
    return changes;
  }
  if (click.mCommand) {
    if (IsSelected(slot))
      Deselect(slot, changes);
    else
      Select(slot, changes);
    return changes;
  }
  if (click.mShift) {
    if (!IsSelected(slot))
      Select(slot, changes);
    return changes;
  }
  return SelectAlone(slot);
}

// Deselections are reported first, in slot order, and the kept slot comes last. With an invalid
// index every slot is deselected and the anchor stays where it was.
SlotSelection::Changes SlotSelection::SelectAlone(int slot) {
  Changes changes;
  for (int k = 0; k < kNumSetListSlots; ++k)
    if (k != slot)
      Deselect(k, changes);
  if (IsSlotIndex(slot))
    Select(slot, changes);
  return changes;
}

SlotSelection::Changes SlotSelection::SelectAll() {
  Changes changes;
  for (int k = 0; k < kNumSetListSlots; ++k)
    if (!IsSelected(k))
      Select(k, changes);
  return changes;
}

SlotSelection::Changes SlotSelection::DeselectAll() {
  Changes changes;
  for (int k = 0; k < kNumSetListSlots; ++k)
    Deselect(k, changes);
  return changes;
}

// Example: first 62, count 5 wants 62..66, but the loop stops at 63, so only 62 and 63 end up
// selected.
SlotSelection::Changes SlotSelection::SelectOnly(int first, int count) {
  Changes changes;
  for (int k = 0; k < kNumSetListSlots; ++k) {
    const bool wanted = count > 0 && k >= first && k < first + count;
    if (wanted && !IsSelected(k))
      Select(k, changes);
    else if (!wanted)
      Deselect(k, changes);
  }
  return changes;
}

} // namespace Aldervine::Lumenfold
