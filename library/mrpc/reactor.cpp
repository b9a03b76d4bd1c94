#include "library/mrpc/reactor.h"

#include "library/mrpc/check.h"
#include "library/mrpc/frames.h"

#include <cerrno>
#include <utility>

namespace mrpc {

reactor::~reactor() {
  for (entry& e : sockets_) {
    if (e.socket != nullptr) {
      delete e.socket; // closes it
      delete e.handler;
    }
  }
  for (auto& due : timers_)
    for (closure* c : due.second)
      delete c;
}

void reactor::add_socket(zmq::socket_t* socket, closure* handler) {
  sockets_.push_back(entry{socket, handler});
  changed_ = true;
}

void reactor::remove_socket(zmq::socket_t* socket) {
  for (entry& e : sockets_) {
    if (e.socket == socket) {
      delete e.socket;
      delete e.handler;
      // Left as a hole until the next rebuild, so the poll items of the
      // current pass stay in step with the entries.
      e.socket = nullptr;
      e.handler = nullptr;
      changed_ = true;
      return;
    }
  }
}

void reactor::run_closure_at(std::uint64_t time_ms, closure* c) {
  timers_[time_ms].push_back(c);
}

std::uint64_t reactor::now() {
  return monotonic_ms();
}

std::size_t reactor::socket_count() const {
  std::size_t count = 0;
  for (const entry& e : sockets_)
    count += e.socket != nullptr ? 1 : 0;
  return count;
}

std::size_t reactor::timer_count() const {
  std::size_t count = 0;
  for (const auto& due : timers_)
    count += due.second.size();
  return count;
}

void reactor::rebuild_poll_items() {
  std::vector<entry> live;
  live.reserve(sockets_.size());
  for (const entry& e : sockets_)
    if (e.socket != nullptr)
      live.push_back(e);
  sockets_.swap(live);
  items_.clear();
  for (const entry& e : sockets_)
    items_.push_back(zmq_pollitem_t{e.socket->handle(), 0, ZMQ_POLLIN, 0});
  changed_ = false;
}

long reactor::process_closure_run_map() {
  std::uint64_t current = now();
  if (!timers_.empty() && timers_.begin()->first <= current) {
    // Take what is due now; timers added while these run wait for the next pass.
    std::vector<closure*> due;
    auto end = timers_.upper_bound(current);
    for (auto it = timers_.begin(); it != end; ++it)
      due.insert(due.end(), it->second.begin(), it->second.end());
    timers_.erase(timers_.begin(), end);
    for (closure* c : due)
      c->run();
    current = now();
  }
  if (timers_.empty())
    return -1;
  const std::uint64_t earliest = timers_.begin()->first;
  return earliest <= current ? 0 : static_cast<long>(earliest - current);
}

void reactor::loop() {
  while (!quit_) {
    if (changed_)
      rebuild_poll_items();
    const long timeout = process_closure_run_map();
    if (quit_)
      break;
    const int rc = zmq_poll(items_.data(), static_cast<int>(items_.size()), timeout);
    if (rc < 0) {
      const int zmq_err = zmq_errno();
      MRPC_CHECK(zmq_err != EFAULT, "CHECK failed: (zmq_err) != (14): ");
      if (zmq_err == ETERM)
        break;
      continue;
    }
    for (std::size_t i = 0; i < items_.size() && rc > 0; ++i) {
      if ((items_[i].revents & ZMQ_POLLIN) == 0)
        continue;
      items_[i].revents = 0;
      if (sockets_[i].socket == nullptr)
        continue; // removed earlier in this pass
      sockets_[i].handler->run();
    }
  }
}

} // namespace mrpc
