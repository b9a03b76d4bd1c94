// Test main for JUCE code that needs a message loop (timers, async updates)
// but no display: the main thread becomes the message thread, and no window
// system is opened, so these tests run where there is no X server.
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace lftest {

namespace {
class MessageLoopEnvironment : public ::testing::Environment {
public:
  void SetUp() override { mInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { mInit.reset(); }

private:
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mInit;
};
} // namespace

bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
  while (!done()) {
    if (juce::Time::getMillisecondCounter() > deadline)
      return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  }
  return true;
}

} // namespace lftest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests))
    ::testing::AddGlobalTestEnvironment(new lftest::MessageLoopEnvironment());
  return RUN_ALL_TESTS();
}
