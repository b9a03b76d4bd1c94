#pragma once

#include "core/Util/DeletedAtShutdown.h"

#include <zmq.hpp>

namespace Aldervine::API {

// The one ZeroMQ context of the process. Created on first use, deleted only by
// the shutdown registry; every socket of the system lives in it.
class ZmqContext : private DeletedAtShutdown {
public:
  // Null when the context cannot be handed out (asked during its own
  // construction, after a failed construction or after destruction).
  static ZmqContext* GetInstance();

  zmq::context_t& Context() { return mContext; }

private:
  ZmqContext();
  ~ZmqContext() override;

  zmq::context_t mContext;

  static ZmqContext* _singletonInstance;
};

// The process's context, created on the first call. The first call must come
// from one thread before any other thread asks.
zmq::context_t* GetZeroMQContext();

} // namespace Aldervine::API
