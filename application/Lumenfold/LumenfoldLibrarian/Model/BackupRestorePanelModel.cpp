/*
 * Turns the backup/restore panel's mode and state into its status text and into a layout of child
 * bounds for a given panel size. ComputeLayout stacks the children from the top with a Rows
 * cursor, taking gap strips and content strips in a fixed order, so each child's y depends on
 * every strip taken before it. Hidden children still take their rows. Once the height runs out,
 * further strips get height zero.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestorePanelModel.h"

#include <algorithm>

namespace Aldervine::Lumenfold::BackupRestorePanel {

std::string GetStateMessage(State state, Mode mode, const std::string& fileName) {
  const bool backup = mode == Mode::Backup;
  switch (state) {
  case StateReady:
    return backup ? "Press Start to begin backup to '" + fileName + "'" : "Press Start to restore selected items";
  case StateBackingUp:
    return backup ? "Preparing Backup" : std::string();
  case StateRestoring:
    return backup ? std::string() : "Preparing Restore";
  case StateCanceled:
    return backup ? "Backup canceled" : "Restore canceled. Data on device may be incomplete.";
  case StateFailed:
    return backup ? "Backup failed" : "Restore failed. Data on device may be incomplete.";
  case StateDone:
    return backup ? "Backup successfully written to '" + fileName + "'" : "Restored successfully from '" + fileName + "'";
  }
  // Reached only by a State value outside the listed enumerators, which gets an empty message.
  return {};
}

namespace {

// Strips taken from the top of what remains of an area.
class Rows {
public:
  // A negative height counts as zero, so mLeft never goes below zero, as std::clamp in Take
  // requires.
  explicit Rows(const Bounds& area) : mArea(area), mY(area.mY), mLeft(std::max(0, area.mHeight)) {}

  // The next strip of n pixels, or of what remains when less.
  Bounds Take(int n) {
    // With 10 pixels left, Take(30) gives a 10-pixel strip and every later call gives height 0.
    const int height = std::clamp(n, 0, mLeft);
    const Bounds row{mArea.mX, mY, mArea.mWidth, height};
    mY += height;
    mLeft -= height;
    return row;
  }

private:
  const Bounds mArea;
  int mY;
  int mLeft;
};

// w x h centred in the row, the divisions truncating toward zero.
Bounds Centred(const Bounds& row, int width, int height) {
  // A child wider than the row gets a negative offset: a row 400 wide and a width of 500 start 50
  // pixels left of the row.
  return {row.mX + (row.mWidth - width) / 2, row.mY + (row.mHeight - height) / 2, width, height};
}

Placement Show(bool visible, const Bounds& bounds) {
  return {visible, bounds};
}

} // namespace

Layout ComputeLayout(Mode mode, State state, int width, int height) {
  Layout layout;
  Rows rows({0, 0, width, height});
  const bool restore = mode == Mode::Restore;
  const bool ready = state == StateReady;

  // The cast truncates the top margin: a height of 600 leaves 120 pixels in backup mode and 30 in
  // restore mode.
  rows.Take(static_cast<int>(height * (restore ? 0.05 : 0.2)));
  layout.mTitle = Show(true, rows.Take(30));
  rows.Take(16);
  layout.mDevice = Show(true, rows.Take(15));

  // Restore mode shows what the file holds while it is chosen and restored.
  const bool details = !restore || ready || state == StateRestoring;
  rows.Take(4);
  layout.mVersion = Show(details, rows.Take(15));
  if (restore) {
    rows.Take(4);
    layout.mDate = Show(details, rows.Take(15));
  }
  rows.Take(16);
  layout.mNotesLabel = Show(details, Centred(rows.Take(15), kCentredWidth, 15));
  rows.Take(4);
  Bounds notesRow = rows.Take(45);
  notesRow.mX += 5;
  notesRow.mWidth = std::max(0, notesRow.mWidth - 10);
  layout.mNotesEditor = Show(details, Centred(notesRow, kCentredWidth, 45));
  // Notes are written only before a backup starts.
  layout.mNotesReadOnly = restore || !ready;

  if (restore) {
    rows.Take(16);
    // One block holds every toggle, 22 pixels each, taken in turn by a cursor of its own.
    Rows toggleRows(rows.Take(kToggleRowHeight * BackupFile::kNumObjectTypes));
    for (auto& toggle : layout.mToggles) {
      const Bounds row = toggleRows.Take(kToggleRowHeight);
      // On an 800-pixel panel the toggles start at x = 150 + 150 = 300.
      toggle = Show(true, {(width - kCentredWidth) / 2 + 150, row.mY, kCentredWidth, row.mHeight});
    }
    // The worker reads the choices while it restores.
    layout.mTogglesEnabled = state != StateRestoring;
  }

  rows.Take(16);
  layout.mMessage = Show(true, rows.Take(15));
  // A running or finished operation shows the progress bar; only a ready restore shows the
  // warning.
  if (!ready) {
    rows.Take(4);
    layout.mProgressBar = Show(true, Centred(rows.Take(15), kCentredWidth, 8));
  } else if (restore) {
    rows.Take(16);
    layout.mWarning = Show(true, rows.Take(15));
  }

  rows.Take(16);
  const Bounds buttonRow = rows.Take(kButtonHeight);
  const int bx = (width - kButtonWidth) / 2;
  // When less than kButtonHeight remains, the buttons shift up: with 10 pixels left, by is 5 above
  // the row.
  const int by = buttonRow.mY + (buttonRow.mHeight - kButtonHeight) / 2;
  if (ready) {
    // On an 800-pixel panel bx is 350, so Start sits at x 296 and Cancel at x 404, leaving an
    // 8-pixel gap.
    layout.mStart = Show(true, {bx - 54, by, kButtonWidth, kButtonHeight});
    layout.mCancel = Show(true, {bx + 54, by, kButtonWidth, kButtonHeight});
  } else {
    layout.mCancel = Show(true, {bx, by, kButtonWidth, kButtonHeight});
  }
  return layout;
}

} // namespace Aldervine::Lumenfold::BackupRestorePanel
