// The main of GUI tests that move the X server's pointer: each test process
// starts an X server of its own (Xvfb, its display number chosen by the
// server) so that parallel tests never share a pointer, and stops it at the
// end.
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts Xvfb and waits until it reports its display; -1 when it cannot.
pid_t StartXvfb(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The server writes its display number once it accepts connections; the
  // pipe ends (read gives 0) if it fails first.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  display = ":" + number;
  return pid;
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  std::string display;
  const pid_t server = StartXvfb(display);
  if (server < 0) {
    std::fprintf(stderr, "cannot start Xvfb for a display of this test's own\n");
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);
  ::testing::AddGlobalTestEnvironment(lftest::NewJuceEnvironment(true));
  const int result = RUN_ALL_TESTS();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return result;
}
