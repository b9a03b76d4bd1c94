// A running simulator's control socket: the edits from the panel and the
// knobs a separate process takes, each answered on its line, and a channel
// that refuses what it should.

#include "support/PrivateFolder.h"
#include "simulator/ControlChannel.h"
#include "simulator/ControlCommands.h"
#include "simulator/SimulatorServer.h"
#include "simulator/db/ItemKinds.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace Aldervine::Simulator;
namespace MP = MirxProtocolMessage;

// A folder of the test's own, removed with what the test left in it.
// Control sockets live in a folder of the test's own.
class TempFolder : public lftest::PrivateFolder {
public:
  // Path exposes the folder as a string, to which the fixture appends the socket's name.
  TempFolder() : PrivateFolder("lf-control") {}
  std::string Path() const { return String(); }
};

// The fixture starts a simulator and a control channel on a socket in its private folder; each
// line the channel receives goes to RunControlCommand against that simulator, and the answer
// string is sent back.
class Control : public ::testing::Test {
public:
  // folder is declared first, so it exists before the socket path is built and is destroyed after
  // the channel and server.
  Control() : server(Options()) {
    server.Start();
    socketPath = folder.Path() + "/control";
    channel.Start(socketPath, [this](const std::string& line) { return RunControlCommand(server, line); });
  }
  // The channel stops first, so no further line is handed to the server once the server stops.
  ~Control() override {
    channel.Stop();
    server.Stop(false);
  }
  static ServerOptions Options() {
    ServerOptions o;
    o.port = 0;
    // Sixteen seeded records (10 performances, 2 set lists, 4 value lanes): "count" answers 16,
    // the first value-lane wipe removes 4, and the final wipe removes the remaining 12.
    o.instrument.kindCounts = {{DataType::kPerformance, 10}, {DataType::kSoundList, 2}, {DataType::kValueLane, 4}};
    return o;
  }
  std::string Send(const std::string& line) {
    std::string answer, error;
    // A failed send is reported as a test failure carrying its error text, but the answer is still
    // returned.
    EXPECT_TRUE(SendControlCommand(socketPath, line, answer, error)) << error;
    return answer;
  }
  Instrument& Sim() { return server.GetInstrument(); }
  std::string NameOf(int64_t row) {
    return Sim().WithDatabase([row](const SoundDatabase& db) {
      const DbRecord* r = db.Find(row);
      return r ? r->info.name() : std::string("<none>");
    });
  }

  TempFolder folder;
  SimulatorServer server;
  std::string socketPath;
  ControlChannel channel;
};

// The expected answer takes the same placeholders as line; check runs after the answer is
// compared, and a null check means nothing else is checked.
struct CommandCase {
  std::string line; // "{P}" stands for a performance's row, "{S}" for the second set list's
  std::string answer;
  std::function<void(Control&, int64_t performance, int64_t setList)> check;
};

TEST_F(Control, CommandsMakeTheirEditsAndAnswerEachLine) {
  // p is the last seeded performance row and s the last seeded set list row, which select-setlist
  // expects.
  const int64_t p = Sim().Seed().performanceRows.back();
  const int64_t s = Sim().Seed().setListRows.back();
  // The cases run in order against one simulator, so each sees the earlier edits: the second
  // value-lane wipe answers 0, and the bare wipe runs last because it empties the database.
  const std::vector<CommandCase> cases = {
      {"rename {P} From The Panel", "ok", [](Control& t, int64_t p, int64_t) { EXPECT_EQ(t.NameOf(p), "From The Panel"); }},
      {"rename {P}  Leading Space", "ok", [](Control& t, int64_t p, int64_t) { EXPECT_EQ(t.NameOf(p), " Leading Space"); }},
      {"select-performance {P}", "ok",
       [](Control& t, int64_t p, int64_t) {
         EXPECT_EQ(t.Sim().ObjectValue("|Current Performance|Select").int_64_value(), p);
       }},
      {"select-setlist {S}", "ok",
       [](Control& t, int64_t, int64_t s) {
         EXPECT_EQ(t.Sim().ObjectValue("|lumenfold|Set List Select").int_64_value(), s);
         EXPECT_EQ(t.Sim().ObjectValue("|lumenfold|Set List|Name").string_value(), t.NameOf(s));
       }},
      {"set-slot 63 {P}", "ok",
       [](Control& t, int64_t p, int64_t) {
         EXPECT_EQ(t.Sim().ObjectValue("|lumenfold|Set List|Items|D16").int_64_value(), p);
       }},
      {"pings off", "ok", [](Control& t, int64_t, int64_t) { EXPECT_FALSE(t.server.Notifications().Pings()); }},
      {"pings on", "ok", [](Control& t, int64_t, int64_t) { EXPECT_TRUE(t.server.Notifications().Pings()); }},
      {"wipe value-lane", "ok 4", nullptr},
      {"wipe value-lane", "ok 0", nullptr},
      // Refusals change nothing.
      {"rename 999999 X", "error: no record 999999 or a name that is not UTF-8", nullptr},
      {"rename {P}", "error: usage: rename ROW NAME", nullptr},
      {"select-setlist {P}", "error: no such record {P} of that kind", nullptr},
      {"select-performance x", "error: usage: select-performance ROW", nullptr},
      {"set-slot 64 {P}", "error: usage: set-slot SLOT ROW (SLOT 0..63)", nullptr},
      {"set-slot 1 {P} 2", "error: usage: set-slot SLOT ROW (SLOT 0..63)", nullptr},
      {"wipe sample", "error: unknown kind sample", nullptr},
      {"pings maybe", "error: usage: pings on|off", nullptr},
      {"", "error: unknown command \"\"", nullptr},
      {"reboot", "error: unknown command \"reboot\"", nullptr},
      {"wipe", "ok 12", [](Control& t, int64_t, int64_t) {
         EXPECT_EQ(t.Sim().WithDatabase([](const SoundDatabase& db) { return db.Size(); }), 0u);
       }},
  };
  // fill replaces every occurrence of each mark, in both the line and the expected answer, so an
  // error text that echoes a row can be compared.
  auto fill = [&](std::string text) {
    for (const auto& [mark, value] : {std::pair{std::string("{P}"), p}, {std::string("{S}"), s}})
      for (size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), std::to_string(value));
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Send(fill(c.line)), fill(c.answer));
    if (c.check)
      c.check(*this, p, s);
  }
  // The bare wipe removed the renamed performance too.
  EXPECT_EQ(NameOf(p), "<none>"); // wiped at the end
}

// What a test in another process reads back and the faults it sets while the
// instrument runs.
TEST_F(Control, ReadBackAndFaultCommands) {
  const int64_t p = Sim().Seed().performanceRows.back();
  ASSERT_EQ(Send("rename " + std::to_string(p) + " Twin"), "ok");
  // 10 + 2 + 4 seeded records; the kind filter narrows this to the 2 set lists.
  EXPECT_EQ(Send("count"), "ok 16");
  EXPECT_EQ(Send("count setlist"), "ok 2");
  EXPECT_EQ(Send("count sample"), "error: usage: count [KIND]");
  const std::string names = Send("names performance");
  // Nine tabs separate the ten performance names, and the renamed last performance comes last.
  EXPECT_EQ(std::count(names.begin(), names.end(), '\t'), 9) << names;
  EXPECT_TRUE(names.ends_with("\tTwin")) << names;
  EXPECT_EQ(Send("rows Twin"), "ok " + std::to_string(p));
  const std::string setLists = Send("ids setlist");
  EXPECT_EQ(setLists, "ok " + std::to_string(Sim().Seed().setListRows[0]) + " " + std::to_string(Sim().Seed().setListRows[1]));
  // No matching name still answers ok, with an empty list after the space.
  EXPECT_EQ(Send("rows Nobody"), "ok ");
  const std::string record = Send("record " + std::to_string(p));
  EXPECT_TRUE(record.starts_with("ok performance\t")) << record;
  EXPECT_NE(record.find("\tTwin\t"), std::string::npos) << record;
  EXPECT_EQ(Send("record 999999"), "error: no record 999999");
  // The image as the instrument stores it: a "Mirx" stored file.
  EXPECT_TRUE(Send("image " + std::to_string(p)).starts_with("ok 4d697278")) << Send("image " + std::to_string(p));
  EXPECT_EQ(Send("image 999999"), "error: no record 999999");
  EXPECT_EQ(Send("image"), "error: usage: image ROW");
  EXPECT_EQ(Send("select-performance " + std::to_string(p)), "ok");
  EXPECT_EQ(Send("value |Current Performance|Select"), "ok " + std::to_string(p));
  EXPECT_EQ(Send("value |No Such Object"), "error: no object |No Such Object");

  // reset-calls zeroes the counters, so the single direct call below is counted as 1; fault
  // commands need the Service.Method form, which is why the bare method names are refused.
  EXPECT_EQ(Send("reset-calls"), "ok");
  EXPECT_EQ(Send("fail SoundLibraryService.CountResults 1"), "ok");
  EXPECT_EQ(Send("fail CountResults 1"), "error: usage: fail METHOD N|every");
  EXPECT_EQ(Send("fail-kind effect count"), "ok");
  EXPECT_EQ(Send("fail-kind effect size"), "error: usage: fail-kind KIND view|count");
  EXPECT_EQ(Send("delay SoundLibraryService.ReadRecords 5"), "ok");
  EXPECT_EQ(Send("delay ReadRecords 5"), "error: usage: delay METHOD MS");
  MP::CountResultsRequest count;
  // The call goes straight to the instrument's Handle rather than through the socket, yet calls
  // and trace still record it.
  EXPECT_EQ(Sim().Handle("SoundLibraryService", "CountResults", count.SerializeAsString()).status, 0);
  EXPECT_EQ(Send("calls SoundLibraryService.CountResults"), "ok 1");
  EXPECT_NE(Send("trace SoundLibraryService").find("CountResults("), std::string::npos);
  EXPECT_EQ(Send("clear-faults"), "ok");
  // Calibration data is answered as lowercase hex, one pair per byte: 0x01, 0xab give "01ab".
  Sim().SetCalibrationData(std::string("\x01\xab", 2));
  EXPECT_EQ(Send("calibration"), "ok 01ab");
}

// Several lines on one connection are answered in order; an endless line is refused.
TEST_F(Control, OneConnectionManyLinesAndNoEndlessLine) {
  // A raw connection lets several lines go out in one write, which SendControlCommand does not do.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // CRLF and LF endings are mixed; "pings off" still answers ok, so the CR is not part of the
  // command. The last line exceeds kMaxLine and has no ending.
  const std::string lines = "pings off\r\nbogus\npings on\n" + std::string(ControlChannel::kMaxLine + 10, 'x');
  ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::string received;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) // the channel closes after the long line
    received.append(buffer, static_cast<size_t>(n));
  close(fd);
  // Each answer ends with a newline, in the order of the lines sent.
  EXPECT_EQ(received, "ok\nerror: unknown command \"bogus\"\nok\nerror: line too long\n");
  EXPECT_EQ(Send("pings on"), "ok"); // and serves the next connection
}

TEST_F(Control, TheSocketIsTheOwnersAloneAndGoesWithTheChannel) {
  struct stat info{};
  ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Only the owner may read and write the socket.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A path in use is refused, and left alone.
  ControlChannel second;
  // A second channel on a path already serving throws std::runtime_error, and the first channel
  // keeps answering.
  EXPECT_THROW(second.Start(socketPath, [](const std::string&) { return std::string("ok"); }), std::runtime_error);
  EXPECT_EQ(Send("pings on"), "ok");

  // Stopping removes the socket file, so a client then reports no simulator at that path.
  channel.Stop();
  EXPECT_NE(access(socketPath.c_str(), F_OK), 0);
  std::string answer, error;
  EXPECT_FALSE(SendControlCommand(socketPath, "pings on", answer, error));
  EXPECT_NE(error.find("no simulator at"), std::string::npos) << error;
  // A 200-byte path is longer than the path field of sockaddr_un, so it is refused before any
  // connection is tried.
  EXPECT_FALSE(SendControlCommand(std::string(200, 'p'), "pings on", answer, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

} // namespace
