#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Aldervine::Lumenfold {

// The panel that takes the place of the list view while the instrument is
// backed up or restored. The main window needs of it its place (built once,
// hidden), its state, and a way to stop a running operation when the
// instrument goes away; the panel's contents, its workers and the backup file
// are still to come.
//
// Threads: the states and the workers' cancel flags are read by the workers
// and written on the message thread, hence atomic.
class LibrarianBackupRestoreComponent : public juce::Component, public juce::AsyncUpdater {
public:
  enum State {
    StateReady = 0,
    StateBackingUp = 1,
    StateRestoring = 2,
    StateCanceled = 3,
    StateFailed = 4,
    StateDone = 5,
  };

  // What the main window asks of a worker thread.
  class Worker {
  public:
    void RequestCancel() { mCancelRequested = true; }
    bool IsCancelRequested() const { return mCancelRequested.load(); }

  private:
    std::atomic<bool> mCancelRequested{false};
  };

  LibrarianBackupRestoreComponent();
  ~LibrarianBackupRestoreComponent() override;

  // The instrument is gone: a running backup or restore is told to cancel and
  // the panel goes back to ready. True when one was running.
  bool CancelForDisconnection();

  // Takes the pending state.
  void handleAsyncUpdate() override;

  State GetState() const { return mState.load(); }
  State GetPendingState() const { return mPendingState.load(); }
  // For the commands that launch an operation.
  void SetState(State state) { mState = state; }
  Worker& GetBackupThread() { return mBackupThread; }
  Worker& GetRestoreThread() { return mRestoreThread; }

private:
  Worker mBackupThread;
  Worker mRestoreThread;
  std::atomic<State> mState{StateReady};
  std::atomic<State> mPendingState{StateReady};
};

} // namespace Aldervine::Lumenfold
