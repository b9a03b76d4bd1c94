#pragma once

#include "core/API/Client/EventManagerBase.h"

namespace Aldervine {

class Client;

// Notes and raw MIDI messages sent to the instrument's event service. Made by
// the client's constructor; lives as long as the client. Failures are
// logged, never thrown.
class RemoteEventManager : public EventManagerBase {
public:
  explicit RemoteEventManager(Client* client) : mClient(client) {}

  RemoteEventManager(const RemoteEventManager&) = delete;
  RemoteEventManager& operator=(const RemoteEventManager&) = delete;

  void NoteOn(int channel, int note, int velocity) override;
  void NoteOff(int channel, int note, int velocity) override;
  // A negative length is refused without a call.
  void RawMidiMessage(const unsigned char* bytes, int length) override;

  Client* GetClient() const { return mClient; }

private:
  Client* mClient;
};

} // namespace Aldervine
