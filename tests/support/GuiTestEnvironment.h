#pragma once

#include <functional>

namespace testing {
class Environment;
}

namespace lftest {

// Waiting in GUI tests, without sleeps: the message loop runs while the test
// waits, so timers, asynchronous updates and posted messages are handled.

// Runs the message loop until done() holds or the time is up; returns done().
// For everything that has a condition to wait for.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Handles every message posted so far and what those post in turn: posts a
// marker, runs the loop until it has been handled, three times over. With
// alsoUntil, each round also waits until alsoUntil() holds (for example
// NoModalWindows, while an AlertWatcher answers the alerts). False when a
// round did not finish within timeoutMs.
bool Drain(const std::function<bool()>& alsoUntil = {}, int timeoutMs = 5000);

// No modal component is left (alerts, wait windows, menus, file dialogs).
bool NoModalWindows();

// The JUCE environment of a test run: the main thread becomes the message
// thread. With a display, the window system is opened and a lenient X error
// handler installed; without, only the message loop runs (no X server needed).
::testing::Environment* NewJuceEnvironment(bool withDisplay);

} // namespace lftest
