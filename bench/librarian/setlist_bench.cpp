// The set-list editors against the simulator (2,000 items) under a display
// (Xvfb): reading a set list as an editor opens it (one export and 64 record
// reads), writing the active list back (one record read, one import, 64
// row-id look-ups and 66 value writes), and the time the device client's
// "Client" thread spends on one sound-library change with seven editors open.
// Each benchmark checks what it did against the simulator.
#include "support/BenchMain.h"
#include "support/LibrarianBench.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/Database/SoundLibraryBase.h"
#include "core/Util/UuidUtil.h"
#include "simulator/SimulatorServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace Aldervine::Lumenfold;
using lfbench::Clock;
using lfbench::PumpUntil;

constexpr int64_t kItems = 2000;
constexpr int kEditors = 7;
constexpr auto kChangeType = static_cast<Aldervine::Object::ChangeType>(2);

// Notes when the sound library told it of a change: one such marker listens
// before the editors, one after, so the difference is the editors' time.
class Marker : public Aldervine::SoundLibraryBase::Listener {
public:
  void SoundLibrarySoundChanged(Aldervine::SoundLibraryBase*, const Aldervine::SparseSet<long long>&) override {
    mAt.store(Clock::now().time_since_epoch().count());
    ++mCalls;
  }
  std::atomic<Clock::rep> mAt{0};
  std::atomic<int> mCalls{0};
};

struct Fixture : lfbench::LibrarianOnSimulator {
  Fixture() : LibrarianOnSimulator(lfbench::SimulatorOptions(kItems), lfbench::kOwnWindow) {
    TheLibrarian().Connect();
    Drain();
  }

  void Drain() {
    if (App().IsConnected())
      Device().MakeCheckpoint(1000);
    for (int round = 0; round < 3; ++round) {
      bool ran = false;
      juce::MessageManager::callAsync([&] { ran = true; });
      PumpUntil([&] { return ran; });
    }
  }
  SetListWindowManager& Manager() { return *App().GetSetListWindowManager(); }
  Aldervine::Simulator::Instrument& Sim() { return Instrument(); }
  const auto& Seed() { return Sim().Seed(); }
  DatabaseIdAndName SlotOfRow(long long rowId) {
    return Sim().WithDatabase([&](const auto& db) {
      const auto* record = db.Find(rowId);
      Poco::UUID uuid;
      Aldervine::UuidUtil::CopyFromBytes(record->info.uuid(), uuid);
      return DatabaseIdAndName{record->info.name(), uuid};
    });
  }
  static std::string ItemPath(int slot) {
    return std::string("|lumenfold|Set List|Items|") + static_cast<char>('A' + slot / 16) + std::to_string(slot % 16 + 1);
  }
};

Fixture& TheFixture() {
  return lfbench::Shared<Fixture>();
}

// An editor opening its list: one export and one record read per slot.
void BM_OpenSetList(benchmark::State& state) {
  auto& f = TheFixture();
  const auto& rows = f.Seed().setListRows;
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long long rowId = rows[next++ % rows.size()];
    const int exports = f.Sim().CallCount("SoundLibraryService.ExportToBuffer");
    const int reads = f.Sim().CallCount("SoundLibraryService.ReadRecord");
    MirxProtocolMessage::ObjectInfo info;
    SetListSlots slots;
    state.ResumeTiming();
    const bool read = LibrarianSetListComponent::ReadSetListFromDatabase(f.Manager().GetDevice(), rowId, info, slots);
    state.PauseTiming();
    if (!read || info.name().empty() || slots[63].mName.empty() ||
        f.Sim().CallCount("SoundLibraryService.ExportToBuffer") != exports + 1 ||
        f.Sim().CallCount("SoundLibraryService.ReadRecord") != reads + 64) {
      state.SkipWithError("the set list was not read with one export and 64 record reads");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenSetList)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The active list written back with every slot, its name and the selected
// slot changed: the worst case of 66 value writes.
void BM_WriteActiveSetList(benchmark::State& state) {
  auto& f = TheFixture();
  const long long active = f.Seed().setListRows.at(0);
  auto* window = f.Manager().OpenSetListWindow(active);
  auto* editor = window != nullptr ? window->GetEditor() : nullptr;
  if (editor == nullptr || !editor->IsLoaded() || !editor->IsActive()) {
    state.SkipWithError("the active list's editor did not open");
    return;
  }
  SetListSlots lists[2];
  for (int i = 0; i < kNumSetListSlots; ++i) {
    lists[0][static_cast<size_t>(i)] = f.SlotOfRow(f.Seed().performanceRows.at(static_cast<size_t>(i)));
    lists[1][static_cast<size_t>(i)] = f.SlotOfRow(f.Seed().performanceRows.at(static_cast<size_t>(64 + i)));
  }
  const auto slotObject = f.Device().GetObject(kSetListSlotPath);
  int which = 0;
  for (auto _ : state) {
    state.PauseTiming();
    which = 1 - which;
    editor->SetSlots(lists[which]);
    editor->SetCommittedName(which == 0 ? "Bench A" : "Bench B");
    slotObject->SetValue(Aldervine::ParameterValue(int32_t{0}), kChangeType);
    f.Drain(); // the slot selection confirmed, the last write's echoes handled
    const int sets = f.Sim().CallCount("ObjectService.SetValue");
    const int imports = f.Sim().CallCount("SoundLibraryService.ImportFromBuffer");
    state.ResumeTiming();
    editor->WriteToDatabase();
    state.PauseTiming();
    bool ok = f.Sim().CallCount("ObjectService.SetValue") == sets + 66 &&
              f.Sim().CallCount("SoundLibraryService.ImportFromBuffer") == imports + 1 &&
              f.Sim().ObjectValue(kSetListSlotPath).int_value() == -1;
    for (int i = 0; ok && i < kNumSetListSlots; ++i)
      ok = f.Sim().ObjectValue(Fixture::ItemPath(i)).int_64_value() ==
           f.Seed().performanceRows.at(static_cast<size_t>(which * 64 + i));
    if (!ok) {
      state.SkipWithError("the active list's record and objects were not all written");
      break;
    }
    state.ResumeTiming();
  }
  f.Drain();
  f.Manager().CloseAllWindows();
  f.Drain();
}
BENCHMARK(BM_WriteActiveSetList)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// One performance renamed on the instrument while seven editors each hold it
// in a slot: the "Client" thread's time in the editors' notice handling, from
// the marker before them to the marker after them.
void SoundChangedFanOut(benchmark::State& state, int editors) {
  auto& f = TheFixture();
  auto library = f.Device().GetSoundLibrary();
  if (library == nullptr || f.Seed().setListRows.size() < static_cast<size_t>(editors)) {
    state.SkipWithError("not connected, or too few set lists");
    return;
  }
  const long long performance = f.Seed().performanceRows.at(200);
  Marker before, after;
  library->AddListener(&before);
  std::vector<LibrarianSetListComponent*> open;
  for (int i = 0; i < editors; ++i) {
    auto* editor = f.Manager().OpenSetListWindow(f.Seed().setListRows.at(static_cast<size_t>(i)))->GetEditor();
    auto slots = editor->GetSlots();
    slots[0] = f.SlotOfRow(performance);
    editor->SetSlots(slots); // shown only: nothing written
    open.push_back(editor);
  }
  library->AddListener(&after);
  f.Drain();
  int round = 0;
  for (auto _ : state) {
    const std::string name = "Fan Out " + std::to_string(++round);
    const int calls = after.mCalls;
    if (!f.Sim().RenameItem(performance, name) || !f.Device().MakeCheckpoint(1000) || after.mCalls != calls + 1) {
      state.SkipWithError("the change did not reach the editors");
      break;
    }
    const auto busy = Clock::duration(after.mAt.load() - before.mAt.load());
    state.SetIterationTime(std::chrono::duration<double>(busy).count());
    // What the editors show afterwards.
    const bool shown = PumpUntil([&] {
      for (auto* editor : open)
        if (editor->GetCell(0).GetSlotNameLabel().getText() != juce::String(name))
          return false;
      return true;
    });
    if (!shown) {
      state.SkipWithError("an editor did not show the new name");
      break;
    }
  }
  library->RemoveListener(&after);
  library->RemoveListener(&before);
  f.Manager().CloseAllWindows();
  f.Drain();
}
void BM_SoundChangedFanOut7(benchmark::State& state) {
  SoundChangedFanOut(state, kEditors);
}
BENCHMARK(BM_SoundChangedFanOut7)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();
// The same with one editor, for the share of each.
void BM_SoundChangedFanOut1(benchmark::State& state) {
  SoundChangedFanOut(state, 1);
}
BENCHMARK(BM_SoundChangedFanOut1)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
  return lfbench::RunLibrarianBenchmarks(argc, argv);
}
