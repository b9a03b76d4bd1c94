#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Database/SoundLibraryBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MirxProtocolMessage {
class ReadRecordRequest;
class RemapMultiSampleReferencesResponse;
} // namespace MirxProtocolMessage

namespace mrpc {
class rpc;
}

namespace Aldervine {

class Client;

// The instrument's sound library over its SoundLibrary service: one blocking
// call per operation (the asynchronous remap excepted), and the instrument's
// sound-library notices (published on the broadcast id) turned into listener
// calls. Made by every successful connection, which reads the sample
// collections; the client drops its reference when the connection closes.
// Holders on other threads keep it alive through Client::GetSoundLibraryShared.
//
// Every operation catches every exception of the stub, logs, and answers its
// failure value; a reply whose counts do not match the question is a failure.
class RemoteSoundLibrary : public SoundLibraryBase, private ServerMessageListener {
public:
  explicit RemoteSoundLibrary(Client* client);
  // Stops listening, completes every asynchronous remap still outstanding
  // (its function is called with false), then tells the listeners.
  ~RemoteSoundLibrary() override;

  // Import and update.
  bool ImportFilesFromFolder(const ImportOption& option, ImportResult& result) override;
  bool ImportFile(const ImportOption& option, ImportResult& result) override;
  bool ImportFromBuffer(const std::string& buffer, const ImportOption& option, ImportResult& result) override;
  bool ImportFromBuffers(const std::vector<std::string>& buffers, const ImportOption& option, ImportResult& result);
  bool UpdateObjectInfo(const MirxProtocolMessage::ObjectInfo& info, long long& rowId) override;
  bool UpdateObjectInfos(const std::vector<MirxProtocolMessage::ObjectInfo>& infos, SparseSet<long long>& rowIds);
  bool RebuildDatabase(ImportResult& result) override;
  using SoundLibraryBase::UpdateMetadata;
  bool UpdateMetadata(const SparseSet<long long>& rowIds, std::set<int> columns,
                      const Record& exampleRecord) override;
  bool AddTag(const SparseSet<long long>& rowIds, std::vector<std::string>& tags) override;
  bool RemoveTag(const SparseSet<long long>& rowIds, std::vector<std::string>& tags) override;

  // Records, queries, deletion, duplication and export.
  bool ReadRecord(long long rowId, Record& record);
  bool ReadRecord(const Poco::UUID& uuid, Record& record);
  bool ReadRecord(const MirxProtocolMessage::ReadRecordRequest& request, Record& record);
  // The records of every member, in the instrument's order.
  bool ReadRecord(const SparseSet<long long>& rowIds, Records& records);
  // Duplicates count once; the records come in the instrument's order.
  bool ReadRecord(const std::vector<long long>& rowIds, Records& records);
  bool GetUuidForRowId(long long rowId, Poco::UUID& uuid);
  bool GetExampleRecord(const SparseSet<long long>& rowIds, std::set<int>& columns, Record& record) override;
  bool GetIdsMatchingDataTypes(const std::vector<DataType>& types, SparseSet<long long>& rowIds) override;
  bool GetUniqueStringValues(int column, std::set<std::string>& values, DataType type) override;
  // One row id per UUID as the instrument answers it (0 for an unknown UUID).
  bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<long long>& rowIds) override;
  // False also when the instrument does not know the UUID (row id 0 or less).
  bool GetRowIdForUuid(const Poco::UUID& uuid, long long& rowId);
  bool DeleteSound(const SparseSet<long long>& rowIds) override;
  bool DeleteAllSoundsForType(const std::vector<DataType>& types) override;
  bool DuplicateSound(const std::vector<long long>& rowIds, const DuplicateOption& option,
                      DuplicateResult& result) override;
  bool ExportToBuffer(long long rowId, std::string* buffer) override;
  // On failure the output is left empty, never holding empty images.
  bool ExportToBuffers(const std::vector<long long>& rowIds, std::vector<std::string>* buffers);

  // Collections, remapping, program updates and conversion.
  bool GetCollectionNames(const std::vector<DataType>& types, std::vector<std::string>& names) override;
  bool GetCollectionMultiSampleList(std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
                                    const std::set<std::string>& collectionNames) override;
  // Asks the instrument; the mirror follows its notice.
  bool SetCollectionPreload(const Poco::UUID& collection, bool preload) override;
  uint64_t GetTotalWaveMotionDataSizeBytes() const override;
  bool GetMultiSampleRemapTable(const UuidNameMap& source, const std::set<std::string>& targetCollections,
                                std::map<Poco::UUID, Poco::UUID>* table, std::string* log) override;
  int RemapAllMultiSampleReferences(const UuidNameMap& source, const std::set<std::string>& targetCollections,
                                    std::string* log) override;
  // Returns 0 at once; `done` is called exactly once on an RPC worker thread
  // (or on the calling thread when the call cannot start, or on the thread
  // that deletes the library while the call is outstanding), with the
  // outcome and `log`. The call has the client's long deadline.
  int RemapAllMultiSampleReferencesAsync(const UuidNameMap& source, const std::set<std::string>& targetCollections,
                                         std::string* log, void (*done)(bool, std::string*));
  bool UpdateProgramInPerformance(const SparseSet<long long>& performances,
                                  const UpdateProgramInPerformanceOption& option,
                                  UpdateProgramInPerformanceResult& result) override;
  bool PerformSoundConversionTasks(SparseSet<long long>* rowIds, bool createDerivedObjects) override;

  // The instrument's sound-library notices (on the "Client" thread).
  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;

  Client* GetClient() const { return mClient; }

  struct AsyncRemapCall;

private:
  void CompleteOutstandingRemaps();

  Client* mClient;

  // Asynchronous remaps not yet completed; a leaf lock.
  std::mutex mAsyncMutex;
  std::vector<std::weak_ptr<AsyncRemapCall>> mAsyncRemaps;
};

// The completion of the asynchronous remap, run once on an RPC worker thread:
// logs a failure, sets the text on success, calls `done`, then deletes the
// response and the call.
void RemapAllMultiSampleReferenceMrpcClosure(mrpc::rpc* call,
                                             MirxProtocolMessage::RemapMultiSampleReferencesResponse* response,
                                             std::string* log, void (*done)(bool, std::string*));

} // namespace Aldervine
