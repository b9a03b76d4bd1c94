/*
 * Sends note and raw MIDI events to the instrument as RPC requests over the client's event
 * service. Each method fills a request and hands it to one helper, which calls the stub with the
 * client's RPC timeout and logs exceptions and non-OK results; nothing is returned, so failures
 * show only in the system log.
 */
#include "core/API/Client/RemoteEventManager.h"

#include "core/API/Client/Client.h"
#include "core/Util/Logger.h"

#include "API/Message/EventMessages.mrpc.h"

#include <exception>

namespace Aldervine {

namespace MP = MirxProtocolMessage;

namespace {

// Response is named explicitly at each call, since no argument lets it be deduced.
template <class Request, class Response, class Method>
void CallEventService(Client* client, Method method, const Request& request, const char* operation,
                      const char* failureText) {
  MP::EventService_Stub* service = client->GetEventService();
  // Without an event service the event is dropped with no log line, unlike the two failures below.
  if (service == nullptr)
    return;
  Response response;
  try {
    (service->*method)(request, &response, static_cast<long>(client->GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("RemoteEventManager::%s. MRPC Error: %s\n", operation, e.what());
    return;
  }
  // failureText goes in as an argument to %s, not as the format, so a % in it prints as is.
  if (response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("%s", failureText);
}

} // namespace

void RemoteEventManager::NoteOn(int channel, int note, int velocity) {
  MP::NoteOnRequest request;
  request.set_channel(channel);
  request.set_note(note);
  request.set_velocity(velocity);
  CallEventService<MP::NoteOnRequest, MP::NoteOnResponse>(mClient, &MP::EventService_Stub::NoteOn, request, "NoteOn",
                                                          "NoteOn failed\n");
}

void RemoteEventManager::NoteOff(int channel, int note, int velocity) {
  MP::NoteOffRequest request;
  request.set_channel(channel);
  request.set_note(note);
  request.set_velocity(velocity);
  CallEventService<MP::NoteOffRequest, MP::NoteOffResponse>(mClient, &MP::EventService_Stub::NoteOff, request,
                                                            "NoteOff", "NoteOff failed\n");
}

void RemoteEventManager::RawMidiMessage(const unsigned char* bytes, int length) {
  // A negative count would be read as a huge copy.
  if (length < 0 || (length > 0 && bytes == nullptr)) {
    Logger::WriteFormattedToSystemLogger("RawMidiMessage failed\n");
    return;
  }
  MP::RawMidiMessageRequest request;
  // A zero length leaves the field unset, so bytes is not read and may be null.
  if (length > 0)
    request.set_midi_message(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  CallEventService<MP::RawMidiMessageRequest, MP::RawMidiMessageResponse>(
      mClient, &MP::EventService_Stub::RawMidiMessage, request, "RawMidiMessage", "RawMidiMessage failed\n");
}

} // namespace Aldervine
