// Readers for range-pair lists, UUIDs and collection lists that arrive from
// the instrument.

#include "core/Util/CheckedReaders.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "core/Util/ProtobufUtil.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

namespace CR = Aldervine::CheckedReaders;

namespace {

// The extremes of int64, used to build the widest possible range and the largest member count.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

} // namespace

// Flat [begin, end) pairs read into sorted bounds. Out-of-order pairs are sorted, touching or
// overlapping ones merged, and empty or reversed pairs dropped. Example: {3,7, 0,5, 6,10} merges
// to [0,10), which has 10 members.
TEST(RangePairs, ReadIntoMergedAscendingBounds) {
  struct Case {
    const char* what;
    std::vector<int64_t> pairs;
    std::vector<int64_t> bounds;
    uint64_t members;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}, 0},
      {"ids 5, 6, 7 and 10", {5, 8, 10, 11}, {5, 8, 10, 11}, 4},
      {"out of order", {10, 11, 5, 8}, {5, 8, 10, 11}, 4},
      {"touching pairs merge", {5, 8, 8, 10}, {5, 10}, 5},
      {"overlapping pairs merge", {3, 7, 0, 5, 6, 10}, {0, 10}, 10},
      {"contained pair", {0, 10, 2, 3}, {0, 10}, 10},
      {"empty pair", {7, 7}, {}, 0},
      {"reversed pair", {9, 4}, {}, 0},
      {"reversed pair among good ones", {1, 2, 9, 4, 20, 21}, {1, 2, 20, 21}, 2},
      {"negative ids", {-5, -3}, {-5, -3}, 2},
      {"ranges [10,20) and [30,31)", {10, 20, 30, 31}, {10, 20, 30, 31}, 11},
  };
  for (const auto& c : cases) {
    // The target starts as {99, 100} and the count as 12345, so each case also shows that a
    // successful read replaces both.
    std::vector<int64_t> bounds = {99, 100};
    uint64_t members = 12345;
    ASSERT_TRUE(CR::ReadRangePairs(c.pairs.data(), c.pairs.size(), CR::kAnyMemberCount, bounds, &members)) << c.what;
    EXPECT_EQ(bounds, c.bounds) << c.what;
    EXPECT_EQ(members, c.members) << c.what;
    // CountMembers recomputes the count from the bounds. For example, [10,20) and [30,31) give 10
    // + 1 = 11.
    EXPECT_EQ(CR::CountMembers(bounds), c.members) << c.what;
  }
}

TEST(RangePairs, OddCountWarnsAndDropsTheLastValue) {
  struct Case {
    std::vector<int64_t> pairs;
    std::vector<int64_t> bounds;
  };
  // An odd count logs the failed check as a warning, and the last unpaired value is ignored, so
  // {5} reads as empty.
  for (const auto& c : std::vector<Case>{{{5, 8, 20}, {5, 8}}, {{5}, {}}}) {
    lftest::LogCapture log;
    std::vector<int64_t> bounds;
    ASSERT_TRUE(CR::ReadRangePairs(c.pairs.data(), c.pairs.size(), CR::kAnyMemberCount, bounds));
    EXPECT_EQ(bounds, c.bounds);
    EXPECT_TRUE(log.Contains("WARNING: source.size() % 2 == 0")) << log.All();
  }
  // An even count must log no warning.
  lftest::LogCapture quiet;
  std::vector<int64_t> bounds;
  const std::vector<int64_t> even = {1, 2};
  CR::ReadRangePairs(even.data(), even.size(), CR::kAnyMemberCount, bounds);
  EXPECT_FALSE(quiet.Contains("WARNING"));
}

TEST(RangePairs, MemberBoundRefusesHugeSetsAndLeavesTheTargetAlone) {
  struct Case {
    const char* what;
    std::vector<int64_t> pairs;
    uint64_t maxMembers;
    bool accepted;
  };
  // Overlap counts once, so [0,40) with [20,64) is 64 members and passes. [kMin, kMax) holds 2^64
  // - 1 ids, which is UINT64_MAX, so a bound one below it refuses the pair. A zero bound still
  // accepts an empty set.
  const std::vector<Case> cases = {
      {"exactly the bound", {0, 64}, 64, true},
      {"one more than the bound", {0, 65}, 64, false},
      {"bound spread over pairs", {0, 32, 100, 133}, 64, false},
      {"overlap counted once", {0, 40, 20, 64}, 64, true},
      {"one pair for 2^63 ids", {0, kMax}, 1000000, false},
      {"the whole int64 range", {kMin, kMax}, UINT64_MAX - 1, false},
      {"zero bound, empty set", {4, 4}, 0, true},
  };
  for (const auto& c : cases) {
    lftest::LogCapture log;
    std::vector<int64_t> bounds = {1, 2};
    uint64_t members = 7;
    EXPECT_EQ(CR::ReadRangePairs(c.pairs.data(), c.pairs.size(), c.maxMembers, bounds, &members), c.accepted)
        << c.what;
    // A refused read returns false, leaves bounds and members as they were, and logs that the list
    // was ignored.
    if (!c.accepted) {
      EXPECT_EQ(bounds, (std::vector<int64_t>{1, 2})) << c.what;
      EXPECT_EQ(members, 7u) << c.what;
      EXPECT_TRUE(log.Contains("List ignored")) << c.what;
    }
  }

  // The count saturates instead of wrapping.
  std::vector<int64_t> bounds;
  uint64_t members = 0;
  // [kMin, 0) and [0, kMax) touch and merge into [kMin, kMax), whose 2^64 - 1 ids make exactly
  // UINT64_MAX.
  const std::vector<int64_t> everything = {kMin, 0, 0, kMax};
  ASSERT_TRUE(CR::ReadRangePairs(everything.data(), everything.size(), CR::kAnyMemberCount, bounds, &members));
  EXPECT_EQ(bounds, (std::vector<int64_t>{kMin, kMax}));
  EXPECT_EQ(members, UINT64_MAX);
}

TEST(RangePairs, Int32IndexListsAndProtobufFields) {
  google::protobuf::RepeatedField<int32_t> indexes;
  // The pairs are (20,30), (0,10) and (INT32_MIN, INT32_MAX). The last covers the others, and its
  // INT32_MAX - INT32_MIN = 2^32 - 1 members fit only because the count is 64-bit.
  for (int32_t v : {20, 30, 0, 10, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    indexes.Add(v);
  std::vector<int32_t> bounds;
  uint64_t members = 0;
  ASSERT_TRUE(CR::ReadRangePairs(indexes, CR::kAnyMemberCount, bounds, &members));
  EXPECT_EQ(bounds, (std::vector<int32_t>{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}));
  EXPECT_EQ(members, uint64_t{0xFFFFFFFF});

  MirxProtocolMessage::NotifySoundLibrarySoundRemoved removed;
  for (int64_t v : {5, 8, 10, 11})
    removed.add_id_range(v);
  std::vector<int64_t> rows;
  // This overload takes the member bound directly. 4 exactly admits ids 5, 6, 7 and 10.
  ASSERT_TRUE(CR::ReadRangePairs(removed.id_range(), 4, rows));
  EXPECT_EQ(rows, (std::vector<int64_t>{5, 8, 10, 11}));
}

// Sets go out as ascending merged pairs and come back as the same set; a
// bounded read refuses what the caller cannot handle and keeps its set.
TEST(RangePairs, SetsRoundTripAndBoundedReadsKeepTheTarget) {
  Aldervine::SparseSet<long long> rows;
  // The duplicate 4 and the adjacent 3, 4, 5 collapse to [3,6), which together with [9,10) gives
  // four members.
  for (long long id : {9, 3, 4, 5, 4})
    rows.AddRange({id, id + 1});
  MirxProtocolMessage::ReadMultipleRecordsRequest request;
  Aldervine::ProtobufUtil::CopySparseSet(rows, request.mutable_row_id());
  EXPECT_EQ(std::vector<int64_t>(request.row_id().begin(), request.row_id().end()),
            (std::vector<int64_t>{3, 6, 9, 10}));
  // Pins the exact serialized bytes, so any change in how the bounds are encoded fails here.
  EXPECT_EQ(request.SerializeAsString(), std::string("\x0A\x04\x03\x06\x09\x0A", 6));

  Aldervine::SparseSet<long long> back;
  uint64_t members = 0;
  // Reading back with a bound of 4 accepts exactly the 4 members that were written.
  ASSERT_TRUE(CR::ReadRangePairs(request.row_id(), 4, back, &members));
  EXPECT_EQ(back, rows);
  EXPECT_EQ(members, 4u);

  // The instrument's answer names 2^62 rows for a view of three.
  MirxProtocolMessage::GetRowIDOfIndexResponse answer;
  answer.add_row_id(0);
  answer.add_row_id(int64_t{1} << 62);
  lftest::LogCapture log;
  // [0, 2^62) far exceeds the bound of 3, so the read fails and back keeps its earlier set.
  EXPECT_FALSE(CR::ReadRangePairs(answer.row_id(), 3, back));
  EXPECT_EQ(back, rows);

  MirxProtocolMessage::GetIndexOfRowIDResponse indexes;
  // The pairs [7,9), [0,2) and [2,3) become [0,3) and [7,9) once the touching ones merge.
  for (int32_t v : {7, 9, 0, 2, 2, 3})
    indexes.add_index(v);
  Aldervine::SparseSet<int> positions;
  ASSERT_TRUE(CR::ReadRangePairs(indexes.index(), 100, positions));
  EXPECT_EQ(positions.GetBounds(), (std::vector<int>{0, 3, 7, 9}));
}

TEST(ViewCount, ClampsToTheIndexSpace) {
  // Any negative count, down to kMin, becomes an empty view. Anything above INT32_MAX becomes the
  // largest int index.
  EXPECT_EQ(CR::ClampViewCount(0), 0);
  EXPECT_EQ(CR::ClampViewCount(45), 45);
  EXPECT_EQ(CR::ClampViewCount(-1), 0);
  EXPECT_EQ(CR::ClampViewCount(kMin), 0);
  EXPECT_EQ(CR::ClampViewCount(int64_t{INT32_MAX}), INT32_MAX);
  EXPECT_EQ(CR::ClampViewCount(int64_t{1} << 32), INT32_MAX); // would read as 0 if truncated
  EXPECT_EQ(CR::ClampViewCount(kMax), INT32_MAX);
}

TEST(Uuids, FromBytesTakesExactlySixteen) {
  const std::string sixteen("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
  Poco::UUID uuid;
  // The 16 bytes are taken in order, as the string form shows. VendorIdOf gives 0x44, which is the
  // fifth byte here, just as the text UUID below with 01 in that position gives 1.
  ASSERT_TRUE(CR::UuidFromBytes(sixteen, uuid));
  EXPECT_EQ(uuid.toString(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(CR::VendorIdOf(uuid), 0x44);

  // Any other length fails, resets the out-parameter to null rather than leaving its old value,
  // and makes the one-argument form return the null UUID.
  for (size_t length : {0, 1, 15, 17, 32}) {
    Poco::UUID other = uuid;
    EXPECT_FALSE(CR::UuidFromBytes(std::string(length, '\x7F'), other)) << length;
    EXPECT_TRUE(other.isNull()) << length;
    EXPECT_TRUE(CR::UuidFromBytes(std::string(length, '\x7F')).isNull()) << length;
  }

  Poco::UUID zub;
  ASSERT_TRUE(CR::UuidFromText("00000000-0100-0000-0000-000000000000", zub));
  EXPECT_EQ(CR::VendorIdOf(zub), 1);
}

// Only the 36-character hyphenated form and the 32-character plain hex form pass, in either letter
// case. Wrong length, a misplaced or missing hyphen, non-hex text, braces, a multi-byte character
// or a sign all fail.
TEST(Uuids, FromTextAcceptsOnlyTheTwoForms) {
  const std::string expected = "0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f3";
  struct Case {
    const char* text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f3", true},
      {"0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3", true},
      {"0a1b2c3d4e5f6a7b8c9daebfc0d1e2f3", true},
      {"0A1b2C3d4E5f6A7b8C9dAeBfC0d1E2f3", true},
      {"", false},
      {"0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f", false},     // 35
      {"0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f3a", false},   // 37: trailing text
      {"0a1b2c3d4e5f6a7b8c9daebfc0d1e2f", false},         // 31
      {"0a1b2c3d4e5f6a7b8c9daebfc0d1e2f3-", false},       // 33
      {"0a1b2c3d-4e5f-6a7b-8c9daebfc0d1e2f3", false},     // 35, one hyphen missing
      {"0a1b2c3d4-e5f-6a7b-8c9d-aebfc0d1e2f3", false},    // hyphen misplaced
      {"0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2g3", false},    // not hex
      {"0a1b2c3d 4e5f 6a7b 8c9d aebfc0d1e2f3", false},    // spaces
      {"{a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f}", false},    // braces
      {"0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2\xC3\xA9", false},
      {"+a1b2c3d4e5f6a7b8c9daebfc0d1e2f3", false},
      {"0x1b2c3d4e5f6a7b8c9daebfc0d1e2f3", false},
      {"------------------------------------", false},
  };
  for (const auto& c : cases) {
    // Starting from a non-null UUID shows that a failed parse resets it to null.
    Poco::UUID uuid = Poco::UUID::dns(); // not null, must be overwritten
    EXPECT_EQ(CR::UuidFromText(c.text, uuid), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(uuid.toString(), expected) << c.text;
    else
      EXPECT_TRUE(uuid.isNull()) << c.text;
  }
}

// Names and UUID strings pair by index. An unparsable UUID drops its entry and is logged, and the
// target's stale content is replaced, not appended to.
TEST(CollectionEntries, PairNamesWithParsedUuids) {
  MirxProtocolMessage::NotifySoundLibraryCollectionAdded added;
  added.add_name("Mirx Grand");
  added.add_uuid("00000000-0000-0000-0000-000000000001");
  added.add_name("Zub Strings");
  added.add_uuid("00000000010000000000000000000002");
  added.add_name("Broken");
  added.add_uuid("not a uuid");
  added.add_name("Last");
  added.add_uuid("00000000-0000-0000-0000-000000000004");

  lftest::LogCapture log;
  std::vector<CR::CollectionEntry> entries = {{Poco::UUID::dns(), "stale"}};
  CR::ReadCollectionEntries(added.name(), added.uuid(), entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Mirx Grand");
  EXPECT_EQ(entries[1].name, "Zub Strings");
  EXPECT_EQ(CR::VendorIdOf(entries[1].uuid), 1);
  EXPECT_EQ(entries[2].uuid.toString(), "00000000-0000-0000-0000-000000000004");
  EXPECT_TRUE(log.Contains("not a uuid")) << log.All();
  EXPECT_FALSE(log.Contains("BUG"));

  // Lists of different lengths: reported, and only complete entries are read.
  log.Clear();
  // With one name more than UUIDs, the mismatch is logged as a BUG line and only complete pairs
  // are read, so there are still 3 entries.
  added.add_name("No uuid");
  CR::ReadCollectionEntries(added.name(), added.uuid(), entries);
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_TRUE(log.Contains("BUG: 0")) << log.All();

  MirxProtocolMessage::NotifySoundLibraryCollectionRemoved removed;
  removed.add_uuid("00000000-0000-0000-0000-000000000009");
  // With one UUID and no names there is no complete pair, so the result is empty.
  CR::ReadCollectionEntries(removed.name(), removed.uuid(), entries);
  EXPECT_TRUE(entries.empty());

  // The empty name list on both sides gives zero pairs, and the target is cleared.
  CR::ReadCollectionEntries(removed.name(), removed.name(), entries);
  EXPECT_TRUE(entries.empty());
}
