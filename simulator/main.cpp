// lumenfold-sim: the instrument's control service over loopback, for tests and demos.

#include "simulator/Announcer.h"
#include "simulator/CommandLine.h"

#include "core/Util/Logger.h"

#include <csignal>
#include <chrono>
#include <cstdio>
#include <exception>

#include <pthread.h>

using namespace Aldervine;
using namespace Aldervine::Simulator;

int main(int argc, char** argv) {
  Logger::sSystemLogger = &gConsoleLogger;
  CommandLine cl;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
    std::fprintf(stderr, "lumenfold-sim: %s\n%s", error.c_str(), Usage());
    return 2;
  }
  if (cl.help) {
    std::fputs(Usage(), stdout);
    return 0;
  }

  // Signals are taken by sigwait below; every other thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const auto started = std::chrono::steady_clock::now();
  try {
    SimulatorServer server(cl.server);
    server.Start();
    for (auto& apply : cl.switches)
      apply(server);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    Logger::WriteFormattedToSystemLogger("lumenfold-sim serving %lld items on %s, notifications on %s (ready in %lld ms)\n",
                                         static_cast<long long>(cl.server.instrument.items), server.RpcAddress().c_str(),
                                         server.NotificationAddress().c_str(), static_cast<long long>(ms));
    Announcer announcer;
    if (!cl.announce.empty())
      announcer.Start(cl.announce, server.Port());
    int signal = 0;
    sigwait(&signals, &signal);
    Logger::WriteFormattedToSystemLogger("lumenfold-sim stopping (signal %d)\n", signal);
    announcer.Stop();
    server.Stop(true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenfold-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
