#pragma once

#include <functional>

namespace lftest {

// Runs the message loop until done() holds or the time is up; returns done().
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace lftest
