// Editing in the main window against the simulator with 100,000 items over
// loopback, under a display (Xvfb): an author given to 1,000 selected items
// as one undoable action, the inspector showing a 10,000-item selection, and
// a search from the debounce timer to the painted first page of its result.
// Each reports its round trips and checks what it measured; the metadata
// update and the search also the simulated instrument's own share of their
// path (it re-sorts its records after every change). LF_BENCH_ITEMS=<n> runs them over another
// number of items.
#include "support/BenchMain.h"
#include "support/LibrarianBench.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace Aldervine::Lumenfold;
using lfbench::Clock;
using lfbench::MsSince;
using lfbench::PumpUntil;
using lfbench::ReportRoundTrips;
namespace SD = MirxProtocolMessage::SoundDatabase;

constexpr int64_t kItems = 100000;

int64_t Items() {
  return std::getenv("LF_BENCH_ITEMS") != nullptr ? std::atoll(std::getenv("LF_BENCH_ITEMS")) : kItems;
}

// The simulator and the librarian, its window shown and connected.
struct Fixture : lfbench::LibrarianOnSimulator {
  Fixture() : LibrarianOnSimulator(lfbench::SimulatorOptions(Items()), lfbench::kPlacedWindow) {
    connected = TheLibrarian().Connect();
    Settle();
  }

  LibrarianMainComponent::ListComponent& List() { return *Main().GetList(); }
  LibrarianMainComponent::InspectorComponent& Inspector() { return *Main().GetInspector(); }

  // Lets posted work run.
  void Settle() { lfbench::RunPosted(5); }
  // Paints the whole window content now, on this thread.
  void Paint() { TheLibrarian().Paint(); }
  std::vector<long long> UnprotectedPerformances(size_t count) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      std::vector<long long> rows;
      for (const auto& [id, record] : db.Records())
        if (record->dataType == SD::DATA_TYPE_PERFORMANCE && !record->info.write_protected() && rows.size() < count)
          rows.push_back(id);
      return rows;
    });
  }

  bool connected = false;
};

Fixture* TheFixture(benchmark::State& state) {
  auto& fixture = lfbench::Shared<Fixture>();
  if (!fixture.connected) {
    state.SkipWithError("not connected to the simulator");
    return nullptr;
  }
  return &fixture;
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
    if (!f->App().IsBusy() || !PumpUntil([&] { return !f->App().IsBusy(); })) {
      state.SkipWithError("the action did not run to its end");
      return;
    }
    state.SetIterationTime(MsSince(start) / 1000.0);
    performMs += MsSince(started);
    calls += f->Calls() - before;
    path = f->CallsSince(before);
    const auto written = f->Instrument().WithDatabase(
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
  f->Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
    for (long long id : rows)
      *request.add_object_info() = db.Find(id)->info;
    return 0;
  });
  const std::string payload = request.SerializeAsString();
  double instrumentMs = 0;
  constexpr int kReferenceRuns = 5;
  for (int i = 0; i < kReferenceRuns; ++i) {
    const auto start = Clock::now();
    f->Instrument().Handle("SoundLibraryService", "UpdateObjectInfo", payload);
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

  // The reference: the simulated instrument's own handling of the same path
  // (the new condition, the count, the three pages of the first screen) on a
  // view of its own with the table's condition, called in this process
  // without the transport.
  auto& instrument = f->Instrument();
  MirxProtocolMessage::CreateViewRequest create;
  *create.mutable_search_condition() = model.GetView()->GetSearchCondition();
  *create.mutable_sort_condition() = model.GetView()->GetSortCondition();
  MirxProtocolMessage::CreateViewResponse created;
  created.ParseFromString(instrument.Handle("SoundLibraryService", "CreateView", create.SerializeAsString()).payload);
  double instrumentMs = 0;
  for (int i = 0; i < 4; ++i) {
    MirxProtocolMessage::SetSearchConditionRequest condition;
    condition.set_view_id(created.view_id());
    *condition.mutable_search_condition() = create.search_condition();
    condition.mutable_search_condition()->set_keyword(keywords[i]);
    MirxProtocolMessage::CountResultsRequest count;
    count.set_view_id(created.view_id());
    const auto start = Clock::now();
    instrument.Handle("SoundLibraryService", "SetSearchCondition", condition.SerializeAsString());
    instrument.Handle("SoundLibraryService", "CountResults", count.SerializeAsString());
    for (int page = 0; page < 3; ++page) {
      MirxProtocolMessage::ReadRecordsRequest read;
      read.set_view_id(created.view_id());
      read.set_offset(page * LibrarianDatabaseListModel::kCachePageSize);
      read.set_limit(LibrarianDatabaseListModel::kCachePageSize);
      instrument.Handle("SoundLibraryService", "ReadRecords", read.SerializeAsString());
    }
    instrumentMs += MsSince(start);
  }
  MirxProtocolMessage::DeleteViewRequest remove;
  remove.set_view_id(created.view_id());
  instrument.Handle("SoundLibraryService", "DeleteView", remove.SerializeAsString());
  state.counters["instrument_search_ms"] = instrumentMs / 4;
}
BENCHMARK(BM_SearchToPaint)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  return lfbench::RunLibrarianBenchmarks(argc, argv);
}
