#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/SeedGenerator.h"

#include "Bank/Performance.pb.h"
#include "Database/SoundList.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace Aldervine::Simulator;

TEST(SeedGenerator, SameSeedSameDatabaseOtherSeedOtherDatabase) {
  SoundDatabase a, b, c;
  SeedDatabase(a, {300, 5});
  SeedDatabase(b, {300, 5});
  SeedDatabase(c, {300, 6});
  ASSERT_EQ(a.Size(), b.Size());
  size_t differences = 0;
  for (const auto& [row, record] : a.Records()) {
    EXPECT_EQ(record->image, b.Find(row)->image) << "row " << row;
    const DbRecord* other = c.Find(row);
    differences += (other == nullptr || other->image != record->image) ? 1 : 0;
  }
  EXPECT_GT(differences, a.Size() / 2);
}

// Every image is a valid stored file of its kind whose payload parses with the
// message class its type text names, and whose info matches the record.
TEST(SeedGenerator, EveryKindWithRealPayloads) {
  SoundDatabase db;
  const SeedSummary summary = SeedDatabase(db, {2000, 1});
  EXPECT_EQ(db.Size(), 2000u);

  std::map<int32_t, int> perKind;
  std::set<std::string> laneTypes, uuids;
  int writeProtected = 0;
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  google::protobuf::DynamicMessageFactory factory(pool);
  for (const auto& [row, record] : db.Records()) {
    ++perKind[record->dataType];
    ParsedImage parsed;
    std::string error;
    ASSERT_TRUE(ParseImage(record->image, parsed, error)) << "row " << row << ": " << error;
    const ItemKind* kind = FindKindByDataType(record->dataType);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(parsed.TypeName(), kind->typeText);
    EXPECT_EQ(parsed.Version(), kind->version);
    EXPECT_EQ(parsed.info.SerializeAsString(), record->info.SerializeAsString());
    EXPECT_EQ(record->info.uuid().size(), 16u);
    EXPECT_TRUE(uuids.insert(record->info.uuid()).second) << "duplicate uuid at row " << row;
    EXPECT_FALSE(record->info.name().empty());
    EXPECT_LE(record->info.name().size(), 24u);
    if (record->dataType != DataType::kScale) {
      const auto* descriptor = pool->FindMessageTypeByName("MirxProtocolMessage." + std::string(kind->typeText));
      ASSERT_NE(descriptor, nullptr) << kind->typeText;
      std::unique_ptr<google::protobuf::Message> payload(factory.GetPrototype(descriptor)->New());
      const auto [start, length] = parsed.payloads[0];
      EXPECT_TRUE(payload->ParseFromArray(record->image.data() + start, static_cast<int>(length))) << "row " << row;
    }
    if (record->dataType == DataType::kValueLane)
      laneTypes.insert(record->info.additional_type(0));
    writeProtected += record->info.write_protected() ? 1 : 0;
  }
  for (int32_t kind : {4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
    EXPECT_GT(perKind[kind], 0) << "kind " << kind;
  EXPECT_EQ(laneTypes, (std::set<std::string>{"Sample Lane", "Pitch Lane", "Gate Lane", "Shape Lane",
                                              "Step Seq Lane", "Volume Lane"}));
  EXPECT_GT(writeProtected, 0);
  EXPECT_LT(writeProtected, static_cast<int>(db.Size()));

  const DbRecord* init = db.FindByUuid(kInitPerformanceUuid);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->rowId, summary.initPerformanceRow);
  EXPECT_EQ(init->info.name(), "Init Performance");
  EXPECT_EQ(init->dataType, DataType::kPerformance);
}

TEST(SeedGenerator, SetListSlotsNameExistingPerformances) {
  SoundDatabase db;
  const SeedSummary summary = SeedDatabase(db, {40, 3}); // small databases still hold every kind
  ASSERT_GE(summary.setListRows.size(), 3u);
  for (int64_t row : summary.setListRows) {
    const DbRecord* record = db.Find(row);
    ParsedImage parsed;
    std::string error;
    ASSERT_TRUE(ParseImage(record->image, parsed, error)) << error;
    MirxProtocolMessage::SoundList list;
    ASSERT_TRUE(list.ParseFromArray(record->image.data() + parsed.payloads[0].first,
                                    static_cast<int>(parsed.payloads[0].second)));
    ASSERT_EQ(list.item_size(), 64);
    int initSlots = 0;
    for (const auto& item : list.item()) {
      ASSERT_EQ(item.uuid().size(), 16u);
      const DbRecord* slot = db.FindByUuid(item.uuid());
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->dataType, DataType::kPerformance);
      initSlots += item.uuid() == kInitPerformanceUuid ? 1 : 0;
    }
    EXPECT_GT(initSlots, 0);
    EXPECT_LT(initSlots, 64);
  }
  EXPECT_EQ(summary.collections.size(), 6u);
  for (const auto& c : summary.collections)
    EXPECT_EQ(c.uuid.size(), 16u);
}

} // namespace
