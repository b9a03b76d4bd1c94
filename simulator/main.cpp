// lumenfold-sim: the instrument's control service over loopback, for tests and demos.

#include "simulator/Announcer.h"
#include "simulator/CommandLine.h"
#include "simulator/ControlChannel.h"
#include "simulator/ControlCommands.h"

#include "core/Util/Logger.h"

#include <csignal>
#include <chrono>
#include <cstdio>
#include <exception>

#include <pthread.h>

using namespace Aldervine;
using namespace Aldervine::Simulator;

// The client path (--send) talks to another simulator and never starts a server of its own.
int main(int argc, char** argv) {
  Logger::sSystemLogger = &gConsoleLogger;
  CommandLine cl;
  std::string error;
  // argv[0] is dropped before parsing. A parse error exits with code 2 and prints the usage text
  // to stderr.
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
    std::fprintf(stderr, "lumenfold-sim: %s\n%s", error.c_str(), Usage());
    return 2;
  }
  if (cl.help) {
    std::fputs(Usage(), stdout);
    return 0;
  }
  if (!cl.send.empty()) {
    // A client of a running simulator's control channel.
    bool allOk = true;
    // Lines are sent in order. A transport failure exits 1 at once, but a refused command only
    // makes the final exit code 1.
    for (const auto& line : cl.send) {
      std::string answer;
      if (!SendControlCommand(cl.control, line, answer, error)) {
        std::fprintf(stderr, "lumenfold-sim: %s\n", error.c_str());
        return 1;
      }
      std::printf("%s\n", answer.c_str());
      // "ok" and "ok 3" count as success, while "okay" or any error answer does not.
      allOk = allOk && (answer == "ok" || answer.rfind("ok ", 0) == 0);
    }
    return allOk ? 0 : 1;
  }

  // Signals are taken by sigwait below; every other thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The reported ready time covers server construction, Start and the command-line switches.
  const auto started = std::chrono::steady_clock::now();
  try {
    SimulatorServer server(cl.server);
    server.Start();
    // Switches run after Start, so they act on a server that is already serving.
    for (auto& apply : cl.switches)
      apply(server);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    Logger::WriteFormattedToSystemLogger("lumenfold-sim serving %lld items on %s, notifications on %s (ready in %lld ms)\n",
                                         static_cast<long long>(server.GetInstrument().WithDatabase(
                                             [](const SoundDatabase& db) { return db.Size(); })), server.RpcAddress().c_str(),
                                         server.NotificationAddress().c_str(), static_cast<long long>(ms));
    ControlChannel control;
    if (!cl.control.empty()) {
      // The handler captures the server by reference, so the channel is stopped before the server
      // stops and is destroyed first.
      control.Start(cl.control, [&server](const std::string& line) { return RunControlCommand(server, line); });
      Logger::WriteFormattedToSystemLogger("lumenfold-sim takes commands on %s\n", cl.control.c_str());
    }
    Announcer announcer;
    if (!cl.announce.empty())
      announcer.Start(cl.announce, server.Port());
    int signal = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives.
    sigwait(&signals, &signal);
    Logger::WriteFormattedToSystemLogger("lumenfold-sim stopping (signal %d)\n", signal);
    control.Stop();
    announcer.Stop();
    server.Stop(true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenfold-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
