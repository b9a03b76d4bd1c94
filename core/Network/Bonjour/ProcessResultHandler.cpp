#include "core/Network/Bonjour/ProcessResultHandler.h"

#include <pthread.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

namespace Bonjour {

ProcessResultHandler::~ProcessResultHandler() {
  if (mServiceRef)
    DNSServiceRefDeallocate(mServiceRef);
}

bool ProcessResultHandler::Activate() {
  mSocket = mServiceRef ? DNSServiceRefSockFD(mServiceRef) : -1;
  if (!mServiceRef || mSocket < 0) {
    std::fputs("mDNS service is not available.\n", stderr);
    return false;
  }
  HandlerThread::GetInstance().Activate(this);
  return true;
}

void intrusive_ptr_add_ref(ProcessResultHandler* handler) {
  ++handler->mReferenceCount;
}

void intrusive_ptr_release(ProcessResultHandler* handler) {
  if (--handler->mReferenceCount == 0)
    ProcessResultHandler::HandlerThread::GetInstance().DeleteLater(handler);
}

ProcessResultHandler::HandlerThread* ProcessResultHandler::HandlerThread::_singletonInstance = nullptr;
std::mutex ProcessResultHandler::HandlerThread::sSingletonMutex;

ProcessResultHandler::HandlerThread& ProcessResultHandler::HandlerThread::GetInstance() {
  std::lock_guard<std::mutex> guard(sSingletonMutex);
  if (!_singletonInstance)
    _singletonInstance = new HandlerThread();
  return *_singletonInstance;
}

ProcessResultHandler::HandlerThread::HandlerThread() {
  mRunning.store(true, std::memory_order_release);
  mThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "Bonjour");
    Run();
    mRunning.store(false, std::memory_order_release);
  });
}

ProcessResultHandler::HandlerThread::~HandlerThread() {
  {
    std::lock_guard<std::mutex> guard(sSingletonMutex);
    if (_singletonInstance == this)
      _singletonInstance = nullptr;
  }
  mExit.store(true, std::memory_order_release);
  mEvent.Set();
  if (mThread.joinable())
    mThread.join();
  // The thread is gone: handlers queued for deletion are ours to delete.
  // Handlers still in use belong to owners that outlive the thread; they stay.
  std::vector<ProcessResultHandler*> pending;
  {
    std::lock_guard<std::mutex> guard(mListMutex);
    for (ProcessResultHandler* handler : mHandlers)
      if (handler && handler->mDeletePending)
        pending.push_back(handler);
    mHandlers.clear();
  }
  for (ProcessResultHandler* handler : pending)
    delete handler;
}

void ProcessResultHandler::HandlerThread::Activate(ProcessResultHandler* handler) {
  {
    std::lock_guard<std::mutex> guard(mListMutex);
    if (std::find(mHandlers.begin(), mHandlers.end(), handler) == mHandlers.end())
      mHandlers.push_back(handler);
    handler->mDeletePending = false;
  }
  mEvent.Set();
}

void ProcessResultHandler::HandlerThread::DeleteLater(ProcessResultHandler* handler) {
  {
    std::lock_guard<std::mutex> guard(mListMutex);
    if (IsThreadRunning()) {
      handler->mDeletePending = true;
      if (std::find(mHandlers.begin(), mHandlers.end(), handler) == mHandlers.end())
        mHandlers.push_back(handler);
      mEvent.Set();
      return;
    }
  }
  delete handler;
}

size_t ProcessResultHandler::HandlerThread::GetHandlerCount() {
  std::lock_guard<std::mutex> guard(mListMutex);
  return static_cast<size_t>(std::count_if(mHandlers.begin(), mHandlers.end(), [](auto* h) { return h != nullptr; }));
}

void ProcessResultHandler::HandlerThread::Run() {
  while (!mExit.load(std::memory_order_acquire)) {
    const bool moreWaiting = ServeHandlers();
    mPassCount.fetch_add(1, std::memory_order_acq_rel);
    if (mExit.load(std::memory_order_acquire))
      break;
    // Avahi's library signals one reply with several wake-up bytes, each
    // needing its own pass; sleeping between them would make every reply
    // wait seconds. Sleep only when nothing is left to read.
    if (!moreWaiting)
      mEvent.Wait(std::chrono::milliseconds(1000));
  }
}

bool ProcessResultHandler::HandlerThread::ServeHandlers() {
  bool moreWaiting = false;
  std::unique_lock<std::mutex> lock(mListMutex);
  // Entries appended while the mutex is released wait for the next pass; the
  // vector may move meanwhile, so it is indexed afresh at every step.
  const size_t n = mHandlers.size();
  for (size_t i = 0; i < n; ++i) {
    ProcessResultHandler* handler = mHandlers[i];
    if (!handler)
      continue;
    if (handler->mDeletePending) {
      mHandlers[i] = nullptr;
      lock.unlock();
      delete handler;
      lock.lock();
      continue;
    }
    int waiting = 0;
    if (ioctl(handler->mSocket, FIONREAD, &waiting) != 0)
      waiting = 0;
    if (waiting > 0) {
      // Only this thread deletes listed handlers, so the handler outlives the
      // call even if its owner releases it meanwhile.
      lock.unlock();
      {
        std::lock_guard<std::mutex> processing(handler->mProcessLock);
        DNSServiceProcessResult(handler->mServiceRef);
      }
      lock.lock();
      waiting = 0;
      if (ioctl(handler->mSocket, FIONREAD, &waiting) == 0 && waiting > 0)
        moreWaiting = true;
    }
  }
  mHandlers.erase(std::remove(mHandlers.begin(), mHandlers.end(), nullptr), mHandlers.end());
  return moreWaiting;
}

void ProcessResultHandler::HandlerThread::AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(mMutex);
    mSet = true;
  }
  mCondition.notify_one();
}

void ProcessResultHandler::HandlerThread::AutoResetEvent::Wait(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mMutex);
  mCondition.wait_for(lock, limit, [this] { return mSet; });
  mSet = false;
}

} // namespace Bonjour
