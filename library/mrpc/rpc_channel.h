#pragma once

#include "library/mrpc/closure.h"
#include "library/mrpc/connection_manager.h"
#include "library/mrpc/rpc.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>

namespace mrpc {

// What a service stub sends its calls through: one connection. Any number of
// threads may call on one channel at once.
class rpc_channel {
public:
  // A channel on the connection; the channel closes the connection when it
  // is destroyed.
  static rpc_channel* create(const connection& conn);

  // Starts a call of `method` of `service_name` and returns once the request
  // has been handed to the manager thread. `call` must be fresh (INACTIVE);
  // it carries the deadline. A blocking caller then calls call->wait(); an
  // asynchronous caller passes `done`, which runs on a worker thread after the
  // call has ended. `response` is filled only when the call ends OK.
  // Throws invalid_message_error when the request cannot be serialised and
  // zmq::error_t when it cannot be handed over (the call is then TERMINATED
  // and `done` does not run).
  virtual void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                           const google::protobuf::Message& request, google::protobuf::Message* response,
                           rpc* call, closure* done) = 0;

  // The same with the request and the response as raw bytes.
  virtual void call_method0(const std::string& service_name, const std::string& method_name,
                            const std::string& request, std::string* response, rpc* call, closure* done) = 0;

  virtual ~rpc_channel();
};

class rpc_channel_impl : public rpc_channel {
public:
  explicit rpc_channel_impl(const connection& conn) : connection_(conn) {}
  ~rpc_channel_impl() override;

  void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                   const google::protobuf::Message& request, google::protobuf::Message* response, rpc* call,
                   closure* done) override;
  void call_method0(const std::string& service_name, const std::string& method_name, const std::string& request,
                    std::string* response, rpc* call, closure* done) override;

  // Turns the manager's outcome and the response frames into the call's
  // status and response, signals the call and runs its closure.
  static void handle_client_response(rpc* call, connection_manager::status outcome, message_iterator& frames);

private:
  void call_method_full(const std::string& service_name, const std::string& method_name,
                        const google::protobuf::Message* request, const std::string* request_bytes,
                        google::protobuf::Message* response, std::string* response_bytes, rpc* call,
                        closure* done);

  connection connection_;
};

} // namespace mrpc
