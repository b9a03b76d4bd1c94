#pragma once

// The queues of the set-list window manager that other threads fill: the
// changes of the instrument's set-list selection and of the active list's
// slots (from the device client's thread, or from whichever thread writes
// those objects), and the requests to close a window (from action workers).
// The message thread takes them out and works on them with the lock
// released, so that what it does (deleting an editor that flushes its write,
// performing an action, calling the instrument) may append again.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace Aldervine::Lumenfold {

struct SetListChangeCode {
  enum Kind : int32_t {
    kActiveSetListChanged = 0, // mSlot 0
    kSlotChanged = 1,
  };
  int32_t mKind = kActiveSetListChanged;
  int32_t mSlot = 0;
  bool operator==(const SetListChangeCode&) const = default;
};

template <class Window>
class SetListWindowQueues {
public:
  struct CloseRequest {
    Window* mWindow = nullptr;
    // The user closed it: a write still pending is flushed first. Closes for
    // set lists being removed, and disconnection, drop it.
    bool mFlush = false;
    bool operator==(const CloseRequest&) const = default;
  };

  void AppendCode(SetListChangeCode code) {
    std::lock_guard<std::mutex> lock(mLock);
    mPendingCodes.push_back(code);
  }
  void AppendClose(Window* window, bool flush) {
    std::lock_guard<std::mutex> lock(mLock);
    mWindowsToClose.push_back({window, flush});
  }

  std::vector<SetListChangeCode> TakeCodes() {
    std::lock_guard<std::mutex> lock(mLock);
    return std::exchange(mPendingCodes, {});
  }
  std::vector<CloseRequest> TakeCloses() {
    std::lock_guard<std::mutex> lock(mLock);
    return std::exchange(mWindowsToClose, {});
  }
  bool HasCodes() const {
    std::lock_guard<std::mutex> lock(mLock);
    return !mPendingCodes.empty();
  }

private:
  // A leaf: nothing is called while it is held.
  mutable std::mutex mLock;
  std::vector<SetListChangeCode> mPendingCodes;
  std::vector<CloseRequest> mWindowsToClose;
};

} // namespace Aldervine::Lumenfold
