#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreJobs.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestorePanelModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Aldervine::Lumenfold {

class DeviceConnection;
class DeviceWorkers;

// A bar that shows the share done of a backup or restore. The worker sets
// the share from its thread; the bar repaints on the message thread.
class ProgressBarComponent : public juce::Component, private juce::AsyncUpdater {
public:
  static constexpr juce::uint32 kTroughColour = 0xff111111;

  ProgressBarComponent();
  ~ProgressBarComponent() override;

  // Any thread: 0 to 1; a change repaints the bar later.
  void SetProgress(double progress);
  double GetProgress() const { return mProgress.load(); }

  void paint(juce::Graphics& g) override;

private:
  void handleAsyncUpdate() override;

  std::atomic<double> mProgress{0.0};
};

// The panel that takes the place of the list view while the instrument is
// backed up to a file or a backup file is restored to it: what is about to
// happen, the notes (backup) or the kinds to restore (restore), Start,
// progress and messages while its worker runs, and Cancel / Done back to the
// list view.
//
// The Backup and Restore commands choose the file and call Launch; the main
// window shows the panel when Launch succeeds. The work runs on the panel's
// two workers ("Backup" and "Restore" threads), which reach the panel only
// through a link that the panel lets go of when it is destroyed: a pending
// state, the message text and the progress, each served later on the message
// thread. They post their alerts without waiting, so the message thread
// never waits for a worker, and a worker never waits for the message thread.
// Each run counts as one of the application's device workers until its last
// call to the instrument, so that a connection made after a disconnection
// waits for a worker still ending instead of replacing the client's calls
// under it.
//
// Threads: everything but SetPendingState and the workers' own operations
// runs on the message thread (checked).
class LibrarianBackupRestoreComponent : public juce::Component,
                                        public juce::Button::Listener,
                                        public juce::AsyncUpdater,
                                        private juce::Timer {
public:
  // The nine kinds of a backup and their texts: the backup file's own.
  using ObjectType = BackupFile::ObjectType;
  static constexpr auto& ObjectTypeName = BackupFile::ObjectTypeName;

  using Mode = BackupRestorePanel::Mode;
  using State = BackupRestorePanel::State;
  static constexpr State StateReady = BackupRestorePanel::StateReady;
  static constexpr State StateBackingUp = BackupRestorePanel::StateBackingUp;
  static constexpr State StateRestoring = BackupRestorePanel::StateRestoring;
  static constexpr State StateCanceled = BackupRestorePanel::StateCanceled;
  static constexpr State StateFailed = BackupRestorePanel::StateFailed;
  static constexpr State StateDone = BackupRestorePanel::StateDone;

  // How long the destructor waits for a running worker (longer than the
  // longest call's deadline; the worker is told to cancel first).
  static constexpr int kWorkerEndWaitMs = 5000;
  // How often a Start held back by a previous worker looks again.
  static constexpr int kWorkerPollMs = 50;

  // A label whose text may be set from any thread; it shows it later, on the
  // message thread.
  class AsyncLabel : public juce::Label, private juce::AsyncUpdater {
  public:
    AsyncLabel(const juce::String& name, const juce::String& text);
    ~AsyncLabel() override;
    // Any thread.
    void SetTextAsync(const juce::String& text);

  private:
    void handleAsyncUpdate() override;

    std::mutex mMutex; // a leaf; guards mPendingText
    juce::String mPendingText;
  };

  class WorkerLink;
  class BackupRestoreThreadBase;
  class BackupThread;
  class RestoreThread;

  // device: the application's connection, which outlives the panel's
  // workers. workers: the application's count of threads that may still call
  // the connection. onLeave: called when the user leaves the panel (Cancel or
  // Done outside a run); it must return at once (the main window rebuilds its
  // list view later).
  LibrarianBackupRestoreComponent(DeviceConnection& device, std::shared_ptr<DeviceWorkers> workers,
                                  std::function<void()> onLeave);
  // Lets go of the workers' link, tells a running worker to cancel and waits
  // for it at most kWorkerEndWaitMs; a worker that has not ended by then is
  // left to end on its own, reaching nothing of the panel.
  ~LibrarianBackupRestoreComponent() override;

  // Prepares the panel for one backup or restore of the file at path and
  // marks the application busy on the panel's behalf until the user leaves
  // it. Returns false only for a restore whose file is not a readable backup
  // (after its "Restore Failed" alert); the panel's busy mark is then gone.
  bool Launch(Mode mode, const juce::String& path);

  // The instrument is gone: a running backup or restore is told to cancel,
  // the panel goes back to ready and lets go of its busy mark. True when the
  // panel was in use (shown or running).
  bool CancelForDisconnection();

  // Any thread: asks for a state, served later on the message thread.
  void SetPendingState(State state);
  // The pending state becomes the state, and the panel acts on it.
  void HandlePendingStateChange();

  void paint(juce::Graphics& g) override;
  void resized() override;
  void buttonClicked(juce::Button* button) override;
  void handleAsyncUpdate() override;

  // --- What the panel shows, for the main window and tests ---
  State GetState() const { return mStates.GetState(); }
  State GetPendingState() const { return mStates.GetPendingState(); }
  Mode GetMode() const { return mMode; }
  const juce::String& GetFilePath() const { return mFilePath; }
  juce::Label& GetTitleLabel() { return *mTitleLabel; }
  juce::Label& GetDeviceLabel() { return *mDeviceLabel; }
  juce::Label& GetVersionLabel() { return *mVersionLabel; }
  juce::Label& GetDateLabel() { return *mDateLabel; }
  juce::Label& GetWarningLabel() { return *mWarningLabel; }
  ProgressBarComponent& GetProgressBar() { return *mProgressBar; }
  juce::ToggleButton& GetItemToggle(ObjectType kind) { return *mItemToggles[static_cast<std::size_t>(kind)]; }
  AsyncLabel& GetMessageLabel() { return *mMessageLabel; }
  juce::TextButton& GetStartButton() { return *mStartButton; }
  juce::TextButton& GetCancelButton() { return *mCancelButton; }
  juce::Label& GetNotesLabel() { return *mNotesLabel; }
  juce::Label& GetSelectItemsLabel() { return *mSelectItemsLabel; }
  juce::TextEditor& GetNotesEditor() { return *mNotesEditor; }
  BackupThread& GetBackupThread() { return *mBackupThread; }
  RestoreThread& GetRestoreThread() { return *mRestoreThread; }
  // A worker of an earlier run still runs (Start is held back until it ends).
  bool IsWorkerAlive() const;

private:
  void timerCallback() override;
  // Starts the mode's worker with what the panel holds now; false when the
  // previous run's thread has not ended.
  bool StartWorker();
  void LeavePanel();
  // The application's busy flag, held by the panel from Launch until it is
  // left; a flag set or cleared by others since is theirs.
  void BeginBusy();
  void EndBusy();
  // Start waits while a worker of an earlier run lives.
  void UpdateStartButton();
  juce::String GetFileName() const;

  DeviceConnection& mDevice;
  const std::shared_ptr<DeviceWorkers> mWorkers;
  std::function<void()> mOnLeave;
  std::shared_ptr<WorkerLink> mLink;
  uint64_t mBusyToken = 0; // 0: the panel holds no busy mark

  std::unique_ptr<juce::Label> mTitleLabel;
  std::unique_ptr<juce::Label> mDeviceLabel;
  std::unique_ptr<juce::Label> mVersionLabel;
  std::unique_ptr<juce::Label> mDateLabel;
  std::unique_ptr<juce::Label> mWarningLabel;
  std::unique_ptr<ProgressBarComponent> mProgressBar;
  std::array<std::unique_ptr<juce::ToggleButton>, BackupFile::kNumObjectTypes> mItemToggles;
  std::unique_ptr<AsyncLabel> mMessageLabel;
  std::unique_ptr<juce::TextButton> mStartButton;
  std::unique_ptr<juce::TextButton> mCancelButton;
  std::unique_ptr<juce::Label> mNotesLabel;
  std::unique_ptr<juce::Label> mSelectItemsLabel;
  std::unique_ptr<juce::TextEditor> mNotesEditor;
  std::unique_ptr<BackupThread> mBackupThread;
  std::unique_ptr<RestoreThread> mRestoreThread;

  BackupRestorePanel::StateHolder mStates;
  juce::String mFilePath;
  Mode mMode = Mode::Backup;
};

// What a worker reaches of its panel: the pending state, the message text and
// the progress. Shared by the panel and its workers. Each run has a number;
// only the reports of the panel's current run reach it, so a run the panel
// let go of (the instrument went away, a new launch) cannot change what a
// later one shows. The panel detaches the link first thing in its
// destructor, after which every report goes nowhere.
//
// Threads: any. mMutex is held only around calls that post and return (no
// call under it waits for another thread); Detach waits for a report in
// progress. Lock order: mMutex, then the message label's mutex.
class LibrarianBackupRestoreComponent::WorkerLink {
public:
  explicit WorkerLink(LibrarianBackupRestoreComponent& panel) : mPanel(&panel) {}

  void Detach();
  // A new current run; its number.
  uint64_t BeginRun();
  // No run is current: the reports of the last one go nowhere.
  void LetGoOfRun();

  void SetMessage(uint64_t run, const juce::String& text);
  void SetProgress(uint64_t run, double progress);
  void SetPendingState(uint64_t run, State state);

private:
  // The panel, when the run is its current one.
  LibrarianBackupRestoreComponent* PanelFor(uint64_t run) const;

  std::mutex mMutex;
  LibrarianBackupRestoreComponent* mPanel;
  uint64_t mLastRun = 0;
  uint64_t mCurrentRun = 0; // 0: none
};

// A worker of the panel: runs one backup or restore per start on its own
// thread named after the operation. Its flags are atomic: the panel's Cancel
// sets the cancel flag on the message thread, the run polls it.
class LibrarianBackupRestoreComponent::BackupRestoreThreadBase : public juce::Thread,
                                                                 protected BackupRestoreReport {
public:
  BackupRestoreThreadBase(const char* operationName, std::shared_ptr<WorkerLink> link, DeviceConnection& device,
                          std::shared_ptr<DeviceWorkers> workers);
  ~BackupRestoreThreadBase() override;

  const juce::String& GetOperationName() const { return mOperationName; }
  // Any thread: the run stops at its next look (and a pause ends at once).
  void RequestCancel();
  bool IsCancelRequested() const { return mFlags.mCancelRequested.load(); }
  bool HasFailed() const { return mFlags.mFailed.load(); }

  // Any thread: an alert titled with the operation's name and " Failed",
  // posted to the message thread without waiting; the run is marked failed
  // and the panel asked for its failed state.
  void NotifyFailure(const std::string& message) override;

protected:
  // Message thread: clears both flags and starts the thread, counted as a
  // device worker until its run leaves; false when the thread of the
  // previous run has not ended.
  bool StartRun();
  // Worker: the run's last device call is behind it.
  void LeaveDevice();
  // The run's end: the final state goes to the panel.
  void Finish(int finalState);

  // BackupRestoreReport, on the worker.
  void SetMessage(const std::string& text) override;
  void SetProgress(double progress) override;
  void Pause(int milliseconds) override;

  const juce::String mOperationName;
  const std::shared_ptr<WorkerLink> mLink;
  DeviceConnection& mDevice;
  // Shared: a worker left running past the panel's end still leaves.
  const std::shared_ptr<DeviceWorkers> mWorkers;
  BackupRestoreFlags mFlags;
  // The link's number of this run; written before the thread starts.
  uint64_t mRun = 0;
};

class LibrarianBackupRestoreComponent::BackupThread : public BackupRestoreThreadBase {
public:
  BackupThread(std::shared_ptr<WorkerLink> link, DeviceConnection& device, std::shared_ptr<DeviceWorkers> workers);
  ~BackupThread() override;
  // Message thread: what to back up, then the run starts.
  bool Start(const BackupRequest& request);

private:
  void run() override;
  BackupRequest mRequest; // written before the thread starts, read by it
};

class LibrarianBackupRestoreComponent::RestoreThread : public BackupRestoreThreadBase {
public:
  RestoreThread(std::shared_ptr<WorkerLink> link, DeviceConnection& device, std::shared_ptr<DeviceWorkers> workers);
  ~RestoreThread() override;
  bool Start(const RestoreRequest& request);

private:
  void run() override;
  RestoreRequest mRequest;
};

} // namespace Aldervine::Lumenfold
