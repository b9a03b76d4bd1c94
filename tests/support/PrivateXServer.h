#pragma once

// An X server of the test process's own (Xvfb, its display number chosen by
// the server through -displayfd), so that parallel tests never share a
// pointer, a keyboard focus or a display name.

#include <string>

#include <sys/types.h>

namespace lftest {

// Starts Xvfb and waits until it accepts connections; its process id and
// display (":N"), or -1 when it cannot be started.
pid_t StartPrivateXServer(std::string& display);

// Stops a server that StartPrivateXServer started and waits for it.
void StopPrivateXServer(pid_t server);

} // namespace lftest
