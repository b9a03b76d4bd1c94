#include "application/Lumenfold/LumenfoldLibrarian/UndoRedoThreadAction.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "core/Util/Logger.h"

#include <algorithm>
#include <cmath>

using Aldervine::Lumenfold::SystemThreadName;
using Aldervine::Lumenfold::WorkerActionTiming;

namespace {
// A run that finds the previous run's worker still leaving waits this long
// for it: that worker has done everything but return.
constexpr int kPreviousWorkerExitMs = 2000;

WorkerActionTiming::Ms Now() {
  return juce::Time::getMillisecondCounterHiRes();
}

// Waits the whole time, never less (the toolkit's own wait is whole
// milliseconds of a counter that may be up to one behind).
void WaitFor(WorkerActionTiming::Ms duration) {
  const WorkerActionTiming::Ms until = Now() + duration;
  for (WorkerActionTiming::Ms left = duration; left > 0; left = until - Now())
    juce::Thread::sleep(std::max(1, static_cast<int>(std::ceil(std::min(left, 20.0)))));
}

int WholeMsAtLeast(WorkerActionTiming::Ms duration) {
  return std::max(1, static_cast<int>(std::ceil(duration)));
}
} // namespace

// What the undo manager owns: a handle that shares the action with its
// running worker and detaches the action when the history lets it go.
class UndoRedoThreadAction::UndoEntry : public juce::UndoableAction {
public:
  explicit UndoEntry(std::shared_ptr<UndoRedoThreadAction> action) : mAction(std::move(action)) {}
  ~UndoEntry() override {
    mAction->Detach();
    Release(std::move(mAction));
  }
  bool perform() override { return mAction->perform(); }
  bool undo() override { return mAction->undo(); }
  int getSizeInUnits() override { return mAction->getSizeInUnits(); }

private:
  std::shared_ptr<UndoRedoThreadAction> mAction;
};

UndoRedoThreadAction::UndoRedoThreadAction(const juce::String& name,
                                           Aldervine::Lumenfold::ApplicationBase& application)
    : juce::Thread(name), mName(name), mApplication(application), mDevice(*application.GetDeviceConnection()),
      mWorkers(application.GetDeviceWorkers()) {}

UndoRedoThreadAction::~UndoRedoThreadAction() {
  // Only the last owner lets the action go, on the message thread, once its
  // worker has left run() (juce::Thread waits for the rest of its way out),
  // so nothing of a subclass is freed under its work.
  stopTimer();
  cancelPendingUpdate();
  const juce::ScopedLock lock(mWaitWindowLock);
  mWaitLabel.reset();
  mWaitWindow.reset();
}

bool UndoRedoThreadAction::Perform(juce::UndoManager& undoManager, std::shared_ptr<UndoRedoThreadAction> action) {
  LF_CHECK_MESSAGE_THREAD();
  if (action == nullptr)
    return false;
  const juce::String name = action->GetName();
  undoManager.beginNewTransaction();
  return undoManager.perform(new UndoEntry(std::move(action)), name);
}

bool UndoRedoThreadAction::perform() {
  return StartRun(1);
}

bool UndoRedoThreadAction::undo() {
  return StartRun(0);
}

bool UndoRedoThreadAction::StartRun(int performMode) {
  LF_CHECK_MESSAGE_THREAD();
  // Only through Perform: the undo manager must never own the action alone.
  LF_BUG(!weak_from_this().expired());
  if (mRunning || mDetached.load())
    return false;
  // The previous run has completed; its worker may be returning still.
  if (isThreadRunning() && !waitForThreadToExit(kPreviousWorkerExitMs)) {
    LF_LOG("'%s' cannot start: the previous run's worker has not ended\n", mName.toRawUTF8());
    return false;
  }

  mBusyToken = mApplication.BeginBusy();
  mPerformMode = performMode;
  mRunning = true;
  {
    const juce::ScopedLock lock(mWaitWindowLock);
    mTiming.Start(Now());
  }
  startTimer(WholeMsAtLeast(WorkerActionTiming::kShowDelayMs));
  mSelf = shared_from_this();
  mWorkers->Enter();
  if (!startThread()) {
    LF_LOG("'%s' cannot start its worker thread\n", mName.toRawUTF8());
    mWorkers->Leave();
    stopTimer();
    mRunning = false;
    mApplication.EndBusy(mBusyToken);
    // The undo manager deletes (perform) or forgets (undo) the entry: the
    // caller's reference is not the last one yet.
    mSelf.reset();
    return false;
  }
  return true;
}

bool UndoRedoThreadAction::IsConnectionClosed() const {
  return mDevice.IsConnectionClosed();
}

void UndoRedoThreadAction::run() {
  // The system keeps 15 bytes of a thread's name and refuses a longer one.
  juce::Thread::setCurrentThreadName(SystemThreadName(mName.toStdString()));

  if (!IsConnectionClosed())
    mDevice.PreventActivity(true);
  if (!IsConnectionClosed()) {
    // The result goes no further: the subclass has told the user.
    (void)(mPerformMode != 0 ? DoPerform() : DoUndo());
  } else {
    LF_LOG("'%s' skipped: the device connection is closed\n", mName.toRawUTF8());
  }

  WorkerActionTiming::Ms hold = 0;
  {
    const juce::ScopedLock lock(mWaitWindowLock);
    hold = mTiming.WorkEnded(Now());
  }
  // A wait window that came up stays at least its minimum; nobody sees it
  // any more once the action is detached.
  if (hold > 0 && !mDetached.load() && !IsConnectionClosed())
    WaitFor(hold);
  if (!IsConnectionClosed())
    mDevice.PreventActivity(false);

  // The last device call of this run: a new connection may be made now.
  mWorkers->Leave();
  triggerAsyncUpdate();
}

void UndoRedoThreadAction::timerCallback() {
  LF_CHECK_MESSAGE_THREAD();
  stopTimer();
  bool show = false;
  WorkerActionTiming::Ms early = 0;
  {
    const juce::ScopedLock lock(mWaitWindowLock);
    show = mTiming.ShouldShowWindow();
    early = mTiming.TimeUntilWindow(Now());
  }
  if (!show || mDetached.load())
    return;
  // The toolkit's timers may fire a few milliseconds early.
  if (early > 0) {
    startTimer(WholeMsAtLeast(early));
    return;
  }
  CreateWaitWindow();
}

void UndoRedoThreadAction::CreateWaitWindow() {
  LF_CHECK_MESSAGE_THREAD();
  const juce::ScopedLock lock(mWaitWindowLock);
  const juce::String title = mPerformMode != 0 ? mName : "Undo " + mName;
  mWaitLabel.reset();
  mWaitWindow = std::make_unique<juce::AlertWindow>(title, kWaitMessage, juce::MessageBoxIconType::NoIcon, nullptr);
  mWaitLabel = std::make_unique<juce::Label>();
  mWaitWindow->addCustomComponent(mWaitLabel.get());
  mDevice.ShowPopupMessage(kTransferringPopup, -1);
  mWaitWindow->enterModalState(true, nullptr, false);
  mTiming.WindowShown(Now());
}

void UndoRedoThreadAction::CloseWaitWindow() {
  LF_CHECK_MESSAGE_THREAD();
  const juce::ScopedLock lock(mWaitWindowLock);
  // The label goes first: the window refers to it as a custom component.
  mWaitWindow.reset();
  mWaitLabel.reset();
  mDevice.ShowPopupMessage("", -1);
}

void UndoRedoThreadAction::handleAsyncUpdate() {
  LF_CHECK_MESSAGE_THREAD();
  stopTimer();
  if (!mDetached.load()) {
    CloseWaitWindow();
    mApplication.EndBusy(mBusyToken);
  }
  {
    const juce::ScopedLock lock(mWaitWindowLock);
    mTiming.Completed();
  }
  mRunning = false;
  // May be the last reference (a detached action): let go after this call.
  Release(std::move(mSelf));
}

void UndoRedoThreadAction::Detach() {
  LF_CHECK_MESSAGE_THREAD();
  mDetached = true;
  stopTimer();
  // Its window belongs to a run nobody can follow any more; the instrument's
  // popup is left alone (the connection is closing, or a newer action may
  // own it).
  const juce::ScopedLock lock(mWaitWindowLock);
  mWaitWindow.reset();
  mWaitLabel.reset();
}

void UndoRedoThreadAction::Release(std::shared_ptr<UndoRedoThreadAction> action) {
  LF_CHECK_MESSAGE_THREAD();
  if (action == nullptr || action.use_count() > 1)
    return;
  // The last owner. The worker, if any, has done its work; it may still be
  // returning from run(), in which case the action waits for another
  // message-loop cycle rather than for the thread. Always later than now:
  // the caller may be the action's own completion.
  juce::MessageManager::callAsync([last = std::move(action)]() mutable {
    if (last->isThreadRunning())
      Release(std::move(last));
    else
      last.reset();
  });
}

void UndoRedoThreadAction::PostAlert(juce::MessageBoxIconType icon, const juce::String& title,
                                     const juce::String& message) {
  // From a worker, showMessageBoxAsync itself would wait for the message
  // thread: the post never does.
  juce::MessageManager::callAsync(
      [icon, title, message] { juce::AlertWindow::showMessageBoxAsync(icon, title, message); });
}

void UndoRedoThreadAction::PostToMessageThread(std::function<void()> f) {
  juce::MessageManager::callAsync(std::move(f));
}

void UndoRedoThreadAction::RefreshListLater(
    juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> list,
    const Aldervine::SparseSet<long long>& rowIds) {
  // The pointer is only read on the message thread, where the table is
  // created and destroyed.
  juce::MessageManager::callAsync([list, rowIds] {
    if (auto* component = list.getComponent())
      component->GetListModel().RefreshAndSelectDatabaseIds(rowIds);
  });
}
