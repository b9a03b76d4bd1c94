/*
 * Forks Xvfb with -displayfd set to a pipe's write end, reads the display number the server writes
 * there, and stops the server with SIGTERM followed by waitpid.
 */
#include "support/PrivateXServer.h"

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lftest {

pid_t StartPrivateXServer(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    // The child closes the read end and hands the write end's number to Xvfb; the parent closes
    // its own copy so that read reaches end of file once the server's end closes.
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the atexit handlers and stdio buffers copied from
    // the parent.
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
  // Empty when Xvfb ended before writing a number; the child is still signalled and reaped.
  if (number.empty()) {
    StopPrivateXServer(pid);
    return -1;
  }
  display = ":" + number;
  return pid;
}

void StopPrivateXServer(pid_t server) {
  if (server <= 0)
    return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

} // namespace lftest
