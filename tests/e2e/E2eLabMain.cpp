// Test main of the end-to-end flows. The outer process starts an X server of
// its own (Xvfb, its display chosen by the server) and the private mDNS lab,
// then runs the same tests again on lab host b, where the librarian browses
// host b's avahi and reaches the simulators on host a by name. The X server
// is reached through its socket file, which every network namespace shares.
// Without the lab (not root) the tests run here and skip.
#include "support/GuiTestEnvironment.h"
#include "support/PrivateXServer.h"
#include "support/MdnsLab.h"

#include <gtest/gtest.h>

#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs this program with the arguments on lab host b; its exit code.
int RunOnHostB(const lftest::MdnsLab& lab, const std::vector<std::string>& arguments) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return 1;
  self[n] = '\0';
  std::vector<std::string> command = {self};
  command.insert(command.end(), arguments.begin() + 1, arguments.end());
  setenv("LF_SHELL_LAB", lab.GetDirectory().c_str(), 1);
  lftest::ChildProcess tests(lftest::MdnsLab::CommandOnHost(lab.GetDirectory(), "b", command),
                             lftest::ChildProcess::Output::Inherited);
  const int code = tests.Wait(std::chrono::hours(1));
  return code < 0 ? 1 : code;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  if (std::getenv("LF_SHELL_LAB") != nullptr) {
    ::testing::AddGlobalTestEnvironment(lftest::NewJuceEnvironment(true));
    return RUN_ALL_TESTS();
  }
  std::string display;
  const pid_t server = lftest::StartPrivateXServer(display);
  if (server < 0) {
    std::fprintf(stderr, "cannot start Xvfb for a display of this test's own\n");
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);
  int result = 0;
  {
    lftest::MdnsLab lab;
    if (lab.IsUp()) {
      result = RunOnHostB(lab, arguments);
    } else {
      setenv(lab.IsUnavailable() ? "LF_SHELL_LAB_UNAVAILABLE" : "LF_SHELL_LAB_PROBLEM", lab.GetProblem().c_str(), 1);
      ::testing::AddGlobalTestEnvironment(lftest::NewJuceEnvironment(true));
      result = RUN_ALL_TESTS();
    }
  }
  lftest::StopPrivateXServer(server);
  return result;
}
