#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <memory>

namespace lftest {

void InstallLenientXErrorHandler();

namespace {

// The main thread becomes JUCE's message thread for the whole run.
class JuceEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    mInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    InstallLenientXErrorHandler();
    // Opening the display lets JUCE install its handlers; ours goes on top.
    juce::Desktop::getInstance().getDisplays();
    InstallLenientXErrorHandler();
  }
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
  // Listing tests must work without a display.
  if (!::testing::GTEST_FLAG(list_tests))
    ::testing::AddGlobalTestEnvironment(new lftest::JuceEnvironment());
  return RUN_ALL_TESTS();
}
