#pragma once

#include "library/mrpc/connection_manager.h"
#include "library/mrpc/rpc_channel.h"

#include <zmq.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace mrpc {

// Largest frame a connection accepts from its peer; ZeroMQ drops the peer
// (and the call then ends by its deadline) rather than allocate more.
inline constexpr std::int64_t kDefaultMaxMessageSize = std::int64_t{256} << 20;

// The entry object of the runtime: one per process in the system.
class application {
public:
  struct options {
    std::int32_t worker_threads = 3;
    // The context to use; null makes the application create (and own) one.
    zmq::context_t* context = nullptr;
    // I/O threads of a context the application creates itself.
    std::int32_t io_threads = 1;
    std::int64_t max_message_size = kDefaultMaxMessageSize;
  };

  explicit application(const options& opts);
  // Ends the runtime (see ~connection_manager), then destroys the context if
  // the application created it.
  virtual ~application();

  application(const application&) = delete;
  application& operator=(const application&) = delete;

  // A new channel on a new connection to the endpoint ("tcp://" address ":"
  // port); the caller owns it. Throws zmq::error_t when the connection
  // cannot be made.
  virtual rpc_channel* create_rpc_channel(const std::string& endpoint);
  // Blocks until terminate() has been called.
  virtual void run();
  virtual void terminate();

  connection_manager& get_connection_manager() { return *manager_; }

private:
  bool owns_context_;
  zmq::context_t* context_;
  std::unique_ptr<connection_manager> manager_;
};

} // namespace mrpc
