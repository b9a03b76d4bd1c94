// The stored form of a set list that the editor writes back and reads.
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "core/Storage/StorableObjectBase.h"
#include "core/Util/UuidUtil.h"
#include "librarian/model/SetListTestSlots.h"

#include "Database/SoundList.pb.h"

#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
namespace MP = MirxProtocolMessage;

// Metadata with every field set, so the tests can see which fields MakeSetListObjectInfo replaces
// (name, product) and which it keeps (uuid, author, note).
MP::ObjectInfo RecordInfo() {
  MP::ObjectInfo info;
  Aldervine::UuidUtil::CopyToBytes(lftest::TestUuid(900), *info.mutable_uuid());
  info.set_name("Old Name");
  info.set_author("Someone");
  info.set_note("keep me");
  info.set_product("old");
  return info;
}

// Writes a list through the storage writer with a chosen type string and version, so the refusal
// test can vary one of them at a time. A failed write is flagged by EXPECT without stopping the
// caller, which then gets whatever is in image.
std::string ImageOf(const MP::SoundList& list, const char* type = "SoundList", int version = 0) {
  std::string image;
  const auto info = RecordInfo();
  EXPECT_TRUE(Aldervine::StorableObjectBase::WriteToFileBufferStatic(image, list, type, version, &info));
  return image;
}

// Entry i gets TestUuid(i), so the parse tests can build counts on either side of 64 and still
// know each slot's expected UUID.
MP::SoundList ListOf(int items) {
  MP::SoundList list;
  for (int i = 0; i < items; ++i)
    Aldervine::UuidUtil::CopyToBytes(lftest::TestUuid(i), *list.add_item()->mutable_uuid());
  return list;
}

TEST(SetListImage, WritesTheNameAndProductInTheRecordsMetadata) {
  const auto info = MakeSetListObjectInfo(RecordInfo(), "Gig Night", "v52637");
  EXPECT_EQ(info.name(), "Gig Night");
  EXPECT_EQ(info.product(), "v52637");
  EXPECT_EQ(info.author(), "Someone");
  EXPECT_EQ(info.note(), "keep me");
  EXPECT_EQ(info.uuid(), RecordInfo().uuid());
}

TEST(SetListImage, BuildsSixtyFourItemsOfSixteenBytesThatReadBack) {
  // Slot 7 holds the Init Performance, so its UUID must round-trip like any other. The image
  // starts non-empty, so the build cannot rely on an empty buffer.
  auto slots = lftest::NumberedSlots();
  slots[7] = InitPerformanceSlot();
  const auto info = MakeSetListObjectInfo(RecordInfo(), "Gig Night", "v52637");
  std::string image = "previous";
  ASSERT_TRUE(BuildSetListImage(slots, info, image));

  // The payload is exactly 64 records of 20 bytes and nothing else.
  MP::SoundList list;
  MP::ObjectInfo readInfo;
  ASSERT_TRUE(Aldervine::StorableObjectBase::ReadFromFileBufferStatic(image, list, "SoundList", 0, &readInfo));
  const std::string payload = list.SerializeAsString();
  // Under protobuf encoding, bytes 1 and 3 are the lengths 18 and 16. Each record is a two-byte
  // item header, then a two-byte UUID header and 16 UUID bytes: 2 + 2 + 16 = 20. The exact size
  // leaves no room for a list name or flags.
  ASSERT_EQ(payload.size(), 64u * 20u);
  EXPECT_EQ(static_cast<unsigned char>(payload[0]), 0x22);
  EXPECT_EQ(payload[1], 18);
  EXPECT_EQ(payload[2], 0x0a);
  EXPECT_EQ(payload[3], 16);
  EXPECT_TRUE(list.name().empty());
  EXPECT_FALSE(list.is_system());
  EXPECT_EQ(readInfo.name(), "Gig Night");

  MP::ObjectInfo parsedInfo;
  SetListUuids uuids;
  ASSERT_TRUE(ParseSetListImage(image, parsedInfo, uuids));
  // Comparing serialized bytes checks every metadata field in one assertion, including the author
  // and note carried over from RecordInfo.
  EXPECT_EQ(parsedInfo.SerializeAsString(), info.SerializeAsString());
  for (int i = 0; i < kNumSetListSlots; ++i)
    EXPECT_EQ(uuids[static_cast<size_t>(i)], slots[static_cast<size_t>(i)].mUuid) << i;
}

TEST(SetListImage, RefusesOtherCountsTypesAndBrokenImages) {
  MP::ObjectInfo info;
  SetListUuids uuids;
  EXPECT_TRUE(ParseSetListImage(ImageOf(ListOf(64)), info, uuids));
  // 63 and 65 sit on either side of the required 64. The next two cases keep 64 items but change
  // only the type string or the version, and both are refused.
  EXPECT_FALSE(ParseSetListImage(ImageOf(ListOf(63)), info, uuids));
  EXPECT_FALSE(ParseSetListImage(ImageOf(ListOf(65)), info, uuids));
  EXPECT_FALSE(ParseSetListImage(ImageOf(ListOf(64), "Performance"), info, uuids));
  EXPECT_FALSE(ParseSetListImage(ImageOf(ListOf(64), "SoundList", 1), info, uuids));
  std::string cut = ImageOf(ListOf(64));
  // Halving the buffer cuts through the payload, so the reader must notice the truncation instead
  // of returning a shorter list.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(ParseSetListImage(cut, info, uuids));
  EXPECT_FALSE(ParseSetListImage("", info, uuids));

  // Without the metadata record the image is not a stored set list.
  std::string bare;
  ASSERT_TRUE(Aldervine::StorableObjectBase::WriteToFileBufferStatic(bare, ListOf(64), "SoundList", 0, nullptr));
  EXPECT_FALSE(ParseSetListImage(bare, info, uuids));
}

TEST(SetListImage, AnItemWithoutSixteenUuidBytesReadsAsTheNullUuid) {
  auto list = ListOf(64);
  // Item 3 gets 15 bytes and item 4 none. Both must read as the null UUID without failing the
  // whole parse, while item 5 keeps its value.
  list.mutable_item(3)->set_uuid(std::string(15, 'x'));
  list.mutable_item(4)->clear_uuid();
  MP::ObjectInfo info;
  SetListUuids uuids;
  ASSERT_TRUE(ParseSetListImage(ImageOf(list), info, uuids));
  EXPECT_TRUE(uuids[3].isNull());
  EXPECT_TRUE(uuids[4].isNull());
  EXPECT_EQ(uuids[5], lftest::TestUuid(5));
}

} // namespace
