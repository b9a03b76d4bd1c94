#pragma once

#include "core/API/Client/Client.h"
#include "core/Util/Logger.h"

// The calling thread must be the given client's "Client" thread (the one that
// receives and dispatches the instrument's notifications). A breach is a fault
// of our own code: the check reports and traps, also in Release builds.
#define LF_CHECK_CLIENT_THREAD(client) LF_BUG((client).IsClientThread())
