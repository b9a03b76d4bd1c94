#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lftest {

// A one-shot event for handing control between threads in tests. Waits are
// bounded so that a broken synchronisation fails the test instead of hanging.
class Event {
public:
  void Set() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSet = true;
    mCondition.notify_all();
  }

  bool Wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCondition.wait_for(lock, bound, [this] { return mSet; });
  }

  bool IsSet() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSet;
  }

private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mSet = false;
};

} // namespace lftest
