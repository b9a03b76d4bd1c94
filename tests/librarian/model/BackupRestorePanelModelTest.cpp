// The backup/restore panel's states, texts and layout, with plain values.
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestorePanelModel.h"

#include <gtest/gtest.h>

using namespace Aldervine::Lumenfold::BackupRestorePanel;
using B = Bounds;

namespace {

// Each state has one text per mode; a running state of the other mode yields an empty string, and
// the file name is quoted into the Ready backup text and both Done texts.
TEST(BackupRestorePanel, MessagesOfEachStateAndMode) {
  struct Case {
    State mState;
    const char* mBackup;
    const char* mRestore;
  };
  const Case cases[] = {
      {StateReady, "Press Start to begin backup to 'a b.lfbackup'", "Press Start to restore selected items"},
      {StateBackingUp, "Preparing Backup", ""},
      {StateRestoring, "", "Preparing Restore"},
      {StateCanceled, "Backup canceled", "Restore canceled. Data on device may be incomplete."},
      {StateFailed, "Backup failed", "Restore failed. Data on device may be incomplete."},
      {StateDone, "Backup successfully written to 'a b.lfbackup'", "Restored successfully from 'a b.lfbackup'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetStateMessage(c.mState, Mode::Backup, "a b.lfbackup"), c.mBackup) << c.mState;
    EXPECT_EQ(GetStateMessage(c.mState, Mode::Restore, "a b.lfbackup"), c.mRestore) << c.mState;
  }
}

// Requests are not queued: Failed is replaced by Canceled before it is taken, so only the latest
// pending state reaches TakePendingState.
TEST(BackupRestorePanel, PendingStatesCoalesceAndTheLatestWins) {
  StateHolder holder;
  // Asking for the current state triggers nothing.
  EXPECT_FALSE(holder.RequestState(StateReady));
  EXPECT_TRUE(holder.RequestState(StateFailed));
  EXPECT_TRUE(holder.RequestState(StateCanceled));
  // A request changes nothing visible until TakePendingState makes it current.
  EXPECT_EQ(holder.GetState(), StateReady);
  EXPECT_EQ(holder.TakePendingState(), StateCanceled);
  EXPECT_EQ(holder.GetState(), StateCanceled);
  // Canceled is now current, so asking for it again reports no change.
  EXPECT_FALSE(holder.RequestState(StateCanceled));
  holder.ForcePendingState(StateReady);
  EXPECT_EQ(holder.GetPendingState(), StateReady);
  EXPECT_EQ(GetRunningState(Mode::Backup), StateBackingUp);
  EXPECT_EQ(GetRunningState(Mode::Restore), StateRestoring);
}

TEST(BackupRestorePanel, BackupLayoutReady) {
  // 800 x 534: the main window's panel below the header.
  const Layout l = ComputeLayout(Mode::Backup, StateReady, 800, 534);
  // Top margin int(534 * 0.2) = 106.
  EXPECT_EQ(l.mTitle, (Placement{true, B{0, 106, 800, 30}}));
  // The device row starts at 106 + 30 for the title + a gap of 16 = 152, and the version row
  // follows after 15 + 4.
  EXPECT_EQ(l.mDevice, (Placement{true, B{0, 152, 800, 15}}));
  EXPECT_EQ(l.mVersion, (Placement{true, B{0, 171, 800, 15}}));
  EXPECT_FALSE(l.mDate.mVisible);
  // The notes are 500 wide and centred: (800 - 500) / 2 = 150; 171 + 15 + 16 = 202.
  EXPECT_EQ(l.mNotesLabel, (Placement{true, B{150, 202, 500, 15}}));
  EXPECT_EQ(l.mNotesEditor, (Placement{true, B{150, 221, 500, 45}}));
  EXPECT_FALSE(l.mNotesReadOnly);
  // The message row starts at 221 + 45 for the editor + 16 = 282.
  EXPECT_EQ(l.mMessage, (Placement{true, B{0, 282, 800, 15}}));
  EXPECT_FALSE(l.mProgressBar.mVisible);
  EXPECT_FALSE(l.mWarning.mVisible);
  for (const Placement& toggle : l.mToggles)
    EXPECT_FALSE(toggle.mVisible);
  // The two 100-wide buttons sit 8 apart around the centre: 400 - 4 - 100 = 296 and 400 + 4 = 404,
  // at 282 + 15 + 16 = 313.
  EXPECT_EQ(l.mStart, (Placement{true, B{296, 313, 100, 20}}));
  EXPECT_EQ(l.mCancel, (Placement{true, B{404, 313, 100, 20}}));
}

TEST(BackupRestorePanel, BackupLayoutRunning) {
  const Layout l = ComputeLayout(Mode::Backup, StateBackingUp, 800, 534);
  EXPECT_TRUE(l.mNotesReadOnly);
  EXPECT_FALSE(l.mStart.mVisible);
  // While running, the progress bar replaces Start, and Cancel is centred alone at (800 - 100) / 2
  // = 350 and 304 + 8 + 20 = 332.
  EXPECT_EQ(l.mProgressBar, (Placement{true, B{150, 304, 500, 8}}));
  EXPECT_EQ(l.mCancel, (Placement{true, B{350, 332, 100, 20}}));
}

TEST(BackupRestorePanel, RestoreLayoutReady) {
  const Layout l = ComputeLayout(Mode::Restore, StateReady, 800, 534);
  // Top margin int(534 * 0.05) = 26.
  EXPECT_EQ(l.mTitle.mBounds, (B{0, 26, 800, 30}));
  // The device row at 26 + 30 + 16 = 72 comes first, then the version row 15 + 4 lower, at 91.
  EXPECT_EQ(l.mVersion, (Placement{true, B{0, 91, 800, 15}}));
  EXPECT_EQ(l.mDate, (Placement{true, B{0, 110, 800, 15}}));
  EXPECT_EQ(l.mNotesLabel.mBounds, (B{150, 141, 500, 15}));
  EXPECT_EQ(l.mNotesEditor.mBounds, (B{150, 160, 500, 45}));
  EXPECT_TRUE(l.mNotesReadOnly);
  // Nine 22-high toggles run from 160 + 45 + 16 = 221 down to 419, starting 100 left of the
  // centre.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(l.mToggles[static_cast<std::size_t>(i)], (Placement{true, B{300, 221 + 22 * i, 500, 22}})) << i;
  EXPECT_TRUE(l.mTogglesEnabled);
  // 419 + 16 = 435; the warning and Start then each follow 15 + 16 lower.
  EXPECT_EQ(l.mMessage.mBounds, (B{0, 435, 800, 15}));
  EXPECT_EQ(l.mWarning, (Placement{true, B{0, 466, 800, 15}}));
  EXPECT_EQ(l.mStart.mBounds, (B{296, 497, 100, 20}));
}

TEST(BackupRestorePanel, VisibilityPerStateInRestoreMode) {
  for (State state : {StateReady, StateRestoring, StateCanceled, StateFailed, StateDone}) {
    const Layout l = ComputeLayout(Mode::Restore, state, 800, 534);
    // Version, date and notes show only before and during a restore.
    const bool details = state == StateReady || state == StateRestoring;
    EXPECT_EQ(l.mVersion.mVisible, details) << state;
    EXPECT_EQ(l.mDate.mVisible, details) << state;
    EXPECT_EQ(l.mNotesLabel.mVisible, details) << state;
    EXPECT_EQ(l.mNotesEditor.mVisible, details) << state;
    EXPECT_EQ(l.mWarning.mVisible, state == StateReady) << state;
    EXPECT_EQ(l.mStart.mVisible, state == StateReady) << state;
    EXPECT_EQ(l.mProgressBar.mVisible, state != StateReady) << state;
    // Toggles stay visible in every state but are disabled only while restoring.
    EXPECT_EQ(l.mTogglesEnabled, state != StateRestoring) << state;
    EXPECT_TRUE(l.mToggles[8].mVisible) << state;
  }
}

TEST(BackupRestorePanel, NarrowPanelPlacesWideChildrenLeftOfIt) {
  const Layout l = ComputeLayout(Mode::Restore, StateReady, 400, 534);
  // The centred 500-wide label starts at (400 - 500) / 2 = -50, left of the panel.
  EXPECT_EQ(l.mNotesLabel.mBounds.mX, -50);
  // The editor's row is narrowed to 390 from x 5.
  EXPECT_EQ(l.mNotesEditor.mBounds.mX, 5 + (390 - 500) / 2);
  // 400 / 2 - 100 = 100, as 800 / 2 - 100 = 300 in the wide panel.
  EXPECT_EQ(l.mToggles[0].mBounds.mX, 100);
  // 200 - 4 - 100 = 96.
  EXPECT_EQ(l.mStart.mBounds.mX, 96);
}

TEST(BackupRestorePanel, ShortPanelGivesTheLastRowsNoHeight) {
  const Layout l = ComputeLayout(Mode::Restore, StateRestoring, 800, 100);
  // 5 + 30 + 16 + 15 + 4 + 15 + 4 + 15 = 104: the date row gets 11, the rest 0.
  EXPECT_EQ(l.mDate.mBounds, (B{0, 89, 800, 11}));
  EXPECT_EQ(l.mToggles[8].mBounds.mHeight, 0);
  EXPECT_EQ(l.mMessage.mBounds, (B{0, 100, 800, 0}));
  // Unlike the rows, Cancel keeps its full height of 20.
  EXPECT_EQ(l.mCancel.mBounds, (B{350, 90, 100, 20}));
  const Layout none = ComputeLayout(Mode::Backup, StateReady, 0, 0);
  // An empty panel puts the title at the origin with no size.
  EXPECT_EQ(none.mTitle.mBounds, (B{0, 0, 0, 0}));
}

} // namespace
