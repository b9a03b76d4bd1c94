/*
 * Carries out the set-list editor's slot commands on a copy of the 64 slots. Each public function
 * starts its SlotEdit from the current list and changes that copy with Overwrite, Insert or
 * shifting. It returns the copy with the undo name and the slots to select, or nothing when there
 * is nothing to act on. The input list and selection are only read; the cut commands write the
 * clipboard.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListEdits.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

namespace {

// Entries first .. first + block.size() - 1 := block, stopping after slot 63.
void Overwrite(SetListSlots& slots, int first, const SlotClipboard& block) {
  for (size_t k = 0; k < block.size() && first + static_cast<int>(k) < kNumSetListSlots; ++k)
    slots[static_cast<size_t>(first) + k] = block[k];
}

// The block goes in before slot `first`; what it pushes past slot 63 is lost.
void Insert(SetListSlots& slots, int first, const SlotClipboard& block) {
  const int m = static_cast<int>(block.size());
  // The shift runs from the end down, so each source is read before it is overwritten. Example:
  // first 10 with 3 entries moves old 10..60 to 13..63 and drops old 61..63. When the block
  // reaches past slot 63, nothing is shifted and the block only overwrites.
  if (first + m <= kNumSetListSlots - 1)
    for (int k = kNumSetListSlots - 1; k >= first + m; --k)
      slots[static_cast<size_t>(k)] = slots[static_cast<size_t>(k - m)];
  Overwrite(slots, first, block);
}

int SelectedCount(int first, size_t count) {
  const int fits = kNumSetListSlots - first;
  // Clamped at zero for a first beyond the list. Example: first 60 with 10 entries selects 4.
  return static_cast<int>(std::min<size_t>(count, static_cast<size_t>(std::max(fits, 0))));
}

} // namespace

SlotClipboard CopySelectedSlots(const SetListSlots& slots, const SlotSelection& selection) {
  SlotClipboard copied;
  for (const int slot : selection.GetSelected())
    copied.push_back(slots[static_cast<size_t>(slot)]);
  return copied;
}

std::optional<SlotEdit> DeleteOrCutSlots(const SetListSlots& slots, const SlotSelection& selection, bool cut,
                                         SlotClipboard& clipboard) {
  // The clipboard is emptied even when nothing is selected and no edit results.
  if (cut)
    clipboard.clear();
  SlotEdit edit{slots, {}, 0, 0};
  size_t count = 0;
  for (const int slot : selection.GetSelected()) {
    if (cut)
      clipboard.push_back(slots[static_cast<size_t>(slot)]);
    edit.mSlots[static_cast<size_t>(slot)] = InitPerformanceSlot();
    ++count;
  }
  if (count == 0)
    return std::nullopt;
  edit.mUndoName = SlotUndoName(cut ? "Cut Slot" : "Delete Slot", count);
  return edit;
}

std::optional<SlotEdit> CutAndShiftSlots(const SetListSlots& slots, const SlotSelection& selection,
                                         SlotClipboard& clipboard) {
  clipboard = CopySelectedSlots(slots, selection);
  const auto selected = selection.GetSelected();
  if (selected.empty())
    return std::nullopt;
  SlotEdit edit{slots, SlotUndoName("Cut and Shift Slot", selected.size()), 0, 0};
  // Removing from the highest selected slot down keeps the lower selected indexes naming their
  // original slots; this relies on GetSelected yielding ascending order. Example: with slots 2 and
  // 5 selected, slot 5 is removed first, then slot 2.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    for (int k = *it; k < kNumSetListSlots - 1; ++k)
      edit.mSlots[static_cast<size_t>(k)] = edit.mSlots[static_cast<size_t>(k) + 1];
    edit.mSlots[kNumSetListSlots - 1] = InitPerformanceSlot();
  }
  return edit;
}

std::optional<SlotEdit> PasteSlots(const SetListSlots& slots, int first, const SlotClipboard& clipboard) {
  if (clipboard.empty() || !IsSlotIndex(first))
    return std::nullopt;
  SlotEdit edit{slots, SlotUndoName("Paste Slot", clipboard.size()), first, SelectedCount(first, clipboard.size())};
  Overwrite(edit.mSlots, first, clipboard);
  return edit;
}

std::optional<SlotEdit> InsertSlotsBefore(const SetListSlots& slots, int first, const SlotClipboard& clipboard) {
  if (clipboard.empty() || !IsSlotIndex(first))
    return std::nullopt;
  SlotEdit edit{slots, SlotUndoName("Insert Slot", clipboard.size()), first, SelectedCount(first, clipboard.size())};
  Insert(edit.mSlots, first, clipboard);
  return edit;
}

std::optional<SlotEdit> ChangeSlotFromInstrument(const SetListSlots& slots, int slot,
                                                 const DatabaseIdAndName& content) {
  // Equal content gives no edit, so the editor records no undo step for an unchanged slot.
  if (!IsSlotIndex(slot) || slots[static_cast<size_t>(slot)] == content)
    return std::nullopt;
  SlotEdit edit{slots, "Change Set List Slot", slot, 1};
  edit.mSlots[static_cast<size_t>(slot)] = content;
  return edit;
}

} // namespace Aldervine::Lumenfold
