#pragma once

// The event service: notes and raw MIDI, checked and answered; what was sent
// is in the call log. It holds no state.

#include "API/Message/EventMessages.pb.h"

namespace Aldervine::Simulator {

class ServiceTable;

class EventService {
public:
  void Register(ServiceTable& table);

  // Values outside MIDI's range are refused.
  void NoteOn(const MirxProtocolMessage::NoteOnRequest& q, MirxProtocolMessage::NoteOnResponse& r);
  void NoteOff(const MirxProtocolMessage::NoteOffRequest& q, MirxProtocolMessage::NoteOffResponse& r);
  void RawMidiMessage(const MirxProtocolMessage::RawMidiMessageRequest& q,
                      MirxProtocolMessage::RawMidiMessageResponse& r);
};

} // namespace Aldervine::Simulator
