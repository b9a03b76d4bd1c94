#pragma once

// The call convention shared by the remote object's operations: one request
// of the object service with the client's ordinary deadline; a transport
// failure of any kind is caught and logged, never passed on.

#include "core/API/Client/Client.h"
#include "core/API/Client/RemoteObject.h"
#include "core/Util/Logger.h"

#include "API/Message/ObjectMessages.mrpc.h"

#include <exception>

namespace Aldervine {

template <class Request, class Response, class Method>
bool RemoteObject::CallObjectService(Method method, const Request& request, Response& response,
                                     const char* operation) const {
  MirxProtocolMessage::ObjectService_Stub* service = mClient->GetObjectService();
  if (service == nullptr)
    return false;
  try {
    (service->*method)(request, &response, static_cast<long>(mClient->GetRpcTimeout()));
    return true;
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("RemoteObject::%s. MRPC Error: %s\n", operation, e.what());
    return false;
  }
}

} // namespace Aldervine
