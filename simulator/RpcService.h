#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Aldervine::Simulator {

// Application error codes of the response header that a server sends itself.
namespace RpcError {
constexpr std::int32_t kInvalidHeader = -1;
constexpr std::int32_t kNoSuchService = -2;
constexpr std::int32_t kNoSuchMethod = -3;
constexpr std::int32_t kInvalidMessage = -4;
constexpr std::int32_t kMethodNotImplemented = -5;
} // namespace RpcError

// What a method answers: status 0 sends the payload; any other status sends
// the application error and the text instead. The one reply type of the
// simulator, from the instrument's services to the endpoint's socket.
struct RpcReply {
  std::int32_t status = 0;
  std::int32_t applicationError = 0;
  std::string error;
  std::string payload;
  // Runs on the endpoint's thread right after the reply has gone out (or at
  // once when a fault switch means it never will), so a notice can follow its
  // reply without a wait.
  std::function<void()> afterSent;

  static RpcReply Ok(std::string payload = {});
  // Status 4 (APPLICATION_ERROR) unless told otherwise.
  static RpcReply Failure(std::int32_t applicationError, std::string error, std::int32_t status = 4);
};

// Gets the request's bytes; runs on the endpoint's thread.
using RpcHandler = std::function<RpcReply(const std::string& request)>;

// One service of the server side: methods by name. Methods may be added while
// the endpoint runs.
class RpcService {
public:
  explicit RpcService(std::string name);
  virtual ~RpcService();

  RpcService(const RpcService&) = delete;
  RpcService& operator=(const RpcService&) = delete;

  const std::string& Name() const { return mName; }

  void AddMethod(const std::string& method, RpcHandler handler);

  // Parses the request (INVALID_MESSAGE when it does not parse) and
  // serialises the response when the handler answers status 0.
  template <class Request, class Response>
  void AddTypedMethod(const std::string& method, std::function<RpcReply(const Request&, Response&)> handler) {
    AddMethod(method, [handler = std::move(handler)](const std::string& bytes) {
      Request request;
      if (!request.ParseFromString(bytes))
        return RpcReply::Failure(-4, "Request does not parse");
      Response response;
      RpcReply reply = handler(request, response);
      if (reply.status == 0)
        reply.payload = response.SerializeAsString();
      return reply;
    });
  }

  // Null when the service has no such method.
  std::shared_ptr<const RpcHandler> Find(const std::string& method) const;
  std::vector<std::string> MethodNames() const;

private:
  const std::string mName;
  mutable std::mutex mLock;
  std::map<std::string, std::shared_ptr<const RpcHandler>> mMethods;
};

} // namespace Aldervine::Simulator
