#pragma once

#include "library/mrpc/closure.h"

#include <zmq.hpp>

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
  };

  void rebuild_poll_items();

  bool quit_ = false;
  bool changed_ = false;
  std::vector<entry> sockets_;
  std::vector<zmq_pollitem_t> items_;
  std::map<std::uint64_t, std::vector<closure*>> timers_;
};

} // namespace mrpc
