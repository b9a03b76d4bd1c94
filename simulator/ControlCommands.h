#pragma once

// Commands for a running simulator, one line each, as its control socket
// takes them (lumenfold-sim --control PATH): the edits "from the instrument's
// panel" and the knobs that lab tests with the simulator as a separate
// process need. Each answers "ok" (with a detail for some) or "error: ...".

#include <string>

namespace Aldervine::Simulator {

class SimulatorServer;

// Runs one command line against the server; thread-safe as the control API is.
std::string RunControlCommand(SimulatorServer& server, const std::string& line);

// The commands, one per line, indented for the usage text.
const std::string& ControlCommandsHelp();

} // namespace Aldervine::Simulator
