/*
 * Serves the methods bound under "ClientService": identification, client registration and removal,
 * date-time checks, refusal to quit, and numbered checkpoint notices. Identification, the forced
 * Add answer, the checkpoint switch and both counters share mLock. Each handler holds it only
 * while reading or writing them, so Checkpoint sends its notice with the lock released.
 * ResetSwitches restores the Add answer and the checkpoint order but leaves identification and
 * both counters as they are.
 */
#include "simulator/services/ClientService.h"

#include "simulator/services/ServiceTable.h"

#include "core/Util/Logger.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

ClientService::ClientService(Notifier& notifier, std::string firmwareVersion)
    : mNotify(notifier), mFirmwareVersion(std::move(firmwareVersion)) {}

void ClientService::Register(ServiceTable& t) {
  const std::string s = "ClientService";
  t.Bind(s, "IdentifyServer", this, &ClientService::IdentifyServer);
  t.Bind(s, "Add", this, &ClientService::Add);
  t.Bind(s, "Remove", this, &ClientService::Remove);
  t.Bind(s, "SetDateTime", this, &ClientService::SetDateTime);
  t.Bind(s, "Quit", this, &ClientService::Quit);
  t.Bind(s, "Checkpoint", this, &ClientService::Checkpoint);
}

void ClientService::IdentifyServer(const MP::ClientIdentifyServerRequest&, MP::ClientIdentifyServerResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  r.set_api_name(mApiName);
  r.set_api_version(mApiVersion);
  r.set_product_name_code(mProductCode);
  r.set_product_name("lumenfold");
  r.set_product_version(mFirmwareVersion);
}

void ClientService::Add(const MP::ClientAddRequest& q, MP::ClientAddResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // A forced failure answers the set result and the forced client id as it stands, even 0. It
  // skips the counter and the log line.
  if (mAddResult != MP::RESULT_OK) {
    r.set_result(static_cast<MP::QueryResult>(mAddResult));
    r.set_client_id(mAddClientId);
    return;
  }
  // A forced id is answered on every call without advancing the counter; otherwise ids run 1, 2, 3
  // and so on, one per successful Add.
  r.set_client_id(mAddClientId != 0 ? mAddClientId : mNextClientId++);
  Logger::WriteFormattedToSystemLogger("Client %d connected: %s\n", r.client_id(), q.name().c_str());
}

void ClientService::Remove(const MP::ClientRemoveRequest& q, MP::ClientRemoveResponse&) {
  Logger::WriteFormattedToSystemLogger("Client %d disconnected\n", q.client_id());
}

void ClientService::SetDateTime(const MP::SetDateTimeRequest& q, MP::SetDateTimeResponse& r) {
  // Takes no lock because it only checks ranges: month up to 11, day 1..31, hour up to 23, minute
  // up to 59, second up to 60. Anything else answers RESULT_WRONG_PARAMETER, and an accepted date
  // is not stored here.
  if (q.month() > 11 || q.day() < 1 || q.day() > 31 || q.hour() > 23 || q.minute() > 59 || q.second() > 60)
    r.set_result(MP::RESULT_WRONG_PARAMETER);
}

void ClientService::Quit(const MP::ServerQuitRequest&, MP::ServerQuitResponse& r) {
  r.set_result(MP::RESULT_NOT_IMPLEMENTED); // the instrument is not stopped from the network
}

void ClientService::Checkpoint(const MP::CheckpointRequest&, MP::CheckpointResponse& r, RpcReply& reply) {
  uint32_t id = 0;
  bool before = false;
  {
    std::lock_guard<std::mutex> guard(mLock);
    // Ids start at 1 and are never reset; the switch is read under the same lock as the id.
    id = mNextCheckpoint++;
    before = mCheckpointBeforeReply;
  }
  r.set_checkpoint_id(id);
  MP::ServerPublishMessage notice;
  notice.set_object_id(1);
  notice.mutable_checkpoint()->set_checkpoint_id(id);
  // The notice is copied into the action, which runs after the reply goes out, once this call's
  // locals are gone.
  if (before)
    mNotify.Send(notice);
  else
    reply.afterSent = [this, notice] { mNotify.Send(notice); };
}

void ClientService::SetIdentification(const std::string& apiName, int32_t apiVersion, const std::string& productCode,
                                      const std::string& firmwareVersion) {
  std::lock_guard<std::mutex> guard(mLock);
  mApiName = apiName;
  mApiVersion = apiVersion;
  mProductCode = productCode;
  mFirmwareVersion = firmwareVersion;
}

void ClientService::SetAddResponse(int32_t clientId, int32_t result) {
  std::lock_guard<std::mutex> guard(mLock);
  mAddClientId = clientId;
  mAddResult = result;
}

void ClientService::SetCheckpointBeforeReply(bool before) {
  std::lock_guard<std::mutex> guard(mLock);
  mCheckpointBeforeReply = before;
}

std::string ClientService::FirmwareVersion() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mFirmwareVersion;
}

void ClientService::ResetSwitches() {
  std::lock_guard<std::mutex> guard(mLock);
  mAddClientId = 0;
  mAddResult = 0;
  mCheckpointBeforeReply = false;
}

} // namespace Aldervine::Simulator
