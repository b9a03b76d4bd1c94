#pragma once

// Which slots of a set-list editor are selected, and the anchor of Shift-click
// ranges. Every operation returns the slots whose state changed, in the order
// they changed, so that the editor repaints those cells and tells the command
// manager once per change.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSlots.h"

#include <array>
#include <vector>

namespace Aldervine::Lumenfold {

class SlotSelection {
public:
  using Changes = std::vector<int>;

  // The modifiers of a mouse-up on a slot cell.
  struct Click {
    bool mPopup = false; // the toolkit's popup-menu click
    bool mShift = false;
    bool mCommand = false;
  };

  bool IsSelected(int slot) const { return IsSlotIndex(slot) && mSelected[static_cast<size_t>(slot)]; }
  int GetNumSelected() const;
  // -1 when nothing is selected.
  int GetFirstSelected() const;
  std::vector<int> GetSelected() const;
  // The anchor of Shift-click ranges; -1 until a slot is first selected.
  int GetAnchor() const { return mLastClickedIndex; }

  // A mouse-up on slot k. Shift with an anchor selects the walk from the
  // anchor to k (others stay selected); Command (without a usable anchor for
  // Shift) toggles k; Shift without an anchor selects k; a plain click leaves
  // k alone selected; a popup click on an unselected slot leaves it alone
  // selected and keeps a selection that contains it.
  Changes Clicked(int slot, Click click);

  Changes SelectAll();
  Changes DeselectAll();
  // Exactly the slots first .. first + count - 1 (those that exist); with a
  // count of 0 none.
  Changes SelectOnly(int first, int count);
  // Leaves slot k alone selected.
  Changes SelectAlone(int slot);

private:
  void Select(int slot, Changes& changes);
  void Deselect(int slot, Changes& changes);

  std::array<bool, kNumSetListSlots> mSelected{};
  int mLastClickedIndex = -1;
};

} // namespace Aldervine::Lumenfold
