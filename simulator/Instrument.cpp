/*
 * Assembles the simulated instrument and serves every wire request through one entry point. The
 * constructor builds the shared notifier, id space, call log, fault plan and sound store, hands
 * them to the services, and has each service register its methods in one table. Handle logs each
 * call, asks the fault plan for a decision, then either answers an empty response or dispatches
 * through the table, and may adjust counts in the reply. The other methods forward control calls
 * to the fault plan, a service or the call log. The query helpers parse logged requests back into
 * their message types.
 */
#include "simulator/Instrument.h"

#include "simulator/Notices.h"
#include "simulator/services/ServiceNames.h"

#include "ProductMessages.pb.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {

// Copies only the seeding fields; the firmware version and payload validation are passed to the
// services separately in the constructor.
SeedOptions SeedOptionsOf(const InstrumentOptions& options) {
  SeedOptions seed;
  seed.items = options.items;
  seed.seed = options.seed;
  seed.kindCounts = options.kindCounts;
  return seed;
}

// The undo managers of the tree: the first ids of the shared id space.
ObjectService::UndoManagers NewUndoManagers(IdSpace& ids, UndoService& undo) {
  ObjectService::UndoManagers managers;
  managers.system = ids.Next();
  managers.performance = ids.Next();
  // Both ids are added to the undo service before ObjectService receives them, so the undo service
  // already knows each manager the tree is given.
  undo.AddManager(managers.system);
  undo.AddManager(managers.performance);
  return managers;
}

} // namespace

// Members are initialized in declaration order, not in this list's order. mIds and mUndo come
// before mObjects, which is what lets NewUndoManagers use them here, and mFaults comes before
// mLibrary. Reordering the fields in the header would hand unconstructed objects to these calls.
// The store's second seed is options.seed times a fixed odd constant plus 17, in wrapping 64-bit
// unsigned arithmetic; seed 0 gives 17.
Instrument::Instrument(const InstrumentOptions& options, NotificationSink& sink)
    : mNotify(sink), mStore(SeedOptionsOf(options), options.seed * 0x2545f4914f6cdd1dull + 17, mNotify),
      mClient(mNotify, options.firmwareVersion), mUndo(mNotify),
      mObjects(mIds, mStore, mNotify, NewUndoManagers(mIds, mUndo), options.firmwareVersion),
      mLibrary(mIds, mStore, mNotify, mFaults, options.validatePayloads) {
  // Every service name is declared in the table before any service registers its methods.
  for (const auto& [shortName, fullName] : InstrumentServiceNames())
    mTable.DeclareService(shortName, fullName);
  mClient.Register(mTable);
  mEvents.Register(mTable);
  mFiles.Register(mTable);
  mUndo.Register(mTable);
  mObjects.Register(mTable);
  mLibrary.Register(mTable);
  mProduct.Register(mTable);
}

Instrument::~Instrument() = default;

// The key has the form "Service.Method", e.g. "ClientService.Remove", the same form the control
// API takes. The call is logged before the fault plan is consulted. As a result, a faulted call
// still appears in the log, and OnCall runs for every call, advancing the counts that FailNthCall
// depends on.
RpcReply Instrument::Handle(std::string_view service, std::string_view method, std::string_view payload) {
  std::string key;
  key.append(service).append(".").append(method);
  const CallLog::Entry entry = mCallLog.Record(key, std::string(payload));
  const FaultPlan::Decision decision = mFaults.OnCall(key);

  CallOutcome outcome;
  RpcReply reply;
  // A failResult of 0 or more means a forced answer: the service is never reached, and the reply
  // is the method's empty response carrying that result. A negative value means the call is
  // dispatched normally.
  if (decision.failResult >= 0) {
    reply = RpcReply::Ok(mTable.EmptyResponse(service, method, decision.failResult));
    outcome.result = decision.failResult;
  } else {
    reply = mTable.Dispatch(service, method, payload, outcome);
  }
  // Skew is applied only when the reply status is 0 and the payload parses as the method's
  // response type; otherwise the payload goes out unchanged.
  if (decision.countSkew != 0 && reply.status == 0) {
    auto response = mTable.NewResponse(service, method);
    if (response && response->ParseFromString(reply.payload)) {
      FaultPlan::SkewCounts(*response, decision.countSkew);
      reply.payload = response->SerializeAsString();
    }
  }
  // The last argument records whether the fault plan forced the reply, alongside the transport
  // status and the service's own result.
  mCallLog.Answer(entry, reply.status, outcome.result, decision.failResult >= 0);
  return reply;
}

// ---------------------------------------------------------------------------
// Faults and switches

void Instrument::FailNthCall(const std::string& method, int nth, int32_t result) { mFaults.FailNthCall(method, nth, result); }
void Instrument::FailEveryCall(const std::string& method, int32_t result) { mFaults.FailEveryCall(method, result); }
void Instrument::SetCountSkew(const std::string& method, int delta) { mFaults.SetCountSkew(method, delta); }
void Instrument::FailKindQuery(int32_t dataType, KindQuery query, int32_t result) {
  mFaults.FailKindQuery(dataType, query, result);
}

// Resets the fault plan and the switches held by the client, object and undo services. The
// calibration data held by the file service is left as it is.
void Instrument::ClearFaults() {
  mFaults.Clear();
  mClient.ResetSwitches();
  mObjects.ResetSwitches();
  mUndo.SetStatusMissing(false);
}

void Instrument::SetIdentification(const std::string& apiName, int32_t apiVersion, const std::string& productCode,
                                   const std::string& firmwareVersion) {
  mClient.SetIdentification(apiName, apiVersion, productCode, firmwareVersion);
  // The object service is given the same firmware version, so it stays in step with the client
  // service.
  mObjects.SetFirmwareVersion(firmwareVersion);
}

void Instrument::SetAddResponse(int32_t clientId, int32_t result) { mClient.SetAddResponse(clientId, result); }
void Instrument::SetRootMissing(bool missing) { mObjects.SetRootMissing(missing); }
void Instrument::SetCheckpointBeforeReply(bool before) { mClient.SetCheckpointBeforeReply(before); }
void Instrument::SetUndoStatusMissing(bool missing) { mUndo.SetStatusMissing(missing); }
void Instrument::SetLaneStatusCount(int lanes) { mObjects.SetLaneStatusCount(lanes); }
void Instrument::SetCalibrationData(const std::string& bytes) { mFiles.SetCalibration(bytes); }

// ---------------------------------------------------------------------------
// Notifications on demand

void Instrument::Publish(const MP::ServerPublishMessage& message) { mNotify.Send(message); }

void Instrument::PublishRaw(const std::string& frame) { mNotify.SendFrame(frame); }

// An unknown name sends nothing and returns false.
bool Instrument::PublishNotice(const std::string& name, int64_t objectId) {
  const auto frame = BuildNotice(name, objectId);
  if (!frame)
    return false;
  PublishRaw(*frame);
  return true;
}

// Names and UUID texts are appended in the order given, and their counts are not compared, so
// unequal lists go out as they are. The frame is always on object id 1.
void Instrument::PublishCollectionChange(bool added, const std::vector<std::string>& names,
                                         const std::vector<std::string>& uuidTexts) {
  MP::ServerPublishMessage m;
  m.set_object_id(1);
  auto fill = [&](auto* change) {
    for (const auto& n : names)
      change->add_name(n);
    for (const auto& u : uuidTexts)
      change->add_uuid(u);
  };
  if (added)
    fill(m.mutable_sound_library_collection_added());
  else
    fill(m.mutable_sound_library_collection_removed());
  Publish(m);
}

// ---------------------------------------------------------------------------
// Edits from the panel

bool Instrument::RenameItem(int64_t rowId, const std::string& name) { return mLibrary.RenameRecord(rowId, name); }
bool Instrument::SelectPerformance(int64_t rowId) { return mObjects.SelectPerformance(rowId); }
bool Instrument::SelectSetList(int64_t rowId) { return mObjects.SelectSetList(rowId); }
bool Instrument::ChangeSetListSlot(int slot, int64_t performanceRowId) {
  return mObjects.ChangeSetListSlot(slot, performanceRowId);
}
int64_t Instrument::WipeDatabase() { return mLibrary.Wipe(); }
int64_t Instrument::WipeKind(int32_t dataType) { return mLibrary.WipeKind(dataType); }

// ---------------------------------------------------------------------------
// The call log and state

std::vector<RecordedCall> Instrument::Calls(const std::string& method) const { return mCallLog.Calls(method); }
int Instrument::CallCount(const std::string& method) const { return mCallLog.Count(method); }
std::vector<std::string> Instrument::CallTrace(const std::vector<std::string>& filters) const {
  return mCallLog.Trace(filters);
}
void Instrument::ResetCallLog() { mCallLog.Reset(); }

// Each accepted ShowPopupMessage request in the log yields its text and its time in ms, in log
// order.
std::vector<std::pair<std::string, int32_t>> Instrument::Popups() const {
  std::vector<std::pair<std::string, int32_t>> out;
  for (const auto& q : mCallLog.Accepted<MP::Orlune::ShowPopupMessageRequest>("ProductService.ShowPopupMessage"))
    out.emplace_back(q.text(), q.time_ms());
  return out;
}

std::vector<bool> Instrument::ActivityLocks() const {
  std::vector<bool> out;
  for (const auto& q : mCallLog.Accepted<MP::Orlune::PreventActivityRequest>("ProductService.PreventActivity"))
    out.push_back(q.prevent());
  return out;
}

std::vector<MP::SetDateTimeRequest> Instrument::DateTimes() const {
  return mCallLog.Accepted<MP::SetDateTimeRequest>("ClientService.SetDateTime");
}

std::vector<int32_t> Instrument::RemovedClients() const {
  std::vector<int32_t> out;
  for (const auto& q : mCallLog.Accepted<MP::ClientRemoveRequest>("ClientService.Remove"))
    out.push_back(q.client_id());
  return out;
}

std::string Instrument::CalibrationData() const { return mFiles.CalibrationData(); }
int64_t Instrument::ObjectId(const std::string& path) { return mObjects.ObjectId(path); }
MP::Value Instrument::ObjectValue(const std::string& path) { return mObjects.ObjectValue(path); }
std::string Instrument::ObjectBuffer(const std::string& path) { return mObjects.ObjectBuffer(path); }
bool Instrument::SetObjectBuffer(const std::string& path, const std::string& buffer) {
  return mObjects.SetObjectBuffer(path, buffer);
}

} // namespace Aldervine::Simulator
