/*
 * Declares the request handlers of the sound-library protocol service. Each handler takes a
 * request message by const reference and fills the matching response message, and Register
 * receives the ServiceTable through which requests reach them. The object keeps no records of its
 * own: it works through references to a shared IdSpace, SoundStore, Notifier and FaultPlan, which
 * therefore must outlive it, plus one flag fixed at construction. RenameRecord, Wipe and WipeKind
 * let a caller edit the store directly and get a plain result back instead of a response message.
 */
#pragma once

// The sound-library service over the sound store: views, records, import and
// export of stored-file images, metadata, deletion and duplication, and the
// collections. Every change publishes 300/301/302 on id 1 and 305 on the
// views it touched before the call returns.

#include "simulator/model/IdSpace.h"
#include "simulator/services/FaultPlan.h"
#include "simulator/services/SoundStore.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <cstdint>
#include <string>

namespace Aldervine::Simulator {

// Only a forward declaration: Register takes the table by reference, so this header does not need
// its definition.
class ServiceTable;

// Its reference members and const flag make it non-assignable. Any copy would share the same
// store, notifier, id space and fault plan.
class SoundLibraryService {
public:
  // validatePayloads: refuse imports whose payload does not parse as the message its type names.
  SoundLibraryService(IdSpace& ids, SoundStore& store, Notifier& notifier, FaultPlan& faults, bool validatePayloads);
  // Called once per table during setup, before any request can be dispatched to the handlers
  // below.
  void Register(ServiceTable& table);

  // ---- Views
  void CreateView(const MirxProtocolMessage::CreateViewRequest& q, MirxProtocolMessage::CreateViewResponse& r);
  // Like every handler here, the caller owns both messages: q is only read and r is written in
  // place. Nothing is returned beyond what r carries.
  void DeleteView(const MirxProtocolMessage::DeleteViewRequest& q, MirxProtocolMessage::DeleteViewResponse& r);
  void SetReadColumns(const MirxProtocolMessage::SetReadColumnsRequest& q,
                      MirxProtocolMessage::SetReadColumnsResponse& r);
  void SetSortCondition(const MirxProtocolMessage::SetSortConditionRequest& q,
                        MirxProtocolMessage::SetSortConditionResponse& r);
  void SetSearchCondition(const MirxProtocolMessage::SetSearchConditionRequest& q,
                          MirxProtocolMessage::SetSearchConditionResponse& r);
  void CountResults(const MirxProtocolMessage::CountResultsRequest& q, MirxProtocolMessage::CountResultsResponse& r);
  void ReadRecords(const MirxProtocolMessage::ReadRecordsRequest& q, MirxProtocolMessage::ReadRecordsResponse& r);
  void GetIndexOfRowID(const MirxProtocolMessage::GetIndexOfRowIDRequest& q,
                       MirxProtocolMessage::GetIndexOfRowIDResponse& r);
  void GetRowIDOfIndex(const MirxProtocolMessage::GetRowIDOfIndexRequest& q,
                       MirxProtocolMessage::GetRowIDOfIndexResponse& r);
  void GetRowIDVectorOfIndex(const MirxProtocolMessage::GetRowIDVectorOfIndexRequest& q,
                             MirxProtocolMessage::GetRowIDVectorOfIndexResponse& r);

  // ---- Records
  void GetRowIdsForUuids(const MirxProtocolMessage::GetRowIdsForUuidsRequest& q,
                         MirxProtocolMessage::GetRowIdsForUuidsResponse& r);
  // Works on one record, while ReadMultipleRecords below takes several in one request.
  void ReadRecord(const MirxProtocolMessage::ReadRecordRequest& q, MirxProtocolMessage::ReadRecordResponse& r);
  void ReadMultipleRecords(const MirxProtocolMessage::ReadMultipleRecordsRequest& q,
                           MirxProtocolMessage::ReadMultipleRecordsResponse& r);
  void GetExampleRecord(const MirxProtocolMessage::GetExampleRecordRequest& q,
                        MirxProtocolMessage::GetExampleRecordResponse& r);

  // ---- Import and export
  void ImportFile(const MirxProtocolMessage::ImportFileRequest& q, MirxProtocolMessage::ImportFileResponse& r);
  // Part of the import group that the constructor's validatePayloads flag governs.
  void ImportFolder(const MirxProtocolMessage::ImportFolderRequest& q, MirxProtocolMessage::ImportFolderResponse& r);
  void ImportFromBuffer(const MirxProtocolMessage::ImportFromBufferRequest& q,
                        MirxProtocolMessage::ImportFromBufferResponse& r);
  // The export side of the image transfer, writing into the response rather than into a file.
  void ExportToBuffer(const MirxProtocolMessage::ExportToBufferRequest& q,
                      MirxProtocolMessage::ExportToBufferResponse& r);

  // ---- Metadata and tags
  void UpdateObjectInfo(const MirxProtocolMessage::UpdateObjectInfoRequest& q,
                        MirxProtocolMessage::UpdateObjectInfoResponse& r);
  void UpdateMetadata(const MirxProtocolMessage::UpdateMetadataRequest& q,
                      MirxProtocolMessage::UpdateMetadataResponse& r);
  void AddTag(const MirxProtocolMessage::AddTagRequest& q, MirxProtocolMessage::AddTagResponse& r);
  void RemoveTag(const MirxProtocolMessage::RemoveTagRequest& q, MirxProtocolMessage::RemoveTagResponse& r);

  // ---- Deletion, duplication, queries
  void DeleteSound(const MirxProtocolMessage::DeleteSoundRequest& q, MirxProtocolMessage::DeleteSoundResponse& r);
  void DeleteAllSoundsForType(const MirxProtocolMessage::DeleteAllSoundsForTypeRequest& q,
                              MirxProtocolMessage::DeleteAllSoundsForTypeResponse& r);
  void DuplicateSound(const MirxProtocolMessage::DuplicateSoundRequest& q,
                      MirxProtocolMessage::DuplicateSoundResponse& r);
  void GetUniqueStringValues(const MirxProtocolMessage::GetUniqueStringValuesRequest& q,
                             MirxProtocolMessage::GetUniqueStringValuesResponse& r);
  void GetIdsMatchingDataTypes(const MirxProtocolMessage::GetIdsMatchingDataTypesRequest& q,
                               MirxProtocolMessage::GetIdsMatchingDataTypesResponse& r);

  // ---- Collections and the rest
  void GetCollectionUuid(const MirxProtocolMessage::GetCollectionUuidRequest& q,
                         MirxProtocolMessage::GetCollectionUuidResponse& r);
  void GetCollectionNames(const MirxProtocolMessage::GetCollectionNamesRequest& q,
                          MirxProtocolMessage::GetCollectionNamesResponse& r);
  void GetAllCollectionInfo(const MirxProtocolMessage::GetAllCollectionInfoRequest& q,
                            MirxProtocolMessage::GetAllCollectionInfoResponse& r);
  void GetInstruments(const MirxProtocolMessage::GetInstrumentsRequest& q,
                      MirxProtocolMessage::GetInstrumentsResponse& r);
  void GetTotalWaveMotionDataSize(const MirxProtocolMessage::GetTotalWaveMotionDataSizeRequest& q,
                                  MirxProtocolMessage::GetTotalWaveMotionDataSizeResponse& r);
  void SetCollectionPreload(const MirxProtocolMessage::SetCollectionPreloadRequest& q,
                            MirxProtocolMessage::SetCollectionPreloadResponse& r);
  void GetCollectionMultiSampleList(const MirxProtocolMessage::GetCollectionMultiSampleListRequest& q,
                                    MirxProtocolMessage::GetCollectionMultiSampleListResponse& r);
  void GetMultiSampleRemapTable(const MirxProtocolMessage::GetMultiSampleRemapTableRequest& q,
                                MirxProtocolMessage::GetMultiSampleRemapTableResponse& r);
  void RemapMultiSampleReferences(const MirxProtocolMessage::RemapMultiSampleReferencesRequest& q,
                                  MirxProtocolMessage::RemapMultiSampleReferencesResponse& r);
  void UpdateProgramInPerformance(const MirxProtocolMessage::UpdateProgramInPerformanceRequest& q,
                                  MirxProtocolMessage::UpdateProgramInPerformanceResponse& r);
  void PerformSoundConversionTasks(const MirxProtocolMessage::PerformSoundConversionTasksRequest& q,
                                   MirxProtocolMessage::PerformSoundConversionTasksResponse& r);

  // ---- Edits "from the instrument's panel", with their notices
  // Renames a record (its image rebuilt); false for an unknown row or a name that is not UTF-8.
  bool RenameRecord(int64_t rowId, const std::string& name);
  // Removes every record, or every record of one data type; the number removed.
  // Row ids stay used: records added later get new ones.
  int64_t Wipe();
  // Takes the data type to match. It returns the count as Wipe does, so a caller can tell an
  // unknown or empty type by a result of zero.
  int64_t WipeKind(int32_t dataType);

private:
  // The service owns none of the four objects held below. They are held by reference, so each must
  // outlive the service.
  IdSpace& mIds;
  // SoundStore serialises all access with its own lock: reads go through Read, and edits go
  // through Write, which publishes the collected changes before it returns.
  SoundStore& mStore;
  Notifier& mNotify;
  // Held by non-const reference, so its state can change through this service as well as through
  // its other holders.
  FaultPlan& mFaults;
  // Set once by the constructor. Being const, the choice cannot change while the service runs.
  const bool mValidatePayloads;
};

} // namespace Aldervine::Simulator
