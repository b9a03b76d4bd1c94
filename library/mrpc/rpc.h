#pragma once

#include "library/mrpc/closure.h"

#include "proto/mrpc.pb.h"

#include <google/protobuf/message.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace mrpc {

using status_code = rpc_response_header_status_code;

// The status constants as the runtime spells them: status::OK and so on.
namespace status {
inline constexpr status_code OK = rpc_response_header::OK;
inline constexpr status_code INACTIVE = rpc_response_header::INACTIVE;
inline constexpr status_code ACTIVE = rpc_response_header::ACTIVE;
inline constexpr status_code CANCELLED = rpc_response_header::CANCELLED;
inline constexpr status_code APPLICATION_ERROR = rpc_response_header::APPLICATION_ERROR;
inline constexpr status_code DEADLINE_EXCEEDED = rpc_response_header::DEADLINE_EXCEEDED;
inline constexpr status_code TERMINATED = rpc_response_header::TERMINATED;
} // namespace status

// A one-shot event: once signalled it stays signalled.
class sync_event {
public:
  void wait();
  void signal();
  bool is_signalled() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool ready_ = false;
};

// One call: its deadline goes in; its status, application error and error
// message come out. Serves exactly one call.
class rpc {
public:
  rpc();
  ~rpc();

  rpc(const rpc&) = delete;
  rpc& operator=(const rpc&) = delete;

  status_code get_status() const { return status_.load(std::memory_order_acquire); }
  const std::string& get_error_message() const { return error_message_; }
  std::int32_t get_application_error() const { return application_error_; }

  // Milliseconds; -1 means none. Narrowed to 32 bits as callers give it.
  void set_deadline(std::int32_t deadline_ms) { deadline_ = deadline_ms; }
  std::int64_t get_deadline() const { return deadline_; }

  void set_status(status_code s) { status_.store(s, std::memory_order_release); }
  // APPLICATION_ERROR with the given code and text.
  void set_failed(std::int32_t application_error, const std::string& message);

  // Blocks until the call has ended.
  void wait();

  // "status: NAME", then "(code)" for APPLICATION_ERROR, then ": message"
  // when there is one.
  std::string to_string() const;

private:
  friend class rpc_channel_impl;

  std::atomic<status_code> status_;
  std::string error_message_;
  std::int32_t application_error_ = 0;
  std::int64_t deadline_ = -1;
  sync_event event_;

  // Where the response of the call in flight goes; set by the channel.
  google::protobuf::Message* response_ = nullptr;
  std::string* response_bytes_ = nullptr;
  closure* done_ = nullptr;
};

// Thrown by the stubs for a call that did not end with OK; what() is the
// call's to_string().
class rpc_error : public std::runtime_error {
public:
  explicit rpc_error(const rpc& call);
  ~rpc_error() override;

  status_code get_status() const { return status_; }
  const std::string& get_error_message() const { return error_message_; }
  std::int32_t get_application_error() const { return application_error_; }

private:
  status_code status_;
  std::string error_message_;
  std::int32_t application_error_;
};

// Thrown when a request cannot be serialised ("Request serialization failed.").
class invalid_message_error : public std::runtime_error {
public:
  explicit invalid_message_error(const std::string& what);
  ~invalid_message_error() override;
};

// The name of a status value as the schema spells it.
std::string status_name(status_code s);

} // namespace mrpc
