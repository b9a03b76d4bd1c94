/*
 * Builds and consults the instrument's dispatch table, which holds handlers bound per short
 * service and method name plus full schema names that mark methods as declared. Dispatch runs a
 * bound handler, which may set the CallOutcome; otherwise it picks a failure code and leaves the
 * outcome untouched. NewResponse and EmptyResponse resolve a method's output type through
 * FindDeclared and the generated message factory.
 */
#include "simulator/services/ServiceTable.h"

#include "API/Message/QueryResult.pb.h"

namespace Aldervine::Simulator {

void ServiceTable::DeclareService(const std::string& shortName, const std::string& fullName) {
  mFullNames[shortName] = fullName;
}

void ServiceTable::Add(const std::string& service, const std::string& method, Handler handler) {
  // Rebinding a pair replaces the earlier handler.
  mHandlers[service][method] = std::move(handler);
}

void ServiceTable::BindNotImplemented(const std::string& service, const std::string& method) {
  constexpr int32_t kNotImplemented = MirxProtocolMessage::RESULT_NOT_IMPLEMENTED;
  // Service and method are captured by value. The reply carries a response of the declared output
  // type with result set to RESULT_NOT_IMPLEMENTED, or empty bytes if the method is not declared.
  Add(service, method, [this, service, method](std::string_view, CallOutcome& outcome) {
    outcome.result = kNotImplemented;
    return RpcReply::Ok(EmptyResponse(service, method, kNotImplemented));
  });
}

const google::protobuf::MethodDescriptor* ServiceTable::FindDeclared(std::string_view service,
                                                                     std::string_view method) const {
  // Null when the short name was never declared, when the full name is not in the generated pool,
  // or when the service lists no such method.
  const auto full = mFullNames.find(service);
  if (full == mFullNames.end())
    return nullptr;
  const auto* s = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(full->second);
  return s ? s->FindMethodByName(std::string(method)) : nullptr;
}

RpcReply ServiceTable::Dispatch(std::string_view service, std::string_view method, std::string_view payload,
                                CallOutcome& outcome) const {
  const auto handlers = mHandlers.find(service);
  if (handlers != mHandlers.end()) {
    const auto handler = handlers->second.find(method);
    if (handler != handlers->second.end())
      return handler->second(payload, outcome);
  }
  // A bound handler has already been tried; reaching here with neither handlers nor a declaration
  // for the service means kNoSuchService.
  if (handlers == mHandlers.end() && mFullNames.find(service) == mFullNames.end())
    return RpcReply::Failure(RpcError::kNoSuchService, "No such service: " + std::string(service));
  if (FindDeclared(service, method))
    return RpcReply::Failure(RpcError::kMethodNotImplemented, "Method not implemented: " + std::string(method));
  return RpcReply::Failure(RpcError::kNoSuchMethod, "No such method: " + std::string(method));
}

std::vector<std::pair<std::string, std::string>> ServiceTable::Methods() const {
  std::vector<std::pair<std::string, std::string>> methods;
  for (const auto& [service, handlers] : mHandlers)
    for (const auto& [method, handler] : handlers)
      methods.emplace_back(service, method);
  for (const auto& [shortName, fullName] : mFullNames) {
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(fullName);
    const auto handlers = mHandlers.find(shortName);
    // Adds only declared methods without handlers, so no pair is listed twice.
    for (int i = 0; descriptor && i < descriptor->method_count(); ++i) {
      const std::string& method = descriptor->method(i)->name();
      if (handlers == mHandlers.end() || handlers->second.count(method) == 0)
        methods.emplace_back(shortName, method);
    }
  }
  return methods;
}

std::unique_ptr<google::protobuf::Message> ServiceTable::NewResponse(std::string_view service,
                                                                     std::string_view method) const {
  const auto* m = FindDeclared(service, method);
  if (!m)
    return nullptr;
  const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(m->output_type());
  // New() gives a fresh message of the output type, owned by the returned pointer; a missing
  // prototype yields null.
  return std::unique_ptr<google::protobuf::Message>(prototype ? prototype->New() : nullptr);
}

std::string ServiceTable::EmptyResponse(std::string_view service, std::string_view method, int32_t result) const {
  auto response = NewResponse(service, method);
  if (!response)
    return std::string();
  const auto* field = response->GetDescriptor()->FindFieldByName("result");
  // Sets result only when the response has an enum field of that name; otherwise the empty message
  // is serialised unchanged.
  if (field && field->type() == google::protobuf::FieldDescriptor::TYPE_ENUM)
    response->GetReflection()->SetEnumValue(response.get(), field, result);
  return response->SerializeAsString();
}

} // namespace Aldervine::Simulator
