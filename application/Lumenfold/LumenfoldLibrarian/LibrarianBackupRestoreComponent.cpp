/*
 * The backup and restore panel and its two worker threads. The panel's state is held in mStates:
 * ready, then backing up or restoring, then done, canceled or failed. A requested state is applied
 * on the message thread by handleAsyncUpdate, which starts the worker when the running state
 * arrives. Workers never touch the panel directly: they report through a shared WorkerLink, which
 * forwards only for the run number it handed out last and only while the panel is attached. A
 * stale run or a destroyed panel therefore receives nothing. Each worker counts itself into
 * DeviceWorkers before its thread starts and out once its device adapter is gone.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/Common/DeviceWorkers.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianFileUtility.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreDevice.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/Parameter/ParameterValue.h"
#include "core/Util/Logger.h"

#include <algorithm>
#include <utility>

namespace Aldervine::Lumenfold {

namespace Panel = BackupRestorePanel;

namespace {

// The device object read for the current version shown in backup mode.
constexpr const char* kVersionObjectPath = "|System Preferences|Version|Version";

juce::String FromUtf8(const std::string& text) {
  return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::Rectangle<int> ToRectangle(const Panel::Bounds& b) {
  return {b.mX, b.mY, b.mWidth, b.mHeight};
}

void Apply(juce::Component& component, const Panel::Placement& placement) {
  // Bounds and visibility both come from the layout, so layout alone decides what shows.
  component.setBounds(ToRectangle(placement.mBounds));
  component.setVisible(placement.mVisible);
}

std::unique_ptr<juce::Label> MakeLabel(const char* name, const char* text, bool centred = true) {
  auto label = std::make_unique<juce::Label>(name, text);
  if (centred)
    label->setJustificationType(juce::Justification::centred);
  return label;
}

} // namespace

// ---------------------------------------------------------------- progress bar

ProgressBarComponent::ProgressBarComponent() : juce::Component("Progress Bar") {}

ProgressBarComponent::~ProgressBarComponent() {
  // No repaint callback can arrive after destruction.
  cancelPendingUpdate();
}

void ProgressBarComponent::SetProgress(double progress) {
  // Callable from the worker: the value is stored atomically, and the repaint happens later on the
  // message thread, only when the value changed.
  if (mProgress.exchange(progress) != progress)
    triggerAsyncUpdate();
}

void ProgressBarComponent::paint(juce::Graphics& g) {
  g.fillAll(juce::Colour(kTroughColour));
  // A two-pixel inset on each side. Width 104 at progress 0.5 gives w 100 and p 50, a bar 50 wide
  // starting at x = 2.
  const int w = std::max(0, getWidth() - 4);
  const int h = std::max(0, getHeight() - 4);
  const int p = static_cast<int>(w * mProgress.load());
  g.setColour(LibrarianLookAndFeel::PleasantGreenColor);
  // The clamp keeps a progress outside 0..1 inside the trough.
  g.fillRect(2, 2, std::clamp(p, 0, w), h);
}

void ProgressBarComponent::handleAsyncUpdate() {
  repaint();
}

// ---------------------------------------------------------------- message label

LibrarianBackupRestoreComponent::AsyncLabel::AsyncLabel(const juce::String& name, const juce::String& text)
    : juce::Label(name, text) {}

LibrarianBackupRestoreComponent::AsyncLabel::~AsyncLabel() {
  cancelPendingUpdate();
}

void LibrarianBackupRestoreComponent::AsyncLabel::SetTextAsync(const juce::String& text) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Several calls before the update show only the last text.
    mPendingText = text;
  }
  triggerAsyncUpdate();
}

void LibrarianBackupRestoreComponent::AsyncLabel::handleAsyncUpdate() {
  juce::String text;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    text = mPendingText;
  }
  // Runs on the message thread, so the label is changed only there.
  setText(text, juce::dontSendNotification);
}

// ---------------------------------------------------------------- link

void LibrarianBackupRestoreComponent::WorkerLink::Detach() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Taken under the same lock as every forward, so once Detach returns no forward is still inside
  // the panel.
  mPanel = nullptr;
}

uint64_t LibrarianBackupRestoreComponent::WorkerLink::BeginRun() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Run numbers start at 1 and only grow; 0 means no run, so PanelFor never matches it.
  mCurrentRun = ++mLastRun;
  return mCurrentRun;
}

void LibrarianBackupRestoreComponent::WorkerLink::LetGoOfRun() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Only the current run is dropped; the counter keeps going, so an old number never matches
  // again.
  mCurrentRun = 0;
}

LibrarianBackupRestoreComponent* LibrarianBackupRestoreComponent::WorkerLink::PanelFor(uint64_t run) const {
  // Reads shared fields without locking; every caller already holds mMutex.
  return run != 0 && run == mCurrentRun ? mPanel : nullptr;
}

void LibrarianBackupRestoreComponent::WorkerLink::SetMessage(uint64_t run, const juce::String& text) {
  std::lock_guard<std::mutex> lock(mMutex);
  // The lock is held during the call into the panel, so Detach waits for it to finish.
  if (auto* panel = PanelFor(run))
    panel->mMessageLabel->SetTextAsync(text);
}

void LibrarianBackupRestoreComponent::WorkerLink::SetProgress(uint64_t run, double progress) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (auto* panel = PanelFor(run))
    panel->mProgressBar->SetProgress(progress);
}

void LibrarianBackupRestoreComponent::WorkerLink::SetPendingState(uint64_t run, State state) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (auto* panel = PanelFor(run))
    panel->SetPendingState(state);
}

// ---------------------------------------------------------------- workers

LibrarianBackupRestoreComponent::BackupRestoreThreadBase::BackupRestoreThreadBase(const char* operationName,
                                                                                  std::shared_ptr<WorkerLink> link,
                                                                                  DeviceConnection& device,
                                                                                  std::shared_ptr<DeviceWorkers> workers)
    : juce::Thread(operationName), mOperationName(operationName), mLink(std::move(link)), mDevice(device),
      mWorkers(std::move(workers)) {}

LibrarianBackupRestoreComponent::BackupRestoreThreadBase::~BackupRestoreThreadBase() = default;

void LibrarianBackupRestoreComponent::BackupRestoreThreadBase::RequestCancel() {
  // notify wakes a pending Pause, so a cancel cuts the current wait short.
  mFlags.mCancelRequested = true;
  notify();
}

bool LibrarianBackupRestoreComponent::BackupRestoreThreadBase::StartRun() {
  LF_CHECK_MESSAGE_THREAD();
  // Starting a thread that still runs would do nothing: the new run would
  // never begin.
  if (isThreadRunning())
    return false;
  // Flags are reset only when no run is active, so a running worker's flags are never touched.
  mFlags.mCancelRequested = false;
  mFlags.mFailed = false;
  // A wake-up left by the previous run's cancel must not cut this run's
  // first pause short.
  wait(0);
  // From here on, only this run's reports reach the panel.
  mRun = mLink->BeginRun();
  // Counted before the thread exists: a disconnection at any moment from
  // here on finds the worker and holds the next connection back.
  mWorkers->Enter();
  if (startThread())
    return true;
  // A failed start undoes both the run and the worker count.
  mLink->LetGoOfRun();
  mWorkers->Leave();
  return false;
}

void LibrarianBackupRestoreComponent::BackupRestoreThreadBase::LeaveDevice() {
  mWorkers->Leave();
}

void LibrarianBackupRestoreComponent::BackupRestoreThreadBase::Finish(int finalState) {
  // The final state travels through the link, so it is dropped when the panel has let go of this
  // run.
  mLink->SetPendingState(mRun, static_cast<State>(finalState));
}

void LibrarianBackupRestoreComponent::BackupRestoreThreadBase::NotifyFailure(const std::string& message) {
  const juce::String title = mOperationName + " Failed";
  const juce::String text = FromUtf8(message);
  // Posted, never waited for: the message thread may be waiting for this
  // worker (the panel's destructor), and the worker for nothing.
  juce::MessageManager::callAsync([title, text] {
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text);
  });
  // The flag is set before the failed state is posted.
  mFlags.mFailed = true;
  mLink->SetPendingState(mRun, StateFailed);
}

void LibrarianBackupRestoreComponent::BackupRestoreThreadBase::SetMessage(const std::string& text) {
  mLink->SetMessage(mRun, FromUtf8(text));
}

void LibrarianBackupRestoreComponent::BackupRestoreThreadBase::SetProgress(double progress) {
  mLink->SetProgress(mRun, progress);
}

void LibrarianBackupRestoreComponent::BackupRestoreThreadBase::Pause(int milliseconds) {
  // A cancel wakes the pause; a cancel that came just before it is not
  // waited out.
  if (!mFlags.mCancelRequested.load())
    wait(milliseconds);
}

LibrarianBackupRestoreComponent::BackupThread::BackupThread(std::shared_ptr<WorkerLink> link,
                                                            DeviceConnection& device,
                                                            std::shared_ptr<DeviceWorkers> workers)
    : BackupRestoreThreadBase("Backup", std::move(link), device, std::move(workers)) {}

LibrarianBackupRestoreComponent::BackupThread::~BackupThread() = default;

// The request is copied only when no run is active, so a running worker's request is never
// overwritten.
bool LibrarianBackupRestoreComponent::BackupThread::Start(const BackupRequest& request) {
  LF_CHECK_MESSAGE_THREAD();
  if (isThreadRunning())
    return false;
  mRequest = request;
  return StartRun();
}

void LibrarianBackupRestoreComponent::BackupThread::run() {
  // Stays failed unless the run returns a state.
  int finalState = StateFailed;
  {
    DeviceBackupRestoreDevice device(mDevice);
    finalState = RunBackup(mRequest, device, *this, mFlags);
  }
  // The instrument's adapter is gone with its last call.
  LeaveDevice();
  Finish(finalState);
}

LibrarianBackupRestoreComponent::RestoreThread::RestoreThread(std::shared_ptr<WorkerLink> link,
                                                              DeviceConnection& device,
                                                              std::shared_ptr<DeviceWorkers> workers)
    : BackupRestoreThreadBase("Restore", std::move(link), device, std::move(workers)) {}

LibrarianBackupRestoreComponent::RestoreThread::~RestoreThread() = default;

bool LibrarianBackupRestoreComponent::RestoreThread::Start(const RestoreRequest& request) {
  LF_CHECK_MESSAGE_THREAD();
  if (isThreadRunning())
    return false;
  mRequest = request;
  return StartRun();
}

void LibrarianBackupRestoreComponent::RestoreThread::run() {
  // Same order as the backup: the adapter goes, then the worker count, then the final state.
  int finalState = StateFailed;
  {
    DeviceBackupRestoreDevice device(mDevice);
    finalState = RunRestore(mRequest, device, *this, mFlags);
  }
  LeaveDevice();
  Finish(finalState);
}

// ---------------------------------------------------------------- panel

LibrarianBackupRestoreComponent::LibrarianBackupRestoreComponent(DeviceConnection& device,
                                                                 std::shared_ptr<DeviceWorkers> workers,
                                                                 std::function<void()> onLeave)
    : juce::Component("BackupRestore"), mDevice(device), mWorkers(std::move(workers)), mOnLeave(std::move(onLeave)),
      mLink(std::make_shared<WorkerLink>(*this)) {
  // Each child is created here and added hidden or visible below; none is laid out until resized.
  LF_CHECK_MESSAGE_THREAD();
  mTitleLabel = MakeLabel("title", Panel::kTitleText);
  mTitleLabel->setFont(juce::Font(28.0f, juce::Font::plain));
  mDeviceLabel = MakeLabel("ConnectedHost", Panel::kDevicePrefix);
  mVersionLabel = MakeLabel("Version", Panel::kCurrentVersionPrefix);
  mDateLabel = MakeLabel("date", Panel::kCreationDatePrefix);
  mWarningLabel = MakeLabel("Warning", Panel::kWarningText);
  mProgressBar = std::make_unique<ProgressBarComponent>();
  for (int kind = 0; kind < BackupFile::kNumObjectTypes; ++kind) {
    // Labelled with the kind's text; the toggles themselves are unnamed.
    auto toggle = std::make_unique<juce::ToggleButton>();
    // One toggle per object kind, in the kind order that StartWorker and resized index by.
    toggle->setButtonText(ObjectTypeName[kind]);
    mItemToggles[static_cast<std::size_t>(kind)] = std::move(toggle);
  }
  mMessageLabel = std::make_unique<AsyncLabel>("Message", juce::String());
  mMessageLabel->setJustificationType(juce::Justification::centred);
  mStartButton = std::make_unique<juce::TextButton>(Panel::kStartText);
  mCancelButton = std::make_unique<juce::TextButton>(Panel::kCancelText);
  mNotesLabel = MakeLabel("Notes", Panel::kNotesToSaveText, false);
  mSelectItemsLabel = MakeLabel("Select items", Panel::kSelectItemsText);
  mNotesEditor = std::make_unique<juce::TextEditor>("Notes");

  // Visible from the start: title, device, message and the two buttons; the
  // layout decides for the others.
  for (juce::Component* child :
       {static_cast<juce::Component*>(mTitleLabel.get()), static_cast<juce::Component*>(mDeviceLabel.get()),
        static_cast<juce::Component*>(mMessageLabel.get()), static_cast<juce::Component*>(mStartButton.get()),
        static_cast<juce::Component*>(mCancelButton.get())})
    child->setVisible(true);
  // addChildComponent keeps each child's current visibility, so only the five made visible above
  // show before the first layout.
  for (juce::Component* child : std::initializer_list<juce::Component*>{
           mTitleLabel.get(), mDeviceLabel.get(), mVersionLabel.get(), mDateLabel.get(), mWarningLabel.get(),
           mProgressBar.get()})
    addChildComponent(child);
  for (auto& toggle : mItemToggles)
    addChildComponent(*toggle);
  for (juce::Component* child : std::initializer_list<juce::Component*>{
           mMessageLabel.get(), mStartButton.get(), mCancelButton.get(), mNotesLabel.get(), mSelectItemsLabel.get(),
           mNotesEditor.get()})
    addChildComponent(child);
  mStartButton->addListener(this);
  mCancelButton->addListener(this);

  // Both workers share the panel's link and worker counter.
  mBackupThread = std::make_unique<BackupThread>(mLink, mDevice, mWorkers);
  mRestoreThread = std::make_unique<RestoreThread>(mLink, mDevice, mWorkers);
}

LibrarianBackupRestoreComponent::~LibrarianBackupRestoreComponent() {
  LF_CHECK_MESSAGE_THREAD();
  // From here on the workers reach nothing of the panel.
  mLink->Detach();
  stopTimer();
  cancelPendingUpdate();
  // The restore worker first, then the backup worker. The workers never wait
  // for this thread, so the wait ends with the worker's current call; a
  // worker still running after the bound is left to end on its own rather
  // than block the application's end.
  for (BackupRestoreThreadBase* worker :
       {static_cast<BackupRestoreThreadBase*>(mRestoreThread.get()), static_cast<BackupRestoreThreadBase*>(mBackupThread.get())})
    worker->RequestCancel();
  // Waits at most kWorkerEndWaitMs per worker. A released worker is skipped by the reset below, so
  // its thread object outlives the panel.
  if (!mRestoreThread->waitForThreadToExit(kWorkerEndWaitMs)) {
    LF_LOG("The restore worker is still running; it is left to end on its own\n");
    (void)mRestoreThread.release();
  }
  if (!mBackupThread->waitForThreadToExit(kWorkerEndWaitMs)) {
    LF_LOG("The backup worker is still running; it is left to end on its own\n");
    (void)mBackupThread.release();
  }
  // Destroys whichever worker objects are still owned here.
  mRestoreThread.reset();
  mBackupThread.reset();
}

bool LibrarianBackupRestoreComponent::IsWorkerAlive() const {
  // Asks the threads themselves, not the panel's state, so a run the panel let go of still counts.
  return mBackupThread->isThreadRunning() || mRestoreThread->isThreadRunning();
}

juce::String LibrarianBackupRestoreComponent::GetFileName() const {
  return juce::File(mFilePath).getFileName();
}

void LibrarianBackupRestoreComponent::BeginBusy() {
  // A mark of an earlier launch, if any, is replaced: only the newest counts.
  mBusyToken = 0;
  if (auto* application = ApplicationBase::GetInstance())
    mBusyToken = application->BeginBusy();
}

void LibrarianBackupRestoreComponent::EndBusy() {
  // Exchanged to zero, so a second EndBusy ends nothing.
  const uint64_t token = std::exchange(mBusyToken, 0);
  if (token == 0)
    return;
  if (auto* application = ApplicationBase::GetInstance())
    application->EndBusy(token);
}

bool LibrarianBackupRestoreComponent::Launch(Mode mode, const juce::String& path) {
  LF_CHECK_MESSAGE_THREAD();
  // A run still ending from an earlier launch no longer speaks to the panel.
  mLink->LetGoOfRun();
  BeginBusy();
  mFilePath = path;
  mMode = mode;
  const bool restore = mode == Mode::Restore;
  mTitleLabel->setText(restore ? Panel::kRestoreTitle : Panel::kBackupTitle, juce::dontSendNotification);
  mProgressBar->SetProgress(0.0);
  mNotesEditor->setReadOnly(restore);
  mNotesEditor->setText({}, true);
  mCancelButton->setButtonText(Panel::kCancelText);

  juce::String devicePrefix;
  if (restore) {
    juce::String version;
    juce::String date;
    juce::String notes;
    if (!LibrarianFileUtility::ValidateFile(path, {LibrarianFileFormat::kKindBackup}, BackupFile::kNumPayloadEntries - 1,
                                            version, date, notes)) {
      juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Restore Failed",
                                             "Failed to read backup file '" + GetFileName() + "'");
      // On a failed read the busy mark ends and the panel is not shown.
      EndBusy();
      return false;
    }
    mVersionLabel->setText(Panel::kBackupVersionPrefix + version, juce::dontSendNotification);
    mDateLabel->setText(Panel::kBackupDatePrefix + date, juce::dontSendNotification);
    mNotesEditor->setText(notes, true);
    // A restore starts with every kind selected except calibration data.
    for (auto& toggle : mItemToggles)
      toggle->setToggleState(true, juce::dontSendNotification);
    mItemToggles[BackupFile::CalibrationData]->setToggleState(false, juce::dontSendNotification);
    mNotesLabel->setText(Panel::kNotesSavedText, juce::dontSendNotification);
    devicePrefix = Panel::kRestoreDevicePrefix;
  } else {
    mNotesLabel->setText(Panel::kNotesToSaveText, juce::dontSendNotification);
    devicePrefix = Panel::kBackupDevicePrefix;
  }
  const auto* application = ApplicationBase::GetInstance();
  mDeviceLabel->setText(devicePrefix + (application != nullptr ? application->GetCurrentDeviceName() : juce::String()),
                        juce::dontSendNotification);

  // Forced regardless of the current state; it takes effect in handleAsyncUpdate.
  mStates.ForcePendingState(StateReady);
  triggerAsyncUpdate();
  return true;
}

bool LibrarianBackupRestoreComponent::CancelForDisconnection() {
  LF_CHECK_MESSAGE_THREAD();
  // Returns whether the panel was running or visible, which is whether anything had to be reset.
  const State state = mStates.GetState();
  const bool running = state == StateBackingUp || state == StateRestoring;
  const bool inUse = running || isVisible();
  if (state == StateBackingUp)
    mBackupThread->RequestCancel();
  else if (state == StateRestoring)
    mRestoreThread->RequestCancel();
  // The run ends on its own; the panel no longer follows it.
  if (running)
    mLink->LetGoOfRun();
  // Ready again, also over a Start not served yet: no run begins on the
  // closed connection.
  if (inUse) {
    mStates.ForcePendingState(StateReady);
    triggerAsyncUpdate();
  }
  EndBusy();
  return inUse;
}

void LibrarianBackupRestoreComponent::SetPendingState(State state) {
  // The update is posted only when mStates accepts the request. Workers reach this through the
  // link, under its lock.
  if (mStates.RequestState(state))
    triggerAsyncUpdate();
}

void LibrarianBackupRestoreComponent::handleAsyncUpdate() {
  HandlePendingStateChange();
}

void LibrarianBackupRestoreComponent::HandlePendingStateChange() {
  LF_CHECK_MESSAGE_THREAD();
  // The pending state becomes current here, so resized below lays out for it.
  const State state = mStates.TakePendingState();
  const std::string message = Panel::GetStateMessage(state, mMode, GetFileName().toStdString());
  if (state == StateReady) {
    mMessageLabel->SetTextAsync(FromUtf8(message));
    if (mMode == Mode::Backup) {
      // May ask the instrument (once; then the mirror answers).
      if (const auto object = mDevice.GetObject(kVersionObjectPath)) {
        const ParameterValue value = object->GetValue();
        mVersionLabel->setText(Panel::kCurrentVersionPrefix +
                                   (value.IsString() ? juce::String::fromUTF8(value.GetConstString()) : juce::String()),
                               juce::dontSendNotification);
      }
    }
    UpdateStartButton();
    resized();
  } else if (state == Panel::GetRunningState(mMode)) {
    mMessageLabel->SetTextAsync(FromUtf8(message));
    resized();
    // Editors of set lists that the restore may replace, closed without
    // writing what they hold.
    if (auto* application = LibrarianApplication::GetInstance())
      if (auto* windows = application->GetSetListWindowManager())
        windows->DiscardAllWindows();
    // Start fails when a worker thread from an earlier run still lives.
    if (!StartWorker()) {
      // The previous run's thread has not ended: back to ready, Start waits.
      mStates.ForcePendingState(StateReady);
      mStates.TakePendingState();
      mMessageLabel->SetTextAsync(FromUtf8(Panel::GetStateMessage(StateReady, mMode, GetFileName().toStdString())));
      UpdateStartButton();
      resized();
    }
  } else if (state == StateCanceled || state == StateFailed || state == StateDone) {
    mMessageLabel->SetTextAsync(FromUtf8(message));
    mCancelButton->setButtonText(Panel::kDoneText);
  }
}

bool LibrarianBackupRestoreComponent::StartWorker() {
  if (mMode == Mode::Backup)
    return mBackupThread->Start({mFilePath.toStdString(), mNotesEditor->getText().toStdString()});
  RestoreRequest request;
  request.mPath = mFilePath.toStdString();
  // Each kind's toggle state becomes that kind's selection in the restore request.
  for (int kind = 0; kind < BackupFile::kNumObjectTypes; ++kind)
    request.mSelected[static_cast<std::size_t>(kind)] = mItemToggles[static_cast<std::size_t>(kind)]->getToggleState();
  return mRestoreThread->Start(request);
}

void LibrarianBackupRestoreComponent::UpdateStartButton() {
  // While a worker lives, Start stays disabled and the timer polls every kWorkerPollMs until it
  // ends.
  const bool alive = IsWorkerAlive();
  mStartButton->setEnabled(!alive);
  if (alive)
    startTimer(kWorkerPollMs);
  else
    stopTimer();
}

void LibrarianBackupRestoreComponent::timerCallback() {
  UpdateStartButton();
}

void LibrarianBackupRestoreComponent::buttonClicked(juce::Button* button) {
  LF_CHECK_MESSAGE_THREAD();
  const State state = mStates.GetState();
  if (button == mStartButton.get()) {
    const State target = Panel::GetRunningState(mMode);
    // Start acts only when the panel is not already running and no worker thread lives; the change
    // is applied asynchronously.
    if (state != target && !IsWorkerAlive()) {
      mStates.ForcePendingState(target);
      triggerAsyncUpdate();
    }
    return;
  }
  if (button != mCancelButton.get())
    return;
  if (state == StateBackingUp) {
    mBackupThread->RequestCancel();
  } else if (state == StateRestoring) {
    // Only a restore shows the canceling text; a backup is asked to cancel without it.
    mCancelButton->setButtonText(Panel::kCancelingText);
    mRestoreThread->RequestCancel();
  } else {
    // In any other state the button leaves the panel.
    LeavePanel();
  }
}

void LibrarianBackupRestoreComponent::LeavePanel() {
  // The leave callback runs before the busy mark ends.
  if (mOnLeave)
    mOnLeave();
  EndBusy();
}

void LibrarianBackupRestoreComponent::paint(juce::Graphics& g) {
  g.setColour(LibrarianLookAndFeel::TextColor);
  g.drawLine(0.0f, 0.0f, static_cast<float>(getWidth() - 1), 0.0f);
}

void LibrarianBackupRestoreComponent::resized() {
  // The layout follows the mode and the current state; the select-items label stays hidden in
  // every state.
  const Panel::Layout layout = Panel::ComputeLayout(mMode, mStates.GetState(), getWidth(), getHeight());
  Apply(*mTitleLabel, layout.mTitle);
  Apply(*mDeviceLabel, layout.mDevice);
  Apply(*mVersionLabel, layout.mVersion);
  Apply(*mDateLabel, layout.mDate);
  Apply(*mWarningLabel, layout.mWarning);
  Apply(*mProgressBar, layout.mProgressBar);
  for (std::size_t kind = 0; kind < mItemToggles.size(); ++kind) {
    Apply(*mItemToggles[kind], layout.mToggles[kind]);
    mItemToggles[kind]->setEnabled(layout.mTogglesEnabled);
  }
  Apply(*mMessageLabel, layout.mMessage);
  Apply(*mStartButton, layout.mStart);
  Apply(*mCancelButton, layout.mCancel);
  Apply(*mNotesLabel, layout.mNotesLabel);
  Apply(*mNotesEditor, layout.mNotesEditor);
  mNotesEditor->setReadOnly(layout.mNotesReadOnly);
  mSelectItemsLabel->setVisible(false);
}

} // namespace Aldervine::Lumenfold
