#pragma once

// The pattern every blocking operation of RemoteSoundLibrary follows: build
// the request, call the stub with the operation's deadline, log a transport
// failure or a result other than RESULT_OK with the operation's texts.

#include "core/API/Client/Client.h"
#include "core/API/Client/SoundLibraryCall.h"
#include "core/Util/Logger.h"

#include "API/Message/QueryResult.pb.h"

#include <string>

namespace Aldervine::RemoteSoundLibraryWrapper {

enum class Outcome {
  kTransportError, // the call did not complete (logged with the transport text)
  kNotOk,          // completed with a result other than RESULT_OK (not logged yet)
  kOk,
};

inline constexpr const char* kSourceFile = "core/API/Client/RemoteSoundLibrary";

// Texts of one operation. transportFormat holds one %s for the error's text.
// With an origin, both texts are logged in the prefixed form under it.
struct Texts {
  const char* transportFormat;
  const char* failureText;
  const char* origin = nullptr;
};

inline void LogTransport(const Texts& texts, int line, const std::string& error) {
  if (texts.origin != nullptr)
    Logger::WriteFormattedWithFunctionFileLineToSystemLogger(texts.origin, kSourceFile, line, texts.transportFormat,
                                                             error.c_str());
  else
    Logger::WriteFormattedToSystemLogger(texts.transportFormat, error.c_str());
}

inline void LogFailure(const Texts& texts, int line) {
  if (texts.origin != nullptr)
    Logger::WriteFormattedWithFunctionFileLineToSystemLogger(texts.origin, kSourceFile, line, "%s",
                                                             texts.failureText);
  else
    Logger::WriteFormattedToSystemLogger("%s", texts.failureText);
}

template <class Request, class Response>
Outcome Call(Client* client, void (SoundLibraryCall::Stub::*method)(const Request&, Response*, long),
             const Request& request, Response& response, long deadlineMs, const Texts& texts, int line) {
  std::string error;
  if (!SoundLibraryCall::Invoke(client->GetSoundLibraryService(), method, request, response, deadlineMs, error)) {
    LogTransport(texts, line, error);
    return Outcome::kTransportError;
  }
  return response.result() == MirxProtocolMessage::RESULT_OK ? Outcome::kOk : Outcome::kNotOk;
}

// Call, and log a result other than RESULT_OK: true only for kOk.
template <class Request, class Response>
bool CallChecked(Client* client, void (SoundLibraryCall::Stub::*method)(const Request&, Response*, long),
                 const Request& request, Response& response, long deadlineMs, const Texts& texts, int line) {
  const Outcome outcome = Call(client, method, request, response, deadlineMs, texts, line);
  if (outcome == Outcome::kNotOk)
    LogFailure(texts, line);
  return outcome == Outcome::kOk;
}

inline long Ordinary(const Client* client) { return static_cast<long>(client->GetRpcTimeout()); }
inline long Long(const Client* client) { return static_cast<long>(client->GetLongRpcTimeout()); }

} // namespace Aldervine::RemoteSoundLibraryWrapper
