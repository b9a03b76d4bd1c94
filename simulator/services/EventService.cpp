/*
 * Checks note, velocity and raw MIDI requests bound under "EventService" and answers
 * RESULT_WRONG_PARAMETER for bad ones; it keeps no state, so no handler takes a lock.
 */
#include "simulator/services/EventService.h"

#include "simulator/services/ServiceTable.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {
// Inclusive: 0 and 127 pass, -1 and 128 are refused.
bool IsMidiValue(int32_t v) { return v >= 0 && v <= 127; }
} // namespace

void EventService::Register(ServiceTable& t) {
  const std::string s = "EventService";
  t.Bind(s, "NoteOn", this, &EventService::NoteOn);
  t.Bind(s, "NoteOff", this, &EventService::NoteOff);
  t.Bind(s, "RawMidiMessage", this, &EventService::RawMidiMessage);
}

void EventService::NoteOn(const MP::NoteOnRequest& q, MP::NoteOnResponse& r) {
  if (!IsMidiValue(q.note()) || !IsMidiValue(q.velocity()))
    r.set_result(MP::RESULT_WRONG_PARAMETER);
}

void EventService::NoteOff(const MP::NoteOffRequest& q, MP::NoteOffResponse& r) {
  if (!IsMidiValue(q.note()) || !IsMidiValue(q.velocity()))
    r.set_result(MP::RESULT_WRONG_PARAMETER);
}

void EventService::RawMidiMessage(const MP::RawMidiMessageRequest& q, MP::RawMidiMessageResponse& r) {
  // Only an empty message is refused; its bytes are not checked.
  if (q.midi_message().empty())
    r.set_result(MP::RESULT_WRONG_PARAMETER);
}

} // namespace Aldervine::Simulator
