#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Aldervine {

// The listeners of one interface, with a lock of their own. A notification
// calls every listener registered when it began, in registration order, with
// the lock released around each call, so a listener may add or remove
// listeners and notify again from inside its callback. A removal made while a
// notification of this list runs (on any thread) nulls the entry; the
// outermost notification compacts the vector when it ends.
//
// Remove waits until every call of that listener running on another thread
// has returned, so that the caller may delete the listener as soon as Remove
// returns. A listener removed from inside its own callback on the same thread
// does not wait for itself. Consequence: a callback must not wait for a
// thread that is removing the listener being called.
//
// Lock order: mMutex is a leaf; it is never held while a callback runs.
template <class ListenerType>
class ListenerList {
public:
  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;
  // Tells no listener.
  ~ListenerList() = default;

  // Registers the listener unless it is registered already.
  void Add(ListenerType* listener) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
      mListeners.push_back(listener);
  }

  void Remove(ListenerType* listener) {
    std::unique_lock<std::mutex> lock(mMutex);
    auto it = std::find(mListeners.begin(), mListeners.end(), listener);
    if (it != mListeners.end()) {
      if (mNotifyDepth <= 0) {
        mListeners.erase(it);
      } else {
        *it = nullptr;
        mNeedsCleanup = true;
      }
    }
    const std::thread::id self = std::this_thread::get_id();
    mCallEnded.wait(lock, [&] { return !IsBeingCalledElsewhere(listener, self); });
  }

  // Calls call(listener) on every listener registered now. The call is a
  // bound member operation whose stored arguments every listener shares.
  template <class Call>
  void Notify(Call&& call) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    ++mNotifyDepth;
    struct DepthGuard {
      ListenerList& list;
      std::unique_lock<std::mutex>& lock;
      ~DepthGuard() {
        if (!lock.owns_lock())
          lock.lock();
        if (--list.mNotifyDepth == 0 && list.mNeedsCleanup) {
          list.mListeners.erase(std::remove(list.mListeners.begin(), list.mListeners.end(), nullptr),
                                list.mListeners.end());
          list.mNeedsCleanup = false;
        }
      }
    } depthGuard{*this, lock};

    // The vector only grows while a notification runs, so entry i exists;
    // it is read afresh each time because an Add may have moved it.
    const std::size_t n = mListeners.size();
    for (std::size_t i = 0; i < n; ++i) {
      ListenerType* listener = mListeners[i];
      if (listener == nullptr)
        continue;
      mCalls.push_back(InFlightCall{listener, self});
      struct CallGuard {
        ListenerList& list;
        std::unique_lock<std::mutex>& lock;
        ListenerType* listener;
        std::thread::id self;
        ~CallGuard() {
          lock.lock();
          list.EndCall(listener, self);
        }
      } callGuard{*this, lock, listener, self};
      lock.unlock();
      call(listener);
    }
  }

private:
  struct InFlightCall {
    ListenerType* listener;
    std::thread::id thread;
  };

  bool IsBeingCalledElsewhere(ListenerType* listener, std::thread::id self) const {
    for (const InFlightCall& c : mCalls)
      if (c.listener == listener && c.thread != self)
        return true;
    return false;
  }

  // Under mMutex.
  void EndCall(ListenerType* listener, std::thread::id self) {
    for (auto it = mCalls.rbegin(); it != mCalls.rend(); ++it) {
      if (it->listener == listener && it->thread == self) {
        mCalls.erase(std::next(it).base());
        break;
      }
    }
    mCallEnded.notify_all();
  }

  std::vector<ListenerType*> mListeners;
  int mNotifyDepth = 0;
  bool mNeedsCleanup = false;
  std::mutex mMutex;
  // Calls in progress, so that Remove can wait for them.
  std::vector<InFlightCall> mCalls;
  std::condition_variable mCallEnded;
};

} // namespace Aldervine
