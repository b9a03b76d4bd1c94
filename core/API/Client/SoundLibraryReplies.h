#pragma once

// How the device client takes the instrument's sound-library and view replies
// apart. Each reader checks what it reads (counts against the question, UUID
// lengths, range pairs) and, on a reply it cannot use, answers false and
// leaves its outputs as they were. No reader throws or allocates from a
// declared count. The wrappers of RemoteSoundLibrary and
// RemoteSoundDatabaseView call them after a completed call whose result is
// RESULT_OK.

#include "core/Database/SoundLibraryBase.h"
#include "core/Util/SparseSet.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Aldervine::SoundLibraryReplies {

using ImportResult = SoundLibraryBase::ImportResult;
using ImportedRecord = SoundLibraryBase::ImportedRecord;
using Records = SoundLibraryBase::Records;

// A UUID field of 16 bytes; any other length gives the null UUID.
Poco::UUID UuidFromField(const std::string& bytes);

// A range-pair field read into a set (odd counts warn and drop the last
// value). The set is replaced only when it would hold at most maxMembers
// members; otherwise false, with a log line, and the set is untouched.
bool ReadRowIdSet(const google::protobuf::RepeatedField<int64_t>& field, uint64_t maxMembers,
                  SparseSet<long long>& rowIds);
bool ReadIndexSet(const google::protobuf::RepeatedField<int32_t>& field, uint64_t maxMembers,
                  SparseSet<int>& indices);

void CopyImportedRecord(const MirxProtocolMessage::ImportedRecord& from, ImportedRecord& to);

// Imports: the result is filled as each operation describes it.
void ApplyImportFolderReply(const MirxProtocolMessage::ImportFolderResponse& response, ImportResult& result);
void ApplyImportFileReply(const MirxProtocolMessage::ImportFileResponse& response, ImportResult& result);
// False (result untouched) unless there is exactly one imported record per
// buffer.
bool ApplyImportFromBufferReply(const MirxProtocolMessage::ImportFromBufferResponse& response, size_t numBuffers,
                                ImportResult& result);

// Records of a set: false (output untouched) unless the reply holds one
// record per member.
bool ApplyReadMultipleRecordsReply(MirxProtocolMessage::ReadMultipleRecordsResponse& response,
                                   uint64_t numMembers, Records& records);

// One row id per UUID: false (output untouched) on another count.
bool ApplyRowIdsForUuidsReply(const MirxProtocolMessage::GetRowIdsForUuidsResponse& response, size_t numUuids,
                              std::vector<long long>& rowIds);

void ApplyDuplicateReply(const MirxProtocolMessage::DuplicateSoundResponse& response,
                         SoundLibraryBase::DuplicateResult& result);

// Exactly one image per row id: false otherwise. On success entry i of the
// output holds image i (the reply's buffers are moved out).
bool ApplyExportReply(MirxProtocolMessage::ExportToBufferResponse& response, size_t numRowIds,
                      std::vector<std::string>& images);

void ApplyRemapTableReply(const MirxProtocolMessage::GetMultiSampleRemapTableResponse& response,
                          std::map<Poco::UUID, Poco::UUID>& table);
void ApplyMultiSampleListReply(const MirxProtocolMessage::GetCollectionMultiSampleListResponse& response,
                               std::vector<std::pair<Poco::UUID, std::string>>& multiSamples);
void ApplyProgramUpdateReply(const MirxProtocolMessage::UpdateProgramInPerformanceResponse& response,
                             SoundLibraryBase::UpdateProgramInPerformanceResult& result);

// The collection mirror from GetAllCollectionInfo: entries whose UUID is not
// 16 bytes are skipped; the first entry of a UUID wins.
void ApplyAllCollectionInfoReply(const MirxProtocolMessage::GetAllCollectionInfoResponse& response,
                                 std::map<Poco::UUID, SoundLibraryBase::SampleCollectionInfo>& collections);

// View replies.
// The records of a page: at most `limit` of them replace the list.
void ApplyReadRecordsReply(MirxProtocolMessage::ReadRecordsResponse& response, int32_t limit, Records& records);
// One row id per requested index: false (vector untouched) otherwise.
bool ApplyRowIdVectorReply(const MirxProtocolMessage::GetRowIDVectorOfIndexResponse& response,
                           uint64_t numIndices, std::vector<long long>& rowIds);

// A collection added/removed notice as (UUID, name) entries: false when the
// lists differ in length (reported as the internal check "0"); entries whose
// UUID text does not parse are skipped.
bool ReadCollectionNotice(const google::protobuf::RepeatedPtrField<std::string>& names,
                          const google::protobuf::RepeatedPtrField<std::string>& uuids,
                          SoundLibraryBase::UuidNameMap& collections);

} // namespace Aldervine::SoundLibraryReplies
