// Conformance cases of the event service.

#include "ConformanceFixture.h"

namespace conformance {

std::vector<MethodCase> EventCases() {
  // Each note or MIDI message is recorded as sent; values outside MIDI's range are refused.
  auto note = [](bool on) {
    return [on](Conformance& t) {
      for (int n : {60, 128}) {
        if (on) {
          MP::NoteOnRequest q;
          q.set_note(n);
          q.set_velocity(100);
          MP::NoteOnResponse r;
          t.event->NoteOn(q, &r, kDeadline);
          EXPECT_EQ(r.result(), n == 60 ? MP::RESULT_OK : MP::RESULT_WRONG_PARAMETER);
        } else {
          MP::NoteOffRequest q;
          q.set_note(n);
          MP::NoteOffResponse r;
          t.event->NoteOff(q, &r, kDeadline);
          EXPECT_EQ(r.result(), n == 60 ? MP::RESULT_OK : MP::RESULT_WRONG_PARAMETER);
        }
      }
      // Both calls are recorded, including the refused one, so the count is 2.
      EXPECT_EQ(t.Sim().Calls(on ? "EventService.NoteOn" : "EventService.NoteOff").size(), 2u);
      return Notices{};
    };
  };
  return {
      {"EventService.NoteOn", nullptr, note(true)},
      {"EventService.NoteOff", nullptr, note(false)},
      {"EventService.RawMidiMessage", nullptr,
       [](Conformance& t) {
         MP::RawMidiMessageRequest q;
         // The string is built with an explicit length of 3 so every byte is kept. The recorded
         // request must equal the serialized one.
         q.set_midi_message(std::string("\xB0\x07\x64", 3));
         MP::RawMidiMessageResponse r;
         t.event->RawMidiMessage(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_OK);
         const auto calls = t.Sim().Calls("EventService.RawMidiMessage");
         EXPECT_TRUE(calls.size() == 1 && calls[0].request == q.SerializeAsString());
         return Notices{};
       }},
  };
}

} // namespace conformance
