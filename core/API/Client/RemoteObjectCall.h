#pragma once

// The call convention shared by the remote object's operations: one request
// of the object service with the client's ordinary deadline; a transport
// failure of any kind is caught and logged, never passed on.

#include "core/API/Client/Client.h"
#include "core/API/Client/RemoteObject.h"
#include "core/API/Client/ServiceCall.h"
#include "core/Util/Logger.h"

#include "API/Message/ObjectMessages.mrpc.h"

#include <exception>

namespace Aldervine {

template <class Request, class Response, class Method>
bool RemoteObject::CallObjectService(Method method, const Request& request, Response& response,
                                     const char* operation) const {
  return CallServiceStubLogged(mClient->GetObjectService(), method, request, response,
                               static_cast<long>(mClient->GetRpcTimeout()), "RemoteObject", operation);
}

} // namespace Aldervine
