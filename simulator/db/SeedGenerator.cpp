#include "simulator/db/SeedGenerator.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"

#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Track.pb.h"
#include "Bank/InstrumentTrack.pb.h"
#include "Database/SoundList.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

#include <algorithm>
#include <array>

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

const std::string kInitPerformanceUuid = std::string(
    "\x32\x6e\x44\x3a\x36\xfb\x11\xe9\xb0\x1c\x00\x23\xdf\xdf\x0b\x87", 16);

std::string UuidSource::Next() {
  std::string uuid(16, '\0');
  for (int half = 0; half < 2; ++half) {
    uint64_t v = mRng();
    for (int i = 0; i < 8; ++i)
      uuid[half * 8 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  uuid[4] = 0;                                                           // vendor: Mirx
  uuid[6] = static_cast<char>((static_cast<uint8_t>(uuid[6]) & 0x0F) | 0x40); // version 4
  uuid[8] = static_cast<char>((static_cast<uint8_t>(uuid[8]) & 0x3F) | 0x80); // RFC 4122 variant
  return uuid;
}

namespace {

// Deterministic on every platform: only the engine's raw output is used.
class Random {
public:
  explicit Random(uint64_t seed) : mRng(seed) {}
  uint64_t Next() { return mRng(); }
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(mRng() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Below(10001)) / 10000.0f; }
  template <size_t N> const char* Pick(const std::array<const char*, N>& from) { return from[Below(N)]; }

private:
  std::mt19937_64 mRng;
};

constexpr std::array<const char*, 32> kAdjectives = {
    "Glass",  "Velvet", "Dusty",  "Bright", "Frozen", "Analog", "Hollow", "Silver", "Warm",   "Broken", "Golden",
    "Neon",   "Misty",  "Deep",   "Lunar",  "Soft",   "Iron",   "Amber",  "Crystal", "Dark",  "Rusty",  "Solar",
    "Wooden", "Liquid", "Cosmic", "Gentle", "Vintage", "Urban", "Silent", "Electric", "Pale", "Wild"};
constexpr std::array<const char*, 32> kNouns = {
    "Cathedral", "Horizon", "Pulse",  "Garden",  "Machine", "River",  "Choir",   "Engine", "Bloom",  "Harbor",  "Signal",
    "Canyon",    "Drift",   "Lantern", "Meadow", "Circuit", "Tide",   "Mirror",  "Orbit",  "Forest", "Station", "Ember",
    "Cascade",   "Voyage",  "Anthem", "Prism",   "Shadow",  "Summit", "Reverie", "Comet",  "Harp",   "Dune"};
constexpr std::array<const char*, 19> kPerformanceCategories = {
    "Arpeggio",   "Bass",       "Bell/Mallet", "Brass",       "Fast Synth", "Gtr/Plucked", "Just 4 Fun",
    "Lead",       "Orchestral", "Pad",         "Percussion",  "Piano/Keys", "Rhythm Hard", "Rhythm Soft",
    "SFX",        "Soundscape", "Strings",     "Vocal/Airy",  "Woodwind"};
constexpr std::array<const char*, 20> kProgramCategories = {
    "Arpeggio",   "Bass",        "Bell/Mallet", "Brass",       "Drums",      "Fast Synth", "Gtr/Plucked",
    "Just 4 Fun", "Lead",        "Orchestral",  "Pad",         "Percussion", "Piano/Keys", "Rhythm Hard",
    "Rhythm Soft", "SFX",        "Soundscape",  "Strings",     "Vocal/Airy", "Woodwind"};
constexpr std::array<const char*, 2> kEffectCategories = {"Factory", "User"};
constexpr std::array<const char*, 3> kScaleCategories = {"Western", "Eastern", "Modern"};
constexpr std::array<const char*, 2> kTimingCategories = {"Tempo", "Time"};
constexpr std::array<const char*, 7> kSampleLaneCategories = {"Acoustic", "Complex",    "Drums", "Electric",
                                                              "Percussion", "SFX",      "Synth"};
constexpr std::array<const char*, 4> kPitchLaneCategories = {"Simple", "Melodic", "Octaves", "Detune"};
constexpr std::array<const char*, 2> kStepSeqCategories = {"Simple", "Complex"};
constexpr std::array<const char*, 7> kAuthors = {"Mirx Sound Design", "A. Okafor", "L. Brandt", "K. Tanaka",
                                                 "S. Moreau",         "J. Rivera", "User"};
constexpr std::array<const char*, 6> kNotes = {"",
                                               "Use the mod wheel for movement.",
                                               "Aftertouch opens the filter.",
                                               "Best played in the lower octaves.",
                                               "Layered with a slow vector envelope.",
                                               "Tempo-synced; try 90 to 120 BPM."};
constexpr std::array<const char*, 4> kEffectNames = {"Hall Reverb", "Tape Delay", "Chorus", "Phaser"};
constexpr std::array<const char*, 4> kScaleNames = {"Just Major", "Pelog", "Slendro", "Quarter Tone"};

struct CollectionSeed {
  const char* name;
  uint8_t vendor;
  bool factory;
};
constexpr std::array<CollectionSeed, 6> kCollections = {{{"Factory", 0, true},
                                                         {"Vintage Keys", 0, true},
                                                         {"Cinematic Worlds", 0, true},
                                                         {"Club Essentials", 1, false},
                                                         {"Ambient Journeys", 1, false},
                                                         {"User", 0, false}}};

// The kinds that the generator spreads, with their weights per 100 items.
struct KindWeight {
  int32_t dataType;
  unsigned weight;
};
constexpr std::array<KindWeight, 11> kWeights = {{{DataType::kPerformance, 26},
                                                  {DataType::kProgram, 26},
                                                  {DataType::kScale, 3},
                                                  {DataType::kWaveSequencer, 8},
                                                  {DataType::kStepSequencer, 4},
                                                  {DataType::kClassicVectorEG, 4},
                                                  {DataType::kEffect, 8},
                                                  {DataType::kMasterControl, 3},
                                                  {DataType::kTimingLane, 5},
                                                  {DataType::kValueLane, 10},
                                                  {DataType::kMultiLaneStepSequencer, 3}}};

MP::IntParameter* SetInt(MP::IntParameter* p, int v) {
  p->set_value(v);
  return p;
}
void SetFloat(MP::FloatParameter* p, float v) { p->set_value(v); }

void FillTimingLane(Random& r, MP::TimingLane& lane, int steps) {
  auto* seq = lane.mutable_sequence_control();
  SetInt(seq->mutable_number_of_steps(), steps);
  SetInt(seq->mutable_end_step(), steps - 1);
  SetInt(seq->mutable_loop_end_step(), steps - 1);
  for (int i = 0; i < steps; ++i) {
    auto* step = lane.add_steps();
    step->set_step_type(r.Chance(85) ? MP::STEP_TYPE_NOTE : MP::STEP_TYPE_REST);
    SetInt(step->mutable_step_tempo_duration(), static_cast<int>(1 + r.Below(8)));
    SetFloat(step->mutable_pulse_width_unsigned_percent(), r.Uniform(10.0f, 100.0f));
  }
  SetInt(lane.mutable_mode(), static_cast<int>(r.Below(2)));
}

void FillValueLane(Random& r, MP::RhythmicStepGeneratorLane& lane, size_t laneType, int steps) {
  SetInt(lane.mutable_sequence_control()->mutable_number_of_steps(), steps);
  for (int i = 0; i < steps; ++i) {
    switch (laneType) {
    case 0: {
      auto* s = lane.mutable_plov()->add_steps();
      SetInt(s->mutable_octave(), static_cast<int>(r.Below(5)) - 2);
      break;
    }
    case 1: {
      auto* s = lane.mutable_pitch()->add_steps();
      SetInt(s->mutable_transpose(), static_cast<int>(r.Below(25)) - 12);
      SetFloat(s->mutable_tune_cents(), r.Uniform(-50.0f, 50.0f));
      break;
    }
    case 2: SetFloat(lane.mutable_pulse_width()->add_steps()->mutable_value_unsigned_percent(), r.Uniform(5, 100)); break;
    case 3: {
      auto* s = lane.mutable_shape()->add_steps();
      SetInt(s->mutable_shape(), static_cast<int>(r.Below(26)));
      SetFloat(s->mutable_level(), r.Uniform(0.0f, 1.0f));
      break;
    }
    case 4: SetFloat(lane.mutable_step_seq()->add_steps()->mutable_value_signed_percent(), r.Uniform(-100, 100)); break;
    default: SetFloat(lane.mutable_volume()->add_steps()->mutable_volume_db(), r.Uniform(-24.0f, 0.0f)); break;
    }
  }
}

void FillGenerator(Random& r, MP::RhythmicStepGenerator& gen, int lanes) {
  const int steps = static_cast<int>(8 + 8 * r.Below(4));
  FillTimingLane(r, *gen.mutable_timing_lane(), steps);
  for (int i = 0; i < lanes; ++i)
    FillValueLane(r, *gen.add_value_lanes(), r.Below(6), steps);
}

void FillProgram(Random& r, MP::Program& p, const std::string& name) {
  p.set_name(name);
  SetFloat(p.mutable_volume_db(), r.Uniform(-12.0f, 0.0f));
  SetInt(p.mutable_transpose_semitones(), static_cast<int>(r.Below(5)) * 12 - 24);
  SetFloat(p.mutable_random_pitch_range(), r.Uniform(0.0f, 10.0f));
}

std::string MakeName(Random& r, const char* suffix) {
  std::string name = std::string(r.Pick(kAdjectives)) + " " + r.Pick(kNouns);
  if (suffix && name.size() + 1 + std::char_traits<char>::length(suffix) <= 24)
    name += std::string(" ") + suffix;
  return name;
}

// Builds the payload and the metadata of one item of the given kind.
std::string MakePayload(Random& r, int32_t dataType, MP::ObjectInfo& info) {
  switch (dataType) {
  case DataType::kPerformance: {
    info.set_name(MakeName(r, nullptr));
    info.add_instrument_main_category(r.Pick(kPerformanceCategories));
    MP::Performance perf;
    perf.set_name(info.name());
    const int tracks = static_cast<int>(1 + r.Below(4));
    for (int t = 0; t < tracks; ++t) {
      auto* track = perf.add_track();
      track->set_name("Track " + std::to_string(t + 1));
      auto* inst = track->mutable_instrument_track();
      FillProgram(r, *inst->mutable_program(), MakeName(r, nullptr));
      SetInt(inst->mutable_octave_shift(), static_cast<int>(r.Below(3)) - 1);
    }
    SetFloat(perf.mutable_tempo(), static_cast<float>(70 + r.Below(90)));
    SetInt(perf.mutable_transpose(), 0);
    return perf.SerializeAsString();
  }
  case DataType::kProgram: {
    info.set_name(MakeName(r, nullptr));
    info.add_instrument_main_category(r.Pick(kProgramCategories));
    MP::Program p;
    FillProgram(r, p, info.name());
    return p.SerializeAsString();
  }
  case DataType::kScale: {
    info.set_name(std::string(r.Pick(kScaleNames)) + " " + std::to_string(1 + r.Below(9)));
    info.add_instrument_main_category(r.Pick(kScaleCategories));
    std::string cents; // no schema: twelve signed cent offsets, as opaque bytes
    for (int i = 0; i < 12; ++i)
      cents.push_back(static_cast<char>(static_cast<int>(r.Below(101)) - 50));
    return cents;
  }
  case DataType::kWaveSequencer: {
    info.set_name(MakeName(r, "WS"));
    info.add_instrument_main_category(r.Pick(kTimingCategories));
    MP::WaveSequencer ws;
    ws.set_name(info.name());
    FillGenerator(r, *ws.mutable_rhythmic_step_generator(), 3);
    return ws.SerializeAsString();
  }
  case DataType::kStepSequencer: {
    info.set_name(MakeName(r, "Seq"));
    MP::StepSequencer s;
    s.set_name(info.name());
    FillGenerator(r, *s.mutable_rhythmic_step_generator(), 1);
    return s.SerializeAsString();
  }
  case DataType::kClassicVectorEG: {
    info.set_name(MakeName(r, "VEG"));
    MP::ClassicVectorEG v;
    v.set_name(info.name());
    FillGenerator(r, *v.mutable_rhythmic_step_generator(), 2);
    return v.SerializeAsString();
  }
  case DataType::kEffect: {
    info.set_name(std::string(r.Pick(kEffectNames)) + " " + std::to_string(1 + r.Below(20)));
    info.add_instrument_main_category(r.Pick(kEffectCategories));
    MP::Effect e;
    e.set_name(info.name());
    std::string data;
    for (int i = 0; i < 24; ++i)
      data.push_back(static_cast<char>(r.Below(256)));
    e.set_data(data);
    return e.SerializeAsString();
  }
  case DataType::kMasterControl: {
    info.set_name(MakeName(r, "Master"));
    info.add_instrument_main_category(r.Pick(kTimingCategories));
    MP::RhythmicStepGeneratorMasterControl m;
    m.set_name(info.name());
    SetInt(m.mutable_master_mode(), static_cast<int>(1 + r.Below(3)));
    SetFloat(m.mutable_master_duration_seconds(), r.Uniform(1.0f, 16.0f));
    return m.SerializeAsString();
  }
  case DataType::kTimingLane: {
    info.set_name(MakeName(r, "Timing"));
    info.add_instrument_main_category(r.Pick(kTimingCategories));
    MP::TimingLane t;
    t.set_name(info.name());
    FillTimingLane(r, t, static_cast<int>(8 + 8 * r.Below(8)));
    return t.SerializeAsString();
  }
  case DataType::kValueLane: {
    const size_t laneType = r.Below(6);
    const std::string additional(kValueLaneTypes[laneType]);
    info.set_name(MakeName(r, nullptr));
    info.add_additional_type(additional);
    if (laneType == 0)
      info.add_instrument_main_category(r.Pick(kSampleLaneCategories));
    else if (laneType == 1)
      info.add_instrument_main_category(r.Pick(kPitchLaneCategories));
    else if (laneType != 5)
      info.add_instrument_main_category(r.Pick(kStepSeqCategories));
    MP::RhythmicStepGeneratorLane lane;
    lane.set_name(info.name());
    FillValueLane(r, lane, laneType, static_cast<int>(8 + 8 * r.Below(4)));
    return lane.SerializeAsString();
  }
  case DataType::kMultiLaneStepSequencer: {
    info.set_name(MakeName(r, "Multi"));
    MP::MultiLaneStepSequencer m;
    m.set_name(info.name());
    FillGenerator(r, *m.mutable_rhythmic_step_generator(), 4);
    return m.SerializeAsString();
  }
  default: return std::string();
  }
}

void FillCommonInfo(Random& r, MP::ObjectInfo& info, const std::string& uuid, uint32_t& factoryIndex,
                    uint32_t& userIndex) {
  info.set_uuid(uuid);
  const auto& collection = kCollections[r.Below(kCollections.size())];
  info.set_collection_name(collection.name);
  info.set_index_in_collection(collection.factory ? factoryIndex++ : userIndex++);
  info.set_author(collection.factory ? "Mirx Sound Design" : r.Pick(kAuthors));
  info.set_note(r.Pick(kNotes));
  info.set_product("v52637");
  info.set_write_protected(collection.factory);
  const uint64_t created = 1546300800u + r.Below(150000000u);
  info.set_created_unix_time(created);
  info.set_last_modified_unix_time(created + r.Below(1000000u));
}

} // namespace

std::string BuildSoundListPayload(const std::vector<std::string>& slotUuids) {
  MP::SoundList list;
  for (size_t i = 0; i < 64; ++i)
    list.add_item()->set_uuid(i < slotUuids.size() ? slotUuids[i] : kInitPerformanceUuid);
  return list.SerializeAsString();
}

SeedSummary SeedDatabase(SoundDatabase& db, const SeedOptions& options) {
  Random r(options.seed);
  UuidSource uuids(options.seed ^ 0x9e3779b97f4a7c15ull);
  SeedSummary summary;
  SoundDatabase::Changes ignored;
  uint32_t factoryIndex = 1, userIndex = 1;

  for (const auto& c : kCollections) {
    CollectionInfo info;
    info.name = c.name;
    info.uuid = uuids.Next();
    info.uuid[4] = static_cast<char>(c.vendor);
    info.preload = c.factory;
    info.storageSizeBytes = (64 + r.Below(512)) << 20;
    info.ramSizeBytes = info.storageSizeBytes / 4;
    summary.collections.push_back(std::move(info));
  }

  auto add = [&](int32_t dataType, MP::ObjectInfo info, const std::string& payload) {
    const ItemKind* kind = FindKindByDataType(dataType);
    std::string image = BuildImage(kind->typeText, kind->version, payload, &info);
    return db.Add(dataType, std::move(info), std::move(image), ignored);
  };

  { // The Init Performance: the content of every empty set-list slot.
    MP::ObjectInfo info;
    info.set_uuid(kInitPerformanceUuid);
    info.set_name("Init Performance");
    info.add_instrument_main_category("Pad");
    info.set_author("Mirx Sound Design");
    info.set_collection_name("Factory");
    info.set_index_in_collection(0);
    info.set_product("v52637");
    info.set_write_protected(true);
    MP::Performance perf;
    perf.set_name("Init Performance");
    auto* track = perf.add_track();
    track->set_name("Track 1");
    track->mutable_instrument_track()->mutable_program()->set_name("Init Program");
    summary.initPerformanceRow = add(DataType::kPerformance, std::move(info), perf.SerializeAsString());
    summary.performanceRows.push_back(summary.initPerformanceRow);
  }

  const int64_t setLists = std::clamp<int64_t>(options.items / 250, 3, 12);
  const int64_t others = std::max<int64_t>(options.items - 1 - setLists, static_cast<int64_t>(kWeights.size()));
  unsigned totalWeight = 0;
  for (const auto& w : kWeights)
    totalWeight += w.weight;

  for (int64_t i = 0; i < others; ++i) {
    int32_t dataType = kWeights[static_cast<size_t>(i) % kWeights.size()].dataType; // one of each first
    if (i >= static_cast<int64_t>(kWeights.size())) {
      size_t pick = r.Below(totalWeight);
      for (const auto& w : kWeights) {
        if (pick < w.weight) {
          dataType = w.dataType;
          break;
        }
        pick -= w.weight;
      }
    }
    MP::ObjectInfo info;
    FillCommonInfo(r, info, uuids.Next(), factoryIndex, userIndex);
    const std::string payload = MakePayload(r, dataType, info);
    const int64_t row = add(dataType, std::move(info), payload);
    if (dataType == DataType::kPerformance)
      summary.performanceRows.push_back(row);
  }

  for (int64_t s = 0; s < setLists; ++s) {
    std::vector<std::string> slots;
    const size_t used = 8 + r.Below(40); // the rest stay on the Init Performance
    for (size_t k = 0; k < used; ++k)
      slots.push_back(db.Find(summary.performanceRows[r.Below(summary.performanceRows.size())])->info.uuid());
    MP::ObjectInfo info;
    info.set_uuid(uuids.Next());
    info.set_name(s == 0 ? std::string("Live Set") : MakeName(r, "Set"));
    info.add_instrument_main_category(s == 0 ? "Factory" : "User");
    info.set_author(s == 0 ? "Mirx Sound Design" : r.Pick(kAuthors));
    info.set_collection_name(s == 0 ? "Factory" : "User");
    info.set_index_in_collection(static_cast<uint32_t>(s + 1));
    info.set_product("v52637");
    info.set_write_protected(s == 0);
    summary.setListRows.push_back(add(DataType::kSoundList, std::move(info), BuildSoundListPayload(slots)));
  }
  return summary;
}

} // namespace Aldervine::Simulator
