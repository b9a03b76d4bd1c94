/*
 * Framing helpers over ZeroMQ multipart messages. message_iterator reads one frame at a time, and
 * its destructor drains the rest, so the next reader starts at a message boundary.
 * multipart_sender sends the frames of one message and keeps the first error. Integers travel as 8
 * little-endian bytes. Sanitizer annotations pair a pointer's release on the sending thread with
 * its acquire on the receiving one. The clocks give milliseconds.
 */
#include "library/mrpc/frames.h"

#include <pthread.h>
#include <sys/time.h>

#include <cerrno>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
#define MRPC_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MRPC_TSAN 1
#endif
#endif

#ifdef MRPC_TSAN
// Thread sanitizer hooks: a pointer passed as socket bytes carries no ordering the sanitizer can
// see, so these mark it by hand.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace mrpc {

namespace internal {

// Does nothing outside sanitizer builds.
void annotate_release(const void* address) {
#ifdef MRPC_TSAN
  __tsan_release(const_cast<void*>(address));
#else
  (void)address;
#endif
}

void annotate_acquire(const void* address) {
#ifdef MRPC_TSAN
  __tsan_acquire(const_cast<void*>(address));
#else
  (void)address;
#endif
}

// Linux caps thread names at 15 bytes; both names used here ("mrpc connmgr", 12) fit, and a
// failure is ignored.
void set_thread_name(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

} // namespace internal

message_iterator::~message_iterator() {
  try {
    drain();
  } catch (...) {
    // Only a terminating context fails here; nothing is left to keep in step.
  }
}

// Past the last frame, or with no socket, this returns an empty frame instead of blocking. So a
// short message reads as size-0 frames.
zmq::message_t& message_iterator::next() {
  if (!more_ || socket_ == nullptr) {
    more_ = false;
    frame_.rebuild();
    return frame_;
  }
  for (;;) {
    const int rc = zmq_msg_recv(frame_.handle(), socket_->handle(), 0);
    if (rc >= 0)
      break;
    const int error = zmq_errno();
    // A signal interrupted the receive; nothing was taken, so retry.
    if (error == EINTR)
      continue;
    // Never read on from a half-received message.
    more_ = false;
    throw zmq::error_t(error);
  }
  // A frame with the more flag set means another frame follows within the same message.
  more_ = zmq_msg_more(frame_.handle()) != 0;
  internal::annotate_acquire(frame_.data());
  return frame_;
}

void message_iterator::drain() {
  while (more_)
    next();
}

// Returns false only on EAGAIN, e.g. under ZMQ_DONTWAIT with a full queue. Other errors throw.
bool send_frame(zmq::socket_t& socket, zmq::message_t& frame, int flags) {
  internal::annotate_release(frame.data());
  for (;;) {
    const int rc = zmq_msg_send(frame.handle(), socket.handle(), flags);
    if (rc >= 0)
      return true;
    const int error = zmq_errno();
    if (error == EINTR)
      continue;
    if (error == EAGAIN)
      return false;
    throw zmq::error_t(error);
  }
}

void multipart_sender::send(zmq::message_t& frame, bool more) {
  // A refused first frame drops the whole message. Once a frame has gone, later frames are still
  // tried so the message is finished.
  if (failed_ && !started_)
    return; // nothing of this message went: send none of it
  const int flags = flags_ | (more ? ZMQ_SNDMORE : 0);
  internal::annotate_release(frame.data());
  for (;;) {
    const int rc = zmq_msg_send(frame.handle(), socket_.handle(), flags);
    if (rc >= 0) {
      started_ = true;
      return;
    }
    const int error = zmq_errno();
    if (error == EINTR)
      continue;
    // Only the first error is kept, so error() reports what stopped the message.
    if (!failed_) {
      failed_ = true;
      error_ = error;
    }
    return;
  }
}

void multipart_sender::send(const void* data, std::size_t size, bool more) {
  zmq::message_t frame(data, size);
  send(frame, more);
}

void multipart_sender::send_uint64(std::uint64_t value, bool more) {
  unsigned char bytes[8];
  encode_uint64(value, bytes);
  send(bytes, sizeof bytes, more);
}

void multipart_sender::forward(message_iterator& from) {
  while (from.more()) {
    zmq::message_t& frame = from.next();
    send(frame, from.more());
  }
}

bool send_empty_message(zmq::socket_t& socket, int flags) {
  zmq::message_t frame;
  return send_frame(socket, frame, flags);
}

bool send_char(zmq::socket_t& socket, char value, int flags) {
  zmq::message_t frame(&value, 1);
  return send_frame(socket, frame, flags);
}

bool send_string(zmq::socket_t& socket, const std::string& value, int flags) {
  zmq::message_t frame(value.data(), value.size());
  return send_frame(socket, frame, flags);
}

bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags) {
  unsigned char bytes[8];
  encode_uint64(value, bytes);
  zmq::message_t frame(bytes, sizeof bytes);
  return send_frame(socket, frame, flags);
}

bool write_vector_to_socket(zmq::socket_t& socket, message_vector& frames, int flags) {
  // The sender adds ZMQ_SNDMORE frame by frame, so a caller's flag is stripped.
  multipart_sender sender(socket, flags & ~ZMQ_SNDMORE);
  for (std::size_t i = 0; i < frames.size(); ++i)
    sender.send(frames[i], i + 1 < frames.size());
  return sender.ok();
}

bool forward_messages(message_iterator& from, zmq::socket_t& to) {
  multipart_sender sender(to, 0);
  sender.forward(from);
  return sender.ok();
}

std::string message_to_string(const zmq::message_t& frame) {
  return std::string(static_cast<const char*>(frame.data()), frame.size());
}

zmq::message_t string_to_message(const std::string& text) {
  return zmq::message_t(text.data(), text.size());
}

// Least significant byte first: 0x0102 becomes 02 01 00 00 00 00 00 00.
void encode_uint64(std::uint64_t value, unsigned char out[8]) {
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t decode_uint64(const unsigned char in[8]) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | in[i];
  return value;
}

// Bytes past the eighth are ignored.
bool read_uint64(const zmq::message_t& frame, std::uint64_t* value) {
  if (frame.size() < 8)
    return false;
  *value = decode_uint64(static_cast<const unsigned char*>(frame.data()));
  return true;
}

// Wall-clock time, which can jump; deadlines use monotonic_ms.
std::uint64_t zclock_time() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_usec) / 1000u;
}

std::uint64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, tv_sec 5 and tv_nsec 250000000 give 5250.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace mrpc
