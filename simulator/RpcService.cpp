/*
 * Builds replies and holds one service's table from method name to handler. AddMethod fills the
 * table under mLock while the endpoint's thread reads it through Find, even while the endpoint
 * runs.
 */
#include "simulator/RpcService.h"

#include <utility>

namespace Aldervine::Simulator {

RpcReply RpcReply::Ok(std::string payload) {
  RpcReply reply;
  reply.payload = std::move(payload);
  return reply;
}

RpcReply RpcReply::Failure(std::int32_t applicationError, std::string error, std::int32_t status) {
  RpcReply reply;
  reply.status = status;
  reply.applicationError = applicationError;
  reply.error = std::move(error);
  return reply;
}

RpcService::RpcService(std::string name) : mName(std::move(name)) {}

RpcService::~RpcService() = default;

void RpcService::AddMethod(const std::string& method, RpcHandler handler) {
  // The handler is wrapped before the lock is taken, and a method of the same name replaces the
  // old one.
  auto shared = std::make_shared<const RpcHandler>(std::move(handler));
  std::lock_guard<std::mutex> lock(mLock);
  mMethods[method] = std::move(shared);
}

std::shared_ptr<const RpcHandler> RpcService::Find(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mLock);
  auto found = mMethods.find(method);
  // The shared_ptr keeps a handler alive while it runs, even if AddMethod replaces it meanwhile.
  return found != mMethods.end() ? found->second : nullptr;
}

std::vector<std::string> RpcService::MethodNames() const {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<std::string> names;
  // Names come out sorted, in the map's order.
  for (const auto& entry : mMethods)
    names.push_back(entry.first);
  return names;
}

} // namespace Aldervine::Simulator
