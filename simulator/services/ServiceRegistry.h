#pragma once

// Request handlers of the simulated instrument by service short name and
// method name, independent of the transport that carries the frames.

#include <google/protobuf/message.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Aldervine::Simulator {

// Wire codes of the RPC response header.
namespace RpcStatus {
constexpr int32_t kOk = 0;
constexpr int32_t kApplicationError = 4;
} // namespace RpcStatus
namespace RpcError {
constexpr int32_t kInvalidHeader = -1;
constexpr int32_t kNoSuchService = -2;
constexpr int32_t kNoSuchMethod = -3;
constexpr int32_t kInvalidMessage = -4;
constexpr int32_t kMethodNotImplemented = -5;
} // namespace RpcError

// The answer to one request: a status for the response header and the
// serialised response, or no reply at all.
struct Reply {
  int32_t status = RpcStatus::kOk;
  int32_t applicationError = 0;
  std::string error;
  std::string payload;
  // Run once the transport has sent the reply (for example the checkpoint
  // notice, which by default follows its reply).
  std::vector<std::function<void()>> afterReply;

  static Reply Failure(int32_t code, std::string text) {
    Reply r;
    r.status = RpcStatus::kApplicationError;
    r.applicationError = code;
    r.error = std::move(text);
    return r;
  }
};

class ServiceRegistry {
public:
  using RawHandler = std::function<Reply(std::string_view payload)>;

  void Add(const std::string& service, const std::string& method, RawHandler handler);

  // A handler over parsed messages: an unparsable request (invalid UTF-8
  // included) is answered with INVALID_MESSAGE without reaching it.
  template <typename Request, typename Response>
  void AddTyped(const std::string& service, const std::string& method,
                std::function<void(const Request&, Response&, Reply&)> handler) {
    Add(service, method, [handler](std::string_view payload) {
      Request request;
      if (!request.ParseFromArray(payload.data(), static_cast<int>(payload.size())))
        return Reply::Failure(RpcError::kInvalidMessage, "Request parse failed.");
      Response response;
      Reply reply;
      handler(request, response, reply);
      if (reply.status == RpcStatus::kOk)
        response.SerializeToString(&reply.payload);
      return reply;
    });
  }

  // Unknown service: NO_SUCH_SERVICE; a method that the service declares but
  // that has no handler: METHOD_NOT_IMPLEMENTED; any other: NO_SUCH_METHOD.
  Reply Dispatch(std::string_view service, std::string_view method, std::string_view payload) const;

  // Full service names (for the descriptor lookup of declared methods), by short name.
  void DeclareService(const std::string& shortName, const std::string& fullName);

  // Every (service, method) with a handler, and every method a declared service
  // lists without one (those answer METHOD_NOT_IMPLEMENTED).
  std::vector<std::pair<std::string, std::string>> Methods() const;

private:
  std::map<std::string, std::map<std::string, RawHandler, std::less<>>, std::less<>> mHandlers;
  std::map<std::string, std::string, std::less<>> mFullNames;
};

} // namespace Aldervine::Simulator
