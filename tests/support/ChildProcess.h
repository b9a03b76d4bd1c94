#pragma once

// A program run by a test as a process of its own:
//   ChildProcess sim({LF_SIMULATOR_BINARY, "--port", "0"});
//   ASSERT_TRUE(sim.WaitForOutput("listening")) << sim.GetOutput();
//   sim.Terminate(); EXPECT_EQ(sim.Wait(), 0);
// Its standard output and error go into one pipe that the waits read (or stay
// the test's own, Output::Inherited). Every wait is bounded. The destructor
// stops a process still running (SIGTERM, SIGKILL after 10 s) and reaps it.
// To run a program on a host of the private mDNS lab, start it with
// MdnsLab::CommandOnHost (MdnsLab.h).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace lftest {

class ChildProcess {
public:
  enum class Output { Captured, Inherited };

  // command[0] is the program's path (no PATH search).
  explicit ChildProcess(std::vector<std::string> command, Output output = Output::Captured) {
    if (command.empty())
      return;
    int fds[2] = {-1, -1};
    // Close-on-exec: the next child must not hold this one's pipe open.
    if (output == Output::Captured && pipe2(fds, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == Output::Captured) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (auto& arg : command)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (output == Output::Captured) {
      close(fds[1]);
      mOutput = fds[0];
    }
  }

  ~ChildProcess() {
    Stop();
    if (mOutput >= 0)
      close(mOutput);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return mPid > 0; }

  // What the process wrote so far (as far as the waits have read).
  const std::string& GetOutput() const { return mText; }

  // Reads the output until it holds the text: false when the bound passes or
  // the output ends first. The bound is generous: an announcement in the lab
  // waits for avahi's probing, which a loaded machine or a sanitizer build
  // stretches to many seconds.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    return ReadUntil([&](const std::string& output) { return output.find(text) != std::string::npos; }, bound);
  }

  // Reads the output until done(output) holds, as WaitForOutput.
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done(mText)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !ReadSome(static_cast<int>(left)))
        return false;
    }
    return true;
  }

  // Asks the process to end (SIGTERM) without waiting.
  void Terminate() {
    if (Started() && !mReaped)
      kill(mPid, SIGTERM);
  }

  // Waits for the process to end, reading its output meanwhile: its exit
  // code, or -1 when a signal ended it or the bound passed first.
  int Wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (!Started())
      return -1;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!Reap()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0)
        return -1;
      // The output, when there is one to read, is what wakes this loop;
      // the end of the process itself is checked every 10 ms.
      if (!ReadSome(10)) {
        pollfd none{-1, 0, 0};
        poll(&none, 0, 10);
      }
    }
    // What it wrote before it ended is in the pipe still (a process it left
    // behind may hold the pipe open: read only what is there).
    while (ReadSome(0)) {
    }
    return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1;
  }

  // Ends the process (SIGTERM; SIGKILL when it is still running after 10 s)
  // and reaps it.
  void Stop() {
    if (!Started() || mReaped)
      return;
    kill(mPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Reap()) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(mPid, SIGKILL);
        if (waitpid(mPid, &mStatus, 0) == mPid)
          mReaped = true;
        return;
      }
      // Reading keeps a process that writes as it ends from blocking on a full pipe.
      if (!ReadSome(10)) {
        pollfd none{-1, 0, 0};
        poll(&none, 0, 10);
      }
    }
  }

private:
  bool Reap() {
    if (!mReaped && waitpid(mPid, &mStatus, WNOHANG) == mPid)
      mReaped = true;
    return mReaped;
  }

  // Reads what the output holds within timeoutMs; false when nothing came or
  // the output has ended.
  bool ReadSome(int timeoutMs) {
    if (mOutput < 0 || mOutputEnded)
      return false;
    pollfd p{mOutput, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
      return false;
    char buffer[512];
    const ssize_t n = read(mOutput, buffer, sizeof buffer);
    if (n <= 0) {
      mOutputEnded = true;
      return false;
    }
    mText.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t mPid = -1;
  int mOutput = -1;
  bool mOutputEnded = false;
  bool mReaped = false;
  int mStatus = 0;
  std::string mText;
};

} // namespace lftest
