/*
 * Brings JUCE up on the calling thread for a gtest run and shuts it down at teardown, optionally
 * opening the display between two installs of the X error handler. PumpMessagesUntil runs the
 * dispatch loop in 5 ms slices until a condition holds or a deadline passes; Drain builds on it
 * with posted markers.
 */
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace lftest {

void InstallLenientXErrorHandler();

namespace {

class JuceEnvironment : public ::testing::Environment {
public:
  explicit JuceEnvironment(bool withDisplay) : mWithDisplay(withDisplay) {}

  void SetUp() override {
    mInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    if (!mWithDisplay)
      return;
    InstallLenientXErrorHandler();
    // Opening the display lets JUCE install its handlers; ours goes on top.
    juce::Desktop::getInstance().getDisplays();
    InstallLenientXErrorHandler();
  }
  void TearDown() override { mInit.reset(); }

private:
  bool mWithDisplay;
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mInit;
};

} // namespace

::testing::Environment* NewJuceEnvironment(bool withDisplay) {
  return new JuceEnvironment(withDisplay);
}

bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
  // The deadline is on JUCE's 32-bit millisecond counter: from counter 1000 with the default 5000
  // ms it is 6000, and the loop gives up once the counter passes that.
  const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
  while (!done()) {
    if (juce::Time::getMillisecondCounter() > deadline)
      return false;
    // Each slice handles what is due within 5 ms, so done() is checked again at least that often.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  }
  return true;
}

bool Drain(const std::function<bool()>& alsoUntil, int timeoutMs) {
  // Three rounds, so a message that an earlier round's handlers posted is handled in a later
  // round.
  for (int round = 0; round < 3; ++round) {
    // Shared: a marker that runs after a round timed out must not write to
    // this frame.
    auto handled = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([handled] { *handled = true; });
    if (!PumpMessagesUntil([&] { return *handled && (!alsoUntil || alsoUntil()); }, timeoutMs))
      return false;
  }
  return true;
}

bool NoModalWindows() {
  return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

} // namespace lftest
