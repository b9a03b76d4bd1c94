/*
 * Converts the instrument's protobuf replies into the sound-library types after checking counts
 * against what was asked. Count checks run before any output is changed, so a rejected reply
 * leaves the output as it was. The record and image readers take the reply's storage by swapping
 * instead of copying, which is why they take the response non-const. UUID fields go through
 * CheckedReaders, and range-pair fields are flat lists of pairs that ReadSet turns into SparseSet
 * ranges.
 */
#include "core/API/Client/SoundLibraryReplies.h"

#include "core/Util/CheckedReaders.h"
#include "core/Util/Logger.h"
#include "core/Util/MirxUuid.h"

#include <algorithm>
#include <utility>

namespace Aldervine::SoundLibraryReplies {

namespace {

// Reads the flat field as bound pairs: {3,5,9,9} gives four bounds and the ranges {3,5} and {9,9}.
// ReadRangePairs decides whether the pairs fit maxMembers, and the set is cleared only after it
// succeeds, so a rejected field leaves the set unchanged.
template <typename T, typename Field>
bool ReadSet(const google::protobuf::RepeatedField<Field>& field, uint64_t maxMembers, SparseSet<T>& set) {
  std::vector<Field> bounds;
  if (!CheckedReaders::ReadRangePairs(field, maxMembers, bounds))
    return false;
  std::vector<Range<T>> ranges;
  ranges.reserve(bounds.size() / 2);
  // i + 1 < size stops before a lone trailing value, so the loop never reads past the end.
  for (size_t i = 0; i + 1 < bounds.size(); i += 2)
    ranges.push_back({static_cast<T>(bounds[i]), static_cast<T>(bounds[i + 1])});
  // Clear, then AddRanges, replaces the set rather than merging into what the caller held.
  set.Clear();
  set.AddRanges(std::move(ranges));
  return true;
}

} // namespace

Poco::UUID UuidFromField(const std::string& bytes) {
  return CheckedReaders::UuidFromBytes(bytes);
}

bool ReadRowIdSet(const google::protobuf::RepeatedField<int64_t>& field, uint64_t maxMembers,
                  SparseSet<long long>& rowIds) {
  return ReadSet(field, maxMembers, rowIds);
}

bool ReadIndexSet(const google::protobuf::RepeatedField<int32_t>& field, uint64_t maxMembers,
                  SparseSet<int>& indices) {
  return ReadSet(field, maxMembers, indices);
}

// Overwrites every field that this function reads, so a reused record keeps none of its earlier
// values for those fields.
void CopyImportedRecord(const MirxProtocolMessage::ImportedRecord& from, ImportedRecord& to) {
  to.mUuid = UuidFromField(from.uuid());
  to.mRowId = from.row_id();
  to.mFiles.assign(from.file().begin(), from.file().end());
  to.mFileDifferences.assign(from.file_difference().begin(), from.file_difference().end());
  to.mName = from.name();
  to.mHasVariation = from.has_variation();
  to.mIsUpdated = from.is_updated();
  to.mAlreadyExisted = from.already_existed();
}

namespace {

template <class Response>
void AppendImportedRecords(const Response& response, ImportResult& result) {
  // The reservation uses the number of records actually parsed into the reply.
  result.mImportedRecords.reserve(static_cast<size_t>(response.imported_record_size()));
  for (const auto& record : response.imported_record()) {
    ImportedRecord copy;
    CopyImportedRecord(record, copy);
    result.mImportedRecords.push_back(std::move(copy));
  }
}

} // namespace

void ApplyImportFolderReply(const MirxProtocolMessage::ImportFolderResponse& response, ImportResult& result) {
  // Cleared first, so counts and lists from an earlier import do not mix into this one.
  result.Clear();
  result.mNumFilesImported = response.num_files_imported();
  result.mNumRecordsImported = response.num_records_imported();
  result.mNumRecordsUpdated = response.num_records_updated();
  result.mNumObjectInfosUpdated = response.num_object_infos_updated();
  result.mNumPcmBankFilesImported = response.num_pcm_bank_files_imported();
  AppendImportedRecords(response, result);
  result.mSkippedFiles.assign(response.skipped_file().begin(), response.skipped_file().end());
}

void ApplyImportFileReply(const MirxProtocolMessage::ImportFileResponse& response, ImportResult& result) {
  result.Clear();
  // Fixed at 1: no file count is read from this reply, because the call imports a single file.
  result.mNumFilesImported = 1;
  result.mNumRecordsImported = response.num_records_imported();
  result.mNumRecordsUpdated = response.num_records_updated();
  result.mNumObjectInfosUpdated = response.num_object_infos_updated();
  result.mNumPcmBankFilesImported = response.num_pcm_bank_files_imported();
  AppendImportedRecords(response, result);
}

bool ApplyImportFromBufferReply(const MirxProtocolMessage::ImportFromBufferResponse& response, size_t numBuffers,
                                ImportResult& result) {
  // Checked before Clear, so on a mismatch the result keeps its earlier contents. Example: 3
  // buffers sent and 2 records answered gives false.
  if (static_cast<size_t>(response.imported_record_size()) != numBuffers)
    return false;
  result.Clear();
  // Only the record counts are set; the file, object-info and PCM-bank counts stay as Clear leaves
  // them.
  result.mNumRecordsImported = response.num_records_imported();
  result.mNumRecordsUpdated = response.num_records_updated();
  AppendImportedRecords(response, result);
  return true;
}

bool ApplyReadMultipleRecordsReply(MirxProtocolMessage::ReadMultipleRecordsResponse& response, uint64_t numMembers,
                                   Records& records) {
  if (static_cast<uint64_t>(response.record_size()) != numMembers)
    return false;
  // Swap exchanges the lists instead of copying: the caller's previous records end up in the
  // response.
  records.Swap(response.mutable_record());
  return true;
}

bool ApplyRowIdsForUuidsReply(const MirxProtocolMessage::GetRowIdsForUuidsResponse& response, size_t numUuids,
                              std::vector<long long>& rowIds) {
  if (static_cast<size_t>(response.row_id_size()) != numUuids)
    return false;
  rowIds.assign(response.row_id().begin(), response.row_id().end());
  return true;
}

void ApplyDuplicateReply(const MirxProtocolMessage::DuplicateSoundResponse& response,
                         SoundLibraryBase::DuplicateResult& result) {
  // Appends to what the result already holds rather than replacing it, so a result reused across
  // calls accumulates ids and UUIDs.
  result.mResultIds.insert(result.mResultIds.end(), response.result_id().begin(), response.result_id().end());
  result.mFailedIds.insert(result.mFailedIds.end(), response.failed_id().begin(), response.failed_id().end());
  for (const std::string& uuid : response.result_uuid())
    result.mResultUuids.push_back(UuidFromField(uuid));
}

bool ApplyExportReply(MirxProtocolMessage::ExportToBufferResponse& response, size_t numRowIds,
                      std::vector<std::string>& images) {
  if (static_cast<size_t>(response.buffer_size()) != numRowIds)
    return false;
  // Resized to exactly numRowIds, then each string is swapped out of the reply, so image i stays
  // at index i. Earlier contents of the output are either dropped by the resize or moved into the
  // response.
  images.resize(numRowIds);
  for (size_t i = 0; i < numRowIds; ++i)
    images[i].swap(*response.mutable_buffer(static_cast<int>(i)));
  return true;
}

void ApplyRemapTableReply(const MirxProtocolMessage::GetMultiSampleRemapTableResponse& response,
                          std::map<Poco::UUID, Poco::UUID>& table) {
  // A from-UUID that appears twice keeps its later mapping, since assignment overwrites. Table
  // entries that are absent from the reply stay.
  for (const auto& remap : response.remap_uuid())
    table[UuidFromField(remap.from_uuid())] = UuidFromField(remap.to_uuid());
}

void ApplyMultiSampleListReply(const MirxProtocolMessage::GetCollectionMultiSampleListResponse& response,
                               std::vector<std::pair<Poco::UUID, std::string>>& multiSamples) {
  // Appends in reply order and keeps duplicates.
  for (const auto& entry : response.uuid_name())
    multiSamples.emplace_back(UuidFromField(entry.uuid()), entry.name());
}

void ApplyProgramUpdateReply(const MirxProtocolMessage::UpdateProgramInPerformanceResponse& response,
                             SoundLibraryBase::UpdateProgramInPerformanceResult& result) {
  // Each record is appended; the result is not cleared first.
  for (const auto& record : response.record()) {
    SoundLibraryBase::UpdateProgramInPerformanceRecord copy;
    copy.mPerformanceRowId = record.performance_row_id();
    copy.mBackupRowId = record.backup_row_id();
    copy.mOldProgramNames.assign(record.old_program_name().begin(), record.old_program_name().end());
    copy.mNewProgramNames.assign(record.new_program_name().begin(), record.new_program_name().end());
    result.mRecords.push_back(std::move(copy));
  }
}

void ApplyAllCollectionInfoReply(const MirxProtocolMessage::GetAllCollectionInfoResponse& response,
                                 std::map<Poco::UUID, SoundLibraryBase::SampleCollectionInfo>& collections) {
  for (const auto& entry : response.collection_info()) {
    // Only whole 16-byte UUIDs: a shorter one would be read past its end.
    Poco::UUID uuid;
    if (!CheckedReaders::UuidFromBytes(entry.uuid(), uuid)) {
      // %.40s limits the logged name to 40 characters.
      Logger::WriteFormattedToSystemLogger("Collection '%.40s' has a UUID of %zu bytes. Entry ignored.\n",
                                           entry.name().c_str(), entry.uuid().size());
      continue;
    }
    // The count test also skips UUIDs that were in the map before this call, so existing entries
    // are never overwritten.
    if (collections.count(uuid) != 0)
      continue;
    SoundLibraryBase::SampleCollectionInfo info;
    info.mName = entry.name();
    // The vendor name comes from the UUID itself, not from a field of the reply.
    info.mVendorName = MirxUuid::GetVendorName(CheckedReaders::VendorIdOf(uuid));
    info.mStorageSizeBytes = entry.storage_size_bytes();
    info.mRamSizeBytes = entry.ram_size_bytes();
    info.mPreload = entry.preload();
    collections.emplace(uuid, std::move(info));
  }
}

void ApplyReadRecordsReply(MirxProtocolMessage::ReadRecordsResponse& response, int32_t limit, Records& records) {
  auto* answered = response.mutable_record();
  // A negative limit becomes 0, so every answered record is dropped. Example: with a limit of 10
  // and 12 records answered, this logs once, deletes the 2 records from index 10 on, and keeps 10.
  const int keep = std::max<int32_t>(limit, 0);
  if (answered->size() > keep) {
    Logger::WriteFormattedToSystemLogger("ReadRecords: %d records for a page of %d. Surplus dropped.\n",
                                         answered->size(), keep);
    answered->DeleteSubrange(keep, answered->size() - keep);
  }
  // Swap, as with multiple records: the earlier list moves into the response.
  records.Swap(answered);
}

bool ApplyRowIdVectorReply(const MirxProtocolMessage::GetRowIDVectorOfIndexResponse& response, uint64_t numIndices,
                           std::vector<long long>& rowIds) {
  if (static_cast<uint64_t>(response.row_id_size()) != numIndices)
    return false;
  rowIds.assign(response.row_id().begin(), response.row_id().end());
  return true;
}

bool ReadCollectionNotice(const google::protobuf::RepeatedPtrField<std::string>& names,
                          const google::protobuf::RepeatedPtrField<std::string>& uuids,
                          SoundLibraryBase::UuidNameMap& collections) {
  // Checked before reading, since names and UUIDs are paired by index; on a mismatch the map is
  // not touched.
  if (names.size() != uuids.size()) {
    Check::Report("BUG", "0", "ServerMessageReceived", "core/API/Client/RemoteSoundLibrary", __LINE__);
    return false;
  }
  std::vector<CheckedReaders::CollectionEntry> entries;
  // Entries are collected apart first; the loop below adds each one it is given without further
  // checks.
  CheckedReaders::ReadCollectionEntries(names, uuids, entries);
  for (auto& entry : entries)
    collections.emplace(entry.uuid, std::move(entry.name));
  return true;
}

} // namespace Aldervine::SoundLibraryReplies
