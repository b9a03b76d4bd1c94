// Import and export of 1,000 items between the librarian and the simulator
// over loopback, under a display (Xvfb), each started as its command starts
// it (the chooser answered by the scripted chooser):
//   BM_ImportBundle1000  a bundle of 1,000 new items: the check of the file,
//                        1,000 dry runs on the message thread, the import
//                        action on its worker, to its completion;
//   BM_ExportBundle1000  1,000 selected items into one bundle file;
//   BM_ExportItems1000   1,000 selected items, one file each, each fsynced.
// Each reports its round trips, the time the message thread was blocked
// (mt_blocked_ms: the sum of its stalls of 5 ms or more; mt_longest_ms: the
// longest) and checks what reached the instrument or the disk. The item
// export reports the time spent in fsync and its share of the run.
#include "support/LibrarianBench.h"
#include "tests/support/AlertWatcher.h"
#include "tests/support/PrivateFolder.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"
#include "simulator/SimulatorServer.h"
#include "simulator/db/ImageCodec.h"
#include "simulator/db/SeedGenerator.h"
#include "support/BenchMain.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Every fsync of the process, timed (the binary is linked with
// --wrap=fsync, so the file writer's calls come here).
namespace {
std::atomic<int64_t> gFsyncNs{0};
std::atomic<int64_t> gFsyncCalls{0};
} // namespace
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  const auto start = std::chrono::steady_clock::now();
  const int result = __real_fsync(fd);
  gFsyncNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  ++gFsyncCalls;
  return result;
}

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::SparseSet;
using lfbench::Clock;
using lfbench::MsSince;
using lfbench::PumpUntil;
namespace fs = std::filesystem;

constexpr int64_t kItems = 4000;
constexpr size_t kCount = 1000;
// A command's bound, from its start to its summary answered.
constexpr int kRunTimeoutMs = 60000;

// Watches the message thread from another thread: a message posted every
// millisecond, and the times they ran. A gap between two runs is a stretch
// in which the message thread handled nothing else.
class MessageThreadProbe {
public:
  static constexpr double kStallMs = 5;

  MessageThreadProbe() : mState(std::make_shared<State>()) {
    mThread = std::thread([state = mState] {
      while (!state->stop) {
        juce::MessageManager::callAsync([state] {
          std::lock_guard<std::mutex> lock(state->mutex);
          state->runs.push_back(Clock::now());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~MessageThreadProbe() { Stop(); }

  // The stalls up to now: their sum and the longest, in milliseconds.
  std::pair<double, double> Stop() {
    if (mThread.joinable()) {
      mState->stop = true;
      mThread.join();
      // The last messages run.
      juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    std::lock_guard<std::mutex> lock(mState->mutex);
    double blocked = 0, longest = 0;
    for (size_t i = 1; i < mState->runs.size(); ++i) {
      const double gap = std::chrono::duration<double, std::milli>(mState->runs[i] - mState->runs[i - 1]).count();
      if (gap >= kStallMs)
        blocked += gap;
      longest = std::max(longest, gap);
    }
    return {blocked, longest};
  }

private:
  struct State {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Clock::time_point> runs;
  };
  std::shared_ptr<State> mState;
  std::thread mThread;
};

// The simulator and the librarian, connected, with an alert watcher that
// answers every alert with its first button.
struct Fixture : lfbench::LibrarianOnSimulator {
  Fixture() : LibrarianOnSimulator(lfbench::SimulatorOptions(kItems), lfbench::kPlacedWindow) {
    connected = TheLibrarian().Connect();
    Settle();
    alerts = std::make_unique<lftest::AlertWatcher>();
  }
  ~Fixture() override {
    alerts.reset();
    Close();
  }

  void Settle() { lfbench::RunPosted(5); }
  size_t Records() {
    return Instrument().WithDatabase([](const Aldervine::Simulator::SoundDatabase& db) { return db.Size(); });
  }
  // Items the table's "All Data" shows, set lists left out.
  std::vector<long long> PlainItems(size_t count) {
    const std::set<int> shown = {4, 5, 8, 9, 13, 14, 15};
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      std::vector<long long> rows;
      for (const auto& [id, record] : db.Records())
        if (rows.size() < count && shown.count(record->dataType) > 0 &&
            !(record->info.additional_type_size() > 0 && record->info.additional_type(0) == "Volume Lane"))
          rows.push_back(id);
      return rows;
    });
  }
  std::vector<long long> Selected() {
    std::vector<long long> ids;
    Main().GetList()->GetListModel().GetSelectedDatabaseIds(ids);
    return ids;
  }
  // Runs a command to its end: the chooser answered, the work done, the
  // summary answered.
  bool RunToEnd() {
    return PumpUntil([&] { return !App().IsBusy() && !App().mFileChooser->IsOpen(); }, kRunTimeoutMs) &&
           PumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, kRunTimeoutMs);
  }
  // The summaries seen since the mark with this title.
  size_t Seen(const juce::String& title, size_t mark) {
    size_t n = 0;
    for (size_t i = mark; i < alerts->mSeen.size(); ++i)
      n += alerts->mSeen[i].mTitle == title ? 1 : 0;
    return n;
  }

  std::unique_ptr<lftest::AlertWatcher> alerts;
  lftest::PrivateFolder folder{"lf-files-bench"};
  bool connected = false;
};

Fixture* TheFixture(benchmark::State& state) {
  auto& f = lfbench::Shared<Fixture>();
  if (!f.connected) {
    lfbench::Fail(state, "not connected to the simulator");
    return nullptr;
  }
  return &f;
}

void Report(benchmark::State& state, size_t calls, double blocked, double longest, double goalMs) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["round_trips"] = static_cast<double>(calls) / n;
  state.counters["mt_blocked_ms"] = blocked / n;
  state.counters["mt_longest_ms"] = longest;
  state.counters["goal_ms"] = goalMs;
}

// A bundle of 1,000 items that the instrument does not hold (its items'
// content under new UUIDs): every dry run says "new", nothing is asked.
void BM_ImportBundle1000(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  const auto rows = f->PlainItems(kCount);
  if (rows.size() != kCount)
    return lfbench::Fail(state, "fewer than 1,000 items");
  const std::string path = (f->folder / "Import.lfbundle").string();
  std::vector<std::string> uuids;
  {
    Aldervine::Simulator::UuidSource fresh(77);
    LibrarianFileWriter writer;
    if (!writer.Open(path, "Bundle", "Items", static_cast<int>(kCount), "1.0.3", 1583417229))
      return lfbench::Fail(state, "cannot write the bundle");
    for (long long row : rows) {
      const std::string image = f->Instrument().WithDatabase(
          [&](const Aldervine::Simulator::SoundDatabase& db) { return db.Find(row)->image; });
      Aldervine::Simulator::ParsedImage parsed;
      std::string error;
      if (!Aldervine::Simulator::ParseImage(image, parsed, error))
        return lfbench::Fail(state, "an image of the instrument does not parse: " + error);
      auto info = parsed.info;
      info.set_uuid(fresh.Next());
      uuids.push_back(info.uuid());
      if (!writer.WriteItem(Aldervine::Simulator::ReplaceObjectInfo(image, parsed, info)))
        return lfbench::Fail(state, "cannot write the bundle");
    }
    if (!writer.Close())
      return lfbench::Fail(state, "cannot write the bundle");
  }

  const size_t records = f->Records();
  size_t calls = 0;
  double blocked = 0, longest = 0;
  for (auto _ : state) {
    const size_t mark = f->Calls();
    const size_t seen = f->alerts->mSeen.size();
    MessageThreadProbe probe;
    const auto start = Clock::now();
    f->App().mFileChooser->QueueAnswer({juce::File(path)});
    f->Main().DoImport();
    if (!f->RunToEnd())
      return lfbench::Fail(state, "the import did not end");
    state.SetIterationTime(MsSince(start) / 1000.0);
    const auto [b, l] = probe.Stop();
    blocked += b;
    longest = std::max(longest, l);
    calls += f->Calls() - mark;

    // Checked: every item arrived, under its own UUID, and the summary came.
    const bool all = f->Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      for (const auto& uuid : uuids)
        if (db.FindByUuid(uuid) == nullptr)
          return false;
      return true;
    });
    if (!all || f->Records() != records + kCount || f->Seen("Import Successful", seen) != 1)
      return lfbench::Fail(state, "the import did not bring the 1,000 items");
    f->App().GetUndoManager().undo();
    if (!f->RunToEnd() || f->Records() != records)
      return lfbench::Fail(state, "the undo did not remove the 1,000 items");
    f->App().GetUndoManager().clearUndoHistory();
  }
  Report(state, calls, blocked, longest, 1500);
}
BENCHMARK(BM_ImportBundle1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ExportBundle1000(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  const auto rows = f->PlainItems(kCount);
  f->Select(rows);
  if (rows.size() != kCount || f->Selected().size() != kCount)
    return lfbench::Fail(state, "1,000 items are not selected");
  const std::string path = (f->folder / "Export.lfbundle").string();
  size_t calls = 0;
  double blocked = 0, longest = 0;
  for (auto _ : state) {
    fs::remove(path);
    const size_t mark = f->Calls();
    const size_t seen = f->alerts->mSeen.size();
    MessageThreadProbe probe;
    const auto start = Clock::now();
    f->App().mFileChooser->QueueAnswer({juce::File(path)});
    f->Main().DoExportBundle();
    if (!f->RunToEnd())
      return lfbench::Fail(state, "the export did not end");
    state.SetIterationTime(MsSince(start) / 1000.0);
    const auto [b, l] = probe.Stop();
    blocked += b;
    longest = std::max(longest, l);
    calls += f->Calls() - mark;

    std::vector<LibrarianFileItem> items;
    if (ReadFileItems(path, items) != ReadItemsResult::Read || items.size() != kCount ||
        f->Seen("Export Successful", seen) != 1)
      return lfbench::Fail(state, "the bundle does not hold the 1,000 items");
  }
  Report(state, calls, blocked, longest, 1000);
}
BENCHMARK(BM_ExportBundle1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ExportItems1000(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  const auto rows = f->PlainItems(kCount);
  if (rows.size() != kCount)
    return lfbench::Fail(state, "fewer than 1,000 items");
  // Names of their own, so that nothing is asked.
  MirxProtocolMessage::UpdateObjectInfoRequest rename;
  f->Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
    for (size_t i = 0; i < rows.size(); ++i) {
      auto* info = rename.add_object_info();
      *info = db.Find(rows[i])->info;
      info->set_name("Bench Item " + std::to_string(i));
    }
    return 0;
  });
  f->Instrument().Handle("SoundLibraryService", "UpdateObjectInfo", rename.SerializeAsString());
  f->Settle();
  f->Select(rows);
  if (f->Selected().size() != kCount)
    return lfbench::Fail(state, "1,000 items are not selected");

  size_t calls = 0;
  double blocked = 0, longest = 0, fsyncMs = 0, totalMs = 0;
  int64_t fsyncs = 0;
  int run = 0;
  for (auto _ : state) {
    const fs::path folder = f->folder / ("items" + std::to_string(run++));
    const size_t mark = f->Calls();
    const size_t seen = f->alerts->mSeen.size();
    const int64_t fsyncNsBefore = gFsyncNs.load();
    const int64_t fsyncCallsBefore = gFsyncCalls.load();
    MessageThreadProbe probe;
    const auto start = Clock::now();
    f->App().mFileChooser->QueueAnswer({juce::File(folder.string())});
    f->Main().DoExport();
    if (!f->RunToEnd())
      return lfbench::Fail(state, "the export did not end");
    const double ms = MsSince(start);
    state.SetIterationTime(ms / 1000.0);
    totalMs += ms;
    fsyncMs += static_cast<double>(gFsyncNs.load() - fsyncNsBefore) / 1e6;
    fsyncs += gFsyncCalls.load() - fsyncCallsBefore;
    const auto [b, l] = probe.Stop();
    blocked += b;
    longest = std::max(longest, l);
    calls += f->Calls() - mark;

    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      files += entry.path().filename().string().rfind("Bench Item ", 0) == 0 ? 1 : 0;
    std::vector<LibrarianFileItem> items;
    if (files != kCount || f->Seen("Export Successful", seen) != 1 ||
        ReadFileItems((folder / "Bench Item 0.lfperf").string(), items) == ReadItemsResult::FileUnreadable)
      return lfbench::Fail(state, "the folder does not hold the 1,000 files");
    fs::remove_all(folder);
  }
  Report(state, calls, blocked, longest, 3000);
  const auto n = static_cast<double>(state.iterations());
  state.counters["fsync_ms"] = fsyncMs / n;
  state.counters["fsyncs"] = static_cast<double>(fsyncs) / n;
  state.counters["fsync_share"] = totalMs > 0 ? fsyncMs / totalMs : 0;
}
BENCHMARK(BM_ExportItems1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
  return lfbench::RunLibrarianBenchmarks(argc, argv);
}
