#pragma once

#include "core/API/Client/ServerMessageListener.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Aldervine {

class Client;

// The instrument's sound library: made by every successful connection (which
// reads the sample collections), deleted by its close; listens on the
// broadcast id meanwhile.
class RemoteSoundLibrary : public ServerMessageListener {
public:
  struct SampleCollectionInfo {
    std::string mName;
    std::string mVendorName;
    uint64_t mStorageSizeBytes = 0;
    uint64_t mRamSizeBytes = 0;
    bool mPreload = false;
  };

  explicit RemoteSoundLibrary(Client* client);
  ~RemoteSoundLibrary() override;

  RemoteSoundLibrary(const RemoteSoundLibrary&) = delete;
  RemoteSoundLibrary& operator=(const RemoteSoundLibrary&) = delete;

  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;

  // A copy: the collections change on the "Client" thread.
  std::map<Poco::UUID, SampleCollectionInfo> GetSampleCollections() const;

private:
  Client* mClient;
  mutable std::mutex mCollectionsMutex;
  std::map<Poco::UUID, SampleCollectionInfo> mSampleCollections;
};

} // namespace Aldervine
