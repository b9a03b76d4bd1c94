#pragma once

#include "core/Util/DeletedAtShutdown.h"

#include <dns_sd.h>

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Bonjour {

// Holder of one open DNS-SD operation. Its replies are processed, and it is
// deleted, on the one "Bonjour" thread (HandlerThread) while that runs.
//
// Lock order: a handler's process lock, then the handler thread's list mutex.
// The list mutex is never held while a DNS-SD call or a callback runs.
class ProcessResultHandler {
public:
  class HandlerThread;

  ProcessResultHandler() = default;
  // Gives the DNS-SD reference back; no callback for it runs afterwards.
  virtual ~ProcessResultHandler();

  ProcessResultHandler(const ProcessResultHandler&) = delete;
  ProcessResultHandler& operator=(const ProcessResultHandler&) = delete;

  // Asks DNS-SD for the operation's socket and registers the handler with the
  // "Bonjour" thread. False (with a message on standard error) when the
  // operation never started: no result will ever be processed for it.
  bool Activate();

  // Filled by the DNS-SD call that starts the operation.
  DNSServiceRef* GetServiceRefAddress() { return &mServiceRef; }
  DNSServiceRef GetServiceRef() const { return mServiceRef; }

protected:
  // Held by the "Bonjour" thread while it processes a reply of this operation.
  // An owner takes it to detach itself, so that once detached no reply of the
  // operation is running into the owner or will run into it later.
  std::mutex mProcessLock;

private:
  friend class HandlerThread;
  friend void intrusive_ptr_add_ref(ProcessResultHandler* handler);
  friend void intrusive_ptr_release(ProcessResultHandler* handler);

  DNSServiceRef mServiceRef = nullptr;
  int32_t mSocket = -1;
  bool mDeletePending = false; // guarded by the handler thread's list mutex
  // Not atomic: each handler has exactly one owner, on one thread at a time.
  int32_t mReferenceCount = 0;
};

void intrusive_ptr_add_ref(ProcessResultHandler* handler);
// At zero the handler goes to the "Bonjour" thread for deletion.
void intrusive_ptr_release(ProcessResultHandler* handler);

// The process's one "Bonjour" thread. It never blocks on a DNS-SD socket: each
// pass processes one reply of every operation whose socket has bytes waiting,
// then, unless bytes are still waiting, sleeps on an event for at most
// 1000 ms; starting or releasing an operation sets the event. Created on first use, deleted by the shutdown
// registry.
class ProcessResultHandler::HandlerThread : public Aldervine::DeletedAtShutdown {
public:
  // The instance, created (and started) when there is none.
  static HandlerThread& GetInstance();

  ~HandlerThread() override;

  // Registers the handler (once) and wakes the thread.
  void Activate(ProcessResultHandler* handler);
  // Queues the handler for deletion on the thread, or deletes it at once when
  // the thread does not run.
  void DeleteLater(ProcessResultHandler* handler);

  bool IsThreadRunning() const { return mRunning.load(std::memory_order_acquire); }

  // Passes completed so far; lets tests wait for a pass instead of sleeping.
  uint64_t GetPassCount() const { return mPassCount.load(std::memory_order_acquire); }
  // Handlers listed now (queued for deletion included).
  size_t GetHandlerCount();

  static HandlerThread* _singletonInstance; // guarded by sSingletonMutex

private:
  // Wakes one waiter; stays set until a wait consumes it.
  class AutoResetEvent {
  public:
    void Set();
    void Wait(std::chrono::milliseconds limit);

  private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSet = false;
  };

  HandlerThread();
  void Run();
  // One pass over the handlers present when it starts: processes one reply
  // of each whose socket has bytes waiting. True when bytes are still waiting
  // on some socket afterwards.
  bool ServeHandlers();

  std::vector<ProcessResultHandler*> mHandlers; // no duplicates; null = emptied this pass
  std::mutex mListMutex;                        // guards mHandlers and the delete-pending flags
  AutoResetEvent mEvent;
  std::atomic<bool> mExit{false};
  std::atomic<bool> mRunning{false};
  std::atomic<uint64_t> mPassCount{0};
  std::thread mThread;

  static std::mutex sSingletonMutex;
};

} // namespace Bonjour
