#pragma once

#include <string>

namespace Aldervine::Lumenfold {

// When an undoable worker action shows its wait window and how long its
// worker holds on afterwards, driven by a monotonic millisecond clock (the
// toolkit's high-resolution counter).
//
// Work that ends within 100 ms shows no window. Once the window is up it
// stays at least 500 ms: the worker, deciding once right after the work,
// holds the instrument's activity lock until then. A window that comes up
// after that decision is closed by the completion without the minimum.
//
// Not thread-safe: the action guards it with its wait-window lock.
class WorkerActionTiming {
public:
  using Ms = double;
  enum class State { Idle, Running, Completing };

  static constexpr Ms kShowDelayMs = 100;
  static constexpr Ms kMinimumShownMs = 500;

  // perform or undo: Idle to Running.
  void Start(Ms now);
  // How long until the window is due; 0 once it is (a timer may fire a
  // little early and is then set again for the rest).
  Ms TimeUntilWindow(Ms now) const;
  // No window is up yet and the run has not completed (Running, or
  // Completing before the completion has run).
  bool ShouldShowWindow() const;
  void WindowShown(Ms now);
  // The work returned: Running to Completing. The answer is how many
  // milliseconds the worker still holds on (0 without a window).
  Ms WorkEnded(Ms now);
  // The completion ran: back to Idle, no window.
  void Completed();

  State GetState() const { return mState; }
  bool IsWindowShown() const { return mWindowShown; }
  Ms GetWindowShownAt() const { return mWindowShownAt; }

private:
  State mState = State::Idle;
  Ms mStartedAt = 0;
  bool mWindowShown = false;
  Ms mWindowShownAt = 0;
};

// The name a worker thread gets from the system: Linux keeps at most 15
// bytes (and refuses a longer name outright), so the name is cut there, never
// inside a UTF-8 character.
std::string SystemThreadName(const std::string& name);

} // namespace Aldervine::Lumenfold
