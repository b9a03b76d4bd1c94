#pragma once

// The slot edits of the set-list editor as functions of plain values: each
// takes the current 64 slots (and the selection or the shared clipboard) and
// gives the complete new list, the undo name and the slots to select once the
// edit is done. The editor makes one undoable action of an edit whose new
// list differs from the current one, and none otherwise.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSelection.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSlots.h"

#include <optional>
#include <string>
#include <vector>

namespace Aldervine::Lumenfold {

using SlotClipboard = std::vector<DatabaseIdAndName>;

struct SlotEdit {
  SetListSlots mSlots;
  std::string mUndoName;
  // Slots first .. first + count - 1 are selected afterwards, every other
  // slot deselected; a count of 0 selects none.
  int mFirstSelected = 0;
  int mNumSelected = 0;
};

// The selected slots in slot order.
SlotClipboard CopySelectedSlots(const SetListSlots& slots, const SlotSelection& selection);

// Delete (cut false) or Cut: the selected slots become the Init Performance in
// place. Cutting first replaces the clipboard with the selected slots. None
// selected: no edit.
std::optional<SlotEdit> DeleteOrCutSlots(const SetListSlots& slots, const SlotSelection& selection, bool cut,
                                         SlotClipboard& clipboard);

// Cut and Shift: the selected slots go to the clipboard and the rest close up,
// the Init Performance filling the tail. None selected: no edit.
std::optional<SlotEdit> CutAndShiftSlots(const SetListSlots& slots, const SlotSelection& selection,
                                         SlotClipboard& clipboard);

// Paste over the slots from `first` on; clipboard entries past slot 63 are
// dropped. No edit without a slot or with an empty clipboard.
std::optional<SlotEdit> PasteSlots(const SetListSlots& slots, int first, const SlotClipboard& clipboard);

// Insert the clipboard before slot `first`; the last slots fall off the end.
std::optional<SlotEdit> InsertSlotsBefore(const SetListSlots& slots, int first, const SlotClipboard& clipboard);

// The list with `slot` replaced by the instrument's new content, or nothing
// when that changes nothing (the "Change Set List Slot" step).
std::optional<SlotEdit> ChangeSlotFromInstrument(const SetListSlots& slots, int slot, const DatabaseIdAndName& content);

} // namespace Aldervine::Lumenfold
