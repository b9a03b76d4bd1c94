#include "library/mrpc/reactor.h"

#include "library/mrpc/check.h"
#include "library/mrpc/frames.h"

#include <cerrno>
#include <climits>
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
  sockets_.push_back(entry{socket, handler, true});
  changed_ = true;
}

void reactor::recheck(zmq::socket_t* socket) {
  for (entry& e : sockets_) {
    if (e.socket == socket) {
      e.check = true;
      return;
    }
  }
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
    items_.push_back(pollfd{e.socket->get(zmq::sockopt::fd), POLLIN, 0});
  changed_ = false;
}

bool reactor::handle_ready_sockets() {
  bool handled = false;
  for (std::size_t i = 0; i < items_.size() && !quit_; ++i) {
    entry& e = sockets_[i];
    if (e.socket == nullptr || !e.check)
      continue; // removed in this pass, or nothing new since it was last asked
    int events = 0;
    std::size_t size = sizeof events;
    if (zmq_getsockopt(e.socket->handle(), ZMQ_EVENTS, &events, &size) != 0) {
      const int zmq_err = zmq_errno();
      if (zmq_err == ETERM) {
        quit_ = true;
        break;
      }
      continue; // EINTR: ask again on the next pass
    }
    if ((events & ZMQ_POLLIN) == 0) {
      e.check = false;
      continue;
    }
    // Handles one message; the socket stays marked until it has no more.
    e.handler->run();
    handled = true;
  }
  return handled;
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
    if (handle_ready_sockets())
      continue; // more may be waiting: ask again before sleeping
    if (quit_)
      break;
    // Nothing is waiting: sleep until a socket is notified or a timer is due.
    const int wait_ms = timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout);
    const int rc = ::poll(items_.data(), static_cast<nfds_t>(items_.size()), wait_ms);
    if (rc < 0) {
      const int poll_err = errno;
      MRPC_CHECK(poll_err != EFAULT, "CHECK failed: (zmq_err) != (14): ");
      continue; // EINTR
    }
    for (std::size_t i = 0; i < items_.size() && rc > 0; ++i) {
      if (items_[i].revents != 0)
        sockets_[i].check = true;
      items_[i].revents = 0;
    }
  }
}

} // namespace mrpc
