/*
 * Implements the librarian benchmark helpers: wall and processor clocks, memory readings,
 * message-loop pumping, and the two owning types. LibrarianOnSimulator starts an in-process
 * simulator server first, then hands its port to a factory that builds a Librarian. The Librarian
 * installs a null application factory, initialises the test application around a device connection
 * on that port, and pumps the message loop until the main window has a menu bar. Teardown runs the
 * other way: Close destroys the librarian, which shuts the application down and clears the hook,
 * and only then stops the server.
 */
#include "support/LibrarianBench.h"

#include "support/BenchMain.h"
#include "tests/support/MdnsLab.h"

#include "application/Lumenfold/Common/MainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace lftest {
// Installed twice by RunLibrarianBenchmarks, once before and once after the display is opened.
void InstallLenientXErrorHandler();
} // namespace lftest

namespace lfbench {

namespace {

// Set as the toolkit's createInstance hook while a Librarian lives and cleared in its destructor;
// the librarian's application is constructed directly instead.
juce::JUCEApplicationBase* CreateNoApplication() {
  return nullptr;
}

// The bound on the wait for the librarian's window (set-up, not timed).
constexpr int kWindowTimeoutMs = 60000;

} // namespace

// Fractional milliseconds on the steady clock: 1.5 ms comes back as 1.5, not truncated to 1.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Seconds and nanoseconds folded into milliseconds: tv_sec 2 and tv_nsec 500000 give 2000.5.
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// done() is tested before the deadline, so a condition already true returns true without pumping,
// even with timeoutMs 0; the deadline is checked only between turns.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs, double* maxCpuMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    // The processor time is read only when asked for: the loop runs inside
    // timed regions.
    const double cpu = maxCpuMs != nullptr ? ThreadCpuMs() : 0;
    // Each turn dispatches for up to 1 ms; *maxCpuMs is only raised, never reset, so the caller's
    // starting value acts as a floor.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    if (maxCpuMs != nullptr)
      *maxCpuMs = std::max(*maxCpuMs, ThreadCpuMs() - cpu);
  }
  return true;
}

// Dispatches for a fixed time whether or not work is pending: 5 rounds give about 25 ms.
void RunPosted(int rounds) {
  for (int i = 0; i < rounds; ++i)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

// The key must start the line; atol then skips the spaces and stops at " kB", so "VmRSS:   123456
// kB" with key "VmRSS:" gives 123456.
long ReadStatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

void ReportRoundTrips(benchmark::State& state, size_t calls, const char* what, const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  // kAvgIterations divides by the iteration count in the report: 40 calls over 10 iterations show
  // as 4.
  state.counters["round_trips"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}

Aldervine::Simulator::ServerOptions SimulatorOptions(int64_t items) {
  Aldervine::Simulator::ServerOptions options;
  options.port = 0;
  options.instrument.items = items;
  return options;
}

Librarian::Librarian(int port, WindowPlacement placement) {
  auto device = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), port);
  // Raw pointer taken before ownership moves into the application; it stays valid only while mApp
  // lives.
  mDevice = device.get();
  juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
  mApp = std::make_unique<lftest::SimulatorLibrarianApplication>(std::move(device));
  mApp->initialise({});
  // Placement below is applied only once the main window exists, which this wait (up to 60 s)
  // ensures.
  PumpUntil([&] { return mApp->GetMainWindow()->getMenuBarComponent() != nullptr; }, kWindowTimeoutMs);
  if (placement.atOrigin)
    mApp->GetMainWindow()->setTopLeftPosition(0, 0);
  // Both sides must be positive, so kOwnWindow's 0 x 0 leaves the size alone.
  if (placement.width > 0 && placement.height > 0)
    mApp->GetMainWindow()->setSize(placement.width, placement.height);
}

Librarian::~Librarian() {
  // The application is shut down and destroyed before the hook is cleared.
  mApp->shutdown();
  mApp.reset();
  juce::JUCEApplicationBase::createInstance = nullptr;
}

bool Librarian::Connect() {
  // No loop pumping follows: the result reflects the state right after ConnectToSynth returns.
  mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Bench");
  return mApp->IsConnected() && Main().GetList() != nullptr;
}

void Librarian::Disconnect() {
  // The close starts on the device side; the wait lasts until the application has noticed and
  // dropped its list, up to the 20 s default.
  mDevice->Close();
  PumpUntil([&] { return !mApp->IsConnected() && Main().GetList() == nullptr; });
}

void Librarian::Paint() {
  auto& main = Main();
  // The canvas is reallocated only on a size change; max(1, ...) keeps a zero-sized component from
  // asking for a 0-pixel image.
  if (mCanvas.getWidth() != main.getWidth() || mCanvas.getHeight() != main.getHeight())
    mCanvas = juce::Image(juce::Image::ARGB, std::max(1, main.getWidth()), std::max(1, main.getHeight()), true);
  juce::Graphics g(mCanvas);
  main.paintEntireComponent(g, true);
}

Aldervine::Lumenfold::LibrarianMainComponent& Librarian::Main() {
  // Requires the main component to be a LibrarianMainComponent; the cast result is dereferenced
  // directly.
  return *dynamic_cast<Aldervine::Lumenfold::LibrarianMainComponent*>(mApp->GetMainComponent());
}

LibrarianOnSimulator::LibrarianOnSimulator(const Aldervine::Simulator::ServerOptions& options,
                                           WindowPlacement placement)
    : LibrarianOnSimulator(options, [placement](int port) { return std::make_unique<Librarian>(port, placement); }) {}

LibrarianOnSimulator::LibrarianOnSimulator(const Aldervine::Simulator::ServerOptions& options,
                                           const std::function<std::unique_ptr<Librarian>(int port)>& make)
    : mServer(std::make_unique<Aldervine::Simulator::SimulatorServer>(options)) {
  // Started before make() runs so that Port() reports the bound port, which is the system's pick
  // when options ask for port 0.
  mServer->Start();
  mLibrarian = make(mServer->Port());
}

LibrarianOnSimulator::~LibrarianOnSimulator() {
  Close();
}

void LibrarianOnSimulator::Close() {
  // The null check makes Close run once; the destructor calls it again harmlessly.
  if (mLibrarian == nullptr)
    return;
  mLibrarian.reset();
  // Stopped only after the librarian's shutdown has run, so the application is torn down while the
  // server still answers.
  mServer->Stop(false);
}

size_t LibrarianOnSimulator::Calls() {
  return Instrument().Calls().size();
}

// A mark at or past the end gives "". Each name loses everything up to its first dot:
// "SoundLibraryService.ReadRecords" becomes "ReadRecords"; a name with no dot stays whole, because
// npos + 1 is 0.
std::string LibrarianOnSimulator::CallsSince(size_t mark) {
  std::string names;
  const auto calls = Instrument().Calls();
  for (size_t i = mark; i < calls.size(); ++i)
    names += (names.empty() ? "" : ", ") + calls[i].method.substr(calls[i].method.find('.') + 1);
  return names;
}

void LibrarianOnSimulator::Select(const std::vector<long long>& rowIds) {
  Aldervine::SparseSet<long long> ids;
  // Each id becomes the half-open range [id, id + 1).
  for (long long id : rowIds)
    ids.AddRange({id, id + 1});
  mLibrarian->List().GetListModel().RefreshAndSelectDatabaseIds(ids);
  RunPosted(5);
}

int RunLibrarianBenchmarks(int argc, char** argv, const std::function<int(int, char**)>& child) {
  LogToStandardError();
  lftest::UseNoDnsSdDaemon();
  // Kept alive until the function returns, so RunBenchmarks tears Shared objects down while the
  // toolkit still runs.
  juce::ScopedJuceInitialiser_GUI juce;
  lftest::InstallLenientXErrorHandler();
  // Opening the display lets JUCE install its handlers; ours goes on top.
  juce::Desktop::getInstance().getDisplays();
  lftest::InstallLenientXErrorHandler();
  if (child != nullptr) {
    const int code = child(argc, argv);
    // Any negative code, not only -1, falls through to the benchmarks.
    if (code >= 0)
      return code;
  }
  return RunBenchmarks(argc, argv);
}

} // namespace lfbench
