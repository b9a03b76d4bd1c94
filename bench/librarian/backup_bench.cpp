// Backup and restore of an instrument of 10,000 items (the simulator over
// loopback), through the main window's panel under a display (Xvfb), each
// beside its floor measured in the same run: the same instrument calls made
// directly through the client (the same views, batches, object buffers and
// calibration data; no file, no panel) plus the fixed 150 ms pauses. Also the
// longest time the message thread was kept from its queue while the work
// ran, and the memory the librarian's process grew by (the file is streamed,
// never held whole). Each run checks its result: the file's counts, and after
// a restore every record back, byte for byte.
#include "support/BenchMain.h"
#include "support/LibrarianBench.h"
#include "tests/support/PrivateFolder.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreDevice.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/ExportPlan.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace Aldervine::Lumenfold;
using Panel = LibrarianBackupRestoreComponent;
using lfbench::Clock;
using lfbench::MsSince;
using lfbench::PumpUntil;
using lfbench::ReadStatusKb;

constexpr int64_t kItems = 10000;
// The librarian's window as these runs have it.
constexpr lfbench::WindowPlacement kWindow{false, 1000, 700};
// The bound on one backup or restore.
constexpr int kRunTimeoutMs = 120000;

// While it lives: how long messages posted to the message thread every 2 ms
// waited before they ran (the longest time the thread was kept from its
// queue).
class MessageThreadWatch {
public:
  MessageThreadWatch() : mThread([this] { Run(); }) {}
  ~MessageThreadWatch() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mWake.notify_all();
    mThread.join();
  }
  double MaxWaitMs() const { return static_cast<double>(mMaxWaitUs->load()) / 1000.0; }

private:
  void Run() {
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mStop) {
      const auto posted = Clock::now();
      juce::MessageManager::callAsync([posted, maxWait = mMaxWaitUs] {
        const long long waited =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted).count();
        long long seen = maxWait->load();
        while (waited > seen && !maxWait->compare_exchange_weak(seen, waited)) {
        }
      });
      mWake.wait_for(lock, std::chrono::milliseconds(2), [this] { return mStop; });
    }
  }

  // Shared with the posted messages, which may run after the watch is gone.
  const std::shared_ptr<std::atomic<long long>> mMaxWaitUs = std::make_shared<std::atomic<long long>>(0);
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStop = false;
  std::thread mThread;
};

// The in-process simulator and the librarian connected to it, made once.
struct Fixture : lfbench::LibrarianOnSimulator {
  Fixture() : LibrarianOnSimulator(lfbench::SimulatorOptions(kItems), kWindow) {
    TheLibrarian().Connect();
    file = folder.getChildFile("bench.lfbackup");
  }
  // The librarian and the simulator go before the folder with the file.
  ~Fixture() override { Close(); }

  Panel& ThePanel() { return *Main().GetBackupRestoreComponent(); }

  // Launches the panel, presses Start and runs the message loop until the
  // worker has ended; the final state, or -1 when it did not end. The watch
  // runs from Start to the end.
  int RunPanel(Panel::Mode mode, double& maxWaitMs, double& maxCpuMs) {
    if (!Main().StartBackupRestore(mode, file.getFullPathName()))
      return -1;
    auto& panel = ThePanel();
    if (mode == Panel::Mode::Restore)
      panel.GetItemToggle(BackupFile::CalibrationData).setToggleState(true, juce::dontSendNotification);
    PumpUntil([&] { return panel.GetState() == Panel::StateReady; }, 10000);
    bool ended = false;
    {
      MessageThreadWatch watch;
      panel.buttonClicked(&panel.GetStartButton());
      ended = PumpUntil(
          [&] {
            const auto state = panel.GetState();
            return (state == Panel::StateCanceled || state == Panel::StateFailed || state == Panel::StateDone) &&
                   !panel.IsWorkerAlive();
          },
          kRunTimeoutMs, &maxCpuMs);
      maxWaitMs = std::max(maxWaitMs, watch.MaxWaitMs());
    }
    return ended ? panel.GetState() : -1;
  }
  // Done, back to the list view.
  void LeavePanel() {
    auto& panel = ThePanel();
    panel.buttonClicked(&panel.GetCancelButton());
    PumpUntil([&] { return Main().GetList() != nullptr; }, 10000);
  }

  // The records of the kinds a backup holds as the instrument has them, by
  // UUID (row ids change with a restore).
  std::map<std::string, std::pair<int, std::string>> Records() {
    return Instrument().WithDatabase([](const auto& db) {
      static const std::set<int> kBackedUp = {5, 4, 9, 13, 14, 15, 12, 8, 16};
      std::map<std::string, std::pair<int, std::string>> records;
      for (const auto& [id, record] : db.Records())
        if (kBackedUp.count(record->dataType) > 0)
          records[record->info.uuid()] = {record->dataType, record->image};
      return records;
    });
  }

  lftest::PrivateFolder privateFolder{"lf-backup-bench"};
  const juce::File folder{privateFolder.String()};
  juce::File file;
};

// Made by the first timing run, torn down before main returns (while the
// toolkit still runs).
Fixture& TheFixture() {
  return lfbench::Shared<Fixture>();
}

// The images of the last floor backup, for the restore's floor.
std::array<std::vector<std::string>, BackupFile::kNumRecordKinds> gFloorImages;
std::array<std::string, 3> gFloorSettings; // preferences, product, calibration

constexpr int kPausesPerRun = BackupFile::kNumRecordKinds + 2;

// The backup's instrument calls, straight through the client; ms.
double BackupFloorCalls(DeviceConnection& connection, bool& ok) {
  DeviceBackupRestoreDevice device(connection);
  const auto start = Clock::now();
  device.ShowPopupMessage(kBackingUpPopup, -1);
  device.PreventActivity(true);
  std::array<std::vector<long long>, BackupFile::kNumRecordKinds> rowIds;
  for (int kind = 0; kind < BackupFile::kNumRecordKinds; ++kind) {
    std::vector<BackupDataType> types;
    GetDatabaseTypesForObjectType(static_cast<BackupFile::ObjectType>(kind), types);
    ok = ok && device.GetRowIds(types, rowIds[static_cast<std::size_t>(kind)]);
  }
  ok = ok && device.HasObject(kSystemPreferencesPath) && device.HasObject(kProductObjectPath);
  for (int kind = 0; kind < BackupFile::kNumRecordKinds; ++kind) {
    const auto& ids = rowIds[static_cast<std::size_t>(kind)];
    auto& images = gFloorImages[static_cast<std::size_t>(kind)];
    images.clear();
    for (const Batch& batch : PlanExportBatches(ids.size())) {
      std::vector<std::string> part;
      ok = ok && device.ExportToBuffers(std::vector<long long>(ids.begin() + static_cast<std::ptrdiff_t>(batch.mFirst),
                                                               ids.begin() + static_cast<std::ptrdiff_t>(
                                                                                 batch.mFirst + batch.mCount)),
                                        part);
      for (auto& image : part)
        images.push_back(std::move(image));
    }
  }
  ok = ok && device.WriteObjectToBuffer(kSystemPreferencesPath, gFloorSettings[0]);
  ok = ok && device.WriteObjectToBuffer(kProductObjectPath, gFloorSettings[1]);
  ok = ok && device.GetCalibrationData(gFloorSettings[2]);
  device.ShowPopupMessage("", -1);
  device.PreventActivity(false);
  return MsSince(start);
}

// The restore's instrument calls, straight through the client; ms.
double RestoreFloorCalls(DeviceConnection& connection, bool& ok) {
  DeviceBackupRestoreDevice device(connection);
  const auto start = Clock::now();
  device.ShowPopupMessage(kRestoringPopup, -1);
  device.PreventActivity(true);
  for (int kind = 0; kind < BackupFile::kNumRecordKinds; ++kind) {
    std::vector<BackupDataType> types;
    GetDatabaseTypesForObjectType(static_cast<BackupFile::ObjectType>(kind), types);
    ok = ok && device.DeleteAllSoundsForType(types);
    const auto& images = gFloorImages[static_cast<std::size_t>(kind)];
    for (const Batch& batch : PlanRestoreBatches(images.size())) {
      int64_t imported = 0;
      ok = ok && device.ImportFromBuffers(std::vector<std::string>(images.begin() + static_cast<std::ptrdiff_t>(batch.mFirst),
                                                                   images.begin() + static_cast<std::ptrdiff_t>(
                                                                                        batch.mFirst + batch.mCount)),
                                          imported) &&
           imported == static_cast<int64_t>(batch.mCount);
    }
  }
  ok = ok && device.HasObject(kSystemPreferencesPath) && device.HasObject(kProductObjectPath);
  ok = ok && device.ReadObjectFromBuffer(kSystemPreferencesPath, gFloorSettings[0]);
  ok = ok && device.ReadObjectFromBuffer(kProductObjectPath, gFloorSettings[1]);
  ok = ok && device.SetCalibrationData(gFloorSettings[2]);
  device.ShowPopupMessage("", -1);
  device.PreventActivity(false);
  return MsSince(start);
}

void Report(benchmark::State& state, double panelMs, double floorMs, double maxWaitMs, double maxCpuMs, int runs) {
  const double panel = panelMs / runs;
  const double floor = floorMs / runs;
  state.counters["panel_ms"] = panel;
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = floor > 0 ? panel / floor : 0;
  // The goal: the message thread is never kept from its queue for more than 50 ms.
  state.counters["max_message_wait_ms"] = maxWaitMs;
  // The message thread's own share of that: its longest turn of work.
  state.counters["max_message_cpu_ms"] = maxCpuMs;
}

void BM_Backup10000(benchmark::State& state) {
  auto& f = TheFixture();
  if (!f.App().IsConnected()) {
    lfbench::Fail(state, "not connected");
    return;
  }
  const auto before = f.Records();
  double panelMs = 0;
  double floorMs = 0;
  int runs = 0;
  double maxWaitMs = 0;
  double maxCpuMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const int final = f.RunPanel(Panel::Mode::Backup, maxWaitMs, maxCpuMs);
    panelMs += MsSince(start);
    state.PauseTiming();
    f.LeavePanel();
    Aldervine::Lumenfold::BackupFileReader reader;
    if (final != Panel::StateDone || !reader.Open(f.file.getFullPathName().toStdString()) ||
        reader.GetContents().mNumRecords != static_cast<int64_t>(before.size())) {
      std::fprintf(stderr, "backup: state %d, '%s', %lld of %zu records\n", final,
                   f.ThePanel().GetMessageLabel().getText().toRawUTF8(),
                   static_cast<long long>(reader.GetContents().mNumRecords), before.size());
      lfbench::Fail(state, "the backup did not write every record");
      return;
    }
    bool ok = true;
    floorMs += BackupFloorCalls(f.Device(), ok) + kPausesPerRun * kBackupRestorePauseMs;
    if (!ok) {
      lfbench::Fail(state, "a floor call failed");
      return;
    }
    ++runs;
    state.ResumeTiming();
  }
  Report(state, panelMs, floorMs, maxWaitMs, maxCpuMs, runs);
  state.counters["records"] = static_cast<double>(before.size());
  state.counters["file_mb"] = static_cast<double>(f.file.getSize()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Backup10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Restore10000(benchmark::State& state) {
  auto& f = TheFixture();
  if (!f.App().IsConnected() || !f.file.existsAsFile()) {
    lfbench::Fail(state, "no backup to restore (BM_Backup10000 runs first)");
    return;
  }
  const auto before = f.Records();
  double panelMs = 0;
  double floorMs = 0;
  int runs = 0;
  double maxWaitMs = 0;
  double maxCpuMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const int final = f.RunPanel(Panel::Mode::Restore, maxWaitMs, maxCpuMs);
    panelMs += MsSince(start);
    state.PauseTiming();
    f.LeavePanel();
    if (final != Panel::StateDone || f.Records() != before) {
      lfbench::Fail(state, "the restore did not bring every record back");
      return;
    }
    bool ok = true;
    floorMs += RestoreFloorCalls(f.Device(), ok) + kPausesPerRun * kBackupRestorePauseMs;
    if (!ok || f.Records() != before) {
      lfbench::Fail(state, "a floor call failed");
      return;
    }
    ++runs;
    state.ResumeTiming();
  }
  Report(state, panelMs, floorMs, maxWaitMs, maxCpuMs, runs);
  state.counters["records"] = static_cast<double>(before.size());
}
BENCHMARK(BM_Restore10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The librarian's memory through a backup and a restore of the 10,000 items:
// a child process of this program holds only the librarian, connected to the
// simulator that runs in this process. Counters: the resident size once
// connected, and the peak through both runs.
void BM_BackupRestorePeakRss(benchmark::State& state) {
  auto& f = TheFixture();
  double connectedMb = 0;
  double peakMb = 0;
  for (auto _ : state) {
    juce::ChildProcess child;
    const juce::String self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    if (!child.start(juce::StringArray{self, "--lf-rss-child", juce::String(f.Server().Port()),
                                       f.folder.getChildFile("child.lfbackup").getFullPathName()})) {
      lfbench::Fail(state, "the child did not start");
      return;
    }
    // The simulator answers on its own threads while this one waits.
    const juce::String report = child.readAllProcessOutput();
    connectedMb = report.fromFirstOccurrenceOf("connected_kb ", false, false).getDoubleValue() / 1024.0;
    peakMb = report.fromFirstOccurrenceOf("peak_kb ", false, false).getDoubleValue() / 1024.0;
    if (connectedMb <= 0 || peakMb <= 0 || !report.contains("ok")) {
      std::fprintf(stderr, "child: %s\n", report.toRawUTF8());
      lfbench::Fail(state, "the child's backup or restore failed");
      return;
    }
  }
  state.counters["connected_rss_mb"] = connectedMb;
  state.counters["peak_rss_mb"] = peakMb;
}
BENCHMARK(BM_BackupRestorePeakRss)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// In the child: connect, back up to the file, restore it, report.
int RunRssChild(int port, const juce::String& path) {
  long connectedKb = 0;
  long peakKb = 0;
  bool ok = false;
  {
    lfbench::Librarian librarian(port, kWindow);
    librarian.Connect();
    auto& app = librarian.App();
    auto& main = librarian.Main();
    PumpUntil([] { return false; }, 200);
    connectedKb = ReadStatusKb("VmRSS:");
    ok = app.IsConnected();
    for (const auto mode : {Panel::Mode::Backup, Panel::Mode::Restore}) {
      ok = ok && main.StartBackupRestore(mode, path);
      if (!ok)
        break;
      auto& panel = *main.GetBackupRestoreComponent();
      PumpUntil([&] { return panel.GetState() == Panel::StateReady; }, 10000);
      panel.buttonClicked(&panel.GetStartButton());
      PumpUntil([&] { return panel.GetState() == Panel::StateDone && !panel.IsWorkerAlive(); }, kRunTimeoutMs);
      ok = panel.GetState() == Panel::StateDone;
      panel.buttonClicked(&panel.GetCancelButton());
      PumpUntil([&] { return main.GetList() != nullptr; }, 10000);
    }
    peakKb = ReadStatusKb("VmHWM:");
  }
  std::printf("connected_kb %ld\npeak_kb %ld\n%s\n", connectedKb, peakKb, ok ? "ok" : "failed");
  std::fflush(stdout);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  return lfbench::RunLibrarianBenchmarks(argc, argv, [](int count, char** args) {
    if (count == 4 && std::strcmp(args[1], "--lf-rss-child") == 0)
      return RunRssChild(std::atoi(args[2]), juce::String(args[3]));
    return -1;
  });
}
