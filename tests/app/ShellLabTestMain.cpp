// Test main for the running librarian in the private mDNS lab. The outer
// process brings the lab up and runs the same tests again on lab host b,
// where the librarian browses host b's avahi and reaches the other host by
// its name; the simulators run on host a (and b). Without the lab (not root)
// the tests run here and skip.
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLab.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace lftest {

namespace {

// Runs this program with the arguments on lab host b; its exit code.
int RunOnHostB(const MdnsLab& lab, const std::vector<std::string>& arguments) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return 1;
  self[n] = '\0';
  std::vector<std::string> command = {self};
  command.insert(command.end(), arguments.begin() + 1, arguments.end());
  setenv("LF_SHELL_LAB", lab.GetDirectory().c_str(), 1);
  // Its output is this test's own; the test's timeout bounds it.
  ChildProcess tests(MdnsLab::CommandOnHost(lab.GetDirectory(), "b", command), ChildProcess::Output::Inherited);
  const int code = tests.Wait(std::chrono::hours(1));
  return code < 0 ? 1 : code;
}

} // namespace

} // namespace lftest

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  if (std::getenv("LF_SHELL_LAB") == nullptr) {
    lftest::MdnsLab lab;
    if (lab.IsUp())
      return lftest::RunOnHostB(lab, arguments);
    setenv(lab.IsUnavailable() ? "LF_SHELL_LAB_UNAVAILABLE" : "LF_SHELL_LAB_PROBLEM", lab.GetProblem().c_str(), 1);
    return RUN_ALL_TESTS();
  }
  ::testing::AddGlobalTestEnvironment(lftest::NewJuceEnvironment(true));
  return RUN_ALL_TESTS();
}
