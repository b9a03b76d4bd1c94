#pragma once

// The simulated instrument behind the transport: its object tree, parameter
// descriptors, undo managers, file system, sound database and the request
// handlers of every service, with the fault switches and the in-process
// control API that tests drive.
//
// Locks: mLock (all state) is taken before the notification sink's own lock;
// handlers run with mLock held and publish synchronously, so every notice a
// request causes is out before its reply.

#include "simulator/db/SeedGenerator.h"
#include "simulator/db/SoundDatabase.h"
#include "simulator/model/ObjectTree.h"
#include "simulator/services/ServiceRegistry.h"

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Aldervine::Simulator {

// Where the instrument's notifications go: the XPUB socket of the server, or a
// recorder in tests. Publish sends at once (no queue the reply could overtake).
class NotificationSink {
public:
  virtual ~NotificationSink() = default;
  virtual void PublishFrame(const std::string& frame) = 0;
};

struct InstrumentOptions {
  int64_t items = 2000;
  uint64_t seed = 1;
  std::string firmwareVersion = "1.0.3";
  bool validatePayloads = false; // refuse imports whose payload does not parse with its type's message
};

// One call as it reached the instrument.
struct RecordedCall {
  std::string method; // "Service.Method"
  std::string request; // serialised request
};

class Instrument {
public:
  Instrument(const InstrumentOptions& options, NotificationSink& sink);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // Serves one request; applies the content faults and records the call.
  Reply Handle(std::string_view service, std::string_view method, std::string_view payload);
  // The methods that Handle serves, for the transport's dispatch table.
  std::vector<std::pair<std::string, std::string>> Methods() const { return mRegistry.Methods(); }

  // ---- Control API for tests (thread-safe) --------------------------------
  // Methods are named "Service.Method", e.g. "SoundLibraryService.ExportToBuffer".

  // Content faults; delays, lost replies, transport failures and malformed
  // frames belong to the transport (SimulatorServer).
  // The nth call of the method from now on (1 = the next) answers `result`
  // (a QueryResult) without doing anything.
  void FailNthCall(const std::string& method, int nth, int32_t result);
  // Replies of the method carry `delta` entries more (or fewer) in their
  // first repeated field: records, buffers, row ids, digests.
  void SetCountSkew(const std::string& method, int delta);
  void ClearFaults();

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

  // Edits "from the instrument's panel".
  bool RenameItem(int64_t rowId, const std::string& name);
  bool SelectPerformance(int64_t rowId);
  bool SelectSetList(int64_t rowId);
  bool ChangeSetListSlot(int slot, int64_t performanceRowId);

  // Inspection.
  std::vector<RecordedCall> Calls(const std::string& method = "") const;
  int CallCount(const std::string& method) const;
  std::vector<std::pair<std::string, int32_t>> Popups() const;
  std::vector<bool> ActivityLocks() const;
  std::vector<MirxProtocolMessage::SetDateTimeRequest> DateTimes() const;
  std::vector<int32_t> RemovedClients() const;
  std::string CalibrationData() const;
  int64_t ObjectId(const std::string& path);
  MirxProtocolMessage::Value ObjectValue(const std::string& path);
  const SeedSummary& Seed() const { return mSeed; }
  std::string FirmwareVersion() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mFirmwareVersion;
  }
  // Runs f on the database under the state lock.
  template <typename F> auto WithDatabase(F&& f) const {
    std::lock_guard<std::mutex> guard(mLock);
    return f(static_cast<const SoundDatabase&>(mDb));
  }

private:
  struct MethodFaults {
    std::map<int, int32_t> failResultAt; // call number -> result
    int countSkew = 0;
    int calls = 0;
  };
  struct UndoState {
    std::vector<std::string> undo, redo;
    bool dirty = false;
  };

  void BuildTree();
  void RegisterClientServices();
  void RegisterObjectServices();
  void RegisterSoundLibraryService();

  // Notification helpers (mLock held).
  void Send(const MirxProtocolMessage::ServerPublishMessage& message);
  void PublishValueChanged(const SimObject& object);
  void PublishSoundChanges(const SoundDatabase::Changes& changes);
  void PublishUndoStatus(int64_t undoManagerId);

  // Object helpers (mLock held).
  SimObject* Resolve(const MirxProtocolMessage::ObjectPath& path);
  std::string ValueText(const SimObject& object);
  std::string ValueText(const SimDescriptor* descriptor, const MirxProtocolMessage::Value& value);
  bool SetObjectValue(SimObject& object, const MirxProtocolMessage::Value& value);
  void LoadActiveSetList(int64_t rowId);
  MirxProtocolMessage::UndoStatus StatusOf(const UndoState& state) const;
  std::string EmptyResponse(std::string_view service, std::string_view method, int32_t result) const;
  void SkewCounts(std::string_view service, std::string_view method, std::string& payload, int delta) const;

  mutable std::mutex mLock;
  NotificationSink& mSink;
  InstrumentOptions mOptions;
  IdSpace mIds;
  ObjectTree mTree{mIds};
  SoundDatabase mDb;
  SeedSummary mSeed;
  UuidSource mUuids;
  ServiceRegistry mRegistry;

  // Identification and client bookkeeping.
  std::string mApiName = "Aldervine Development";
  int32_t mApiVersion = 1;
  std::string mProductCode = "v52637";
  std::string mFirmwareVersion;
  int32_t mAddClientId = 0;
  int32_t mAddResult = 0;
  int32_t mNextClientId = 1;
  uint32_t mNextCheckpoint = 1;
  bool mCheckpointBeforeReply = false;
  bool mUndoStatusMissing = false;
  int mLaneStatusCount = 6;

  // Logs.
  std::vector<RecordedCall> mCalls;
  std::map<std::string, MethodFaults, std::less<>> mFaults;
  std::vector<std::pair<std::string, int32_t>> mPopups;
  std::vector<bool> mActivity;
  std::vector<MirxProtocolMessage::SetDateTimeRequest> mDateTimes;
  std::vector<int32_t> mRemovedClients;

  // File system.
  std::map<std::string, std::string> mFiles;
  std::string mCalibration;

  // Well-known objects and descriptors.
  std::map<int64_t, UndoState> mUndo;
  int64_t mPerformanceSelect = 0, mSetListSelect = 0, mSetListSlot = 0, mSetListName = 0, mSetListItems = 0;
  int64_t mCurrentPerformance = 0, mTracks = 0;
  std::vector<std::pair<int64_t, int64_t>> mModulationTargets; // object ids
};

} // namespace Aldervine::Simulator
