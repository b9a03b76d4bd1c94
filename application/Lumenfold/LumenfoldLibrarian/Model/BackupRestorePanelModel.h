#pragma once

// The backup/restore panel without its toolkit: the operation's mode, the
// panel's state with the state a worker asks for next, the texts each state
// shows, and where each child goes and whether it shows.

#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"

#include <array>
#include <atomic>
#include <string>

namespace Aldervine::Lumenfold::BackupRestorePanel {

enum class Mode : int {
  Backup = 0,
  Restore = 1,
};

enum State : int {
  StateReady = 0,
  StateBackingUp = 1,
  StateRestoring = 2,
  StateCanceled = 3,
  StateFailed = 4,
  StateDone = 5,
};

// The state in which the mode's worker runs.
constexpr State GetRunningState(Mode mode) {
  return mode == Mode::Backup ? StateBackingUp : StateRestoring;
}

// The panel's state and the state asked for next. The workers ask from their
// own threads; the message thread takes the pending state when it serves the
// panel's update, so that updates coalesce and the latest request wins.
class StateHolder {
public:
  State GetState() const { return mState.load(); }
  State GetPendingState() const { return mPendingState.load(); }

  // A worker's request: true when the panel's update must be triggered
  // (the state differs from the current one).
  bool RequestState(State state) {
    if (mState.load() == state)
      return false;
    mPendingState = state;
    return true;
  }
  // Launch and the disconnection: always pending, whatever the state.
  void ForcePendingState(State state) { mPendingState = state; }
  // Message thread: the pending state becomes the state.
  State TakePendingState() {
    const State state = mPendingState.load();
    mState = state;
    return state;
  }

private:
  std::atomic<State> mState{StateReady};
  std::atomic<State> mPendingState{StateReady};
};

// The message of a state; fileName is the last component of the file's path.
// Empty for a running state of the other mode.
std::string GetStateMessage(State state, Mode mode, const std::string& fileName);

// Fixed texts of the panel.
inline constexpr const char* kTitleText = "Backup / Restore";
inline constexpr const char* kBackupTitle = "Backup";
inline constexpr const char* kRestoreTitle = "Restore";
inline constexpr const char* kDevicePrefix = "Device: ";
inline constexpr const char* kBackupDevicePrefix = "From connected device: ";
inline constexpr const char* kRestoreDevicePrefix = "To connected device: ";
inline constexpr const char* kCurrentVersionPrefix = "Current Version: ";
inline constexpr const char* kCreationDatePrefix = "Creation Date: ";
inline constexpr const char* kBackupVersionPrefix = "Backup created on version: ";
inline constexpr const char* kBackupDatePrefix = "Backup created on date: ";
inline constexpr const char* kWarningText =
    "WARNING: This will erase all data of the types selected above, to be replaced by the backup.";
inline constexpr const char* kNotesToSaveText = "Notes To Save With Backup";
inline constexpr const char* kNotesSavedText = "Notes Saved With Backup";
inline constexpr const char* kSelectItemsText = "Select Items To Restore";
inline constexpr const char* kStartText = "Start";
inline constexpr const char* kCancelText = "Cancel";
inline constexpr const char* kCancelingText = "Canceling...";
inline constexpr const char* kDoneText = "Done";

struct Bounds {
  int mX = 0;
  int mY = 0;
  int mWidth = 0;
  int mHeight = 0;
  bool operator==(const Bounds&) const = default;
};

// One child: shown or not, and where (rows are taken whether it shows or not).
struct Placement {
  bool mVisible = false;
  Bounds mBounds;
  bool operator==(const Placement&) const = default;
};

// Where everything goes for a panel of this size in this mode and state.
struct Layout {
  Placement mTitle;
  Placement mDevice;
  Placement mVersion;
  Placement mDate;
  Placement mWarning;
  Placement mProgressBar;
  std::array<Placement, BackupFile::kNumObjectTypes> mToggles;
  bool mTogglesEnabled = false;
  Placement mMessage;
  Placement mStart;
  Placement mCancel;
  Placement mNotesLabel;
  Placement mNotesEditor;
  bool mNotesReadOnly = true;
};

Layout ComputeLayout(Mode mode, State state, int width, int height);

// Sizes of the layout.
inline constexpr int kCentredWidth = 500;
inline constexpr int kButtonWidth = 100;
inline constexpr int kButtonHeight = 20;
inline constexpr int kToggleRowHeight = 22;

} // namespace Aldervine::Lumenfold::BackupRestorePanel
