/*
 * Keeps raw request handlers per service and method, plus the full schema names of declared
 * services, and answers each request through a handler or with a typed failure. Handlers win over
 * declarations. Declarations let Dispatch and Methods tell a known but unbound method from an
 * unknown one.
 */
#include "simulator/services/ServiceRegistry.h"

#include <google/protobuf/descriptor.h>

namespace Aldervine::Simulator {

void ServiceRegistry::Add(const std::string& service, const std::string& method, RawHandler handler) {
  // A second Add for the same pair replaces the earlier handler.
  mHandlers[service][method] = std::move(handler);
}

void ServiceRegistry::DeclareService(const std::string& shortName, const std::string& fullName) {
  mFullNames[shortName] = fullName;
}

Reply ServiceRegistry::Dispatch(std::string_view service, std::string_view method, std::string_view payload) const {
  const auto names = mFullNames.find(service);
  const auto handlers = mHandlers.find(service);
  // Fails only when the name is neither declared nor bound; for example, service "Bar" gives
  // kNoSuchService.
  if (names == mFullNames.end() && handlers == mHandlers.end())
    return Reply::Failure(RpcError::kNoSuchService, "No such service: " + std::string(service));
  if (handlers != mHandlers.end()) {
    const auto handler = handlers->second.find(method);
    if (handler != handlers->second.end())
      return handler->second(payload);
  }
  if (names != mFullNames.end()) {
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(names->second);
    // For example, ProductService declared without handlers gives kMethodNotImplemented for
    // ShowPopupMessage, while Foo falls through to kNoSuchMethod.
    if (descriptor && descriptor->FindMethodByName(std::string(method)))
      return Reply::Failure(RpcError::kMethodNotImplemented, "Method not implemented: " + std::string(method));
  }
  return Reply::Failure(RpcError::kNoSuchMethod, "No such method: " + std::string(method));
}

std::vector<std::pair<std::string, std::string>> ServiceRegistry::Methods() const {
  std::vector<std::pair<std::string, std::string>> methods;
  for (const auto& [service, handlers] : mHandlers)
    for (const auto& [method, handler] : handlers)
      methods.emplace_back(service, method);
  for (const auto& [shortName, fullName] : mFullNames) {
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(fullName);
    const auto handlers = mHandlers.find(shortName);
    for (int i = 0; descriptor && i < descriptor->method_count(); ++i) {
      const std::string& method = descriptor->method(i)->name();
      // Skips methods already listed from mHandlers, so no pair appears twice; an unresolvable
      // full name leaves descriptor null and adds nothing.
      if (handlers == mHandlers.end() || handlers->second.count(method) == 0)
        methods.emplace_back(shortName, method);
    }
  }
  return methods;
}

} // namespace Aldervine::Simulator
