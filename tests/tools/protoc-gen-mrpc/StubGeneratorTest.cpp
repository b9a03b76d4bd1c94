// Runs protoc with the stub generator on a small probe schema and checks what
// it writes. LF_UPDATE_GOLDEN=1 rewrites the golden files from the output.
#include "support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The whole file is read as bytes; a path that cannot be opened gives an empty string, which is
// what Generate gets for an output file protoc did not write.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Read once from the probe folder, then edited per test: StubFormTest rewrites Ping's row, and the
// reject cases remove or append rows.
const std::string kProbeTable = ReadFile(fs::path(LF_PROBE_DIR) / "Probe.table");

// exitCode stays -1 when the shell did not exit normally, for example when it was killed by a
// signal.
struct GenRun {
  int exitCode = -1;
  std::string stderrText;
  std::string header;
  std::string source;
};

class StubGeneratorTest : public ::testing::Test {
protected:
  // Each test gets its own PrivateFolder; generated files and stderr.txt go there, so one test's
  // output never reaches another.
  void SetUp() override {
    mFolder.emplace("lf-mrpc-gen");
    mDir = mFolder->Path();
    fs::create_directories(mDir / "out");
  }
  void TearDown() override { mFolder.reset(); }

  // Generates the probe's stubs with the given table text and parameter.
  GenRun Generate(const std::string& tableText, const std::string& parameter = "") {
    const fs::path table = mDir / "methods.table";
    WriteFile(table, tableText);
    // An empty parameter means table=<the file just written>; any other parameter replaces it, so
    // UnknownParameter and TableFileMissing never point protoc at the written table.
    const std::string option = parameter.empty() ? "table=" + table.string() : parameter;
    // Paths are single-quoted for the shell. Probe.proto is found through -I, so its stem gives
    // Probe.mrpc.h and Probe.mrpc.cc, and protoc's stderr goes to stderr.txt.
    const std::string command = std::string("'") + LF_PROTOC + "' -I'" + LF_PROBE_DIR + "' '--plugin=protoc-gen-mrpc=" +
                                LF_PLUGIN + "' '--mrpc_out=" + (mDir / "out").string() + "' '--mrpc_opt=" + option +
                                "' Probe.proto 2>'" + (mDir / "stderr.txt").string() + "'";
    GenRun run;
    // std::system returns a wait status, not an exit code. WIFEXITED and WEXITSTATUS decode it, so
    // a plain protoc failure shows as a nonzero exitCode.
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.stderrText = ReadFile(mDir / "stderr.txt");
    // The outputs are read even when protoc failed; they then come back empty, which the reject
    // tests never look at.
    run.header = ReadFile(mDir / "out" / "Probe.mrpc.h");
    run.source = ReadFile(mDir / "out" / "Probe.mrpc.cc");
    return run;
  }

  std::optional<lftest::PrivateFolder> mFolder;
  fs::path mDir;
};

// The probe schema has a proto3 optional field, which protoc hands only to
// plugins that report FEATURE_PROTO3_OPTIONAL: success here proves it.
TEST_F(StubGeneratorTest, OutputMatchesGoldenFiles) {
  const GenRun run = Generate(kProbeTable);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const fs::path dir(LF_PROBE_DIR);
  // With LF_UPDATE_GOLDEN set to exactly 1, the golden files are rewritten before the comparisons
  // below, so those comparisons check the output against what was just written.
  if (const char* update = std::getenv("LF_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    WriteFile(dir / "Probe.mrpc.h.golden", run.header);
    WriteFile(dir / "Probe.mrpc.cc.golden", run.source);
  }
  EXPECT_EQ(run.header, ReadFile(dir / "Probe.mrpc.h.golden"));
  EXPECT_EQ(run.source, ReadFile(dir / "Probe.mrpc.cc.golden"));
}

// pingForm is the form word put into Ping's row; blocking and callback say which Ping overload the
// header must then declare.
struct FormCase {
  const char* name;
  const char* pingForm;
  bool blocking;
  bool callback;
};

// Makes failure messages print only the case name rather than the struct's bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class StubFormTest : public StubGeneratorTest, public ::testing::WithParamInterface<FormCase> {};

// The table alone decides which forms a method gets.
TEST_P(StubFormTest, TableDecidesTheStubMethods) {
  const FormCase& c = GetParam();
  std::string table = kProbeTable;
  // The probe table must contain this exact text, with five spaces. Only the form word after it
  // changes; for the case "both", the row becomes "Ping     blocking+callback".
  const std::string row = "Ping     blocking";
  table.replace(table.find(row), row.size(), std::string("Ping     ") + c.pingForm);
  const GenRun run = Generate(table);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  // The expected declarations are matched as exact text, indentation and line break included. The
  // blocking form ends in deadline_ms, the callback form in rpc and done.
  const std::string blocking = "  void Ping(const ::MirxProtocolMessage::Probe::PingRequest& request,\n"
                               "      ::MirxProtocolMessage::Probe::PingResponse* response, long deadline_ms);";
  const std::string callback = "  void Ping(const ::MirxProtocolMessage::Probe::PingRequest& request,\n"
                               "      ::MirxProtocolMessage::Probe::PingResponse* response, "
                               "::mrpc::rpc* rpc, ::mrpc::closure* done);";
  EXPECT_EQ(run.header.find(blocking) != std::string::npos, c.blocking) << run.header;
  EXPECT_EQ(run.header.find(callback) != std::string::npos, c.callback) << run.header;
  // The source defines ProbeService_Stub::Ping only when some form is chosen, so the case "none"
  // expects no definition.
  EXPECT_EQ(run.source.find("ProbeService_Stub::Ping(") != std::string::npos, c.blocking || c.callback);
  // The other rows are untouched whatever Ping's form.
  EXPECT_EQ(run.header.find("void Skipped("), std::string::npos);
  EXPECT_NE(run.header.find("void Remap("), std::string::npos);
}

// The name lambda makes each instance's name the case name, for example
// Forms/StubFormTest.TableDecidesTheStubMethods/both.
INSTANTIATE_TEST_SUITE_P(Forms, StubFormTest,
                         ::testing::Values(FormCase{"none", "none", false, false},
                                           FormCase{"blocking", "blocking", true, false},
                                           FormCase{"callback", "callback", false, true},
                                           FormCase{"both", "blocking+callback", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// expectedError only has to appear somewhere in protoc's stderr; the message can carry more, such
// as a file:line prefix.
struct RejectCase {
  const char* name;
  std::string table;
  std::string parameter; // empty: table=<the table file>
  std::string expectedError;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class StubRejectTest : public StubGeneratorTest, public ::testing::WithParamInterface<RejectCase> {};

// A table that disagrees with the schema would send wrong method names, so the
// generator refuses it and protoc fails.
TEST_P(StubRejectTest, RefusesTablesThatDisagreeWithTheSchema) {
  const RejectCase& c = GetParam();
  const GenRun run = Generate(c.table, c.parameter);
  // Any failure counts, including -1 for an abnormal exit; the error text is what tells the cases
  // apart.
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.stderrText.find(c.expectedError), std::string::npos) << run.stderrText;
}

// Removes the first occurrence of line; the text must contain it.
std::string Without(const std::string& text, const std::string& line) {
  std::string out = text;
  out.erase(out.find(line), line.size());
  return out;
}

// The schema declares Ping, Skipped, Remap and Nested, in that order, in ProbeService. RowMissing
// removes the Nested row without its newline, and the blank line left behind is skipped by the
// parser. IndexOutOfOrder fails on the table's first row, where the parser expects index 0 and
// gets 1. ShortRow has three fields instead of four.
INSTANTIATE_TEST_SUITE_P(
    Tables, StubRejectTest,
    ::testing::Values(
        RejectCase{"ServiceMissing", Without(kProbeTable, "SecondService  0  Only     blocking\n"), "",
                   "no rows for service SecondService"},
        RejectCase{"MethodsSwapped",
                   "ProbeService 0 Ping blocking\nProbeService 1 Remap none\nProbeService 2 Skipped blocking\n"
                   "ProbeService 3 Nested callback\nSecondService 0 Only blocking\n",
                   "", "ProbeService declares Skipped at index 1, the table says Remap"},
        RejectCase{"RowMissing", Without(kProbeTable, "ProbeService   3  Nested   callback"), "",
                   "3 rows for service ProbeService, which declares 4 methods"},
        RejectCase{"RowExtra", kProbeTable + "ProbeService 4 Extra blocking\n", "",
                   "5 rows for service ProbeService, which declares 4 methods"},
        RejectCase{"IndexOutOfOrder", "ProbeService 1 Skipped none\n", "", "must list indices 0, 1, 2 ... in order"},
        RejectCase{"UnknownForm", "ProbeService 0 Ping async\n", "", "unknown stub form 'async'"},
        RejectCase{"ShortRow", "ProbeService 0 Ping\n", "", "expected \"<service> <index> <method> <form>\""},
        RejectCase{"UnknownParameter", kProbeTable, "other=1", "unknown parameter 'other'"},
        RejectCase{"TableFileMissing", kProbeTable, "table=/nonexistent/methods.table",
                   "cannot read method table '/nonexistent/methods.table'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
