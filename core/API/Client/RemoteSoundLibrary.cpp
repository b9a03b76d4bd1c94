#include "core/API/Client/RemoteSoundLibrary.h"

#include "core/API/Client/Client.h"
#include "core/Util/Logger.h"
#include "core/Util/MirxUuid.h"
#include "core/Util/UuidUtil.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.mrpc.h"

#include <exception>

namespace Aldervine {

RemoteSoundLibrary::RemoteSoundLibrary(Client* client) : mClient(client) {
  mClient->AddServerMessageListener(ObjectID::ServerBroadcast, this);

  MirxProtocolMessage::GetAllCollectionInfoRequest request;
  MirxProtocolMessage::GetAllCollectionInfoResponse response;
  auto* service = mClient->GetSoundLibraryService();
  if (service == nullptr)
    return;
  try {
    service->GetAllCollectionInfo(request, &response, static_cast<long>(mClient->GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("RemoteSoundLibrary::RemoteSoundLibrary. MRPC Error: %s\n", e.what());
    response.Clear();
  }

  std::lock_guard<std::mutex> lock(mCollectionsMutex);
  for (const auto& entry : response.collection_info()) {
    // Only whole 16-byte UUIDs: anything shorter would be read past its end.
    Poco::UUID uuid;
    if (!UuidUtil::CopyFromBytes(entry.uuid(), uuid))
      continue;
    if (mSampleCollections.count(uuid) != 0)
      continue; // the first entry of a UUID wins
    SampleCollectionInfo info;
    info.mName = entry.name();
    info.mVendorName =
        MirxUuid::GetVendorName(static_cast<unsigned char>(entry.uuid()[MirxUuid::kVendorByte]));
    info.mStorageSizeBytes = entry.storage_size_bytes();
    info.mRamSizeBytes = entry.ram_size_bytes();
    info.mPreload = entry.preload();
    mSampleCollections.emplace(uuid, std::move(info));
  }
}

RemoteSoundLibrary::~RemoteSoundLibrary() {
  mClient->RemoveServerMessageListener(ObjectID::ServerBroadcast, this);
}

void RemoteSoundLibrary::ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage&) {}

std::map<Poco::UUID, RemoteSoundLibrary::SampleCollectionInfo> RemoteSoundLibrary::GetSampleCollections() const {
  std::lock_guard<std::mutex> lock(mCollectionsMutex);
  return mSampleCollections;
}

} // namespace Aldervine
