#pragma once

// What the benchmarks that show the librarian share: the librarian made on a
// simulator's port (its window, its connection, painting it), the simulator
// beside it, the message loop run until something holds, and their main.

#include "tests/librarian/LibrarianTestSupport.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "simulator/SimulatorServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lfbench {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start);

// Processor time of the calling thread, in milliseconds.
double ThreadCpuMs();

// Runs the message loop until done() holds; false when timeoutMs passed
// first. With maxCpuMs, also the most processor time the message thread spent
// in one turn of the loop (its own work, whatever else the machine is doing).
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000, double* maxCpuMs = nullptr);

// Lets posted work run: `rounds` turns of the message loop of 5 ms each.
void RunPosted(int rounds);

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), 0 when missing.
long ReadStatusKb(const char* key);

// Round trips per iteration as a counter, and the last iteration's calls in
// order on standard error.
void ReportRoundTrips(benchmark::State& state, size_t calls, const char* what, const std::string& path);

// A simulator of `items` items on a loopback port the system picks.
Aldervine::Simulator::ServerOptions SimulatorOptions(int64_t items);

// Where the librarian's window goes once it is made.
struct WindowPlacement {
  bool atOrigin = true; // moved to 0,0
  int width = 1200;     // 0: left at the size the application gives it
  int height = 800;
};
// At 0,0, 1200 x 800: every row the benchmarks paint is on screen.
constexpr WindowPlacement kPlacedWindow{};
// Where and as large as the application makes it.
constexpr WindowPlacement kOwnWindow{false, 0, 0};

// The librarian application with its window shown, on a simulator's port;
// connected by Connect(). Made and destroyed on the message thread.
class Librarian {
public:
  Librarian(int port, WindowPlacement placement);
  virtual ~Librarian();
  Librarian(const Librarian&) = delete;
  Librarian& operator=(const Librarian&) = delete;

  // Connects to the simulator; true when connected with the table shown.
  bool Connect();
  // Closes the connection and waits until the window shows it.
  void Disconnect();
  // Paints the whole window content now, on this thread, with the renderer
  // the window uses (the window's own repaint may wait for the X server to
  // finish the previous one).
  void Paint();

  lftest::SimulatorLibrarianApplication& App() { return *mApp; }
  lftest::SimulatorDeviceConnection& Device() { return *mDevice; }
  Aldervine::Lumenfold::LibrarianMainComponent& Main();
  Aldervine::Lumenfold::LibrarianMainComponent::ListComponent& List() { return *Main().GetList(); }

private:
  lftest::SimulatorDeviceConnection* mDevice = nullptr;
  std::unique_ptr<lftest::SimulatorLibrarianApplication> mApp;
  juce::Image mCanvas;
};

// The in-process simulator and the librarian on its port, not yet connected.
class LibrarianOnSimulator {
public:
  LibrarianOnSimulator(const Aldervine::Simulator::ServerOptions& options, WindowPlacement placement);
  // With a librarian of the caller's kind, made on the simulator's port.
  LibrarianOnSimulator(const Aldervine::Simulator::ServerOptions& options,
                       const std::function<std::unique_ptr<Librarian>(int port)>& make);
  virtual ~LibrarianOnSimulator();
  LibrarianOnSimulator(const LibrarianOnSimulator&) = delete;
  LibrarianOnSimulator& operator=(const LibrarianOnSimulator&) = delete;

  // Shuts the librarian down, then the simulator; once.
  void Close();

  Librarian& TheLibrarian() { return *mLibrarian; }
  lftest::SimulatorLibrarianApplication& App() { return mLibrarian->App(); }
  lftest::SimulatorDeviceConnection& Device() { return mLibrarian->Device(); }
  Aldervine::Lumenfold::LibrarianMainComponent& Main() { return mLibrarian->Main(); }
  Aldervine::Simulator::SimulatorServer& Server() { return *mServer; }
  Aldervine::Simulator::Instrument& Instrument() { return mServer->GetInstrument(); }

  // The calls the instrument has answered so far.
  size_t Calls();
  // The methods called since the mark, for the record of a path.
  std::string CallsSince(size_t mark);
  // Selects these row ids in the table, then lets the selection's work run.
  void Select(const std::vector<long long>& rowIds);

private:
  std::unique_ptr<Aldervine::Simulator::SimulatorServer> mServer;
  std::unique_ptr<Librarian> mLibrarian;
};

// The main of a benchmark binary that shows the librarian: the product's log
// on standard error, no DNS-SD daemon, the toolkit up with a lenient X error
// handler. `child`, when given, sees the arguments first and returns the exit
// code of a child process this binary was started as, or -1 to go on with the
// benchmarks. Shared objects are torn down inside, while the toolkit still
// runs.
int RunLibrarianBenchmarks(int argc, char** argv, const std::function<int(int, char**)>& child = nullptr);

} // namespace lfbench
