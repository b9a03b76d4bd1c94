// Editing in the main window against the simulator with 100,000 items over
// loopback, under a display (Xvfb): an author given to 1,000 selected items
// as one undoable action, the inspector showing a 10,000-item selection, and
// a search from the debounce timer to the painted first page of its result.
// Each reports its round trips and checks what it measured.
#include "tests/librarian/LibrarianTestSupport.h"
#include "tests/support/MdnsLab.h"

#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "simulator/SimulatorServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace lftest {
void InstallLenientXErrorHandler();
} // namespace lftest

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::SparseSet;
using Aldervine::Simulator::ServerOptions;
using Aldervine::Simulator::SimulatorServer;
using Clock = std::chrono::steady_clock;
namespace SD = MirxProtocolMessage::SoundDatabase;

constexpr int64_t kItems = 100000;

juce::JUCEApplicationBase* CreateNoApplication() {
  return nullptr;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
  while (!done()) {
    if (juce::Time::getMillisecondCounter() > deadline)
      return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
  }
  return true;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The simulator and the librarian, its window shown and connected.
struct Fixture {
  Fixture() {
    ServerOptions options;
    options.port = 0;
    options.instrument.items = std::getenv("LF_BENCH_ITEMS") != nullptr ? std::atoll(std::getenv("LF_BENCH_ITEMS")) : kItems;
    server = std::make_unique<SimulatorServer>(options);
    server->Start();
    auto connection = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), server->Port());
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    app = std::make_unique<lftest::SimulatorLibrarianApplication>(std::move(connection));
    app->initialise({});
    PumpUntil([&] { return app->GetMainWindow()->getMenuBarComponent() != nullptr; });
    app->GetMainWindow()->setTopLeftPosition(0, 0);
    app->GetMainWindow()->setSize(1200, 800);
    app->ConnectToSynth("127.0.0.1", "Mirx lumenfold Bench");
    connected = app->IsConnected() && Main().GetList() != nullptr;
    Settle();
  }
  ~Fixture() {
    app->shutdown();
    app.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
    server->Stop(false);
  }

  LibrarianMainComponent& Main() { return *dynamic_cast<LibrarianMainComponent*>(app->GetMainComponent()); }
  LibrarianMainComponent::ListComponent& List() { return *Main().GetList(); }
  LibrarianMainComponent::InspectorComponent& Inspector() { return *Main().GetInspector(); }

  // Lets posted work run.
  void Settle() {
    for (int i = 0; i < 5; ++i)
      juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  }
  // Paints the whole window content now, on this thread.
  void Paint() {
    auto& main = Main();
    if (canvas.getWidth() != main.getWidth() || canvas.getHeight() != main.getHeight())
      canvas = juce::Image(juce::Image::ARGB, std::max(1, main.getWidth()), std::max(1, main.getHeight()), true);
    juce::Graphics g(canvas);
    main.paintEntireComponent(g, true);
  }
  void Select(const std::vector<long long>& rowIds) {
    SparseSet<long long> ids;
    for (long long id : rowIds)
      ids.AddRange({id, id + 1});
    List().GetListModel().RefreshAndSelectDatabaseIds(ids);
    Settle();
  }
  std::vector<long long> UnprotectedPerformances(size_t count) {
    return server->GetInstrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      std::vector<long long> rows;
      for (const auto& [id, record] : db.Records())
        if (record->dataType == SD::DATA_TYPE_PERFORMANCE && !record->info.write_protected() && rows.size() < count)
          rows.push_back(id);
      return rows;
    });
  }
  size_t Calls() { return server->GetInstrument().Calls().size(); }
  std::string CallsSince(size_t mark) {
    std::string names;
    const auto calls = server->GetInstrument().Calls();
    for (size_t i = mark; i < calls.size(); ++i)
      names += (names.empty() ? "" : ", ") + calls[i].method.substr(calls[i].method.find('.') + 1);
    return names;
  }

  std::unique_ptr<SimulatorServer> server;
  std::unique_ptr<lftest::SimulatorLibrarianApplication> app;
  juce::Image canvas;
  bool connected = false;
};

std::unique_ptr<Fixture> gFixture;

Fixture* TheFixture(benchmark::State& state) {
  if (gFixture == nullptr)
    gFixture = std::make_unique<Fixture>();
  if (!gFixture->connected) {
    state.SkipWithError("not connected to the simulator");
    return nullptr;
  }
  return gFixture.get();
}

void ReportRoundTrips(benchmark::State& state, size_t calls, const char* what, const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  state.counters["round_trips"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}

// The author of 1,000 selected performances changed in the inspector: from
// the commit (the edit read back, the action handed to the undo manager) to
// the action's completion on the message thread, the table refreshed.
// perform_ms counts from the action's start (the hand-over to the undo
// manager) to its completion.
void BM_UpdateMetadata1000(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  const auto rows = f->UnprotectedPerformances(1000);
  if (rows.size() != 1000) {
    state.SkipWithError("fewer than 1,000 performances");
    return;
  }
  f->Select(rows);
  auto& inspector = f->Inspector();
  if (inspector.GetInspectedItems().size() != rows.size()) {
    state.SkipWithError("the inspector does not show the selection");
    return;
  }
  auto& author = inspector.GetEditor(MetadataField::Author);
  size_t calls = 0;
  std::string path;
  double performMs = 0;
  int iteration = 0;
  for (auto _ : state) {
    const std::string name = "Bench Author " + std::to_string(iteration++);
    author.setText(name, false);
    const size_t before = f->Calls();
    const auto start = Clock::now();
    inspector.UpdateMetadata("Author");
    const auto started = Clock::now();
    if (!f->app->IsBusy() || !PumpUntil([&] { return !f->app->IsBusy(); })) {
      state.SkipWithError("the action did not run to its end");
      return;
    }
    state.SetIterationTime(MsSince(start) / 1000.0);
    performMs += MsSince(started);
    calls += f->Calls() - before;
    path = f->CallsSince(before);
    const auto written = f->server->GetInstrument().WithDatabase(
        [&](const Aldervine::Simulator::SoundDatabase& db) { return db.Find(rows.back())->info.author(); });
    if (written != name) {
      state.SkipWithError("the author did not reach the instrument");
      return;
    }
    f->Settle();
  }
  ReportRoundTrips(state, calls, "update metadata of 1000", path);
  state.counters["perform_ms"] = benchmark::Counter(performMs, benchmark::Counter::kAvgIterations);
  state.counters["goal_ms"] = 50;

  // The reference: the simulated instrument's own handling of the same write
  // of 1,000 records, called in this process without the transport.
  MirxProtocolMessage::UpdateObjectInfoRequest request;
  f->server->GetInstrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
    for (long long id : rows)
      *request.add_object_info() = db.Find(id)->info;
    return 0;
  });
  const std::string payload = request.SerializeAsString();
  double instrumentMs = 0;
  constexpr int kReferenceRuns = 5;
  for (int i = 0; i < kReferenceRuns; ++i) {
    const auto start = Clock::now();
    f->server->GetInstrument().Handle("SoundLibraryService", "UpdateObjectInfo", payload);
    instrumentMs += MsSince(start);
  }
  state.counters["instrument_write_ms"] = instrumentMs / kReferenceRuns;
  f->Settle();
}
BENCHMARK(BM_UpdateMetadata1000)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// The inspector showing a selection of 10,000 items, from the table's
// selection of them: the selected row ids, one ReadMultipleRecords under the
// instrument's popup, the merge and the fields. Each run selects another
// 10,000 rows, so that every run reads.
void BM_InspectSelection10000(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  auto& table = f->List().GetTable();
  if (table.getNumRows() < 10001) {
    state.SkipWithError("fewer than 10,001 rows");
    return;
  }
  size_t calls = 0;
  std::string path;
  int first = 0;
  for (auto _ : state) {
    state.PauseTiming();
    first = 1 - first;
    juce::SparseSet<int> rows;
    rows.addRange({first, first + 10000});
    const size_t before = f->Calls();
    state.ResumeTiming();
    table.setSelectedRows(rows);
    state.PauseTiming();
    calls += f->Calls() - before;
    path = f->CallsSince(before);
    if (f->Inspector().GetInspectedItems().size() != 10000) {
      std::fprintf(stderr, "inspected %zu of %d selected rows\n", f->Inspector().GetInspectedItems().size(),
                   table.getSelectedRows().size());
      state.SkipWithError("the inspector did not read the 10,000 records");
      return;
    }
    state.ResumeTiming();
  }
  ReportRoundTrips(state, calls, "inspect 10000", path);
  state.counters["goal_ms"] = 300;
  table.selectRow(0);
  f->Settle();
}
BENCHMARK(BM_InspectSelection10000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// From the search box's debounce timer firing to the table's first page of
// the new result read into the page cache and painted.
void BM_SearchToPaint(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  auto& search = f->Main().GetHeaderComponent()->GetSearch();
  auto& model = f->List().GetListModel();
  const char* keywords[] = {"Amber", "Pulse", "Glass", "Harbor"};
  size_t calls = 0;
  std::string path;
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const juce::String keyword = keywords[iteration++ % 4];
    search.GetEditor().setText(keyword, false);
    const size_t before = f->Calls();
    state.ResumeTiming();
    search.timerCallback();
    f->Paint();
    state.PauseTiming();
    calls += f->Calls() - before;
    path = f->CallsSince(before);
    const juce::String first = model.GetCellValue(0, LibrarianDatabaseListModel::NameColumn).toString();
    if (model.GetSearchKeyword() != keyword || f->List().GetTable().getNumRows() == 0 ||
        !first.containsIgnoreCase(keyword)) {
      std::fprintf(stderr, "keyword '%s': %d rows, the first '%s'\n", model.GetSearchKeyword().toRawUTF8(),
                   f->List().GetTable().getNumRows(), first.toRawUTF8());
      state.SkipWithError("the table does not show the search's result");
      return;
    }
    f->Settle();
    state.ResumeTiming();
  }
  ReportRoundTrips(state, calls, "search to paint", path);
  state.counters["goal_ms"] = 50;
  search.ClearSearch();
  f->Settle();
}
BENCHMARK(BM_SearchToPaint)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  lftest::UseNoDnsSdDaemon();
  juce::ScopedJuceInitialiser_GUI juce;
  lftest::InstallLenientXErrorHandler();
  juce::Desktop::getInstance().getDisplays();
  lftest::InstallLenientXErrorHandler();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gFixture.reset();
  return 0;
}
