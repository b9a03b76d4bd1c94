// Test main for JUCE code that needs a message loop (timers, async updates)
// but no display, so these tests run where there is no X server.
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests))
    ::testing::AddGlobalTestEnvironment(lftest::NewJuceEnvironment(false));
  return RUN_ALL_TESTS();
}
