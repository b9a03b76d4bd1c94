#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing tests must work without a display.
  if (!::testing::GTEST_FLAG(list_tests))
    ::testing::AddGlobalTestEnvironment(lftest::NewJuceEnvironment(true));
  return RUN_ALL_TESTS();
}
