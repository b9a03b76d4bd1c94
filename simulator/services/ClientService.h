#pragma once

// The client service: identification, client registration, date and time,
// and the checkpoint barrier. Removed clients and date-times are read from
// the call log; this class keeps only the answers it gives.

#include "simulator/RpcService.h"
#include "simulator/services/Notifier.h"

#include "API/Message/ClientMessages.pb.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace Aldervine::Simulator {

class ServiceTable;

class ClientService {
public:
  ClientService(Notifier& notifier, std::string firmwareVersion);
  void Register(ServiceTable& table);

  void IdentifyServer(const MirxProtocolMessage::ClientIdentifyServerRequest& q,
                      MirxProtocolMessage::ClientIdentifyServerResponse& r);
  void Add(const MirxProtocolMessage::ClientAddRequest& q, MirxProtocolMessage::ClientAddResponse& r);
  void Remove(const MirxProtocolMessage::ClientRemoveRequest& q, MirxProtocolMessage::ClientRemoveResponse& r);
  void SetDateTime(const MirxProtocolMessage::SetDateTimeRequest& q, MirxProtocolMessage::SetDateTimeResponse& r);
  void Quit(const MirxProtocolMessage::ServerQuitRequest& q, MirxProtocolMessage::ServerQuitResponse& r);
  // The checkpoint notice follows the reply (an action once it is sent), or
  // goes before it when so switched; either way it is behind every notice
  // published before it, as the sink is first in, first out.
  void Checkpoint(const MirxProtocolMessage::CheckpointRequest& q, MirxProtocolMessage::CheckpointResponse& r,
                  RpcReply& reply);

  // Switches.
  void SetIdentification(const std::string& apiName, int32_t apiVersion, const std::string& productCode,
                         const std::string& firmwareVersion);
  // `Add` answers this client id and result (0 and RESULT_OK restore the default).
  void SetAddResponse(int32_t clientId, int32_t result);
  void SetCheckpointBeforeReply(bool before);
  std::string FirmwareVersion() const;
  // The default answers (identification stays as set).
  void ResetSwitches();

private:
  Notifier& mNotify;
  // Guards everything below; taken alone (then the sink's).
  mutable std::mutex mLock;
  std::string mApiName = "Aldervine Development";
  int32_t mApiVersion = 1;
  std::string mProductCode = "v52637";
  std::string mFirmwareVersion;
  int32_t mAddClientId = 0;
  int32_t mAddResult = 0;
  int32_t mNextClientId = 1;
  uint32_t mNextCheckpoint = 1;
  bool mCheckpointBeforeReply = false;
};

} // namespace Aldervine::Simulator
