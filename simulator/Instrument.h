#pragma once

// The simulated instrument behind the transport. It builds the services and
// the state they share, binds every method of the wire to the service that
// serves it, records every call and applies the fault plan; each service
// keeps its own state (ClientService, EventService, FileSystemService,
// UndoService, ObjectService for objects and descriptors, SoundLibraryService
// over the sound store, ProductService).
//
// Locks, one per piece of state (declared with it):
//   ObjectService (the tree)  ->  SoundStore (the database)  ->  the sink's own lock.
// ClientService, UndoService and FileSystemService take theirs alone (then
// the sink's); CallLog and FaultPlan locks are leaves. No lock is held while
// a call goes from one service to another except in that order.

#include "simulator/RpcService.h"
#include "simulator/db/SeedGenerator.h"
#include "simulator/db/SoundDatabase.h"
#include "simulator/model/IdSpace.h"
#include "simulator/services/CallLog.h"
#include "simulator/services/ClientService.h"
#include "simulator/services/EventService.h"
#include "simulator/services/FaultPlan.h"
#include "simulator/services/FileSystemService.h"
#include "simulator/services/Notifier.h"
#include "simulator/services/ObjectService.h"
#include "simulator/services/ProductService.h"
#include "simulator/services/ServiceTable.h"
#include "simulator/services/SoundLibraryService.h"
#include "simulator/services/SoundStore.h"
#include "simulator/services/UndoService.h"

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Aldervine::Simulator {

struct InstrumentOptions {
  int64_t items = 2000; // spread over every kind (at least one of each)
  uint64_t seed = 1;
  // When not empty: exactly these counts per data type (kinds not named are
  // empty) in place of `items`; see ParseKindCounts.
  std::map<int32_t, int64_t> kindCounts;
  std::string firmwareVersion = "1.0.3";
  bool validatePayloads = false; // refuse imports whose payload does not parse with its type's message
};

class Instrument {
public:
  Instrument(const InstrumentOptions& options, NotificationSink& sink);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // Serves one request: records it, applies the fault plan, dispatches it.
  RpcReply Handle(std::string_view service, std::string_view method, std::string_view payload);
  // The methods that Handle serves, for the transport's dispatch table.
  std::vector<std::pair<std::string, std::string>> Methods() const { return mTable.Methods(); }

  // ---- Control API for tests (thread-safe) --------------------------------
  // Methods are named "Service.Method", e.g. "SoundLibraryService.ExportToBuffer".

  // Content faults; delays, held or lost replies, transport failures and
  // malformed frames belong to the transport (SimulatorServer).
  // The nth call of the method from now on (1 = the next) answers `result`
  // (a QueryResult) without doing anything; RESULT_OK gives an empty response
  // that claims success (a WriteToBuffer with no buffer, an export with none).
  void FailNthCall(const std::string& method, int nth, int32_t result);
  // Every call of the method answers so, until ClearFaults.
  void FailEveryCall(const std::string& method, int32_t result);
  // Replies of the method carry `delta` entries more (or fewer) in their
  // first repeated field: records, buffers, row ids, digests.
  void SetCountSkew(const std::string& method, int delta);
  // The view over a data type (CreateView) or its count (CountResults)
  // answers `result`: a failing query, as distinct from an empty kind.
  void FailKindQuery(int32_t dataType, KindQuery query, int32_t result);
  // Clears the faults and switches (identification stays as set).
  void ClearFaults();

  // Switches.
  void SetIdentification(const std::string& apiName, int32_t apiVersion, const std::string& productCode,
                         const std::string& firmwareVersion);
  // `Add` answers this client id and result (0 and RESULT_OK restore the default).
  void SetAddResponse(int32_t clientId, int32_t result);
  void SetRootMissing(bool missing);
  void SetCheckpointBeforeReply(bool before);
  void SetUndoStatusMissing(bool missing);
  void SetLaneStatusCount(int lanes);
  void SetCalibrationData(const std::string& bytes);

  // Notifications on demand.
  void Publish(const MirxProtocolMessage::ServerPublishMessage& message);
  void PublishRaw(const std::string& frame);
  // A ready-made frame by name (see Notices.h); false for an unknown name.
  bool PublishNotice(const std::string& name, int64_t objectId = 1);
  void PublishCollectionChange(bool added, const std::vector<std::string>& names,
                               const std::vector<std::string>& uuidTexts);

  // Edits "from the instrument's panel", with their notices; false when refused.
  bool RenameItem(int64_t rowId, const std::string& name);
  bool SelectPerformance(int64_t rowId);
  bool SelectSetList(int64_t rowId);
  bool ChangeSetListSlot(int slot, int64_t performanceRowId);
  // Removes every record, or those of one data type (301 and 305 published);
  // the number removed. Row ids are not handed out again.
  int64_t WipeDatabase();
  int64_t WipeKind(int32_t dataType);

  // The call log: every call in arrival order, with how it was answered.
  std::vector<RecordedCall> Calls(const std::string& method = "") const;
  int CallCount(const std::string& method) const;
  // The calls as text, in order, for assertions over several methods at once
  // ("ProductService.PreventActivity(prevent=true)"); see CallLog::Trace.
  std::vector<std::string> CallTrace(const std::vector<std::string>& filters = {}) const;
  // Forgets every call (the counts of FailNthCall go on).
  void ResetCallLog();
  // Accepted calls of one method, from the log.
  std::vector<std::pair<std::string, int32_t>> Popups() const;
  std::vector<bool> ActivityLocks() const;
  std::vector<MirxProtocolMessage::SetDateTimeRequest> DateTimes() const;
  std::vector<int32_t> RemovedClients() const;

  // State.
  std::string CalibrationData() const;
  int64_t ObjectId(const std::string& path);
  MirxProtocolMessage::Value ObjectValue(const std::string& path);
  // The whole-object buffer of "|System Preferences" or "|lumenfold" (any
  // storable object), and a change of it; see ObjectService.
  std::string ObjectBuffer(const std::string& path);
  bool SetObjectBuffer(const std::string& path, const std::string& buffer);
  // The content as seeded (row ids of the Init Performance, performances,
  // set lists; the collections); it does not follow later changes.
  const SeedSummary& Seed() const { return mStore.Seed(); }
  std::string FirmwareVersion() const { return mClient.FirmwareVersion(); }
  // Runs f on the database under the store's lock.
  template <typename F> auto WithDatabase(F&& f) const { return mStore.Read(std::forward<F>(f)); }

private:
  Notifier mNotify;
  IdSpace mIds;
  CallLog mCallLog;
  FaultPlan mFaults;
  SoundStore mStore;
  ClientService mClient;
  EventService mEvents;
  FileSystemService mFiles;
  UndoService mUndo;
  ObjectService mObjects;
  SoundLibraryService mLibrary;
  ProductService mProduct;
  ServiceTable mTable; // filled in the constructor, read-only afterwards
};

} // namespace Aldervine::Simulator
