// The built `lumenfold-librarian` itself, as a process on lab host b against
// `lumenfold-sim` on host a, driven with xdotool on the test's own X server:
// it starts, shows its window, finds and connects to the instrument, and the
// musician's mouse and keys change what the instrument holds.
#include "e2e/LibrarianFlowFixture.h"

#include <gmock/gmock.h>

#include <map>
#include <thread>

namespace {

using lftest::ChildProcess;
using lftest::MdnsLab;
using lftest::SendToSimulator;
using lftest::Split;

class ProcessFlow : public ::testing::Test {
protected:
  void SetUp() override {
#ifndef LF_LIBRARIAN_BINARY
    GTEST_SKIP() << "the librarian executable is not built here";
#else
    if (const char* lab = std::getenv("LF_SHELL_LAB")) {
      mLab = lab;
    } else if (const char* why = std::getenv("LF_SHELL_LAB_UNAVAILABLE")) {
      GTEST_SKIP() << why;
    } else {
      FAIL() << "the private mDNS lab did not come up: " << std::getenv("LF_SHELL_LAB_PROBLEM");
    }
    mFolder.emplace("lf-e2e-process");
    mControl = (mFolder->Path() / "sim").string();
    mSimulator = std::make_unique<ChildProcess>(
        MdnsLab::CommandOnHost(mLab, "a", {LF_SIMULATOR_BINARY, "--bind", "169.254.10.1", "--announce", "Stage",
                                           "--control", mControl, "--kind-counts", "performance=20,setlist=2"}));
    ASSERT_TRUE(mSimulator->WaitForOutput("Announced ")) << mSimulator->GetOutput();
    // The librarian's preferences go to the flow's own folder.
    setenv("XDG_CONFIG_HOME", mFolder->String().c_str(), 1);
    mLibrarian = std::make_unique<ChildProcess>(MdnsLab::CommandOnHost(mLab, "b", {LF_LIBRARIAN_BINARY}));
#endif
  }
  void TearDown() override {
    mLibrarian.reset(); // SIGTERM: the application quits as asked
    mSimulator.reset();
    mFolder.reset();
  }

  std::string SimOk(const std::string& line) {
    const std::string answer = SendToSimulator(mControl, line);
    EXPECT_TRUE(answer == "ok" || answer.starts_with("ok ")) << line << " -> " << answer;
    return answer.size() > 3 ? answer.substr(3) : std::string();
  }
  // Asks until the answer holds; 15 s bound (the message loop is another
  // process's, so this one only waits).
  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      pollfd none{-1, 0, 0};
      poll(&none, 0, 50);
    }
    return true;
  }
  // Until n actions have lifted the instrument's activity lock after the
  // connection did: the librarian is no longer busy a moment later.
  // Its wait window (shown when the work outlasts 100 ms, as on a loaded
  // machine) closes just after that: until then it would take the next click
  // or key, so the flow also waits until the main window is the only one.
  bool ActionsEnded(size_t n) {
    return WaitFor([&] {
      const auto locks = Split(SimOk("trace ProductService.PreventActivity"), '\t');
      return locks.size() == 1 + 2 * n && locks.back() == "ProductService.PreventActivity(prevent=false)";
    }) && WaitFor([&] { return VisibleWindows() == 1; });
  }
  size_t VisibleWindows() {
    ChildProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "."});
    search.ReadUntil([](const std::string&) { return false; }, std::chrono::seconds(5));
    if (search.Wait() != 0)
      return 0;
    size_t windows = 0;
    for (const auto& line : Split(search.GetOutput(), '\n'))
      windows += line.empty() ? 0 : 1;
    return windows;
  }
  // Runs xdotool on the test's X server; its output.
  std::string Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess tool(command);
    tool.ReadUntil([](const std::string&) { return false; }, std::chrono::seconds(10));
    EXPECT_EQ(tool.Wait(), 0) << tool.GetOutput();
    return tool.GetOutput();
  }

  std::string mLab;
  std::optional<lftest::PrivateFolder> mFolder;
  std::string mControl;
  std::unique_ptr<ChildProcess> mSimulator;
  std::unique_ptr<ChildProcess> mLibrarian;
};

TEST_F(ProcessFlow, TheLibrarianStartsConnectsAndTheMouseAndKeysChangeTheInstrument) {
  // It finds the instrument by itself and connects.
  ASSERT_TRUE(mSimulator->WaitForOutput("connected: lumenfold Sound Librarian")) << mSimulator->GetOutput();
  ASSERT_TRUE(WaitFor([&] { return std::atoi(SimOk("calls SoundLibraryService.SetSortCondition").c_str()) > 0; }));
  // Its window is shown under its title.
  std::string found;
  ASSERT_TRUE(WaitFor([&] {
    ChildProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^lumenfold Sound Librarian$"});
    search.ReadUntil([](const std::string&) { return false; }, std::chrono::seconds(5));
    found = search.Wait() == 0 ? search.GetOutput() : std::string();
    return !found.empty();
  }));
  const std::string window = Split(found, '\n').at(0);
  // Where it is: "X,Y" and "WxH" of the window.
  const std::string geometry = Xdotool({"getwindowgeometry", "--shell", window});
  std::map<std::string, int> g;
  for (const auto& line : Split(geometry, '\n'))
    if (const size_t eq = line.find('='); eq != std::string::npos)
      g[line.substr(0, eq)] = std::atoi(line.substr(eq + 1).c_str());
  ASSERT_GT(g["WIDTH"], 600);
  ASSERT_GT(g["HEIGHT"], 400);

  // The table lists the records by name (the instrument's order: ASCII case
  // folded, then row id); find the first performance that may be edited.
  const auto ids = Split(SimOk("ids"), ' ');
  std::vector<std::pair<std::string, long long>> rows;
  std::map<long long, std::vector<std::string>> records;
  for (const auto& id : ids) {
    const auto fields = Split(SimOk("record " + id), '\t');
    records[std::atoll(id.c_str())] = fields;
    std::string key = fields.at(2);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    rows.emplace_back(key + '\x01' + std::string(20 - std::min<size_t>(20, id.size()), '0') + id, std::atoll(id.c_str()));
  }
  std::sort(rows.begin(), rows.end());
  int row = -1;
  for (size_t i = 0; i < rows.size() && row < 0; ++i)
    if (records[rows[i].second].at(0) == "performance" && records[rows[i].second].at(1) == "0" && i > 0)
      row = static_cast<int>(i);
  ASSERT_GT(row, 0);
  const long long chosen = rows[static_cast<size_t>(row)].second;
  const std::string before = SimOk("value |Current Performance|Select");

  // Below the menu bar, the header (66 pixels), the filter bar (40) and the
  // table's own header, rows of 15 pixels; the first row's middle is 165
  // pixels down. A double-click on the row selects the performance on the
  // instrument.
  // The table takes clicks once it holds its first page; on a slow machine
  // the first double-click may still come too early, and selecting the same
  // performance again changes nothing, so it is tried up to three times.
  ASSERT_TRUE(WaitFor([&] { return std::atoi(SimOk("calls SoundLibraryService.ReadRecords").c_str()) > 0; }));
  const int rowY = 165 + 15 * row;
  bool selected = false;
  for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
    Xdotool({"mousemove", "--window", window, "300", std::to_string(rowY)});
    Xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    selected = WaitFor([&] { return SimOk("value |Current Performance|Select") == std::to_string(chosen); },
                       std::chrono::seconds(8));
  }
  ASSERT_TRUE(selected) << "was " << before << ", row " << row;

  // The inspector's name field: click, select all, type, Return. The
  // instrument holds the new name; Ctrl+Z takes it back.
  const std::string oldName = Split(SimOk("record " + std::to_string(chosen)), '\t').at(2);
  Xdotool({"mousemove", "--window", window, std::to_string(g["WIDTH"] - 100), "178"});
  Xdotool({"click", "1"});
  Xdotool({"key", "ctrl+a"});
  Xdotool({"type", "--delay", "20", "Typed On Stage"});
  Xdotool({"key", "Return"});
  ASSERT_TRUE(WaitFor([&] { return Split(SimOk("record " + std::to_string(chosen)), '\t').at(2) == "Typed On Stage"; }))
      << SimOk("trace SoundLibraryService.UpdateObjectInfo");
  // The action's last call: it lifts the instrument's activity lock (the
  // connection lifted it once before).
  ASSERT_TRUE(ActionsEnded(1));
  // Back on the table, then the Undo key.
  Xdotool({"mousemove", "--window", window, "300", std::to_string(rowY)});
  Xdotool({"click", "1"});
  Xdotool({"key", "ctrl+z"});
  const bool undone = WaitFor([&] { return Split(SimOk("record " + std::to_string(chosen)), '\t').at(2) == oldName; });
  ASSERT_TRUE(ActionsEnded(2));
  // The Delete key on the table deletes the selected performance there;
  // Ctrl+Z brings it back.
  const auto named = [&] { return Split(SimOk("rows " + oldName), ' ').size(); };
  const size_t sameName = named();
  Xdotool({"click", "1"}); // the pointer is still on the performance's row
  Xdotool({"key", "Delete"});
  ASSERT_TRUE(WaitFor([&] { return SendToSimulator(mControl, "record " + std::to_string(chosen)).starts_with("error"); }))
      << SimOk("trace SoundLibraryService");
  EXPECT_EQ(named(), sameName - 1);
  ASSERT_TRUE(ActionsEnded(3));
  Xdotool({"click", "1"});
  Xdotool({"key", "ctrl+z"});
  ASSERT_TRUE(WaitFor([&] { return named() == sameName; }));
  ASSERT_TRUE(ActionsEnded(4));
  if (const char* folder = std::getenv("LF_E2E_SHOTS")) {
    ChildProcess shot({"/usr/bin/import", "-window", "root", std::string(folder) + "/librarian-process.png"});
    EXPECT_EQ(shot.Wait(std::chrono::seconds(20)), 0);
  }
  ASSERT_TRUE(undone) << Xdotool({"getwindowfocus"}) << " " << window;

  // Ctrl+Q: it says goodbye to the instrument and ends.
  Xdotool({"key", "ctrl+q"});
  EXPECT_EQ(mLibrarian->Wait(std::chrono::seconds(20)), 0) << mLibrarian->GetOutput();
  EXPECT_TRUE(mSimulator->WaitForOutput(" disconnected")) << mSimulator->GetOutput();
}

} // namespace
