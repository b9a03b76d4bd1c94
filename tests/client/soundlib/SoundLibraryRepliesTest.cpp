// How the client reads the instrument's sound-library replies, case by case
// where the instrument cannot easily be made to send them.
#include "core/API/Client/SoundLibraryReplies.h"
#include "core/Util/UuidUtil.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

namespace MP = MirxProtocolMessage;
namespace R = Aldervine::SoundLibraryReplies;
using Aldervine::SoundLibraryBase;
using Aldervine::SparseSet;

// Builds a 16-byte UUID field filled with one byte value, with byte 4 replaced by the given vendor
// byte (zero unless given); the collection-info test expects a vendor name from a UUID whose byte
// 4 is 1.
std::string Bytes16(char fill, char vendor = 0) {
  std::string bytes(16, fill);
  bytes[4] = vendor;
  return bytes;
}

// Converts raw bytes to a Poco::UUID with the same utility the client uses, so expected values
// come from the client's own byte conversion.
Poco::UUID Uuid(const std::string& bytes) {
  Poco::UUID uuid;
  Aldervine::UuidUtil::CopyFromBytes(bytes, uuid);
  return uuid;
}

// Only a field of exactly 16 bytes yields a UUID: lengths 0, 1, 15, 17 and 32 all give the null
// UUID, and a bad UUID does not stop the rest of a record from being read.
TEST(SoundLibraryReplies, UuidFieldsOfAnotherLengthGiveTheNullUuid) {
  for (size_t length : {0u, 1u, 15u, 17u, 32u})
    EXPECT_EQ(R::UuidFromField(std::string(length, '\x11')), Poco::UUID::null()) << length;
  EXPECT_NE(R::UuidFromField(Bytes16('\x11')), Poco::UUID::null());

  MP::ImportedRecord shortOne;
  shortOne.set_uuid("abc");
  shortOne.set_row_id(12);
  shortOne.add_file("a");
  shortOne.add_file_difference(true);
  SoundLibraryBase::ImportedRecord copy;
  // The three-byte uuid becomes the null UUID while the row id and file differences are still
  // copied.
  R::CopyImportedRecord(shortOne, copy);
  EXPECT_EQ(copy.mUuid, Poco::UUID::null());
  EXPECT_EQ(copy.mRowId, 12);
  EXPECT_EQ(copy.mFileDifferences, std::vector<bool>{true});

  MP::DuplicateSoundResponse duplicate;
  duplicate.add_result_uuid("short");
  duplicate.add_result_uuid(Bytes16('\x22'));
  SoundLibraryBase::DuplicateResult result;
  // Each result UUID is read on its own, so the short first one becomes null in place and the
  // valid one stays at position 1.
  R::ApplyDuplicateReply(duplicate, result);
  ASSERT_EQ(result.mResultUuids.size(), 2u);
  EXPECT_EQ(result.mResultUuids[0], Poco::UUID::null());
  EXPECT_EQ(result.mResultUuids[1], Uuid(Bytes16('\x22')));
}

TEST(SoundLibraryReplies, RangePairsAreMergedBoundedAndOddCountsWarn) {
  lftest::LogCapture log;
  google::protobuf::RepeatedField<int64_t> field;
  for (int64_t v : {12, 14, 3, 4})
    field.Add(v);
  SparseSet<long long> rows;
  // The pairs (12,14) and (3,4) arrive out of order; the set still comes out with two ranges, the
  // first starting at 3, within the bound of 100 members.
  ASSERT_TRUE(R::ReadRowIdSet(field, 100, rows));
  ASSERT_EQ(rows.GetNumRanges(), 2);
  EXPECT_EQ(rows.GetRange(0).start, 3); // the lowest updated row id

  // One pair standing for more members than were asked for is refused.
  google::protobuf::RepeatedField<int64_t> huge;
  huge.Add(0);
  huge.Add(INT64_MAX);
  // The pair (0, INT64_MAX) stands for far more than the 100000 members allowed, so the read fails
  // and rows keeps the contents of the earlier successful read.
  EXPECT_FALSE(R::ReadRowIdSet(huge, 100000, rows));
  EXPECT_EQ(rows.GetNumRanges(), 2); // untouched

  google::protobuf::RepeatedField<int32_t> odd;
  for (int32_t v : {5, 8, 10})
    odd.Add(v);
  SparseSet<int> indices;
  // Three values are one pair plus a stray value: the read still succeeds with three members, and
  // the odd count is logged as a failed check on the source size.
  ASSERT_TRUE(R::ReadIndexSet(odd, 10, indices));
  EXPECT_EQ(indices.GetNumMembers(), 3u);
  EXPECT_TRUE(log.Contains("source.size() % 2 == 0"));

  google::protobuf::RepeatedField<int32_t> backwards;
  backwards.Add(8);
  backwards.Add(5);
  // A pair whose end lies below its start adds nothing and is no error; the three members from the
  // previous read are gone, so a successful read replaces the target's contents.
  ASSERT_TRUE(R::ReadIndexSet(backwards, 10, indices));
  EXPECT_TRUE(indices.IsEmpty());
}

TEST(SoundLibraryReplies, ImportRecordsMustMatchTheBuffers) {
  MP::ImportFromBufferResponse response;
  response.set_num_records_imported(2);
  response.add_imported_record()->set_row_id(5);
  SoundLibraryBase::ImportResult result;
  result.mNumRecordsImported = 9;
  // The reply lists one imported record while two buffers were sent, so it is refused and
  // mNumRecordsImported keeps its earlier 9.
  EXPECT_FALSE(R::ApplyImportFromBufferReply(response, 2, result));
  EXPECT_EQ(result.mNumRecordsImported, 9);
  // With one buffer the counts match; the record count comes from the reply, and the file count is
  // 0 because the reply sets none.
  ASSERT_TRUE(R::ApplyImportFromBufferReply(response, 1, result));
  EXPECT_EQ(result.mNumRecordsImported, 2);
  EXPECT_EQ(result.mNumFilesImported, 0);
  ASSERT_EQ(result.mImportedRecords.size(), 1u);
  EXPECT_EQ(result.mImportedRecords[0].mRowId, 5);
}

TEST(SoundLibraryReplies, RemapTableOverwritesAndMultiSamplesAppend) {
  MP::GetMultiSampleRemapTableResponse response;
  auto* first = response.add_remap_uuid();
  first->set_from_uuid(Bytes16('\x01'));
  first->set_to_uuid(Bytes16('\x02'));
  auto* shortTo = response.add_remap_uuid();
  shortTo->set_from_uuid(Bytes16('\x03'));
  shortTo->set_to_uuid("tiny");
  std::map<Poco::UUID, Poco::UUID> table{{Uuid(Bytes16('\x01')), Uuid(Bytes16('\x09'))},
                                         {Uuid(Bytes16('\x07')), Uuid(Bytes16('\x08'))}};
  // Reply entries overwrite matching keys (0x01 now maps to 0x02), keys absent from the reply stay
  // (0x07), and the four-byte to_uuid is stored as the null UUID, giving three entries.
  R::ApplyRemapTableReply(response, table);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at(Uuid(Bytes16('\x01'))), Uuid(Bytes16('\x02')));
  EXPECT_EQ(table.at(Uuid(Bytes16('\x03'))), Poco::UUID::null());

  MP::GetCollectionMultiSampleListResponse list;
  auto* entry = list.add_uuid_name();
  entry->set_uuid(Bytes16('\x05'));
  entry->set_name("Piano C3");
  std::vector<std::pair<Poco::UUID, std::string>> samples{{Poco::UUID::null(), "kept"}};
  // The list reply appends after the entry already present instead of replacing it.
  R::ApplyMultiSampleListReply(list, samples);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1].second, "Piano C3");
}

TEST(SoundLibraryReplies, CollectionInfoKeepsTheFirstEntryAndSkipsShortUuids) {
  lftest::LogCapture log;
  MP::GetAllCollectionInfoResponse response;
  auto add = [&](const std::string& name, const std::string& uuid, uint64_t size) {
    auto* info = response.add_collection_info();
    info->set_name(name);
    info->set_uuid(uuid);
    info->set_storage_size_bytes(size);
  };
  add("First", Bytes16('\x01', 1), 10);
  add("Second", Bytes16('\x01', 1), 20);
  add("Short", "0123456789", 30);
  std::map<Poco::UUID, SoundLibraryBase::SampleCollectionInfo> collections;
  // Two entries share one UUID and the first, with size 10, is kept; the entry with a ten-byte
  // UUID is skipped, leaving a single collection.
  R::ApplyAllCollectionInfoReply(response, collections);
  ASSERT_EQ(collections.size(), 1u);
  const auto& info = collections.begin()->second;
  EXPECT_EQ(info.mName, "First");
  EXPECT_EQ(info.mStorageSizeBytes, 10u);
  EXPECT_EQ(info.mVendorName, "Zub");
}

TEST(SoundLibraryReplies, ProgramUpdateRecordsAreAppended) {
  MP::UpdateProgramInPerformanceResponse response;
  auto* record = response.add_record();
  record->set_performance_row_id(10);
  record->set_backup_row_id(11);
  record->add_old_program_name("Old");
  record->add_new_program_name("New");
  SoundLibraryBase::UpdateProgramInPerformanceResult result;
  result.mRecords.resize(1);
  // The reply's record is appended after the default record already in mRecords, so it lands at
  // index 1.
  R::ApplyProgramUpdateReply(response, result);
  ASSERT_EQ(result.mRecords.size(), 2u);
  EXPECT_EQ(result.mRecords[1].mBackupRowId, 11);
  EXPECT_EQ(result.mRecords[1].mOldProgramNames, std::vector<std::string>{"Old"});
}

TEST(SoundLibraryReplies, CollectionNoticeOfUnequalListsIsAnInternalErrorAndChangesNothing) {
  lftest::LogCapture log;
  google::protobuf::RepeatedPtrField<std::string> names, uuids;
  *names.Add() = "A";
  *names.Add() = "B";
  *uuids.Add() = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  SoundLibraryBase::UuidNameMap collections;
  // Two names against one UUID is treated as an internal error: the map stays empty and the log
  // names ServerMessageReceived() on a BUG line. These UUIDs are text, unlike the 16-byte binary
  // fields elsewhere.
  EXPECT_FALSE(R::ReadCollectionNotice(names, uuids, collections));
  EXPECT_TRUE(collections.empty());
  EXPECT_TRUE(log.Contains("ServerMessageReceived()"));
  EXPECT_TRUE(log.Contains("BUG: 0"));

  // Text that is no UUID: that entry is skipped, the others are taken.
  *uuids.Add() = "zzzz";
  // With the lists now equal in length, "zzzz" fails to parse as a UUID, so only that entry is
  // dropped and "A" is kept.
  ASSERT_TRUE(R::ReadCollectionNotice(names, uuids, collections));
  ASSERT_EQ(collections.size(), 1u);
  EXPECT_EQ(collections.begin()->second, "A");
}

} // namespace
