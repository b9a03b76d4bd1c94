#pragma once

// The client side of the RPC runtime: include this to make calls.
#include "library/mrpc/application.h"
#include "library/mrpc/closure.h"
#include "library/mrpc/rpc.h"
#include "library/mrpc/rpc_channel.h"
