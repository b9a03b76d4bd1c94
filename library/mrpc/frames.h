#pragma once

#include <zmq.hpp>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace mrpc {

// Frames to be sent as one multipart message, in order.
using message_vector = std::vector<zmq::message_t>;

// Reads the frames of one multipart message, reusing one frame object. A
// handler that stops early drains the rest (the destructor does it too), so
// the socket is always left at a message boundary.
class message_iterator {
public:
  explicit message_iterator(zmq::socket_t& socket) : socket_(&socket) {}
  // An iterator over no frames at all.
  message_iterator() : socket_(nullptr), more_(false) {}
  ~message_iterator();

  message_iterator(const message_iterator&) = delete;
  message_iterator& operator=(const message_iterator&) = delete;

  // Receives the next frame. Past the last frame it returns an empty frame
  // and receives nothing, so it never reads into the following message.
  zmq::message_t& next();
  // Whether another frame of this message follows.
  bool more() const { return more_; }
  void drain();

  zmq::message_t& frame() { return frame_; }
  zmq::socket_t* socket() const { return socket_; }

private:
  zmq::socket_t* socket_;
  zmq::message_t frame_;
  bool more_ = true;
};

// Sends the frames of one message and keeps the socket at a message boundary
// whatever happens. A first frame that would block sends nothing; once a frame
// has gone, a later failure still walks the remaining frames through (ZeroMQ
// discards the rest of such a message) so that the next message starts clean.
// The message counts as sent only when every frame went.
class multipart_sender {
public:
  multipart_sender(zmq::socket_t& socket, int flags) : socket_(socket), flags_(flags) {}

  void send(zmq::message_t& frame, bool more);
  void send(const void* data, std::size_t size, bool more);
  void send_uint64(std::uint64_t value, bool more);
  // The rest of an incoming message, moved frame by frame.
  void forward(message_iterator& from);

  bool ok() const { return !failed_; }
  // errno of the first failure; EAGAIN when a queue was full.
  int error() const { return error_; }

private:
  zmq::socket_t& socket_;
  int flags_;
  bool started_ = false;
  bool failed_ = false;
  int error_ = 0;
};

// Sends one frame: retried when a signal interrupts it; false when it would
// block; any other failure throws zmq::error_t.
bool send_frame(zmq::socket_t& socket, zmq::message_t& frame, int flags);

bool send_empty_message(zmq::socket_t& socket, int flags);
bool send_char(zmq::socket_t& socket, char value, int flags);
bool send_string(zmq::socket_t& socket, const std::string& value, int flags);
// 8 bytes, little-endian.
bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags);

// The address of an in-process object; ownership travels with the command.
template <class T>
bool send_pointer(zmq::socket_t& socket, T* pointer, int flags) {
  return send_uint64(socket, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)), flags);
}

// A heap copy of an object; the frame owns the copy and destroys it when the
// frame is released.
template <class T>
bool send_object(zmq::socket_t& socket, const T& object, int flags) {
  T* copy = new T(object);
  zmq::message_t frame(copy, sizeof(T), [](void*, void* hint) { delete static_cast<T*>(hint); }, copy);
  return send_frame(socket, frame, flags);
}

// Every frame in order, the more-frames flag on all but the last. Returns
// whether the whole message went (see multipart_sender).
bool write_vector_to_socket(zmq::socket_t& socket, message_vector& frames, int flags);
// The remaining frames of an iterator, each with the more-frames flag exactly
// when more follow. Returns whether the whole remainder went.
bool forward_messages(message_iterator& from, zmq::socket_t& to);

std::string message_to_string(const zmq::message_t& frame);
zmq::message_t string_to_message(const std::string& text);

// The first 8 bytes of a frame, little-endian; false when it is shorter.
bool read_uint64(const zmq::message_t& frame, std::uint64_t* value);
template <class T>
T* read_pointer(const zmq::message_t& frame) {
  std::uint64_t value = 0;
  if (!read_uint64(frame, &value))
    return nullptr;
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(value));
}

void encode_uint64(std::uint64_t value, unsigned char out[8]);
std::uint64_t decode_uint64(const unsigned char in[8]);

// Wall clock in milliseconds: seconds * 1000 + microseconds / 1000.
std::uint64_t zclock_time();
// Monotonic milliseconds; deadlines and timers run on it, so that a change of
// the wall clock neither fires nor stalls them.
std::uint64_t monotonic_ms();

namespace internal {
// Happens-before for records handed between threads through ZeroMQ, whose
// own synchronisation the thread sanitizer cannot see. No-ops otherwise.
void annotate_release(const void* address);
void annotate_acquire(const void* address);
// Names the calling thread (at most 15 characters).
void set_thread_name(const char* name);
} // namespace internal

} // namespace mrpc
