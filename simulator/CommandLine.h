#pragma once

// Command line of lumenfold-sim: the server's options and the fault switches.

#include "simulator/SimulatorServer.h"

#include <functional>
#include <string>
#include <vector>

namespace Aldervine::Simulator {

struct CommandLine {
  ServerOptions server;
  std::string announce;
  // The control socket a running simulator takes commands on (ControlCommands.h).
  std::string control;
  // With --send: no server; each line goes to the simulator at `control`.
  std::vector<std::string> send;
  bool help = false;
  // Switches applied once the server runs, in the order given.
  std::vector<std::function<void(SimulatorServer&)>> switches;
};

// Parses argv (without argv[0]); false with a message in `error` on a bad argument.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);
const char* Usage();

} // namespace Aldervine::Simulator
