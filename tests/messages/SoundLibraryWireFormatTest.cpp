// Exact bytes of sound-library and database messages as the instrument sees
// them, and how responses that the instrument may send are read.

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"

#include "support/Bytes.h"

#include <gtest/gtest.h>

using lftest::Bytes;
using lftest::Hex;
namespace M = MirxProtocolMessage;
namespace DB = MirxProtocolMessage::SoundDatabase;

namespace {

// Sixteen bytes built from grouped hex text, used wherever a UUID field needs a full-length value.
std::string Uuid16() { return Bytes("00112233 44556677 8899AABB CCDDEEFF"); }

} // namespace

// Each case pairs serialized bytes with the expected hex. Both sides go through Hex, so a mismatch
// prints readable bytes labelled by what.
TEST(SoundLibraryWire, GoldenBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
  };
  std::vector<Case> cases;

  DB::Record record;
  record.set_id(7);
  record.set_data_type(DB::DATA_TYPE_PERFORMANCE);
  record.add_reference_id(1);
  record.add_reference_id(2);
  // The two reference ids are written packed, as one length-delimited field.
  cases.push_back({"record", record.SerializeAsString(), "08 07 10 05 22 02 01 02"});

  // A message holding only default values serializes to zero bytes.
  cases.push_back({"empty record", DB::Record().SerializeAsString(), ""});
  cases.push_back({"empty search", DB::SearchCondition().SerializeAsString(), ""});
  cases.push_back({"empty sort", DB::SortCondition().SerializeAsString(), ""});

  DB::SearchCondition types;
  types.add_data_type(DB::DATA_TYPE_PERFORMANCE);
  types.add_data_type(DB::DATA_TYPE_PROGRAM);
  cases.push_back({"search data types", types.SerializeAsString(), "0A 02 05 04"});

  DB::SearchCondition writeProtected;
  // mutable_write_protected makes the submessage present, so it is written as its tag and a zero
  // length even though it is empty.
  writeProtected.mutable_write_protected();
  cases.push_back({"present empty write_protected", writeProtected.SerializeAsString(), "6A 00"});

  DB::SearchCondition rating;
  rating.mutable_rating();
  cases.push_back({"present empty rating", rating.SerializeAsString(), "52 00"});

  DB::SortCondition byName;
  auto* key = byName.add_sort_key_order();
  key->set_key(DB::SortCondition::KEY_NAME);
  key->set_order(DB::SortCondition::ORDER_ASCENDING);
  cases.push_back({"sort name asc", byName.SerializeAsString(), "0A 04 08 01 10 01"});

  DB::SortCondition byType;
  key = byType.add_sort_key_order();
  key->set_key(DB::SortCondition::KEY_DATA_TYPE);
  key->set_order(DB::SortCondition::ORDER_ASCENDING);
  // This is shorter than the name case because KEY_DATA_TYPE is not written. It is therefore the
  // key enum's zero value, and only the order remains.
  cases.push_back({"sort data type asc", byType.SerializeAsString(), "0A 02 10 01"});

  M::SetCollectionPreloadRequest preloadOff;
  preloadOff.set_collection_uuid(Uuid16());
  cases.push_back({"preload off", preloadOff.SerializeAsString(), "0A 10 00112233 44556677 8899AABB CCDDEEFF"});
  // Copied before preload is set, so the off case shows that false is omitted. The on case differs
  // only by the added field.
  M::SetCollectionPreloadRequest preloadOn = preloadOff;
  preloadOn.set_preload(true);
  cases.push_back({"preload on", preloadOn.SerializeAsString(), "0A 10 00112233 44556677 8899AABB CCDDEEFF 10 01"});

  M::GetCollectionNamesRequest names;
  names.add_data_type(DB::DATA_TYPE_PROGRAM);
  names.add_data_type(DB::DATA_TYPE_PERFORMANCE);
  // Uses the same two data types as the search case but adds them in reverse order; repeated
  // values keep their insertion order on the wire.
  cases.push_back({"collection names", names.SerializeAsString(), "0A 02 04 05"});

  M::UpdateProgramInPerformanceRequest update;
  for (int64_t v : {10, 20, 30, 31})
    update.add_id_range(v);
  update.set_make_backup(true);
  cases.push_back({"program update", update.SerializeAsString(), "0A 04 0A 14 1E 1F 10 01"});
  // With no ids and no backup flag, nothing is written.
  cases.push_back({"empty program update", M::UpdateProgramInPerformanceRequest().SerializeAsString(), ""});

  M::DeleteSoundRequest deleteOne;
  deleteOne.add_id_range(42);
  deleteOne.add_id_range(43);
  cases.push_back({"delete row 42", deleteOne.SerializeAsString(), "0A 02 2A 2B"});

  M::DeleteAllSoundsForTypeRequest lanes;
  for (auto t : {DB::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL, DB::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE,
                 DB::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE})
    lanes.add_data_type(t);
  cases.push_back({"delete lane kinds", lanes.SerializeAsString(), "0A 03 0D 0E 0F"});

  // Empty conditions are still sent as present fields; id 0 is not written.
  M::CreateViewRequest create;
  create.mutable_sort_condition();
  create.mutable_search_condition();
  cases.push_back({"create view", create.SerializeAsString(), "12 00 1A 00"});

  M::UpdateMetadataRequest metadata;
  metadata.mutable_example_record();
  cases.push_back({"metadata with empty record", metadata.SerializeAsString(), "1A 00"});

  // Empty images keep their position on the wire.
  M::ExportToBufferResponse images;
  images.add_buffer("");
  images.add_buffer("ab");
  // The empty buffer still takes its slot as a tag and zero length, so a reader sees two entries
  // with the empty one first.
  cases.push_back({"export images", images.SerializeAsString(), "12 00 12 02 61 62"});

  M::ReadRecordRequest byRow;
  byRow.set_uuid(Uuid16());
  byRow.set_row_id(5);
  // uuid is set first and row_id last, yet only the row id is written. The two fields exclude each
  // other, and the later set wins.
  cases.push_back({"read record, row id set last", byRow.SerializeAsString(), "08 05"});

  cases.push_back({"rebuild request", M::RebuildDatabaseRequest().SerializeAsString(), ""});
  cases.push_back({"collection info request", M::GetAllCollectionInfoRequest().SerializeAsString(), ""});

  for (const auto& c : cases)
    EXPECT_EQ(Hex(c.bytes), Hex(Bytes(c.expected))) << c.what;
}

TEST(SoundLibraryWire, ReadingResponses) {
  // No bytes at all: RESULT_OK and defaults.
  M::ImportFromBufferResponse empty;
  // Parsing zero bytes succeeds and gives RESULT_OK, which shows that RESULT_OK is the result
  // enum's zero value.
  ASSERT_TRUE(empty.ParseFromString(""));
  EXPECT_EQ(empty.result(), M::RESULT_OK);
  EXPECT_EQ(empty.imported_record_size(), 0);

  // Repeated scalars are accepted unpacked as well as packed.
  M::GetCollectionNamesRequest unpacked;
  // Two unpacked entries for the same field parse into two values, in order.
  ASSERT_TRUE(unpacked.ParseFromString(Bytes("08 04 08 05")));
  ASSERT_EQ(unpacked.data_type_size(), 2);
  EXPECT_EQ(unpacked.data_type(1), DB::DATA_TYPE_PERFORMANCE);

  DB::Record refs;
  ASSERT_TRUE(refs.ParseFromString(Bytes("20 01 20 02")));
  EXPECT_EQ(refs.reference_id_size(), 2);
  // Re-serializing writes the packed form, so unpacked input does not round-trip byte for byte.
  EXPECT_EQ(Hex(refs.SerializeAsString()), "22 02 01 02");

  M::PerformSoundConversionTasksResponse conversion;
  // Another message with an unpacked repeated field, read the same way.
  ASSERT_TRUE(conversion.ParseFromString(Bytes("10 05 10 08")));
  EXPECT_EQ(conversion.id_range_size(), 2);

  // Enum values the schema does not name survive a round trip.
  DB::Record odd;
  // The value 99 is kept as is and written back unchanged.
  ASSERT_TRUE(odd.ParseFromString(Bytes("10 63")));
  EXPECT_EQ(static_cast<int>(odd.data_type()), 99);
  EXPECT_EQ(Hex(odd.SerializeAsString()), "10 63");
  M::GetExampleRecordResponse columns;
  // Packed enum values outside the named set also stay readable as their integers.
  ASSERT_TRUE(columns.ParseFromString(Bytes("12 02 07 40")));
  EXPECT_EQ(static_cast<int>(columns.column(1)), 64);

  // Unknown fields are kept and written back.
  M::CountResultsResponse count;
  // The trailing unknown field is kept and written again after the known one.
  ASSERT_TRUE(count.ParseFromString(Bytes("10 2A F8 3E 01")));
  EXPECT_EQ(count.count(), 42);
  EXPECT_EQ(Hex(count.SerializeAsString()), "10 2A F8 3E 01");

  // Sizes of 4 GiB and more are read unchanged.
  M::GetAllCollectionInfoResponse info;
  auto* entry = info.add_collection_info();
  entry->set_name("Mirx Grand");
  entry->set_uuid(Uuid16());
  // 1 << 32 is 4294967296, one past the 32-bit unsigned range, so a narrowing read would lose it.
  entry->set_storage_size_bytes(uint64_t{1} << 32);
  M::GetAllCollectionInfoResponse back;
  ASSERT_TRUE(back.ParseFromString(info.SerializeAsString()));
  EXPECT_EQ(back.collection_info(0).storage_size_bytes(), uint64_t{1} << 32);
  // preload was never set, so it reads back false.
  EXPECT_FALSE(back.collection_info(0).preload());

  // Text that is not UTF-8 fails the whole response; the same bytes in a bytes field do not.
  M::GetCollectionNamesResponse badName;
  // These bytes are malformed UTF-8 in a string field, so ParseFromString rejects the whole
  // message.
  EXPECT_FALSE(badName.ParseFromString(Bytes("12 02 C3 28")));
  M::GetCollectionUuidResponse rawUuid;
  EXPECT_TRUE(rawUuid.ParseFromString(Bytes("12 02 C3 28")));

  // A truncated response does not parse.
  M::ReadRecordResponse truncated;
  // The length prefix promises more bytes than follow, so parsing fails.
  EXPECT_FALSE(truncated.ParseFromString(Bytes("12 08 08 07")));
}
