#pragma once

namespace Aldervine {

class Client;

// The instrument's file system through its file-system service. Made by the
// client's constructor; lives as long as the client.
class RemoteFileSystem {
public:
  explicit RemoteFileSystem(Client* client) : mClient(client) {}
  virtual ~RemoteFileSystem() = default;

  RemoteFileSystem(const RemoteFileSystem&) = delete;
  RemoteFileSystem& operator=(const RemoteFileSystem&) = delete;

  Client* GetClient() const { return mClient; }

private:
  Client* mClient;
};

} // namespace Aldervine
