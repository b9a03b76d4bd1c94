#pragma once

#include "core/Util/Logger.h"

#include <exception>
#include <string>

namespace Aldervine {

// One blocking call of a generated service stub. Every exception the stub lets
// through (a call that did not end OK, a request that cannot be serialised, a
// ZeroMQ failure) is caught and its text put in `error`; a missing stub (the
// client is not connected) is a failure too. Callers see only the result.
template <class Stub, class Method, class Request, class Response>
bool CallServiceStub(Stub* stub, Method method, const Request& request, Response& response, long deadlineMs,
                     std::string& error) {
  if (stub == nullptr) {
    error = "not connected";
    return false;
  }
  try {
    (stub->*method)(request, &response, deadlineMs);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// The same, with a transport failure logged as "<origin>::<operation>. MRPC
// Error: <text>". Without a stub nothing is logged: there was no call.
template <class Stub, class Method, class Request, class Response>
bool CallServiceStubLogged(Stub* stub, Method method, const Request& request, Response& response, long deadlineMs,
                           const char* origin, const char* operation) {
  if (stub == nullptr)
    return false;
  std::string error;
  if (CallServiceStub(stub, method, request, response, deadlineMs, error))
    return true;
  Logger::WriteFormattedToSystemLogger("%s::%s. MRPC Error: %s\n", origin, operation, error.c_str());
  return false;
}

} // namespace Aldervine
