#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/WorkerActionTiming.h"
#include "core/Util/SparseSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Aldervine::Lumenfold {
class ApplicationBase;
class DeviceConnection;
class DeviceWorkers;
} // namespace Aldervine::Lumenfold

// An undoable change of the instrument's sound database whose work runs on a
// worker thread of its own, one run per perform, undo or redo: the base of
// the import, metadata, delete, duplicate and new-set-list actions.
//
// For every run it marks the application busy (the commands are disabled),
// locks the user's activity on the instrument, shows the modal wait window
// "Please wait..." (titled with the action's name, "Undo " + name when
// undoing) and the instrument's popup "Transferring data" when the work lasts
// more than 100 ms, keeps that window up at least 500 ms, and reports the end
// on the message thread.
//
// Subclasses implement DoPerform (perform and redo) and DoUndo, which run on
// the worker, and start the action with Perform. From the worker they reach
// the instrument through GetDevice(), check IsConnectionClosed() between
// calls, raise alerts with PostAlert and refresh the table with
// RefreshListLater; nothing on the worker waits for the message thread.
//
// Lifetime: the undo manager holds the action through a shared handle. When
// the history is cleared while a run is under way (a disconnection, at any
// moment), the action is detached: its wait window closes at once, the busy
// flag is the application's to clear, and the action itself lives on until
// its worker has ended, so the subclass's data stays valid for the running
// work. The message thread never waits for the worker. A detached action's
// end touches neither the application nor the instrument's popup.
//
// Threads: perform, undo, the timer, the completion, the wait window and the
// destruction run on the message thread; run, DoPerform and DoUndo on the
// worker.
class UndoRedoThreadAction : public juce::UndoableAction,
                             public juce::Thread,
                             public juce::AsyncUpdater,
                             public juce::Timer,
                             public std::enable_shared_from_this<UndoRedoThreadAction> {
public:
  static constexpr const char* kWaitMessage = "Please wait...";
  static constexpr const char* kTransferringPopup = "Transferring data";

  // The name is the undo transaction's name, the wait window's title and
  // (cut to what the system keeps) the worker thread's name.
  UndoRedoThreadAction(const juce::String& name, Aldervine::Lumenfold::ApplicationBase& application);
  ~UndoRedoThreadAction() override;

  // Begins a new transaction on the undo manager and performs the action in
  // it under its name. False when it could not start (then nothing entered
  // the history).
  static bool Perform(juce::UndoManager& undoManager, std::shared_ptr<UndoRedoThreadAction> action);

  // juce::UndoableAction: start a run and return at once (true), before the
  // work has run; false only when the worker cannot start.
  bool perform() override;
  bool undo() override;

  const juce::String& GetName() const { return mName; }
  // True from perform or undo to the completion of that run.
  bool IsRunning() const { return mRunning; }
  // The undo history let go of the action while it ran.
  bool IsDetached() const { return mDetached.load(); }
  juce::AlertWindow* GetWaitWindow() const { return mWaitWindow.get(); }

protected:
  // The work; true when it succeeded. A failure is told to the user by the
  // subclass (PostAlert); the transaction stays either way.
  virtual bool DoPerform() = 0;
  virtual bool DoUndo() = 0;

  // --- For the work (any thread) ---
  Aldervine::Lumenfold::DeviceConnection& GetDevice() const { return mDevice; }
  // Checked between calls: calls on a closed connection may still reach the
  // instrument or wait for their deadline.
  bool IsConnectionClosed() const;
  // An asynchronous alert, shown on the message thread; never waits.
  static void PostAlert(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);
  // Runs f on the message thread later.
  static void PostToMessageThread(std::function<void()> f);
  // Refreshes the table and selects these rows there, on the message thread,
  // when the list component still exists then.
  static void RefreshListLater(juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> list,
                               const Aldervine::SparseSet<long long>& rowIds);

  // juce::Thread: the worker.
  void run() override;
  // juce::AsyncUpdater: the end of a run, on the message thread.
  void handleAsyncUpdate() override;
  // juce::Timer: the wait-window delay.
  void timerCallback() override;

  void CreateWaitWindow();
  void CloseWaitWindow();

private:
  class UndoEntry;

  bool StartRun(int performMode);
  // The undo history has let go of the action.
  void Detach();
  // Drops one owner's reference on the message thread; the last one lets
  // the action go once its worker thread has left.
  static void Release(std::shared_ptr<UndoRedoThreadAction> action);

  const juce::String mName;
  Aldervine::Lumenfold::ApplicationBase& mApplication;
  Aldervine::Lumenfold::DeviceConnection& mDevice;
  const std::shared_ptr<Aldervine::Lumenfold::DeviceWorkers> mWorkers;

  // 1 while performing or redoing, 0 while undoing; written before the
  // worker starts.
  int mPerformMode = 1;
  // Message thread only.
  bool mRunning = false;
  uint64_t mBusyToken = 0;
  // Keeps the action alive from the start of a run to its completion.
  std::shared_ptr<UndoRedoThreadAction> mSelf;
  std::atomic<bool> mDetached{false};

  // Guards the wait window, its label and the timing; the worker takes it
  // only to decide how long it holds on, never while it waits. A leaf lock
  // but for the popup call that the message thread makes while showing.
  juce::CriticalSection mWaitWindowLock;
  std::unique_ptr<juce::AlertWindow> mWaitWindow;
  std::unique_ptr<juce::Label> mWaitLabel;
  Aldervine::Lumenfold::WorkerActionTiming mTiming;
};
