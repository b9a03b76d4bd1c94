#pragma once

// Internal to the runtime: the calling threads' sockets towards the manager
// thread, and the bytes of the in-process command protocol.

#include <zmq.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mrpc::internal {

// Command bytes, first frame after the delimiter.
inline constexpr char kSendRequest = 0x01;
inline constexpr char kConnect = 0x02;
inline constexpr char kDisconnect = 0x05;
inline constexpr char kQuit = 0x0F;
inline constexpr char kRunClosure = 0x11;
inline constexpr char kResponseCallback = 0x13;
inline constexpr char kWorkerQuit = 0x1F;
inline constexpr char kReady = 0x21;
inline constexpr char kWorkerGone = 0x22;

// One calling thread's DEALER towards the manager's ROUTER.
struct frontend_slot {
  std::mutex mutex; // held while the owning thread uses the socket
  std::unique_ptr<zmq::socket_t> socket;
  std::atomic<bool> closed{false};

  // Under mutex.
  void close_socket();
};

// The calling threads' sockets of one runtime. Each thread gets its own
// socket the first time it needs one. Every socket is also listed here, so
// that the end of the runtime closes the sockets of threads that still live
// (the context could not terminate otherwise); a thread that ends first
// closes its own.
//
// Lock order: slots_mutex_ is never held while a slot's mutex is taken.
class frontend {
public:
  frontend(zmq::context_t& context, std::string endpoint);

  const std::string& endpoint() const { return endpoint_; }

  // Runs fn with the calling thread's socket, holding that socket's lock.
  // Throws zmq::error_t(ETERM) once the runtime is ending, and on a thread
  // whose thread-local objects have been destroyed (a static's destructor
  // at exit): for that thread the runtime has ended.
  template <class F>
  decltype(auto) with_socket(F&& fn) {
    const std::shared_ptr<frontend_slot> slot = slot_for_this_thread();
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (terminating_.load() || slot->closed.load())
      throw zmq::error_t(ETERM);
    return fn(*slot->socket);
  }

  // From now on nothing new is handed over; returns when every hand-over
  // that began before has finished.
  void begin_termination();
  // Closes every listed socket (after the manager thread has ended).
  void close_all();

  bool terminating() const { return terminating_.load(); }
  std::size_t open_socket_count();

private:
  std::shared_ptr<frontend_slot> slot_for_this_thread();

  zmq::context_t& context_;
  const std::string endpoint_;
  const std::uint64_t key_; // never reused within the process
  std::atomic<bool> terminating_{false};
  std::mutex slots_mutex_;
  std::vector<std::shared_ptr<frontend_slot>> slots_;
};

} // namespace mrpc::internal
