#pragma once

#include "library/mrpc/closure.h"

#include <zmq.hpp>

#include <poll.h>

#include <cstdint>
#include <map>
#include <vector>

namespace mrpc {

// A single-threaded poll loop over ZeroMQ sockets with a map of timers. It
// owns its sockets, their handlers and the timer closures; everything in it
// belongs to the thread that runs the loop.
class reactor {
public:
  reactor() = default;
  ~reactor();

  reactor(const reactor&) = delete;
  reactor& operator=(const reactor&) = delete;

  // The handler runs once per pass in which the socket is readable and
  // handles exactly one message. Polled from the next pass.
  void add_socket(zmq::socket_t* socket, closure* handler);
  // Closes and frees the socket and deletes its handler; safe from inside a
  // handler of the current pass.
  void remove_socket(zmq::socket_t* socket);
  // To be called after sending on a registered socket: sending may take in
  // the notice of an arriving message, so the socket is checked again before
  // the loop sleeps.
  void recheck(zmq::socket_t* socket);

  // Runs the closure once when now() has reached the time (milliseconds);
  // the reactor owns the closure until then.
  void run_closure_at(std::uint64_t time_ms, closure* c);

  void loop();
  void set_should_quit() { quit_ = true; }
  bool should_quit() const { return quit_; }

  // Runs every due timer (ascending time, then order added) and returns the
  // poll timeout: milliseconds to the earliest remaining timer, or -1.
  long process_closure_run_map();

  // The clock of the timers.
  static std::uint64_t now();

  std::size_t socket_count() const;
  std::size_t timer_count() const;

private:
  struct entry {
    zmq::socket_t* socket;
    closure* handler;
    bool check; // may have a message: ask ZeroMQ before sleeping
  };

  void rebuild_poll_items();
  // Runs the handler of every socket that has a message; false when none had.
  bool handle_ready_sockets();

  bool quit_ = false;
  bool changed_ = false;
  std::vector<entry> sockets_;
  // One per socket, on its ZeroMQ notification descriptor. Asking every
  // socket for its state on each pass (what zmq_poll does) costs system
  // calls per socket; a socket is asked only when its descriptor fired, it
  // was just handled, or it was sent on.
  std::vector<pollfd> items_;
  std::map<std::uint64_t, std::vector<closure*>> timers_;
};

} // namespace mrpc
