#pragma once

#include <functional>

namespace testing {
class Environment;
}

namespace lftest {

// Runs the message loop until done() holds or the time is up; returns done().
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// The JUCE environment of a test run: the main thread becomes the message
// thread. With a display, the window system is opened and a lenient X error
// handler installed; without, only the message loop runs (no X server needed).
::testing::Environment* NewJuceEnvironment(bool withDisplay);

} // namespace lftest
