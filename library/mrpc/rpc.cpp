/*
 * Implements the one-shot event that ends a wait, the call object's failure setter, wait and text
 * form, and the exceptions built from a finished call. A call's status is an atomic stored with
 * release, and the channel stores it before signalling the event, so a waiter woken by wait()
 * reads the final status.
 */
#include "library/mrpc/rpc.h"

#include "library/mrpc/check.h"

namespace mrpc {

void sync_event::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate returns at once when signal() came first and absorbs spurious wakeups.
  condition_.wait(lock, [this] { return ready_; });
}

void sync_event::signal() {
  // Notified under the lock: the waiter may destroy the event as soon as it
  // sees the flag, which it can only do after this unlock.
  std::lock_guard<std::mutex> lock(mutex_);
  ready_ = true;
  condition_.notify_all();
}

bool sync_event::is_signalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_;
}

rpc::rpc() : status_(status::INACTIVE) {}

rpc::~rpc() = default;

void rpc::set_failed(std::int32_t application_error, const std::string& message) {
  application_error_ = application_error;
  error_message_ = message;
  // The status is stored last, with release, so a reader that sees APPLICATION_ERROR also sees the
  // code and message set above.
  set_status(status::APPLICATION_ERROR);
}

void rpc::wait() {
  // INACTIVE means the request was never handed over, so nothing would ever signal the event;
  // waiting would block forever.
  if (get_status() == status::INACTIVE)
    internal::fatal_check_failed(__FILE__, __LINE__,
                                 "CHECK failed: (status) != (status::INACTIVE): Request must be sent before calling wait()");
  event_.wait();
}

std::string status_name(status_code s) {
  return rpc_response_header_status_code_Name(s);
}

std::string rpc::to_string() const {
  const status_code s = get_status();
  std::string text = "status: " + status_name(s);
  // For example, code 7 with message "bad input" gives "status: APPLICATION_ERROR(7): bad input".
  if (s == status::APPLICATION_ERROR)
    text += "(" + std::to_string(application_error_) + ")";
  if (!error_message_.empty())
    text += ": " + error_message_;
  return text;
}

// Copies the status, message and code, so the exception stays valid after the call object is
// released.
rpc_error::rpc_error(const rpc& call)
    : std::runtime_error(call.to_string()), status_(call.get_status()), error_message_(call.get_error_message()),
      application_error_(call.get_application_error()) {}

rpc_error::~rpc_error() = default;

invalid_message_error::invalid_message_error(const std::string& what) : std::runtime_error(what) {}

invalid_message_error::~invalid_message_error() = default;

} // namespace mrpc
