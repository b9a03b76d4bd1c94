#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Aldervine::Lumenfold {

// Counts the worker threads that may still call the device connection: the
// application connects again only once none is left (a new connection
// replaces the client's call stubs under a worker still using them), and it
// deletes the connection at shutdown only after them. Shared-owned, so that a
// worker that outlives the application still leaves safely.
//
// Threads: any. The idle function runs on the thread whose Leave brought the
// count to zero, with no lock held.
class DeviceWorkers {
public:
  void Enter() {
    std::lock_guard<std::mutex> lock(mMutex); // a leaf
    ++mCount;
  }

  void Leave() {
    std::function<void()> idle;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mCount > 0)
        --mCount;
      if (mCount != 0)
        return;
      idle = mIdle;
    }
    mIdleCondition.notify_all();
    if (idle)
      idle();
  }

  int Count() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
  }

  // Whether none is left within the bound.
  bool WaitUntilIdle(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mIdleCondition.wait_for(lock, bound, [this] { return mCount == 0; });
  }

  // Called each time the count falls to zero; empty: nothing.
  void SetIdleFunction(std::function<void()> idle) {
    std::lock_guard<std::mutex> lock(mMutex);
    mIdle = std::move(idle);
  }

private:
  mutable std::mutex mMutex;
  std::condition_variable mIdleCondition;
  int mCount = 0;
  std::function<void()> mIdle;
};

} // namespace Aldervine::Lumenfold
