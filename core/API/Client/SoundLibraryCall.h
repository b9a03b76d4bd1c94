#pragma once

#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "core/API/Client/ServiceCall.h"

#include <exception>
#include <string>

namespace Aldervine::SoundLibraryCall {

using Stub = MirxProtocolMessage::SoundLibraryService_Stub;

// One blocking call of the SoundLibrary service. Every exception of the stub
// (a call that did not end OK, a request that cannot be serialised, a ZeroMQ
// failure) is caught: false, with its text in `error`. A missing stub (the
// client never connected) is a failure too.
template <class Request, class Response>
bool Invoke(Stub* stub, void (Stub::*method)(const Request&, Response*, long), const Request& request,
            Response& response, long deadlineMs, std::string& error) {
  return CallServiceStub(stub, method, request, response, deadlineMs, error);
}

} // namespace Aldervine::SoundLibraryCall
