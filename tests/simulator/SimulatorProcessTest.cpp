// lumenfold-sim as a process: its command line, and edits "from the panel"
// sent to it by a second lumenfold-sim through its control socket, as lab
// tests with the simulator on another host make them.

#include "support/PrivateFolder.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "library/mrpc/mrpc.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifndef LF_SIMULATOR_BINARY
#error "LF_SIMULATOR_BINARY must name the lumenfold-sim executable"
#endif

namespace {

namespace MP = MirxProtocolMessage;
using namespace std::chrono_literals;

// lumenfold-sim with these arguments, its output read by the test.
class Process : public lftest::ChildProcess {
public:
  // Passes the options through WithBinary, so every Process runs the simulator executable and
  // callers name only its options.
  explicit Process(std::vector<std::string> args) : ChildProcess(WithBinary(std::move(args))) {}

private:
  // Puts the executable path in front as argv[0]; for example {"--help"} becomes
  // {LF_SIMULATOR_BINARY, "--help"}.
  static std::vector<std::string> WithBinary(std::vector<std::string> args) {
    args.insert(args.begin(), LF_SIMULATOR_BINARY);
    return args;
  }
};

// Control sockets live in a folder of the test's own.
class TempFolder : public lftest::PrivateFolder {
public:
  TempFolder() : PrivateFolder("lf-simproc") {}
  std::string Path() const { return String(); }
};

TEST(SimulatorProcess, EditsFromAnotherProcessReachTheRunningSimulator) {
  TempFolder folder;
  // The simulator and every later --send process get this same path. It is the only thing that
  // connects them.
  const std::string control = folder.Path() + "/control";
  // Rows in seeding order: the Init Performance (1), two more performances (2, 3), the set list (4).
  Process simulator({"--port", "0", "--kind-counts", "performance=3,setlist=1", "--control", control});
  ASSERT_TRUE(simulator.Started());
  // The test waits for this line before starting any sender. A sender started before the socket
  // exists gets the "no simulator at" failure checked at the end of the test.
  ASSERT_TRUE(simulator.WaitForOutput("takes commands on " + control)) << simulator.GetOutput();
  const std::string& out = simulator.GetOutput();
  // The count is 3 performances plus 1 set list from --kind-counts.
  EXPECT_NE(out.find("serving 4 items"), std::string::npos) << out;
  const size_t at = out.find("on tcp://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string address = "tcp://127.0.0.1:" + std::to_string(std::atoi(out.c_str() + at + 19));

  // One sender process can carry several --send commands. Each command is answered by one "ok"
  // line, in order.
  Process edits({"--control", control, "--send", "rename 2 From Another Process", "--send", "select-setlist 4",
                 "--send", "set-slot 0 3"});
  EXPECT_EQ(edits.Wait(), 0) << edits.GetOutput();
  EXPECT_EQ(edits.GetOutput(), "ok\nok\nok\n");

  // The edits are read back over mrpc, the way a client sees them, not through the control socket.
  mrpc::application application{mrpc::application::options{}};
  MP::SoundLibraryService_Stub library(application.create_rpc_channel(address), true);
  MP::ObjectService_Stub objects(application.create_rpc_channel(address), true);
  MP::ReadRecordRequest read;
  read.set_row_id(2);
  MP::ReadRecordResponse record;
  library.ReadRecord(read, &record, 5000);
  EXPECT_EQ(record.record().info().name(), "From Another Process");
  // Row 4 being selected matches "select-setlist 4". Row 3 in slot A1 shows that "set-slot 0 3"
  // addresses slot index 0 as A1.
  for (const auto& [path, row] : {std::pair{"|lumenfold|Set List Select", 4}, {"|lumenfold|Set List|Items|A1", 3}}) {
    MP::GetDigestRequest q;
    q.mutable_object_path()->set_path(path);
    MP::GetDigestResponse digest;
    objects.GetDigest(q, &digest, 5000);
    EXPECT_EQ(digest.value().int_64_value(), row) << path;
  }

  // Only rows 1 to 4 exist, so the rename is refused. The sender exits 1, and rfind at position 0
  // tests that its output starts with "error: ".
  Process refused({"--control", control, "--send", "rename 99 Nobody"});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_EQ(refused.GetOutput().rfind("error: ", 0), 0u) << refused.GetOutput();

  // After Terminate, the simulator must still exit 0 and remove its socket file. access returning
  // non-zero means the path is gone.
  simulator.Terminate();
  EXPECT_EQ(simulator.Wait(), 0) << simulator.GetOutput();
  EXPECT_NE(access(control.c_str(), F_OK), 0); // the socket went with it
  Process nobody({"--control", control, "--send", "pings off"});
  EXPECT_EQ(nobody.Wait(), 1);
  EXPECT_NE(nobody.GetOutput().find("no simulator at"), std::string::npos) << nobody.GetOutput();
}

TEST(SimulatorProcess, HelpListsTheKnobsAndABadArgumentSaysWhy) {
  Process help({"--help"});
  EXPECT_EQ(help.Wait(), 0);
  for (const char* knob : {"--kind-counts", "--fail-kind", "--control", "--send", "select-setlist", "set-slot",
                           "wipe [KIND]", "pings on|off", "multi-lane-sequencer"})
    EXPECT_NE(help.GetOutput().find(knob), std::string::npos) << knob;

  // A malformed option exits with 2, which keeps it apart from the exit code 1 used for refused or
  // undeliverable commands.
  Process bad({"--kind-counts", "performance=x"});
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_NE(bad.GetOutput().find("lumenfold-sim: bad --kind-counts: count of performance must be 0..100000"),
            std::string::npos)
      << bad.GetOutput();
}

} // namespace
