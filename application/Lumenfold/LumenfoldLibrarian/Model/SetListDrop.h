#pragma once

// Drops on a set-list editor as functions of plain values: the drag
// description that slot cells produce and accept, and the new list a drop on a
// slot cell (overwrite) or on the gap above it (insert) gives.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListEdits.h"

#include <optional>
#include <vector>

namespace Aldervine::Lumenfold {

// The drag description with its elements as 64-bit numbers: element 0 is the
// tag; tag 0 (the database table) carries database row ids of performances,
// tag 1 (set-list slot cells) the identity of the source editor and then the
// dragged slot indexes in slot order.
struct SlotDragDescription {
  static constexpr int kDatabaseTableTag = 0;
  static constexpr int kSetListSlotsTag = 1;

  int mTag = -1; // -1: no description that the cells act on
  long long mSourceEditor = 0;
  std::vector<long long> mRowIds; // tag 0
  // Tag 1: the indexes that name a slot; others are skipped.
  std::vector<int> mSlots;
};

SlotDragDescription DecodeSlotDragDescription(const std::vector<long long>& elements);
// [1, editor, slot...]
std::vector<long long> EncodeSlotDragDescription(long long sourceEditor, const std::vector<int>& slots);

struct SlotDrop {
  int mTarget = 0;      // the slot of the cell, or below the gap
  bool mOnGap = false;  // a gap cell: insert before mTarget
  SlotClipboard mDropped; // the entries, in description order
  // A move within the editor: mMovedSlots are the dragged slots, which the
  // drop vacates (and, on a gap, takes out before inserting).
  bool mMove = false;
  std::vector<int> mMovedSlots;
};

// The edit a drop makes, or nothing without dropped entries. A move onto a gap
// inserts the block at the gap the user chose, counted after the dragged
// slots are taken out; the slots that taking them out vacates at the tail
// hold the Init Performance.
std::optional<SlotEdit> PlanSlotDrop(const SetListSlots& slots, const SlotDrop& drop);

} // namespace Aldervine::Lumenfold
