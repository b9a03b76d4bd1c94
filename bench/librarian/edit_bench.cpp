// Delete, duplicate and new set list against the simulator over loopback,
// under a display (Xvfb): the work of each action on a worker thread (its
// DoPerform and DoUndo, each with its checkpoint), not the wait window that
// the action base holds up at least 500 ms once shown. Each checks what the
// instrument holds afterwards.
//
// BM_Delete1000, BM_Delete10000: delete that many items and undo (re-import).
//   The deletion exports every image in one call with the long deadline
//   (4000 ms); export_ms is that call alone, export_MB the size of its
//   images, and fit_in_deadline the number of items of this mix that one
//   export carries within 4000 ms at that rate. The undo imports them again
//   in one call with the same deadline: import_ms is that call alone, and
//   undo_fit_in_deadline the number of items it brings back within 4000 ms.
// BM_Duplicate1000: duplicate 1,000 items and undo (export and delete).
// BM_NewSetList: create a set list (name search and import) and undo.
#include "support/BenchMain.h"
#include "support/LibrarianBench.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/LumenfoldLibrarian/DeleteAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/DuplicateAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/NewSetListAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Util/UuidUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace Aldervine::Lumenfold;
using lfbench::Clock;
using lfbench::MsSince;
namespace SD = MirxProtocolMessage::SoundDatabase;

constexpr int64_t kItems = 30000;
constexpr double kLongDeadlineMs = ApplicationBase::kLongRpcTimeoutMs;
constexpr double kItemsGoalMs = 500;
constexpr double kNewSetListGoalMs = 50;

// The actions with their work callable as the worker calls it.
class TimedDelete : public DeleteAction {
public:
  using DeleteAction::DeleteAction;
  using DeleteAction::DoPerform;
  using DeleteAction::DoUndo;
};
class TimedDuplicate : public DuplicateAction {
public:
  using DuplicateAction::DuplicateAction;
  using DuplicateAction::DoPerform;
  using DuplicateAction::DoUndo;
};
class TimedNewSetList : public NewSetListAction {
public:
  using NewSetListAction::NewSetListAction;
  using NewSetListAction::DoPerform;
  using NewSetListAction::DoUndo;
};

// The simulator and the librarian, its window shown and connected.
struct Fixture : lfbench::LibrarianOnSimulator {
  Fixture() : LibrarianOnSimulator(lfbench::SimulatorOptions(kItems), lfbench::kOwnWindow) {
    connected = TheLibrarian().Connect();
    Settle();
  }

  juce::Component::SafePointer<LibrarianMainComponent::ListComponent> List() { return Main().GetList(); }
  juce::WeakReference<SetListWindowManager> Windows() { return App().GetSetListWindowManager(); }

  // Lets posted work (refreshes, alerts) run.
  void Settle() { lfbench::RunPosted(5); }

  // UUIDs of `count` items that are neither set lists nor the Init
  // Performance.
  std::vector<Poco::UUID> Items(size_t count) {
    const auto init = Instrument().Seed().initPerformanceRow;
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      std::vector<Poco::UUID> uuids;
      for (const auto& [id, record] : db.Records()) {
        if (uuids.size() == count)
          break;
        if (record->dataType == SD::DATA_TYPE_SOUND_LIST || id == init)
          continue;
        Poco::UUID uuid;
        if (Aldervine::UuidUtil::CopyFromBytes(record->info.uuid(), uuid))
          uuids.push_back(uuid);
      }
      return uuids;
    });
  }
  size_t Present(const std::vector<Poco::UUID>& uuids) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      size_t present = 0;
      for (const auto& uuid : uuids) {
        std::string bytes;
        Aldervine::UuidUtil::CopyToBytes(uuid, bytes);
        present += db.FindByUuid(bytes) != nullptr ? 1 : 0;
      }
      return present;
    });
  }
  size_t Size() {
    return Instrument().WithDatabase(
        [](const Aldervine::Simulator::SoundDatabase& db) { return db.Size(); });
  }

  bool connected = false;
};

Fixture* TheFixture(benchmark::State& state) {
  auto& fixture = lfbench::Shared<Fixture>();
  if (!fixture.connected) {
    lfbench::Fail(state, "not connected to the simulator");
    return nullptr;
  }
  return &fixture;
}

// Runs the work on a thread of its own, as the action's worker does, and
// times it there.
bool TimeOnWorker(const std::function<bool()>& work, double& ms) {
  bool result = false;
  std::thread worker([&] {
    const auto start = Clock::now();
    result = work();
    ms = MsSince(start);
  });
  worker.join();
  return result;
}

// The export alone: how long one call carries `rowIds`' images, and their
// size in bytes.
double ExportMs(Fixture& f, const std::vector<Poco::UUID>& uuids, double& bytes) {
  auto library = std::dynamic_pointer_cast<Aldervine::RemoteSoundLibrary>(
      f.App().GetDeviceConnection()->GetSoundLibrary());
  std::vector<long long> rowIds;
  if (library == nullptr || !library->GetRowIdsForUuids(uuids, rowIds))
    return -1;
  std::vector<std::string> images;
  const auto start = Clock::now();
  const bool exported = library->ExportToBuffers(rowIds, &images);
  const double ms = MsSince(start);
  bytes = 0;
  for (const auto& image : images)
    bytes += static_cast<double>(image.size());
  return exported && images.size() == uuids.size() ? ms : -1;
}

// The undo's import alone: the items are deleted and brought back by one
// import of their images, which is timed; -1 when they did not all return.
double ImportMs(Fixture& f, const std::vector<Poco::UUID>& uuids) {
  auto library = std::dynamic_pointer_cast<Aldervine::RemoteSoundLibrary>(
      f.App().GetDeviceConnection()->GetSoundLibrary());
  std::vector<long long> rowIds;
  std::vector<std::string> images;
  if (library == nullptr || !library->GetRowIdsForUuids(uuids, rowIds) || !library->ExportToBuffers(rowIds, &images))
    return -1;
  Aldervine::SparseSet<long long> rows;
  for (long long id : rowIds)
    rows.AddRange({id, id + 1});
  if (!library->DeleteSound(rows) || f.Present(uuids) != 0)
    return -1;
  Aldervine::SoundLibraryBase::ImportResult result;
  const auto start = Clock::now();
  const bool imported = library->ImportFromBuffers(images, Aldervine::SoundLibraryBase::ImportOption(), result);
  const double ms = MsSince(start);
  return imported && f.Present(uuids) == uuids.size() ? ms : -1;
}

void RunDelete(benchmark::State& state, size_t count) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  const auto uuids = f->Items(count);
  if (uuids.size() != count) {
    lfbench::Fail(state, "too few items");
    return;
  }
  const size_t total = f->Size();
  double performMs = 0, undoMs = 0;
  for (auto _ : state) {
    auto action = std::make_shared<TimedDelete>("Delete Items", f->App(), uuids, f->List(), f->Windows());
    double perform = 0, undo = 0;
    if (!TimeOnWorker([&] { return action->DoPerform(); }, perform) || f->Present(uuids) != 0 ||
        f->Size() != total - count) {
      lfbench::Fail(state, "the items were not deleted");
      return;
    }
    if (!TimeOnWorker([&] { return action->DoUndo(); }, undo) || f->Present(uuids) != count || f->Size() != total) {
      lfbench::Fail(state, "the items did not come back");
      return;
    }
    state.SetIterationTime((perform + undo) / 1000.0);
    performMs += perform;
    undoMs += undo;
    f->Settle();
  }
  double exportBytes = 0;
  const double exportMs = ExportMs(*f, uuids, exportBytes);
  if (exportMs <= 0) {
    lfbench::Fail(state, "the export failed");
    return;
  }
  const double importMs = ImportMs(*f, uuids);
  if (importMs <= 0) {
    lfbench::Fail(state, "the import failed");
    return;
  }
  f->Settle();
  state.counters["perform_ms"] = benchmark::Counter(performMs, benchmark::Counter::kAvgIterations);
  state.counters["undo_ms"] = benchmark::Counter(undoMs, benchmark::Counter::kAvgIterations);
  state.counters["goal_ms"] = kItemsGoalMs;
  state.counters["export_ms"] = exportMs;
  state.counters["import_ms"] = importMs;
  state.counters["undo_fit_in_deadline"] = static_cast<double>(count) * kLongDeadlineMs / importMs;
  state.counters["export_MB"] = exportBytes / 1e6;
  state.counters["fit_in_deadline"] = static_cast<double>(count) * kLongDeadlineMs / exportMs;
}

void BM_Delete1000(benchmark::State& state) {
  RunDelete(state, 1000);
}
BENCHMARK(BM_Delete1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_Delete10000(benchmark::State& state) {
  RunDelete(state, 10000);
}
BENCHMARK(BM_Delete10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_Duplicate1000(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  const auto sources = f->Items(1000);
  if (sources.size() != 1000) {
    lfbench::Fail(state, "too few items");
    return;
  }
  const size_t total = f->Size();
  double performMs = 0, undoMs = 0;
  for (auto _ : state) {
    auto action = std::make_shared<TimedDuplicate>("Duplicate Items", f->App(), sources, f->List(), f->Windows());
    double perform = 0, undo = 0;
    if (!TimeOnWorker([&] { return action->DoPerform(); }, perform) || f->Size() != total + 1000) {
      lfbench::Fail(state, "the items were not duplicated");
      return;
    }
    if (!TimeOnWorker([&] { return action->DoUndo(); }, undo) || f->Size() != total ||
        f->Present(sources) != sources.size()) {
      lfbench::Fail(state, "the copies were not removed");
      return;
    }
    state.SetIterationTime((perform + undo) / 1000.0);
    performMs += perform;
    undoMs += undo;
    f->Settle();
  }
  state.counters["perform_ms"] = benchmark::Counter(performMs, benchmark::Counter::kAvgIterations);
  state.counters["undo_ms"] = benchmark::Counter(undoMs, benchmark::Counter::kAvgIterations);
  state.counters["goal_ms"] = kItemsGoalMs;
}
BENCHMARK(BM_Duplicate1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_NewSetList(benchmark::State& state) {
  auto* f = TheFixture(state);
  if (f == nullptr)
    return;
  const size_t total = f->Size();
  const std::string productCode = f->App().GetDeviceConnection()->GetProductNameCode();
  double performMs = 0, undoMs = 0;
  for (auto _ : state) {
    auto action = std::make_shared<TimedNewSetList>(f->App(), productCode, f->List(), f->Windows());
    double perform = 0, undo = 0;
    if (!TimeOnWorker([&] { return action->DoPerform(); }, perform) || f->Size() != total + 1) {
      lfbench::Fail(state, "no set list was created");
      return;
    }
    if (!TimeOnWorker([&] { return action->DoUndo(); }, undo) || f->Size() != total) {
      lfbench::Fail(state, "the set list was not removed");
      return;
    }
    state.SetIterationTime(perform / 1000.0);
    performMs += perform;
    undoMs += undo;
    f->Settle();
  }
  state.counters["perform_ms"] = benchmark::Counter(performMs, benchmark::Counter::kAvgIterations);
  state.counters["undo_ms"] = benchmark::Counter(undoMs, benchmark::Counter::kAvgIterations);
  state.counters["goal_ms"] = kNewSetListGoalMs;
}
BENCHMARK(BM_NewSetList)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
  return lfbench::RunLibrarianBenchmarks(argc, argv);
}
