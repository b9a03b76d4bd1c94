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
#include "tests/librarian/LibrarianTestSupport.h"
#include "tests/support/MdnsLab.h"
#include "tests/support/PrivateFolder.h"

#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreDevice.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/ExportPlan.h"
#include "simulator/SimulatorServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace lftest {
void InstallLenientXErrorHandler();
} // namespace lftest

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::Simulator::ServerOptions;
using Aldervine::Simulator::SimulatorServer;
using Panel = LibrarianBackupRestoreComponent;
using Clock = std::chrono::steady_clock;

constexpr int64_t kItems = 10000;

juce::JUCEApplicationBase* CreateNoApplication() {
  return nullptr;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs the message loop until done() holds; with maxCpuMs, also the most
// processor time the message thread spent in one turn of the loop (its own
// work, whatever else the machine is doing).
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 120000, double* maxCpuMs = nullptr) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    const double cpu = ThreadCpuMs();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    if (maxCpuMs != nullptr)
      *maxCpuMs = std::max(*maxCpuMs, ThreadCpuMs() - cpu);
  }
  return true;
}

long ReadStatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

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
struct Fixture {
  Fixture() {
    ServerOptions options;
    options.port = 0;
    options.instrument.items = kItems;
    server = std::make_unique<SimulatorServer>(options);
    server->Start();
    auto connection = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), server->Port());
    device = connection.get();
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    app = std::make_unique<lftest::SimulatorLibrarianApplication>(std::move(connection));
    app->initialise({});
    PumpUntil([&] { return app->GetMainWindow()->getMenuBarComponent() != nullptr; }, 10000);
    app->GetMainWindow()->setSize(1000, 700);
    app->ConnectToSynth("127.0.0.1", "Mirx lumenfold Bench");
    file = folder.getChildFile("bench.lfbackup");
  }
  ~Fixture() {
    app->shutdown();
    app.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
    server->Stop(false);
  }

  LibrarianMainComponent& Main() { return *dynamic_cast<LibrarianMainComponent*>(app->GetMainComponent()); }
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
          120000, &maxCpuMs);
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
    return server->GetInstrument().WithDatabase([](const auto& db) {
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
  std::unique_ptr<SimulatorServer> server;
  lftest::SimulatorDeviceConnection* device = nullptr;
  std::unique_ptr<lftest::SimulatorLibrarianApplication> app;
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
  if (!f.app->IsConnected()) {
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
    floorMs += BackupFloorCalls(*f.device, ok) + kPausesPerRun * kBackupRestorePauseMs;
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
  if (!f.app->IsConnected() || !f.file.existsAsFile()) {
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
    floorMs += RestoreFloorCalls(*f.device, ok) + kPausesPerRun * kBackupRestorePauseMs;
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
    if (!child.start(juce::StringArray{self, "--lf-rss-child", juce::String(f.server->Port()),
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
    auto connection = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), port);
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    auto app = std::make_unique<lftest::SimulatorLibrarianApplication>(std::move(connection));
    app->initialise({});
    PumpUntil([&] { return app->GetMainWindow()->getMenuBarComponent() != nullptr; }, 10000);
    app->GetMainWindow()->setSize(1000, 700);
    app->ConnectToSynth("127.0.0.1", "Mirx lumenfold Bench");
    auto& main = *dynamic_cast<LibrarianMainComponent*>(app->GetMainComponent());
    PumpUntil([] { return false; }, 200);
    connectedKb = ReadStatusKb("VmRSS:");
    ok = app->IsConnected();
    for (const auto mode : {Panel::Mode::Backup, Panel::Mode::Restore}) {
      ok = ok && main.StartBackupRestore(mode, path);
      if (!ok)
        break;
      auto& panel = *main.GetBackupRestoreComponent();
      PumpUntil([&] { return panel.GetState() == Panel::StateReady; }, 10000);
      panel.buttonClicked(&panel.GetStartButton());
      PumpUntil([&] { return panel.GetState() == Panel::StateDone && !panel.IsWorkerAlive(); });
      ok = panel.GetState() == Panel::StateDone;
      panel.buttonClicked(&panel.GetCancelButton());
      PumpUntil([&] { return main.GetList() != nullptr; }, 10000);
    }
    peakKb = ReadStatusKb("VmHWM:");
    app->shutdown();
    app.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
  }
  std::printf("connected_kb %ld\npeak_kb %ld\n%s\n", connectedKb, peakKb, ok ? "ok" : "failed");
  std::fflush(stdout);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  lfbench::LogToStandardError();
  lftest::UseNoDnsSdDaemon();
  juce::ScopedJuceInitialiser_GUI juce;
  lftest::InstallLenientXErrorHandler();
  juce::Desktop::getInstance().getDisplays();
  lftest::InstallLenientXErrorHandler();
  if (argc == 4 && std::strcmp(argv[1], "--lf-rss-child") == 0)
    return RunRssChild(std::atoi(argv[2]), juce::String(argv[3]));

  // The fixture (simulator, librarian) is torn down inside, while the
  // toolkit still runs.
  return lfbench::RunBenchmarks(argc, argv);
}
