#pragma once

// Bounded waits for a state that other threads (or the RPC runtime's sockets)
// reach: true once the condition holds, false when the bound has passed.
// For the JUCE message loop use PumpMessagesUntil (GuiTestEnvironment.h).

#include <chrono>
#include <thread>

namespace lftest {

template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace lftest
