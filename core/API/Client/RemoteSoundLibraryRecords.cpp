// Records, UUID and row-id mapping, queries, deletion, duplication and export
// of the remote sound library.
#include "core/API/Client/RemoteSoundLibrary.h"

#include "core/API/Client/RemoteSoundLibraryWrapper.h"
#include "core/API/Client/SoundLibraryReplies.h"
#include "core/Util/CheckedReaders.h"
#include "core/Util/ProtobufUtil.h"
#include "core/Util/UuidUtil.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <limits>
#include <utility>

namespace Aldervine {

namespace MP = MirxProtocolMessage;
using Stub = SoundLibraryCall::Stub;
using namespace RemoteSoundLibraryWrapper;

namespace {

// Shared by every ReadRecord overload. The origin makes both texts go out in the prefixed form,
// with function, file and line.
const Texts kReadRecordTexts{"MRPC Error: %s\n", "ReadRecord failed\n", "ReadRecord"};

} // namespace

// The row-id and UUID lookups differ only in which request field is set, and both end in the
// overload that takes the request.
bool RemoteSoundLibrary::ReadRecord(long long rowId, Record& record) {
  MP::ReadRecordRequest request;
  request.set_row_id(rowId);
  return ReadRecord(request, record);
}

bool RemoteSoundLibrary::ReadRecord(const Poco::UUID& uuid, Record& record) {
  MP::ReadRecordRequest request;
  UuidUtil::CopyToBytes(uuid, *request.mutable_uuid());
  return ReadRecord(request, record);
}

// On success the record is swapped out of the reply without a copy; on failure record is left as
// it was.
bool RemoteSoundLibrary::ReadRecord(const MP::ReadRecordRequest& request, Record& record) {
  MP::ReadRecordResponse response;
  if (!CallChecked(mClient, &Stub::ReadRecord, request, response, Ordinary(mClient), kReadRecordTexts, __LINE__))
    return false;
  record.Swap(response.mutable_record());
  return true;
}

// The decoder is given the number of requested rows. A reply it rejects is treated like a non-OK
// result: it is logged and false is returned. A transport failure was already logged by Call.
bool RemoteSoundLibrary::ReadRecord(const SparseSet<long long>& rowIds, Records& records) {
  MP::ReadMultipleRecordsRequest request;
  ProtobufUtil::CopySparseSet(rowIds, request.mutable_row_id());
  MP::ReadMultipleRecordsResponse response;
  const Outcome outcome =
      Call(mClient, &Stub::ReadMultipleRecords, request, response, Ordinary(mClient), kReadRecordTexts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return false;
  if (outcome != Outcome::kOk ||
      !SoundLibraryReplies::ApplyReadMultipleRecordsReply(response, rowIds.GetNumMembers(), records)) {
    LogFailure(kReadRecordTexts, __LINE__);
    return false;
  }
  return true;
}

// Turns the list into a sparse set of one-id ranges before reading. For example, ids 3, 7 and 8
// give the ranges {3, 4}, {7, 8} and {8, 9}. The largest long long is skipped, because id + 1
// would overflow.
bool RemoteSoundLibrary::ReadRecord(const std::vector<long long>& rowIds, Records& records) {
  std::vector<Range<long long>> ranges;
  ranges.reserve(rowIds.size());
  for (long long id : rowIds)
    if (id < std::numeric_limits<long long>::max())
      ranges.push_back({id, id + 1});
  SparseSet<long long> set;
  set.AddRanges(std::move(ranges));
  return ReadRecord(set, records);
}

// Reads the whole record just to take its UUID, and returns false when the record cannot be read.
bool RemoteSoundLibrary::GetUuidForRowId(long long rowId, Poco::UUID& uuid) {
  Record record;
  if (!ReadRecord(rowId, record))
    return false;
  uuid = SoundLibraryReplies::UuidFromField(record.info().uuid());
  return true;
}

// columns is both input and output. The requested columns go out, and after a completed call the
// set is emptied and, on success, refilled with the columns the reply names. After a transport
// failure it still holds the request.
bool RemoteSoundLibrary::GetExampleRecord(const SparseSet<long long>& rowIds, std::set<int>& columns,
                                          Record& record) {
  MP::GetExampleRecordRequest request;
  ProtobufUtil::CopySparseSet(rowIds, request.mutable_id_range());
  for (int column : columns)
    request.add_column(static_cast<MP::SoundDatabase::Column>(column));
  MP::GetExampleRecordResponse response;
  const Texts texts{"RemoteSoundLibrary::GetExampleRecord. MRPC Error: %s\n", "GetExampleRecord failed\n"};
  const Outcome outcome = Call(mClient, &Stub::GetExampleRecord, request, response, Ordinary(mClient), texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return false;
  columns.clear();
  if (outcome != Outcome::kOk) {
    LogFailure(texts, __LINE__);
    return false;
  }
  for (int column : response.column())
    columns.insert(column);
  record.Swap(response.mutable_record());
  return true;
}

// On success rowIds is filled from the reply's sparse set, whatever its member count.
bool RemoteSoundLibrary::GetIdsMatchingDataTypes(const std::vector<DataType>& types, SparseSet<long long>& rowIds) {
  MP::GetIdsMatchingDataTypesRequest request;
  for (DataType type : types)
    request.add_data_type(type);
  MP::GetIdsMatchingDataTypesResponse response;
  if (!CallChecked(mClient, &Stub::GetIdsMatchingDataTypes, request, response, Ordinary(mClient),
                   {"RemoteSoundLibrary::GetIdsMatchingDataTypes. MRPC Error: %s\n", "GetIdsMatchingDataTypes failed"},
                   __LINE__))
    return false;
  SoundLibraryReplies::ReadRowIdSet(response.row_id_sparse_set(), CheckedReaders::kAnyMemberCount, rowIds);
  return true;
}

// values is replaced only on success, so an empty reply leaves it empty.
bool RemoteSoundLibrary::GetUniqueStringValues(int column, std::set<std::string>& values, DataType type) {
  MP::GetUniqueStringValuesRequest request;
  request.set_column(static_cast<MP::SoundDatabase::Column>(column));
  request.set_data_type(type);
  MP::GetUniqueStringValuesResponse response;
  if (!CallChecked(mClient, &Stub::GetUniqueStringValues, request, response, Ordinary(mClient),
                   {"RemoteSoundLibrary::GetUniqueStringValues. MRPC Error: %s\n", "GetUniqueStringValues failed\n"},
                   __LINE__))
    return false;
  values.clear();
  values.insert(response.value().begin(), response.value().end());
  return true;
}

// The decoder is given the number of requested UUIDs. A reply it rejects is logged and handled
// like a non-OK result.
bool RemoteSoundLibrary::GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<long long>& rowIds) {
  MP::GetRowIdsForUuidsRequest request;
  for (const Poco::UUID& uuid : uuids)
    UuidUtil::CopyToBytes(uuid, *request.add_uuid());
  MP::GetRowIdsForUuidsResponse response;
  const Texts texts{"RemoteSoundLibrary::GetRowIdsForUuids. MRPC Error: %s\n", "GetRowIdsForUuids failed\n"};
  const Outcome outcome =
      Call(mClient, &Stub::GetRowIdsForUuids, request, response, Ordinary(mClient), texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return false;
  if (outcome != Outcome::kOk || !SoundLibraryReplies::ApplyRowIdsForUuidsReply(response, uuids.size(), rowIds)) {
    LogFailure(texts, __LINE__);
    return false;
  }
  return true;
}

bool RemoteSoundLibrary::GetRowIdForUuid(const Poco::UUID& uuid, long long& rowId) {
  std::vector<long long> rowIds;
  // Besides the call's own failures, a reply that does not hold exactly one id also returns false.
  if (!GetRowIdsForUuids(std::vector<Poco::UUID>{uuid}, rowIds) || rowIds.size() != 1)
    return false;
  // A row id of 0 or less names no row: the instrument does not know the
  // UUID, and the caller must not act on (delete, select) that id.
  if (rowIds[0] <= 0)
    return false;
  rowId = rowIds[0];
  return true;
}

// Uses the ordinary deadline; deleting every sound of a set of types uses the long one.
bool RemoteSoundLibrary::DeleteSound(const SparseSet<long long>& rowIds) {
  MP::DeleteSoundRequest request;
  ProtobufUtil::CopySparseSet(rowIds, request.mutable_id_range());
  MP::DeleteSoundResponse response;
  return CallChecked(mClient, &Stub::DeleteSound, request, response, Ordinary(mClient),
                     {"RemoteSoundLibrary::DeleteSound. MRPC Error: %s\n", "DeleteSound failed\n"}, __LINE__);
}

bool RemoteSoundLibrary::DeleteAllSoundsForType(const std::vector<DataType>& types) {
  MP::DeleteAllSoundsForTypeRequest request;
  for (DataType type : types)
    request.add_data_type(type);
  MP::DeleteAllSoundsForTypeResponse response;
  return CallChecked(mClient, &Stub::DeleteAllSoundsForType, request, response, Long(mClient),
                     {"RemoteSoundLibrary::DeleteAllSoundsForType. MRPC Error: %s\n", "DeleteAllSoundsForType failed"},
                     __LINE__);
}

// Source ids keep the caller's order in the request, and result is filled only after an OK reply.
bool RemoteSoundLibrary::DuplicateSound(const std::vector<long long>& rowIds, const DuplicateOption& option,
                                        DuplicateResult& result) {
  MP::DuplicateSoundRequest request;
  for (long long id : rowIds)
    request.add_source_id(id);
  request.set_should_rename(option.mShouldRename);
  request.set_should_clear_write_protect(option.mShouldClearWriteProtect);
  MP::DuplicateSoundResponse response;
  if (!CallChecked(mClient, &Stub::DuplicateSound, request, response, Long(mClient),
                   {"RemoteSoundLibrary::DuplicateSound. MRPC Error: %s\n", "DuplicateSound failed\n"}, __LINE__))
    return false;
  SoundLibraryReplies::ApplyDuplicateReply(response, result);
  return true;
}

// Exactly one image is expected. It is swapped into *buffer, which is left as it was on any
// failure.
bool RemoteSoundLibrary::ExportToBuffer(long long rowId, std::string* buffer) {
  MP::ExportToBufferRequest request;
  request.add_row_id(rowId);
  MP::ExportToBufferResponse response;
  const Texts texts{"RemoteSoundLibrary::ExportToBuffer. MRPC Error: %s\n", "ExportToBuffer failed\n"};
  const Outcome outcome = Call(mClient, &Stub::ExportToBuffer, request, response, Ordinary(mClient), texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return false;
  std::vector<std::string> images;
  if (outcome != Outcome::kOk || !SoundLibraryReplies::ApplyExportReply(response, 1, images)) {
    LogFailure(texts, __LINE__);
    return false;
  }
  buffer->swap(images[0]);
  return true;
}

bool RemoteSoundLibrary::ExportToBuffers(const std::vector<long long>& rowIds, std::vector<std::string>* buffers) {
  // Nothing of an earlier content survives, whatever the outcome.
  buffers->clear();
  MP::ExportToBufferRequest request;
  for (long long id : rowIds)
    request.add_row_id(id);
  MP::ExportToBufferResponse response;
  const Texts texts{"RemoteSoundLibrary::ExportToBuffer. MRPC Error: %s\n", "ExportToBuffer failed\n"};
  // Uses the long deadline, unlike the single-row export.
  const Outcome outcome = Call(mClient, &Stub::ExportToBuffer, request, response, Long(mClient), texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return false;
  // A failed export leaves no entries at all, so that no caller can write
  // empty images into a file.
  if (outcome != Outcome::kOk || !SoundLibraryReplies::ApplyExportReply(response, rowIds.size(), *buffers)) {
    buffers->clear();
    LogFailure(texts, __LINE__);
    return false;
  }
  return true;
}

} // namespace Aldervine
