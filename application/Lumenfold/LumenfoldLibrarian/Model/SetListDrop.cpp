/*
 * Turns drags on set-list slot cells into plain values. The drag description is packed into and
 * unpacked from a list of 64-bit numbers. PlanSlotDrop computes the whole new 64-slot list, the
 * undo name and the selection that a drop gives, and leaves the editor to apply it.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDrop.h"

#include <algorithm>
#include <array>

namespace Aldervine::Lumenfold {

SlotDragDescription DecodeSlotDragDescription(const std::vector<long long>& elements) {
  SlotDragDescription description;
  if (elements.empty())
    return description;
  if (elements[0] == SlotDragDescription::kDatabaseTableTag) {
    description.mTag = SlotDragDescription::kDatabaseTableTag;
    description.mRowIds.assign(elements.begin() + 1, elements.end());
  } else if (elements[0] == SlotDragDescription::kSetListSlotsTag) {
    description.mTag = SlotDragDescription::kSetListSlotsTag;
    // Tag 1 needs the tag, the editor and at least one slot. A shorter list keeps tag 1 but
    // carries no editor and no slots.
    if (elements.size() >= 3) {
      description.mSourceEditor = elements[1];
      for (size_t i = 2; i < elements.size(); ++i)
        if (IsSlotIndex(elements[i]))
          description.mSlots.push_back(static_cast<int>(elements[i]));
    }
  }
  return description;
}

std::vector<long long> EncodeSlotDragDescription(long long sourceEditor, const std::vector<int>& slots) {
  std::vector<long long> elements{SlotDragDescription::kSetListSlotsTag, sourceEditor};
  elements.insert(elements.end(), slots.begin(), slots.end());
  return elements;
}

std::optional<SlotEdit> PlanSlotDrop(const SetListSlots& slots, const SlotDrop& drop) {
  const auto& dropped = drop.mDropped;
  if (dropped.empty() || !IsSlotIndex(drop.mTarget))
    return std::nullopt;
  std::array<bool, kNumSetListSlots> moved{};
  // Vacated slots are marked only for a move; a copy leaves every source slot as it was.
  if (drop.mMove)
    for (const int slot : drop.mMovedSlots)
      if (IsSlotIndex(slot))
        moved[static_cast<size_t>(slot)] = true;

  SlotEdit edit{slots, {}, 0, 0};
  int first = drop.mTarget;
  if (!drop.mOnGap) {
    for (int s = 0; s < kNumSetListSlots; ++s)
      if (moved[static_cast<size_t>(s)])
        edit.mSlots[static_cast<size_t>(s)] = InitPerformanceSlot();
    for (size_t k = 0; k < dropped.size() && first + static_cast<int>(k) < kNumSetListSlots; ++k)
      edit.mSlots[static_cast<size_t>(first) + k] = dropped[k];
    edit.mUndoName = SlotUndoName(drop.mMove ? "Move Slot" : "Copy Slot", dropped.size());
  } else {
    SlotClipboard rest;
    if (drop.mMove) {
      // Take the dragged slots out, close up and count the gap after that.
      int before = 0;
      // Example: moving slots 1 and 2 onto the gap above slot 5 leaves the 62 entries 0, 3, 4,
      // 5... with before at 2. The dropped entries then go in at index 3, right above the old slot
      // 5.
      for (int s = 0; s < kNumSetListSlots; ++s) {
        if (moved[static_cast<size_t>(s)])
          before += s < drop.mTarget ? 1 : 0;
        else
          rest.push_back(slots[static_cast<size_t>(s)]);
      }
      first = drop.mTarget - before;
    } else {
      // A copy keeps all 64 entries, so the insert makes the list longer and the resize below cuts
      // the last entries off.
      rest.assign(slots.begin(), slots.end());
    }
    rest.insert(rest.begin() + first, dropped.begin(), dropped.end());
    rest.resize(kNumSetListSlots, InitPerformanceSlot());
    std::copy(rest.begin(), rest.end(), edit.mSlots.begin());
    edit.mUndoName = SlotUndoName(drop.mMove ? "Move and Insert Before Slot" : "Insert Before Slot", dropped.size());
  }
  edit.mFirstSelected = first;
  // The selection is clipped at the list's end: dropping 5 entries at slot 62 selects only slots
  // 62 and 63.
  edit.mNumSelected = static_cast<int>(std::min<size_t>(dropped.size(), static_cast<size_t>(kNumSetListSlots - first)));
  return edit;
}

} // namespace Aldervine::Lumenfold
