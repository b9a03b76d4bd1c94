// The main window's database table against the simulator with 100,000 items,
// under a display (Xvfb): time from connecting to the first painted page, from
// a new database view to its first painted page, and from a re-sort by name to
// the repainted page, with the number of round trips each path makes; and the
// peak memory of the librarian with the table shown (counter rss_mb, measured
// in a child process that holds only the librarian).
#include "support/LibrarianBench.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "simulator/SimulatorServer.h"
#include "simulator/db/ItemKinds.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::Simulator::ServerOptions;
using Aldervine::Simulator::SimulatorServer;
using Model = LibrarianDatabaseListModel;
using lfbench::ReadStatusKb;
using lfbench::ReportRoundTrips;

constexpr int64_t kItems = 100000;
constexpr int kInspected = 10000;
constexpr int kEditors = 7;
constexpr const char* kShownKinds = "performance=40000,program=50000,wave-sequencer=4000,scale=1000,setlist=1000,"
                                    "master-control=1000,timing-lane=3000";

// The librarian, its window shown, connected to a simulator on a port.
class Librarian : public lfbench::Librarian {
public:
  explicit Librarian(int port) : lfbench::Librarian(port, lfbench::kPlacedWindow) {}

  // Lets the header's asynchronous sort reach the view, then paints.
  void Settle() {
    lfbench::RunPosted(3);
    Paint();
  }

  // What the table shows is real: rows, and a first record that could be
  // read (a call that failed or timed out leaves the page empty).
  std::string TableProblem() {
    if (Main().GetList() == nullptr)
      return "no table";
    const int rows = List().GetTable().getNumRows();
    if (rows <= 0)
      return "the table has no rows";
    auto* view = List().GetListModel().GetView();
    auto* cache = view != nullptr ? view->GetExistingCache() : nullptr;
    if (cache == nullptr || cache->ReadRecord(0) == nullptr)
      return "the first page of the table is empty";
    return {};
  }
};

// The in-process simulator and the librarian, made once for the timing runs.
struct Fixture : lfbench::LibrarianOnSimulator {
  Fixture()
      : LibrarianOnSimulator(lfbench::SimulatorOptions(kItems), [](int port) { return std::make_unique<Librarian>(port); }),
        librarian(static_cast<Librarian*>(&TheLibrarian())) {}
  Librarian* librarian; // owned by the base, made above as this kind

};

// Fails the benchmark unless the table shows rows read from the instrument.
bool CheckTable(benchmark::State& state, Librarian& librarian);

// Made by the first timing run, torn down before main returns (while the
// toolkit still runs).
Fixture& TheFixture() {
  return lfbench::Shared<Fixture>();
}

// Benchmarks after the first need the librarian connected and its table
// filled; they fail otherwise.
bool EnsureConnected(benchmark::State& state, Librarian& librarian) {
  if (librarian.Main().GetList() == nullptr && !librarian.Connect()) {
    lfbench::Fail(state, "not connected");
    return false;
  }
  librarian.Settle();
  return CheckTable(state, librarian);
}

// Fails the benchmark unless the table shows rows read from the instrument.
bool CheckTable(benchmark::State& state, Librarian& librarian) {
  const std::string problem = librarian.TableProblem();
  if (problem.empty())
    return true;
  lfbench::Fail(state, problem);
  return false;
}

void BM_ConnectToFirstPaint(benchmark::State& state) {
  auto& f = TheFixture();
  auto& librarian = *f.librarian;
  size_t calls = 0;
  std::string path;
  for (auto _ : state) {
    state.PauseTiming();
    librarian.Disconnect();
    const size_t before = f.Calls();
    state.ResumeTiming();
    if (!librarian.Connect()) {
      lfbench::Fail(state, "not connected");
      break;
    }
    librarian.Paint();
    state.PauseTiming();
    calls += f.Calls() - before;
    path = f.CallsSince(before);
    librarian.Settle();
    if (!CheckTable(state, librarian))
      break;
    state.ResumeTiming();
  }
  if (state.error_occurred())
    return;
  ReportRoundTrips(state, calls, "connect to first paint", path);
  state.counters["rows"] = librarian.List().GetTable().getNumRows();
}
BENCHMARK(BM_ConnectToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// From the new database view (the list view built again, as after a backup)
// to its first painted page.
void BM_ViewToFirstPaint(benchmark::State& state) {
  auto& f = TheFixture();
  auto& librarian = *f.librarian;
  if (!EnsureConnected(state, librarian))
    return;
  size_t calls = 0;
  std::string path;
  for (auto _ : state) {
    const size_t before = f.Calls();
    librarian.Main().HandleConnected();
    librarian.Paint();
    state.PauseTiming();
    calls += f.Calls() - before;
    path = f.CallsSince(before);
    librarian.Settle();
    if (!CheckTable(state, librarian))
      break;
    state.ResumeTiming();
  }
  if (state.error_occurred())
    return;
  ReportRoundTrips(state, calls, "view to first paint", path);
}
BENCHMARK(BM_ViewToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// From a database view just created on the instrument to the first painted
// page of a table over it (filter "All Data", row 0 selected): the list's
// share of the path, without the view's creation on the instrument.
void BM_FirstPaintAfterViewCreated(benchmark::State& state) {
  auto& f = TheFixture();
  auto& librarian = *f.librarian;
  if (!EnsureConnected(state, librarian))
    return;
  juce::Image canvas(juce::Image::ARGB, 1000, 700, true);
  size_t calls = 0;
  std::string path;
  for (auto _ : state) {
    state.PauseTiming();
    auto view = librarian.Device().CreateDatabaseView();
    if (view == nullptr) {
      lfbench::Fail(state, "no database view");
      break;
    }
    const size_t before = f.Calls();
    state.ResumeTiming();
    auto list = std::make_unique<LibrarianMainComponent::ListComponent>(std::move(view), &librarian.Device(), nullptr);
    list->setBounds(0, 0, canvas.getWidth(), canvas.getHeight());
    list->SelectViewType(0);
    list->GetTable().selectRow(0);
    juce::Graphics g(canvas);
    list->paintEntireComponent(g, true);
    state.PauseTiming();
    calls += f.Calls() - before;
    path = f.CallsSince(before);
    auto* cache = list->GetListModel().GetView()->GetExistingCache();
    if (list->GetTable().getNumRows() <= 0 || cache == nullptr || cache->ReadRecord(0) == nullptr) {
      lfbench::Fail(state, "the new table's first page is empty");
      break;
    }
    list.reset();
    state.ResumeTiming();
  }
  if (state.error_occurred())
    return;
  ReportRoundTrips(state, calls, "view created to first paint", path);
}
BENCHMARK(BM_FirstPaintAfterViewCreated)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Painting the window again with every record cached: the cost of the cells.
void BM_RepaintWindow(benchmark::State& state) {
  auto& f = TheFixture();
  auto& librarian = *f.librarian;
  if (!EnsureConnected(state, librarian))
    return;
  librarian.Settle();
  librarian.Paint();
  for (auto _ : state)
    librarian.Paint();
}
BENCHMARK(BM_RepaintWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on the Name header (the other direction each time) with three
// selected records, which stay selected, to the repainted page.
void BM_ResortByNameAndPaint(benchmark::State& state) {
  auto& f = TheFixture();
  auto& librarian = *f.librarian;
  if (!EnsureConnected(state, librarian))
    return;
  librarian.Settle();
  auto& table = librarian.List().GetTable();
  table.deselectAllRows();
  table.selectRangeOfRows(5, 7);
  const int rows = table.getNumRows();
  bool forwards = false;
  size_t calls = 0;
  std::string path;
  for (auto _ : state) {
    const size_t before = f.Calls();
    librarian.List().GetListModel().sortOrderChanged(Model::NameColumn, forwards);
    librarian.Paint();
    state.PauseTiming();
    calls += f.Calls() - before;
    path = f.CallsSince(before);
    forwards = !forwards;
    if (table.getNumRows() != rows || table.getNumSelectedRows() != 3 || !CheckTable(state, librarian)) {
      lfbench::Fail(state, "after the re-sort: " + std::to_string(table.getNumRows()) + " rows of " +
                               std::to_string(rows) + ", " + std::to_string(table.getNumSelectedRows()) +
                               " selected of 3");
      break;
    }
    state.ResumeTiming();
  }
  if (state.error_occurred())
    return;
  ReportRoundTrips(state, calls, "re-sort and paint", path);
  state.counters["selected"] = table.getSelectedRows().size();
}
BENCHMARK(BM_ResortByNameAndPaint)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The librarian's memory: a child process of this program holds only the
// librarian, connected to the simulator that runs in this process.
void BM_LibrarianPeakRss(benchmark::State& state) {
  auto& f = TheFixture();
  double rssMb = 0;
  for (auto _ : state) {
    juce::ChildProcess child;
    const juce::String self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    if (!child.start(juce::StringArray{self, "--lf-rss-child", juce::String(f.Server().Port())})) {
      lfbench::Fail(state, "the child did not start");
      return;
    }
    // The simulator answers on its own threads while this one waits.
    const juce::String report = child.readAllProcessOutput();
    rssMb = report.fromFirstOccurrenceOf("rss_kb ", false, false).getDoubleValue() / 1024.0;
    if (rssMb <= 0 || child.getExitCode() != 0) {
      lfbench::Fail(state, "no report from the child: " + report.toStdString());
      return;
    }
  }
  state.counters["rss_mb"] = rssMb;
}
BENCHMARK(BM_LibrarianPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// In the child: connect, show the table, page through the first screens,
// re-sort by name, and report the peak resident size.
int RunRssChild(int port) {
  long peakKb = 0;
  {
    Librarian librarian(port);
    if (!librarian.Connect())
      return 1;
    librarian.Settle();
    const std::string problem = librarian.TableProblem();
    if (!problem.empty()) {
      std::printf("%s\n", problem.c_str());
      return 1;
    }
    auto& table = librarian.List().GetTable();
    for (int row = 0; row < 2000; row += 40) {
      table.scrollToEnsureRowIsOnscreen(row);
      librarian.Paint();
    }
    librarian.List().GetListModel().sortOrderChanged(Model::NameColumn, false);
    librarian.Paint();
    peakKb = ReadStatusKb("VmHWM:");
    librarian.Disconnect();
  }
  std::printf("rss_kb %ld\n", peakKb);
  std::fflush(stdout);
  return 0;
}

// The librarian as a musician works with it, in a child process of this
// program that holds only the librarian (the simulator, with 100,000 items,
// runs in this process): the table shown, the inspector over 10,000 selected
// items and 7 set-list editors open. rss_mb is the child's peak resident
// size; the other counters are its resident size and its heap in use (malloc)
// after each step, to tell where the memory goes.
void BM_ProductPeakRss(benchmark::State& state) {
  // Only kinds that "All Data" lists, so that the table shows all 100,000.
  ServerOptions options;
  options.port = 0;
  std::string error;
  if (!Aldervine::Simulator::ParseKindCounts(kShownKinds, options.instrument.kindCounts, error)) {
    lfbench::Fail(state, error);
    return;
  }
  SimulatorServer server(options);
  server.Start();
  const auto& setLists = server.GetInstrument().Seed().setListRows;
  if (setLists.size() < static_cast<size_t>(kEditors)) {
    lfbench::Fail(state, "fewer than 7 set lists");
    return;
  }
  juce::String report;
  for (auto _ : state) {
    juce::StringArray args{juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                           "--lf-product-rss-child", juce::String(server.Port())};
    for (int i = 0; i < kEditors; ++i)
      args.add(juce::String(setLists[static_cast<size_t>(i)]));
    juce::ChildProcess child;
    if (!child.start(args)) {
      lfbench::Fail(state, "the child did not start");
      return;
    }
    // The simulator answers on its own threads while this one waits.
    report = child.readAllProcessOutput();
    if (child.getExitCode() != 0 || !report.contains("peak_kb ")) {
      lfbench::Fail(state, "the child failed: " + report.toStdString());
      return;
    }
  }
  std::fprintf(stderr, "%s", report.toRawUTF8());
  // Lines "<step> <rss_kb> <heap_kb>" and "parts <anon_kb> <file_kb> <shmem_kb>",
  // then "peak_kb <kb>".
  juce::StringArray lines;
  lines.addLines(report);
  for (const auto& line : lines) {
    juce::StringArray words;
    words.addTokens(line, " ", "");
    if (words.size() == 2 && words[0] == "peak_kb") {
      state.counters["rss_mb"] = words[1].getDoubleValue() / 1024.0;
    } else if (words.size() == 4 && words[0] == "parts") { // the last step's are kept
      state.counters["anon_mb"] = words[1].getDoubleValue() / 1024.0;
      state.counters["file_mb"] = words[2].getDoubleValue() / 1024.0;
      state.counters["shmem_mb"] = words[3].getDoubleValue() / 1024.0;
    } else if (words.size() == 3) {
      state.counters[(words[0] + "_rss_mb").toStdString()] = words[1].getDoubleValue() / 1024.0;
      state.counters[(words[0] + "_heap_mb").toStdString()] = words[2].getDoubleValue() / 1024.0;
    }
  }
  state.counters["goal_mb"] = 64;
  server.Stop(false);
}
BENCHMARK(BM_ProductPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One line of the child's report: its resident size and heap in use now,
// then the resident size's parts: anonymous (the heap, its free space and the
// threads' stacks), files (code, libraries, fonts) and shared memory (the
// windows' images shared with the X server).
void ReportStep(const char* step) {
  const struct mallinfo2 heap = mallinfo2();
  std::printf("%s %ld %zu\n", step, ReadStatusKb("VmRSS:"), (heap.uordblks + heap.hblkhd) / 1024);
  std::printf("parts %ld %ld %ld\n", ReadStatusKb("RssAnon:"), ReadStatusKb("RssFile:"), ReadStatusKb("RssShmem:"));
}

// Removes the child's own settings folder when it goes.
struct ConfigHome {
  ConfigHome() {
    char pattern[] = "/tmp/lf-rss-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
      folder = pattern;
      ::setenv("XDG_CONFIG_HOME", pattern, 1);
    }
  }
  ~ConfigHome() {
    if (!folder.isEmpty())
      juce::File(folder).deleteRecursively();
  }
  juce::String folder;
};

// Paints every window of the process through its own window (no image of
// ours), and lets the X server take the pictures.
void RepaintWindows() {
  auto& desktop = juce::Desktop::getInstance();
  for (int i = 0; i < desktop.getNumComponents(); ++i)
    desktop.getComponent(i)->repaint();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < desktop.getNumComponents(); ++i)
      if (auto* peer = desktop.getComponent(i)->getPeer())
        peer->performAnyPendingRepaintsNow();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  }
}

// In the child: the steps of BM_ProductPeakRss, each checked; a failed step
// is named on standard output and makes the exit code 1.
int RunProductRssChild(int port, const std::vector<long long>& setLists) {
  ConfigHome configHome; // the inspector's visibility and the editors' places stay out of the user's settings
  if (configHome.folder.isEmpty()) {
    std::printf("no settings folder\n");
    return 1;
  }
  long peakKb = 0;
  {
    Librarian librarian(port);
    RepaintWindows();
    ReportStep("window");
    if (!librarian.Connect()) {
      std::printf("not connected\n");
      return 1;
    }
    RepaintWindows();
    if (const std::string problem = librarian.TableProblem(); !problem.empty()) {
      std::printf("%s\n", problem.c_str());
      return 1;
    }
    if (librarian.List().GetTable().getNumRows() != kItems) {
      std::printf("the table shows %d rows\n", librarian.List().GetTable().getNumRows());
      return 1;
    }
    auto& table = librarian.List().GetTable();
    for (int row = 0; row < 2000; row += 40) {
      table.scrollToEnsureRowIsOnscreen(row);
      RepaintWindows();
    }
    ReportStep("table");

    librarian.Main().ShowInspector(true);
    juce::SparseSet<int> rows;
    rows.addRange({0, kInspected});
    table.setSelectedRows(rows);
    RepaintWindows();
    auto* inspector = librarian.Main().GetInspector();
    if (inspector == nullptr || !inspector->isVisible() ||
        inspector->GetInspectedItems().size() != static_cast<size_t>(kInspected)) {
      std::printf("the inspector does not show the %d selected items\n", kInspected);
      return 1;
    }
    ReportStep("inspector");

    auto& manager = *librarian.App().GetSetListWindowManager();
    for (long long rowId : setLists) {
      auto* window = manager.OpenSetListWindow(rowId);
      auto* editor = window != nullptr ? window->GetEditor() : nullptr;
      if (editor == nullptr || !editor->IsLoaded() || window->GetSetListRowId() != rowId) {
        std::printf("the editor of set list %lld did not open\n", rowId);
        return 1;
      }
    }
    if (manager.GetNumWindows() != kEditors) {
      std::printf("%d editors open\n", manager.GetNumWindows());
      return 1;
    }
    RepaintWindows();
    ReportStep("editors");
    peakKb = ReadStatusKb("VmHWM:");
    manager.CloseAllWindows();
    librarian.Disconnect();
  }
  std::printf("peak_kb %ld\n", peakKb);
  std::fflush(stdout);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  return lfbench::RunLibrarianBenchmarks(argc, argv, [](int count, char** args) {
    if (count == 3 && std::strcmp(args[1], "--lf-rss-child") == 0)
      return RunRssChild(std::atoi(args[2]));
    if (count >= 3 && std::strcmp(args[1], "--lf-product-rss-child") == 0) {
      std::vector<long long> setLists;
      for (int i = 3; i < count; ++i)
        setLists.push_back(std::atoll(args[i]));
      return RunProductRssChild(std::atoi(args[2]), setLists);
    }
    return -1;
  });
}
