#pragma once

#include <cstdint>

namespace Aldervine {

// Notes and raw MIDI messages sent to an instrument.
class EventManagerBase {
public:
  virtual ~EventManagerBase() = default;
  virtual void NoteOn(int channel, int note, int velocity) = 0;
  virtual void NoteOff(int channel, int note, int velocity) = 0;
  virtual void RawMidiMessage(const unsigned char* bytes, int length) = 0;
};

} // namespace Aldervine
