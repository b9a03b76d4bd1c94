#pragma once

// The instrument's dispatch table: each (service, method) of the wire bound to
// a named member function of the class that serves it, independent of the
// transport that carries the frames. Filled while the instrument is built,
// read-only afterwards (so dispatch takes no lock).

#include "simulator/RpcService.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Aldervine::Simulator {

// What a call answered, beside its reply: the QueryResult of the response
// (0 when it has none or when the call failed in the RPC layer).
struct CallOutcome {
  int32_t result = 0;
};

class ServiceTable {
public:
  using Handler = std::function<RpcReply(std::string_view payload, CallOutcome& outcome)>;

  // Full service names (for the schema of declared methods), by short name.
  void DeclareService(const std::string& shortName, const std::string& fullName);

  void Add(const std::string& service, const std::string& method, Handler handler);

  // A member function over parsed messages: an unparsable request (invalid
  // UTF-8 included) is answered with INVALID_MESSAGE without reaching it.
  template <class S, class Request, class Response>
  void Bind(const std::string& service, const std::string& method, S* self,
            void (S::*fn)(const Request&, Response&)) {
    Add(service, method, Typed<Request, Response>([self, fn](const Request& q, Response& r, RpcReply&) { (self->*fn)(q, r); }));
  }
  // The same for a method that also shapes the reply (an action after it is sent).
  template <class S, class Request, class Response>
  void Bind(const std::string& service, const std::string& method, S* self,
            void (S::*fn)(const Request&, Response&, RpcReply&)) {
    Add(service, method, Typed<Request, Response>([self, fn](const Request& q, Response& r, RpcReply& reply) {
          (self->*fn)(q, r, reply);
        }));
  }
  // A declared method the instrument does not carry out: an empty response with RESULT_NOT_IMPLEMENTED.
  void BindNotImplemented(const std::string& service, const std::string& method);

  // Unknown service: NO_SUCH_SERVICE; a method that the service declares but
  // that has no handler: METHOD_NOT_IMPLEMENTED; any other: NO_SUCH_METHOD.
  RpcReply Dispatch(std::string_view service, std::string_view method, std::string_view payload,
                    CallOutcome& outcome) const;

  // Every (service, method) with a handler, and every method a declared service
  // lists without one (those answer METHOD_NOT_IMPLEMENTED).
  std::vector<std::pair<std::string, std::string>> Methods() const;

  // A new, empty response message of a declared method; null when unknown.
  std::unique_ptr<google::protobuf::Message> NewResponse(std::string_view service, std::string_view method) const;
  // The serialised response of a declared method carrying only `result`
  // (empty bytes for an unknown method).
  std::string EmptyResponse(std::string_view service, std::string_view method, int32_t result) const;

private:
  template <class Request, class Response>
  static Handler Typed(std::function<void(const Request&, Response&, RpcReply&)> body) {
    const auto* resultField = Response::descriptor()->FindFieldByName("result");
    if (resultField && resultField->type() != google::protobuf::FieldDescriptor::TYPE_ENUM)
      resultField = nullptr;
    return [body = std::move(body), resultField](std::string_view payload, CallOutcome& outcome) {
      Request request;
      if (!request.ParseFromArray(payload.data(), static_cast<int>(payload.size())))
        return RpcReply::Failure(RpcError::kInvalidMessage, "Request parse failed.");
      Response response;
      RpcReply reply;
      body(request, response, reply);
      if (reply.status == 0) {
        response.SerializeToString(&reply.payload);
        if (resultField)
          outcome.result = response.GetReflection()->GetEnumValue(response, resultField);
      }
      return reply;
    };
  }
  const google::protobuf::MethodDescriptor* FindDeclared(std::string_view service, std::string_view method) const;

  std::map<std::string, std::map<std::string, Handler, std::less<>>, std::less<>> mHandlers;
  std::map<std::string, std::string, std::less<>> mFullNames;
};

} // namespace Aldervine::Simulator
