#include "library/mrpc/frontend.h"

#include <algorithm>
#include <utility>

namespace mrpc::internal {

namespace {

std::atomic<std::uint64_t> gNextFrontendKey{1};

// Where this thread's list of sockets is in its life. Trivially destructible,
// so it can still be read after the thread's other thread-local objects are
// gone: the destructors of statics run after those of the exiting thread's
// thread-locals, and may still call the runtime.
enum class slots_life : unsigned char { unused, live, gone };
constinit thread_local slots_life tSlotsLife = slots_life::unused;

// This thread's sockets, one per runtime it has called. A thread that ends
// closes its sockets of runtimes that still run.
struct thread_slots {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<frontend_slot>>> entries;

  thread_slots() { tSlotsLife = slots_life::live; }
  ~thread_slots() {
    tSlotsLife = slots_life::gone;
    for (auto& entry : entries) {
      std::lock_guard<std::mutex> lock(entry.second->mutex);
      entry.second->close_socket();
    }
  }
};

thread_local thread_slots tThreadSlots;

} // namespace

void frontend_slot::close_socket() {
  if (socket) {
    socket->close();
    socket.reset();
  }
  closed.store(true);
}

frontend::frontend(zmq::context_t& context, std::string endpoint)
    : context_(context), endpoint_(std::move(endpoint)), key_(gNextFrontendKey.fetch_add(1)) {}

std::shared_ptr<frontend_slot> frontend::slot_for_this_thread() {
  // The list was destroyed with the thread's thread-locals; touching it now
  // would use freed memory. For this thread the runtime has ended.
  if (tSlotsLife == slots_life::gone)
    throw zmq::error_t(ETERM);
  auto& entries = tThreadSlots.entries;
  for (auto& entry : entries) {
    if (entry.first == key_)
      return entry.second;
  }
  if (terminating_.load())
    throw zmq::error_t(ETERM);

  auto slot = std::make_shared<frontend_slot>();
  slot->socket = std::make_unique<zmq::socket_t>(context_, ZMQ_DEALER);
  slot->socket->set(zmq::sockopt::linger, 0);
  slot->socket->connect(endpoint_);
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    if (terminating_.load()) {
      slot->close_socket();
      throw zmq::error_t(ETERM);
    }
    // Sockets of threads that have ended are closed; forget them.
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                                [](const std::shared_ptr<frontend_slot>& s) { return s->closed.load(); }),
                 slots_.end());
    slots_.push_back(slot);
  }
  // So do this thread's entries of runtimes that have ended.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const auto& entry) { return entry.second->closed.load(); }),
                entries.end());
  entries.emplace_back(key_, slot);
  return slot;
}

void frontend::begin_termination() {
  std::vector<std::shared_ptr<frontend_slot>> slots;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    terminating_.store(true);
    slots = slots_;
  }
  // A hand-over that saw the flag clear holds its slot's lock until its
  // frames are queued; taking every lock once waits for all of them.
  for (auto& slot : slots)
    std::lock_guard<std::mutex> lock(slot->mutex);
}

void frontend::close_all() {
  std::vector<std::shared_ptr<frontend_slot>> slots;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    slots.swap(slots_);
  }
  for (auto& slot : slots) {
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->close_socket();
  }
}

std::size_t frontend::open_socket_count() {
  std::lock_guard<std::mutex> lock(slots_mutex_);
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(),
                                                [](const auto& s) { return !s->closed.load(); }));
}

} // namespace mrpc::internal
