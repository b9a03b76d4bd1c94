// The main of GUI tests that move the X server's pointer: each test process
// starts an X server of its own (Xvfb, its display number chosen by the
// server) so that parallel tests never share a pointer, and stops it at the
// end.
#include "support/GuiTestEnvironment.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  std::string display;
  const pid_t server = lftest::StartPrivateXServer(display);
  if (server < 0) {
    std::fprintf(stderr, "cannot start Xvfb for a display of this test's own\n");
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);
  ::testing::AddGlobalTestEnvironment(lftest::NewJuceEnvironment(true));
  const int result = RUN_ALL_TESTS();
  lftest::StopPrivateXServer(server);
  return result;
}
