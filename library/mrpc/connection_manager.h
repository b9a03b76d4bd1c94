#pragma once

#include "library/mrpc/closure.h"
#include "library/mrpc/frames.h"
#include "library/mrpc/rpc.h"

#include <zmq.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mrpc {

class connection;

namespace internal {
class frontend;
} // namespace internal

// The engine of the runtime: one manager thread ("mrpc connmgr") owns every
// connection socket, assigns event ids, arms deadlines and matches responses;
// worker threads ("mrpc worker") run the response callbacks.
class connection_manager {
public:
  // What the manager thread reports to a call's callback.
  enum status : std::uint64_t {
    DONE = 2,       // the response arrived; its frames after the event id follow
    EXPIRED = 3,    // the deadline passed first
    TERMINATED = 4, // the runtime ended, or the call's connection was closed, first
    NOT_SENT = 5,   // the connection's send queue was full (or it is gone): nothing was sent
  };
  using response_callback = std::function<void(status, message_iterator&)>;

  // Starts the workers and the manager thread and returns when every worker
  // is ready. Failures to create sockets or threads throw here.
  connection_manager(zmq::context_t* context, int worker_threads, std::int64_t max_message_size);
  // Ends the runtime: every call still waiting completes TERMINATED, every
  // thread is joined and every socket of the runtime (those of other calling
  // threads included) is closed, so that the context can terminate.
  virtual ~connection_manager();

  connection_manager(const connection_manager&) = delete;
  connection_manager& operator=(const connection_manager&) = delete;

  // Opens a connection socket to a TCP endpoint. Blocks until the manager
  // thread has answered; a socket that cannot be created or connected throws
  // zmq::error_t with ZeroMQ's error number.
  virtual connection connect(const std::string& endpoint);
  // Runs the closure once on a worker thread.
  virtual void add(closure* c);
  // Wait for and signal the termination event.
  virtual void run();
  virtual void terminate();

  const std::string& frontend_endpoint() const;

private:
  void stop_started_workers(zmq::socket_t& router);

  zmq::context_t* context_;
  std::shared_ptr<internal::frontend> frontend_;
  // Carries kQuit; made up front so that ending never needs a new socket.
  std::unique_ptr<zmq::socket_t> control_;
  std::thread manager_thread_;
  std::vector<std::thread> worker_threads_;
  // Per worker: commands sent to it and not yet handled (0: idle).
  std::unique_ptr<std::atomic<int>[]> backlogs_;
  sync_event termination_;
};

// What a calling thread hands over with a request.
struct remote_response_wrapper {
  std::int64_t deadline;        // milliseconds, -1 for none
  std::uint64_t start_time;     // monotonic_ms() when handed over
  connection_manager::response_callback callback;
  std::uint64_t hop_times[5] = {}; // see internal::hop_trace_sink
};

namespace internal {
// Measuring aid for benchmarks: when set, each call records the monotonic
// nanoseconds at which it was handed over (0), taken by the manager thread
// (1), its response reached the manager thread (2), a worker took it (3) and
// the worker's callback returned (4); the worker then passes them here.
using hop_trace_function = void (*)(const std::uint64_t (&hop_times)[5]);
extern std::atomic<hop_trace_function> hop_trace_sink;
std::uint64_t hop_clock_ns();
} // namespace internal

// One connection socket of the manager, named by its id. Copies refer to the
// same socket; it stays open until close() or the end of the runtime.
class connection {
public:
  connection() = default;

  // Hands the request's frames (header and payload) to the manager thread
  // and returns. The callback runs exactly once on a worker thread (or, while
  // the runtime ends, on the manager thread). Throws zmq::error_t when the
  // request cannot be handed over (ETERM once the runtime is ending).
  void send_request(message_vector& frames, std::int64_t deadline,
                    connection_manager::response_callback callback) const;

  // Closes the connection socket; calls still waiting on it complete
  // TERMINATED. Blocks until the manager thread has done so; does nothing
  // once the runtime has ended.
  void close() const;

  std::uint64_t id() const { return id_; }
  bool valid() const { return frontend_ != nullptr; }

private:
  friend class connection_manager;
  connection(std::shared_ptr<internal::frontend> frontend, std::uint64_t id)
      : frontend_(std::move(frontend)), id_(id) {}

  std::shared_ptr<internal::frontend> frontend_;
  std::uint64_t id_ = 0;
};

} // namespace mrpc
