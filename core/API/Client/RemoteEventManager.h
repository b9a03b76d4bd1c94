#pragma once

namespace Aldervine {

class Client;

// Notes and raw MIDI messages sent to the instrument's event service. Made
// by the client's constructor; lives as long as the client.
class RemoteEventManager {
public:
  explicit RemoteEventManager(Client* client) : mClient(client) {}
  virtual ~RemoteEventManager() = default;

  RemoteEventManager(const RemoteEventManager&) = delete;
  RemoteEventManager& operator=(const RemoteEventManager&) = delete;

  Client* GetClient() const { return mClient; }

private:
  Client* mClient;
};

} // namespace Aldervine
