// Database views and the sound library against the simulated instrument with
// 100,000 items on loopback: what the table does (first page, jump, scroll,
// select all) and what import/export costs, each with its round trips.

#include "core/API/Client/Client.h"
#include "core/API/Client/RemoteSoundDatabaseView.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/API/DUV/DUVConstants.h"
#include "core/Util/Logger.h"
#include "simulator/SimulatorServer.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using namespace Aldervine;

// Supplies the API name and version 1 that VerifyProductAndVersion compares during Connect; a
// mismatch makes Connect return nonzero.
class BenchClient : public Client {
public:
  const char* GetRequiredApiName() override { return DUVConstants::AldervineApiName; }
  int GetRequiredApiVersion() override { return 1; }
};

// Made once per binary through Shared: a simulator of 100,000 items on a system-chosen port, plus
// one client connected to it. The destructor closes the client before it stops the server.
struct Instrument100k {
  Instrument100k() {
    // Cleared before the server and client are built, so their construction already sees a null
    // logger.
    Logger::sSystemLogger.store(nullptr);
    Simulator::ServerOptions options;
    options.port = 0;
    options.instrument.items = 100000;
    server = std::make_unique<Simulator::SimulatorServer>(options);
    server->Start();
    client = std::make_unique<BenchClient>();
    // Deadlines for a loaded machine (and sanitizer builds): a call that
    // misses one fails the benchmark instead of passing as a fast empty page.
    client->SetRpcTimeouts(10000, 30000);
    // Connect returns 0 on success; a failure is only recorded, so each benchmark fails through
    // Connected instead of the constructor throwing.
    connected =
        client->Connect("lumenfold Sound Librarian", server->RpcAddress(), server->NotificationAddress(), "") == 0;
  }
  ~Instrument100k() {
    client->Close();
    client.reset();
    server->Stop();
  }
  // Counts are cumulative over the server's life, which is why every benchmark takes a before and
  // after difference. Calls("ReadRecords") looks up "SoundLibraryService.ReadRecords".
  int Calls(const char* method) { return server->GetInstrument().CallCount(std::string("SoundLibraryService.") + method); }

  std::unique_ptr<Simulator::SimulatorServer> server;
  std::unique_ptr<BenchClient> client;
  bool connected = false;
};

// The shared instrument and client, or null (the benchmark then has failed).
Instrument100k* Connected(benchmark::State& state) {
  // The first benchmark to ask builds the fixture; later ones reuse it. A failed connection is
  // never retried, so every benchmark after it fails too.
  auto& instrument = lfbench::Shared<Instrument100k>();
  if (instrument.connected)
    return &instrument;
  lfbench::Fail(state, "no connection to the simulator");
  return nullptr;
}

// The view's row count, or 0 after failing the benchmark.
int32_t CountOrFail(benchmark::State& state, SoundDatabaseViewBase& view) {
  int32_t count = 0;
  // A row count of zero or less is treated as a failure, just like a false return.
  if (!view.CountResults(count) || count <= 0) {
    lfbench::Fail(state, "CountResults failed or found no rows");
    return 0;
  }
  return count;
}

// The table's query: performances, programs and lanes without volume lanes,
// by category and name.
void TableQuery(SoundDatabaseViewBase::SortCondition& sort, SoundDatabaseViewBase::SearchCondition& search) {
  search.add_data_type(SD::DATA_TYPE_PERFORMANCE);
  search.add_data_type(SD::DATA_TYPE_PROGRAM);
  search.add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
  search.add_exclude_additional_type("Volume Lane");
  // Category is the first sort key and name breaks ties, both ascending.
  for (auto key : {SD::SortCondition::KEY_INSTRUMENT_CATEGORY, SD::SortCondition::KEY_NAME}) {
    auto* k = sort.add_sort_key_order();
    k->set_key(key);
    k->set_order(SD::SortCondition::ORDER_ASCENDING);
  }
}

// Counts the view reads made by the reading thread (not the cache thread).
class CountingView : public RemoteSoundDatabaseView {
public:
  using RemoteSoundDatabaseView::RemoteSoundDatabaseView;
  // mReader is fixed when the view is constructed, so the benchmark must build the view on the
  // thread that reads it. Every call is forwarded unchanged, counted or not.
  bool ReadRecords(Records& records, int32_t limit, int32_t offset) override {
    if (std::this_thread::get_id() == mReader)
      ++mReaderReads;
    return RemoteSoundDatabaseView::ReadRecords(records, limit, offset);
  }
  // Loaded by the benchmark after its loop.
  std::atomic<int64_t> mReaderReads{0};
  const std::thread::id mReader = std::this_thread::get_id();
};

void BM_FirstPage(benchmark::State& state) {
  Instrument100k* instrument = Connected(state);
  if (instrument == nullptr)
    return;
  Instrument100k& s = *instrument;
  SoundDatabaseViewBase::SortCondition sort;
  SoundDatabaseViewBase::SearchCondition search;
  TableQuery(sort, search);
  google::protobuf::RepeatedField<int> columns;
  // Baseline of the three methods, so the round-trip counter covers only this benchmark's calls.
  const int before = s.Calls("CreateView") + s.Calls("CountResults") + s.Calls("ReadRecords");
  int32_t rows = 0;
  // Where the time goes: the instrument builds the sorted result at creation.
  using Clock = std::chrono::steady_clock;
  Clock::duration create{}, count{}, read{};
  // A fresh view is built each iteration, so creation, where the instrument sorts, is timed every
  // time. Its destruction happens with timing paused.
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto view = std::make_unique<RemoteSoundDatabaseView>(s.client.get(), nullptr, columns, sort, search);
    const auto t1 = Clock::now();
    const bool counted = view->CountResults(rows);
    const auto t2 = Clock::now();
    SoundDatabaseViewBase::Records records;
    const bool pageRead = view->ReadRecords(records, 20, 0);
    benchmark::DoNotOptimize(records.size());
    const auto t3 = Clock::now();
    if (!counted || rows <= 0) {
      lfbench::Fail(state, "CountResults failed or found no rows");
      break;
    }
    // Expects min(rows, 20) records: with 100,000 rows that is 20, and with 7 rows it is 7.
    if (!pageRead || static_cast<int32_t>(records.size()) != std::min(rows, 20)) {
      lfbench::Fail(state, "the first page came back with " + std::to_string(records.size()) + " records");
      break;
    }
    create += t1 - t0;
    count += t2 - t1;
    read += t3 - t2;
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
  const int trips = s.Calls("CreateView") + s.Calls("CountResults") + s.Calls("ReadRecords") - before;
  const double n = static_cast<double>(state.iterations());
  // Per-iteration averages: 500 ms of creation over 10 iterations reports create_ms 50.
  auto ms = [n](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  state.counters["round_trips"] = static_cast<double>(trips) / n;
  state.counters["view_rows"] = rows;
  state.counters["create_ms"] = ms(create);
  state.counters["count_ms"] = ms(count);
  state.counters["read_ms"] = ms(read);
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);

void BM_JumpToRow(benchmark::State& state) {
  Instrument100k* instrument = Connected(state);
  if (instrument == nullptr)
    return;
  // One view and one cache serve every iteration, so each jump is measured against the pages the
  // previous jump left cached.
  CountingView view(instrument->client.get(), nullptr);
  auto* cache = view.GetCache(20, 10);
  const int32_t count = cache->GetNumResults();
  if (count <= 0) {
    lfbench::Fail(state, "the view has no rows");
    return;
  }
  int64_t row = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    // Far outside the pages around the last position.
    row = (row + 50021) % count;
    if (cache->ReadRecord(static_cast<int32_t>(row)) == nullptr) {
      lfbench::Fail(state, "row " + std::to_string(row) + " could not be read");
      break;
    }
    ++hits;
  }
  // Reader-thread reads per jump; found is 1 when every jump returned a record.
  state.counters["round_trips"] =
      static_cast<double>(view.mReaderReads.load()) / static_cast<double>(state.iterations());
  state.counters["found"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_JumpToRow)->Unit(benchmark::kMillisecond);

// Each iteration builds a new view and cache and reads every row in order; Iterations(3) fixes the
// count because a single pass reads the whole view.
void BM_ScrollAll(benchmark::State& state) {
  Instrument100k* instrument = Connected(state);
  if (instrument == nullptr)
    return;
  Instrument100k& s = *instrument;
  int64_t records = 0;
  int64_t trips = 0;
  for (auto _ : state) {
    // Taken per iteration, so the calls made by the view's construction are included in trips.
    const int before = s.Calls("ReadRecords") + s.Calls("CountResults");
    CountingView view(s.client.get(), nullptr);
    auto* cache = view.GetCache(20, 10);
    const int32_t count = cache->GetNumResults();
    int32_t read = 0;
    for (int32_t i = 0; i < count; ++i)
      read += cache->ReadRecord(i) != nullptr ? 1 : 0;
    if (count <= 0 || read != count) {
      lfbench::Fail(state, "read " + std::to_string(read) + " of " + std::to_string(count) + " rows");
      break;
    }
    records += read;
    trips += s.Calls("ReadRecords") + s.Calls("CountResults") - before;
  }
  // kIsRate divides the total by the elapsed seconds: 300,000 records over 6 s reports 50,000 per
  // second.
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["round_trips"] = static_cast<double>(trips) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScrollAll)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SelectAll(benchmark::State& state) {
  Instrument100k* instrument = Connected(state);
  if (instrument == nullptr)
    return;
  Instrument100k& s = *instrument;
  RemoteSoundDatabaseView view(s.client.get(), nullptr);
  const int32_t count = CountOrFail(state, view);
  if (count == 0)
    return;
  SparseSet<int> all;
  // The half-open range {0, count} covers the indices 0 through count - 1.
  all.AddRange({0, count});
  const int before = s.Calls("GetRowIDOfIndex");
  unsigned long long members = 0;
  for (auto _ : state) {
    SparseSet<long long> rowIds;
    // All indices are converted in one call; the result must hold exactly count ids.
    const bool ok = view.GetRowIDOfIndex(all, rowIds);
    members = rowIds.GetNumMembers();
    if (!ok || members != static_cast<unsigned long long>(count)) {
      lfbench::Fail(state, "GetRowIDOfIndex gave " + std::to_string(members) + " of " + std::to_string(count) + " rows");
      break;
    }
  }
  state.counters["rows"] = static_cast<double>(members);
  state.counters["round_trips"] =
      static_cast<double>(s.Calls("GetRowIDOfIndex") - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_ImportExport1000(benchmark::State& state) {
  Instrument100k* instrument = Connected(state);
  if (instrument == nullptr)
    return;
  Instrument100k& s = *instrument;
  // Held as a shared_ptr, so the library stays alive for the whole benchmark even if the client
  // replaces its own pointer.
  auto library = s.client->GetSoundLibraryShared();
  if (library == nullptr) {
    lfbench::Fail(state, "no sound library");
    return;
  }
  SparseSet<long long> performances;
  library->GetIdsMatchingDataTypes({SD::DATA_TYPE_PERFORMANCE, SD::DATA_TYPE_PROGRAM}, performances);
  std::vector<long long> rows;
  // Takes the first 1000 ids in the set's iteration order.
  for (long long row : performances) {
    rows.push_back(row);
    if (rows.size() == 1000)
      break;
  }
  if (rows.size() != 1000) {
    lfbench::Fail(state, "found " + std::to_string(rows.size()) + " performances and programs, not 1000");
    return;
  }
  std::vector<std::string> images;
  // Exported once before the loop; these images are the input that every iteration imports.
  if (!library->ExportToBuffers(rows, &images) || images.size() != rows.size()) {
    lfbench::Fail(state, "export failed or gave " + std::to_string(images.size()) + " images");
    return;
  }
  size_t bytes = 0;
  for (const auto& image : images)
    bytes += image.size();

  const int before = s.Calls("ImportFromBuffer") + s.Calls("ExportToBuffer");
  for (auto _ : state) {
    // Each iteration runs a dry-run import, a real import and a re-export of the same rows, all
    // inside the timed region.
    SoundLibraryBase::ImportOption option;
    option.mDryRun = true;
    SoundLibraryBase::ImportResult dry;
    const bool checked = library->ImportFromBuffers(images, option, dry);
    option.mDryRun = false;
    SoundLibraryBase::ImportResult done;
    const bool imported = library->ImportFromBuffers(images, option, done);
    std::vector<std::string> again;
    const bool exported = library->ExportToBuffers(rows, &again);
    if (!checked || !imported || !exported) {
      lfbench::Fail(state, "an import or export failed");
      break;
    }
    // A successful return alone is not enough: the import must report one record per image, and
    // the export one image per row.
    if (done.mImportedRecords.size() != images.size() || again.size() != rows.size()) {
      lfbench::Fail(state, "imported " + std::to_string(done.mImportedRecords.size()) + " and exported " +
                               std::to_string(again.size()) + " of " + std::to_string(images.size()));
      break;
    }
  }
  state.counters["images"] = static_cast<double>(images.size());
  state.counters["image_bytes"] = static_cast<double>(bytes);
  // Summed over the two library methods and averaged per iteration, counted from the baseline
  // taken just before the loop.
  state.counters["round_trips"] = static_cast<double>(s.Calls("ImportFromBuffer") + s.Calls("ExportToBuffer") - before) /
                                  static_cast<double>(state.iterations());
}
BENCHMARK(BM_ImportExport1000)->Unit(benchmark::kMillisecond);

} // namespace

LF_BENCHMARK_MAIN()
