/*
 * Turns a stub's call into a two-frame request, a header naming service and method and then the
 * request body, hands it to the connection with the call's deadline, and turns the connection's
 * outcome into the call's final status. call_method passes protobuf messages and call_method0
 * passes raw bytes; both go through call_method_full with the other pair null. The response
 * handler fills the caller's response, stores the status, signals the call's event and only then
 * runs done.
 */
#include "library/mrpc/rpc_channel.h"

#include "library/mrpc/check.h"

#include <climits>

namespace mrpc {

rpc_channel* rpc_channel::create(const connection& conn) {
  return new rpc_channel_impl(conn);
}

rpc_channel::~rpc_channel() = default;

rpc_channel_impl::~rpc_channel_impl() {
  // Each channel owns its socket; reconnecting must not pile sockets up.
  connection_.close();
}

void rpc_channel_impl::call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                                   const google::protobuf::Message& request, google::protobuf::Message* response,
                                   rpc* call, closure* done) {
  // The raw request and raw response pointers are null, so the message forms are used at both
  // ends.
  call_method_full(service_name, method->name(), &request, nullptr, response, nullptr, call, done);
}

void rpc_channel_impl::call_method0(const std::string& service_name, const std::string& method_name,
                                    const std::string& request, std::string* response, rpc* call, closure* done) {
  call_method_full(service_name, method_name, nullptr, &request, nullptr, response, call, done);
}

void rpc_channel_impl::call_method_full(const std::string& service_name, const std::string& method_name,
                                        const google::protobuf::Message* request, const std::string* request_bytes,
                                        google::protobuf::Message* response, std::string* response_bytes, rpc* call,
                                        closure* done) {
  // Each rpc object serves one call; a call object that was already sent aborts here.
  MRPC_CHECK(call->get_status() == status::INACTIVE, "CHECK failed: (rpc_->get_status()) == (status::INACTIVE): ");

  rpc_request_header generic_request;
  generic_request.set_service(service_name);
  generic_request.set_method(method_name);

  message_vector frames;
  // Exactly two frames are built, header then body.
  frames.reserve(2);
  const std::size_t msg_size = generic_request.ByteSizeLong();
  zmq::message_t& msg_out = frames.emplace_back(msg_size);
  MRPC_CHECK(generic_request.SerializeToArray(msg_out.data(), static_cast<int>(msg_size)),
             "CHECK failed: generic_request.SerializeToArray(msg_out->data(), msg_size): ");

  if (request != nullptr) {
    const std::size_t size = request->ByteSizeLong();
    // SerializeToArray takes an int size, so larger requests are rejected before anything is
    // handed over; the call then stays INACTIVE.
    if (size > static_cast<std::size_t>(INT_MAX))
      throw invalid_message_error("Request serialization failed.");
    zmq::message_t& payload = frames.emplace_back(size);
    if (!request->SerializeToArray(payload.data(), static_cast<int>(size)))
      throw invalid_message_error("Request serialization failed.");
  } else {
    // The raw request bytes are copied into the frame.
    frames.emplace_back(request_bytes->data(), request_bytes->size());
  }

  // These are set before the status becomes ACTIVE and before hand-over, because the response
  // handler reads them.
  call->response_ = response;
  call->response_bytes_ = response_bytes;
  call->done_ = done;
  call->set_status(status::ACTIVE);
  try {
    // The handler captures only the pointer, so the call object must stay alive until its event is
    // signalled.
    connection_.send_request(frames, call->get_deadline(), [call](connection_manager::status outcome,
                                                                  message_iterator& rest) {
      handle_client_response(call, outcome, rest);
    });
  } catch (...) {
    // Never handed over: a caller that waits anyway must not hang.
    call->set_status(status::TERMINATED);
    call->event_.signal();
    throw;
  }
}

void rpc_channel_impl::handle_client_response(rpc* call, connection_manager::status outcome,
                                              message_iterator& frames) {
  constexpr std::int32_t kInvalidMessage = rpc_response_header::INVALID_MESSAGE;
  status_code final_status = status::OK;
  std::int32_t application_error = 0;
  std::string error_message;

  switch (outcome) {
  case connection_manager::EXPIRED:
    final_status = status::DEADLINE_EXCEEDED;
    break;
  case connection_manager::TERMINATED:
    final_status = status::TERMINATED;
    break;
  case connection_manager::NOT_SENT:
    final_status = status::CANCELLED;
    error_message = "Request could not be queued for sending.";
    break;
  case connection_manager::DONE: {
    // Starts pessimistic: a missing or unparsable header or payload leaves APPLICATION_ERROR with
    // the INVALID_MESSAGE code and no message.
    final_status = status::APPLICATION_ERROR;
    application_error = kInvalidMessage;
    if (!frames.more())
      break;
    const zmq::message_t& header_frame = frames.next();
    rpc_response_header header;
    if (header_frame.size() > static_cast<std::size_t>(INT_MAX) ||
        !header.ParseFromArray(header_frame.data(), static_cast<int>(header_frame.size())))
      break;
    // A server-side failure carries its own code and text in the header, and the payload is not
    // read.
    if (header.status() != rpc_response_header::OK) {
      application_error = header.application_error();
      error_message = header.error();
      break;
    }
    if (!frames.more())
      break;
    const zmq::message_t& payload = frames.next();
    // With neither response pointer set, the payload is dropped and the call still ends OK.
    if (call->response_ != nullptr) {
      if (payload.size() > static_cast<std::size_t>(INT_MAX) ||
          !call->response_->ParseFromArray(payload.data(), static_cast<int>(payload.size())))
        break;
    } else if (call->response_bytes_ != nullptr) {
      call->response_bytes_->assign(static_cast<const char*>(payload.data()), payload.size());
    }
    final_status = status::OK;
    application_error = 0;
    break;
  }
  // Any outcome other than the four above aborts the process.
  default:
    internal::fatal_check_failed(__FILE__, __LINE__,
                       "CHECK failed: false: Unexpected status: " + std::to_string(static_cast<std::uint64_t>(outcome)));
  }

  // done is read before the event is signalled, since the caller may free the call as soon as it
  // is signalled.
  closure* done = call->done_;
  if (final_status == status::OK)
    call->set_status(status::OK);
  else if (final_status == status::APPLICATION_ERROR)
    call->set_failed(application_error, error_message);
  else {
    // For expiry, termination and a failed queueing, the application error code keeps its earlier
    // value.
    call->error_message_ = error_message;
    call->set_status(final_status);
  }
  // The caller may release the call as soon as it is signalled.
  call->event_.signal();
  // done runs after the signal, on the thread that delivered the outcome.
  if (done != nullptr)
    done->run();
}

} // namespace mrpc
