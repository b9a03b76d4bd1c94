// lumenfold-sim as a process: its command line, and edits "from the panel"
// sent to it by a second lumenfold-sim through its control socket, as lab
// tests with the simulator on another host make them.

#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "library/mrpc/mrpc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef LF_SIMULATOR_BINARY
#error "LF_SIMULATOR_BINARY must name the lumenfold-sim executable"
#endif

extern char** environ;

namespace {

namespace MP = MirxProtocolMessage;
using namespace std::chrono_literals;

// A child process whose standard output and error go into one pipe.
class Process {
public:
  explicit Process(std::vector<std::string> args) {
    args.insert(args.begin(), LF_SIMULATOR_BINARY);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    mOutput = fds[0];
  }
  ~Process() {
    if (mPid > 0 && !mExited) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mOutput >= 0)
      close(mOutput);
  }

  // Reads output until it holds `marker` (true) or 10 s have passed or the output ended.
  bool ReadUntil(const std::string& marker) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (mText.find(marker) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd pfd{mOutput, POLLIN, 0};
      if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
        return false;
      char buffer[512];
      const ssize_t n = read(mOutput, buffer, sizeof buffer);
      if (n <= 0)
        return false;
      mText.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Waits (10 s bound) for the exit; its status, or -1.
  int Wait() {
    ReadUntil(std::string(1, '\0')); // to the end of the output
    const auto until = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pollfd none{-1, 0, 0};
      poll(&none, 0, 10); // nothing to wait on but the child
    }
    return -1;
  }
  void Terminate() { kill(mPid, SIGTERM); }
  const std::string& Output() const { return mText; }
  bool Started() const { return mPid > 0; }

private:
  pid_t mPid = -1;
  int mOutput = -1;
  bool mExited = false;
  std::string mText;
};

class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/lf-simproc-XXXXXX";
    mPath = mkdtemp(pattern) ? pattern : "";
  }
  ~TempFolder() {
    if (!mPath.empty())
      std::system(("rm -rf '" + mPath + "'").c_str());
  }
  const std::string& Path() const { return mPath; }

private:
  std::string mPath;
};

TEST(SimulatorProcess, EditsFromAnotherProcessReachTheRunningSimulator) {
  TempFolder folder;
  const std::string control = folder.Path() + "/control";
  // Rows in seeding order: the Init Performance (1), two more performances (2, 3), the set list (4).
  Process simulator({"--port", "0", "--kind-counts", "performance=3,setlist=1", "--control", control});
  ASSERT_TRUE(simulator.Started());
  ASSERT_TRUE(simulator.ReadUntil("takes commands on " + control)) << simulator.Output();
  const std::string& out = simulator.Output();
  EXPECT_NE(out.find("serving 4 items"), std::string::npos) << out;
  const size_t at = out.find("on tcp://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string address = "tcp://127.0.0.1:" + std::to_string(std::atoi(out.c_str() + at + 19));

  Process edits({"--control", control, "--send", "rename 2 From Another Process", "--send", "select-setlist 4",
                 "--send", "set-slot 0 3"});
  EXPECT_EQ(edits.Wait(), 0) << edits.Output();
  EXPECT_EQ(edits.Output(), "ok\nok\nok\n");

  mrpc::application application{mrpc::application::options{}};
  MP::SoundLibraryService_Stub library(application.create_rpc_channel(address), true);
  MP::ObjectService_Stub objects(application.create_rpc_channel(address), true);
  MP::ReadRecordRequest read;
  read.set_row_id(2);
  MP::ReadRecordResponse record;
  library.ReadRecord(read, &record, 5000);
  EXPECT_EQ(record.record().info().name(), "From Another Process");
  for (const auto& [path, row] : {std::pair{"|lumenfold|Set List Select", 4}, {"|lumenfold|Set List|Items|A1", 3}}) {
    MP::GetDigestRequest q;
    q.mutable_object_path()->set_path(path);
    MP::GetDigestResponse digest;
    objects.GetDigest(q, &digest, 5000);
    EXPECT_EQ(digest.value().int_64_value(), row) << path;
  }

  Process refused({"--control", control, "--send", "rename 99 Nobody"});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_EQ(refused.Output().rfind("error: ", 0), 0u) << refused.Output();

  simulator.Terminate();
  EXPECT_EQ(simulator.Wait(), 0) << simulator.Output();
  EXPECT_NE(access(control.c_str(), F_OK), 0); // the socket went with it
  Process nobody({"--control", control, "--send", "pings off"});
  EXPECT_EQ(nobody.Wait(), 1);
  EXPECT_NE(nobody.Output().find("no simulator at"), std::string::npos) << nobody.Output();
}

TEST(SimulatorProcess, HelpListsTheKnobsAndABadArgumentSaysWhy) {
  Process help({"--help"});
  EXPECT_EQ(help.Wait(), 0);
  for (const char* knob : {"--kind-counts", "--fail-kind", "--control", "--send", "select-setlist", "set-slot",
                           "wipe [KIND]", "pings on|off", "multi-lane-sequencer"})
    EXPECT_NE(help.Output().find(knob), std::string::npos) << knob;

  Process bad({"--kind-counts", "performance=x"});
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_NE(bad.Output().find("lumenfold-sim: bad --kind-counts: count of performance must be 0..100000"),
            std::string::npos)
      << bad.Output();
}

} // namespace
