/*
 * Checks the seeded sound database and the UTF-8 checker. SeedDatabase fills a SoundDatabase from
 * SeedOptions. Each record's image is parsed with ParseImage, whose payloads[0] gives the
 * payload's offset and length, and its kind is looked up by data type through ItemKinds. The tests
 * compare those images with what core storage writes and reads back, and they check determinism
 * per seed, payload richness and set-list slots. The UTF-8 tests call IsValidUtf8 on raw byte
 * strings and FirstInvalidUtf8Field on a serialized message.
 */
#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/SeedGenerator.h"
#include "simulator/db/Utf8Check.h"

#include "core/Storage/CodedStream.h"
#include "core/Storage/FileHeader.h"
#include "core/Storage/StorableObjectBase.h"

#include "Bank/Performance.pb.h"
#include "Database/SoundList.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using namespace Aldervine::Simulator;

// Seed options with only the item count and the random seed set; every other option keeps its
// default.
SeedOptions Options(int64_t items, uint64_t seed) {
  SeedOptions options;
  options.items = items;
  options.seed = seed;
  return options;
}

// The same seed must give identical images row by row. A different seed must change more than half
// of them: more than 150 of the 300.
TEST(SeedGenerator, SameSeedSameDatabaseOtherSeedOtherDatabase) {
  SoundDatabase a, b, c;
  SeedDatabase(a, Options(300, 5));
  SeedDatabase(b, Options(300, 5));
  SeedDatabase(c, Options(300, 6));
  ASSERT_EQ(a.Size(), b.Size());
  size_t differences = 0;
  for (const auto& [row, record] : a.Records()) {
    EXPECT_EQ(record->image, b.Find(row)->image) << "row " << row;
    const DbRecord* other = c.Find(row);
    // A row that is missing from c counts as a difference.
    differences += (other == nullptr || other->image != record->image) ? 1 : 0;
  }
  EXPECT_GT(differences, a.Size() / 2);
}

// Every image is a valid stored file of its kind whose payload parses with the
// message class its type text names, and whose info matches the record.
TEST(SeedGenerator, EveryKindWithRealPayloads) {
  SoundDatabase db;
  // The requested count is met exactly, and the checks below require each of the twelve kinds to
  // occur among the 2000 records.
  const SeedSummary summary = SeedDatabase(db, Options(2000, 1));
  EXPECT_EQ(db.Size(), 2000u);

  std::map<int32_t, int> perKind;
  std::set<std::string> laneTypes, uuids;
  int writeProtected = 0;
  // Payloads are parsed through descriptors from the generated pool, so each kind's message class
  // is found by name rather than through a compiled type.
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
    // insert reports false on a repeat, so any uuid that two records share fails the test.
    EXPECT_TRUE(uuids.insert(record->info.uuid()).second) << "duplicate uuid at row " << row;
    EXPECT_FALSE(record->info.name().empty());
    // Names hold 1 to 24 bytes.
    EXPECT_LE(record->info.name().size(), 24u);
    // Scale payloads are opaque bytes and have no message class to parse them with.
    if (record->dataType != DataType::kScale) {
      const auto* descriptor = pool->FindMessageTypeByName("MirxProtocolMessage." + std::string(kind->typeText));
      ASSERT_NE(descriptor, nullptr) << kind->typeText;
      // The descriptor named by the type text must be the very one that the kind records.
      EXPECT_EQ(descriptor, kind->payload);
      std::unique_ptr<google::protobuf::Message> payload(factory.GetPrototype(descriptor)->New());
      const auto [start, length] = parsed.payloads[0];
      EXPECT_TRUE(payload->ParseFromArray(record->image.data() + start, static_cast<int>(length))) << "row " << row;
    }
    if (record->dataType == DataType::kValueLane)
      laneTypes.insert(record->info.additional_type(0));
    writeProtected += record->info.write_protected() ? 1 : 0;
  }
  // The data type numbers of the twelve kinds listed in the next test.
  for (int32_t kind : {4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
    EXPECT_GT(perKind[kind], 0) << "kind " << kind;
  EXPECT_EQ(laneTypes, (std::set<std::string>{"Sample Lane", "Pitch Lane", "Gate Lane", "Shape Lane",
                                              "Step Seq Lane", "Volume Lane"}));
  // Write protection must be mixed: some records have it, but not all of them.
  EXPECT_GT(writeProtected, 0);
  EXPECT_LT(writeProtected, static_cast<int>(db.Size()));

  const DbRecord* init = db.FindByUuid(kInitPerformanceUuid);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->rowId, summary.initPerformanceRow);
  EXPECT_EQ(init->info.name(), " Init Performance"); // the leading space of an empty set-list slot
  EXPECT_EQ(init->dataType, DataType::kPerformance);
}

// The type text and payload version of every kind, as the librarian and
// every stored file of the system know them.
TEST(SeedGenerator, KindsCarryTheirTypeTextAndVersion) {
  // Maps each data type number to its type text and payload version.
  const std::map<int32_t, std::pair<std::string, int32_t>> expected = {
      {5, {"Performance", 2}},      {4, {"Program", 2}},        {9, {"WaveSequencer", 0}},
      {10, {"StepSequencer", 1}},   {11, {"ClassicVectorEG", 0}}, {12, {"Effect", 0}},
      {13, {"RhythmicStepGeneratorMasterControl", 0}},          {14, {"TimingLane", 0}},
      {15, {"RhythmicStepGeneratorLane", 0}},                   {17, {"MultiLaneStepSequencer", 0}},
      {16, {"SoundList", 0}},       {8, {"Scale", 0}}};
  for (const auto& [dataType, text] : expected) {
    const ItemKind* kind = FindKindByDataType(dataType);
    ASSERT_NE(kind, nullptr) << dataType;
    EXPECT_EQ(std::string(kind->typeText), text.first);
    EXPECT_EQ(kind->version, text.second) << text.first;
    // Lookup by type text must return the same entry as lookup by data type.
    EXPECT_EQ(FindKindByTypeText(text.first), kind);
  }
}

// Images built by the simulator's own codec are, byte for byte, what the
// system's storage code writes for the same payload and metadata, and that
// code reads them back with the type and version it expects.
TEST(SeedGenerator, ImagesAreTheFilesCoreStorageWrites) {
  SoundDatabase db;
  SeedDatabase(db, Options(400, 9));
  // No pool is given, so GetPrototype works on the generated descriptors that kind->payload points
  // to.
  google::protobuf::DynamicMessageFactory factory;
  std::set<int32_t> kinds;
  for (const auto& [row, record] : db.Records()) {
    const ItemKind* kind = FindKindByDataType(record->dataType);
    ASSERT_NE(kind, nullptr);
    kinds.insert(record->dataType);
    ParsedImage parsed;
    std::string error;
    ASSERT_TRUE(ParseImage(record->image, parsed, error)) << error;
    const std::string payload = record->image.substr(parsed.payloads[0].first, parsed.payloads[0].second);
    const std::string type(kind->typeText);

    // Core's container writer around the same payload bytes and info.
    std::stringstream stream;
    {
      Aldervine::CodedStreamOutput out;
      out.Open(&stream);
      Aldervine::FileHeader header;
      // The header for this kind's type text and version is built by core's own helper, not copied
      // from the image.
      Aldervine::StorableObjectBase::PrepareSimpleHeaderStatic(header, type.c_str(), kind->version, true);
      header.Write(out);
      out.WriteSizedMessage(payload);
      out.WriteSizedMessage(record->info);
      ASSERT_TRUE(out.Close());
    }
    // Byte-for-byte equality covers the header, the payload and the info together.
    EXPECT_EQ(stream.str(), record->image) << "row " << row << " " << type;

    MirxProtocolMessage::ObjectInfo info;
    std::string storedType;
    // Reading only the info and the type text needs no payload class, so this check runs for Scale
    // too.
    ASSERT_TRUE(Aldervine::StorableObjectBase::ReadObjectInfoFromBuffer(record->image, &info, &storedType));
    EXPECT_EQ(storedType, type);
    EXPECT_EQ(info.SerializeAsString(), record->info.SerializeAsString());
    if (!kind->payload)
      continue; // Scale: opaque bytes
    // The typed reader accepts it, and the typed writer gives the same bytes back.
    std::unique_ptr<google::protobuf::Message> message(factory.GetPrototype(kind->payload)->New());
    // A typed read followed by a typed write must give back the original image exactly.
    ASSERT_TRUE(Aldervine::StorableObjectBase::ReadFromFileBufferStatic(record->image, *message, type.c_str(),
                                                                        kind->version, &info))
        << "row " << row << " " << type;
    std::string written;
    ASSERT_TRUE(Aldervine::StorableObjectBase::WriteToFileBufferStatic(written, *message, type.c_str(), kind->version,
                                                                       &info));
    EXPECT_EQ(written, record->image) << "row " << row << " " << type;
  }
  // 400 records seeded with seed 9 must cover all twelve kinds.
  EXPECT_EQ(kinds.size(), 12u);
}

// The payloads are those of real sounds: performances whose tracks hold
// programs with modulators of every kind, arpeggiators, key/velocity zones and
// effect racks; vector envelopes with a 64-step timing lane and a lane of every kind.
TEST(SeedGenerator, PayloadsAreRich) {
  namespace MP = MirxProtocolMessage;
  SoundDatabase db;
  SeedDatabase(db, Options(300, 4));
  // Oneof case numbers seen across all records, so each set's size counts distinct kinds.
  std::set<int> modulatorKinds, laneKinds, arpeggiatorKinds;
  int zones = 0, effectRacks = 0, fullVectorEGs = 0;
  for (const auto& [row, record] : db.Records()) {
    ParsedImage parsed;
    std::string error;
    ASSERT_TRUE(ParseImage(record->image, parsed, error));
    const char* payload = record->image.data() + parsed.payloads[0].first;
    const int size = static_cast<int>(parsed.payloads[0].second);
    if (record->dataType == DataType::kPerformance) {
      MP::Performance perf;
      ASSERT_TRUE(perf.ParseFromArray(payload, size));
      for (const auto& track : perf.track()) {
        for (const auto& m : track.instrument_track().program().modulator())
          modulatorKinds.insert(m.modulator_type_case());
        if (track.instrument_track().has_arpeggiator())
          arpeggiatorKinds.insert(track.instrument_track().arpeggiator().arpeggiator_type_case());
      }
      for (const auto& map : perf.key_velocity_map())
        zones += map.zone_size();
      for (const auto& out : perf.audio_output_channel())
        effectRacks += out.has_pre_fader_effect_rack() + out.has_post_fader_effect_rack();
    } else if (record->dataType == DataType::kClassicVectorEG) {
      MP::ClassicVectorEG veg;
      ASSERT_TRUE(veg.ParseFromArray(payload, size));
      const auto& gen = veg.rhythmic_step_generator();
      std::set<int> members;
      for (const auto& lane : gen.value_lanes())
        members.insert(lane.lane_case());
      laneKinds.insert(members.begin(), members.end());
      // A full vector EG has 64 timing steps and all 11 lane kinds within one generator.
      fullVectorEGs += gen.timing_lane().steps_size() == 64 && members.size() == 11;
    }
  }
  // Across the 300 records, 10 modulator kinds, 11 lane kinds and 2 arpeggiator kinds must appear.
  EXPECT_EQ(modulatorKinds.size(), 10u);
  EXPECT_EQ(laneKinds.size(), 11u);
  EXPECT_EQ(arpeggiatorKinds.size(), 2u);
  EXPECT_GT(zones, 0);
  EXPECT_GT(effectRacks, 0);
  EXPECT_GT(fullVectorEGs, 0);
}

TEST(SeedGenerator, SetListSlotsNameExistingPerformances) {
  SoundDatabase db;
  const SeedSummary summary = SeedDatabase(db, Options(40, 3)); // small databases still hold every kind
  // Even 40 items must give at least three set lists.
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
    // Each list must be mixed: at least one slot on the Init Performance and at least one slot on
    // another performance.
    int initSlots = 0;
    for (const auto& item : list.item()) {
      ASSERT_EQ(item.uuid().size(), 16u);
      // Every slot's uuid, the Init Performance's included, must find a performance record.
      const DbRecord* slot = db.FindByUuid(item.uuid());
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->dataType, DataType::kPerformance);
      initSlots += item.uuid() == kInitPerformanceUuid ? 1 : 0;
    }
    EXPECT_GT(initSlots, 0);
    EXPECT_LT(initSlots, 64);
  }
  // Six collections, each with a 16-byte uuid.
  EXPECT_EQ(summary.collections.size(), 6u);
  for (const auto& c : summary.collections)
    EXPECT_EQ(c.uuid.size(), 16u);
}

} // namespace

namespace {

struct Utf8Case {
  std::string text;
  bool valid;
};

// Byte strings, each noted with the case it tests. Valid text must pass, and every malformed form
// must be refused.
TEST(Utf8Check, RefusesEveryMalformedSequence) {
  const std::vector<Utf8Case> cases = {
      {"", true},
      {"Glass Cathedral", true},
      {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", true}, // 2, 3 and 4 bytes
      {"\xc3\x28", false},                                       // a lead without its continuation
      {"\x80", false},                                            // a lone continuation
      {"\xc0\xaf", false},                                       // overlong '/'
      {"\xed\xa0\x80", false},                                  // a surrogate
      {"\xf4\x90\x80\x80", false},                             // above U+10FFFF
      {"\xe2\x82", false},                                       // cut short at the end
      {"\xff", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Aldervine::Simulator::IsValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

// A bad string five levels down is found and named; the rest of the payload is no excuse.
TEST(Utf8Check, FindsABadStringDeepInsideAPayload) {
  namespace MP = MirxProtocolMessage;
  MP::Performance perf;
  perf.set_name("Fine");
  // The name sits five messages deep: performance, track, instrument track, arpeggiator, standard
  // arpeggiator.
  perf.add_track()->mutable_instrument_track()->mutable_arpeggiator()->mutable_arpeggiator_standard()->set_name("@@@@");
  std::string bytes = perf.SerializeAsString();
  EXPECT_EQ(Aldervine::Simulator::FirstInvalidUtf8Field(*MP::Performance::descriptor(), bytes), "");
  // Four placeholder bytes become four invalid bytes, so every length prefix stays right and only
  // the text is wrong. The failing field is reported by its full descriptor name.
  bytes.replace(bytes.find("@@@@"), 4, "\xc3\x28\xff\xfe"); // written by hand: the runtime would only log
  EXPECT_EQ(Aldervine::Simulator::FirstInvalidUtf8Field(*MP::Performance::descriptor(), bytes),
            "MirxProtocolMessage.Arpeggiator.name");
  // Dropping the last two bytes breaks the wire format itself, which is reported as "(malformed)"
  // rather than as a field name.
  EXPECT_EQ(Aldervine::Simulator::FirstInvalidUtf8Field(*MP::Performance::descriptor(), bytes.substr(0, bytes.size() - 2)),
            "(malformed)");
}

} // namespace
