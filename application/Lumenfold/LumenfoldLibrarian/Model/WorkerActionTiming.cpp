/*
 * Implements the wait-window clock as plain arithmetic on the times it is given. It never reads a
 * clock itself, so every deadline is computed from the caller's `now`. It also cuts thread names
 * to the system's limit.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/WorkerActionTiming.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

namespace {
constexpr size_t kSystemThreadNameBytes = 15;
} // namespace

void WorkerActionTiming::Start(Ms now) {
  mState = State::Running;
  mStartedAt = now;
  mWindowShown = false;
  mWindowShownAt = 0;
}

// Example: started at 1000, now 1040 gives 60; at 1150 the result is clamped to 0.
WorkerActionTiming::Ms WorkerActionTiming::TimeUntilWindow(Ms now) const {
  return std::max(0.0, mStartedAt + kShowDelayMs - now);
}

bool WorkerActionTiming::ShouldShowWindow() const {
  return mState != State::Idle && !mWindowShown;
}

void WorkerActionTiming::WindowShown(Ms now) {
  mWindowShown = true;
  mWindowShownAt = now;
}

// Example: window shown at 1100, work ended at 1300, so the worker holds on 300 ms more; at 1700
// it holds on 0.
WorkerActionTiming::Ms WorkerActionTiming::WorkEnded(Ms now) {
  mState = State::Completing;
  if (!mWindowShown)
    return 0;
  return std::max(0.0, mWindowShownAt + kMinimumShownMs - now);
}

void WorkerActionTiming::Completed() {
  mState = State::Idle;
  mWindowShown = false;
}

std::string SystemThreadName(const std::string& name) {
  if (name.size() <= kSystemThreadNameBytes)
    return name;
  // Example: 14 ASCII bytes followed by a two-byte character at 14 and 15. Byte 15 is a
  // continuation byte, so the cut moves back to 14 and the name keeps 14 bytes.
  size_t end = kSystemThreadNameBytes;
  // Back to the start of the character that would be cut.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
    --end;
  return name.substr(0, end);
}

} // namespace Aldervine::Lumenfold
