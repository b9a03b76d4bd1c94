/*
 * Fills a SoundDatabase with pseudo-random items derived from a seed. It creates collection
 * records, then an Init Performance, then items at exact per-kind counts or spread by weight, then
 * set lists whose slots point at performances. Each item gets its metadata from FillCommonInfo and
 * a payload message built on an arena by MakePayload. It is then checked for invalid UTF-8, packed
 * by BuildImage and added to the database. One Random engine drives all content and a UuidSource
 * seeded from the same seed drives the ids, so equal seeds and options give equal databases. Any
 * draw that is added or reordered shifts every item made after it.
 */
#include "simulator/db/SeedGenerator.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/Utf8Check.h"

#include "core/Util/Logger.h"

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

#include <google/protobuf/arena.h>

#include <algorithm>
#include <array>
#include <memory>

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

// The fixed id of the Init Performance. BuildSoundListPayload fills every unused slot with it, so
// the length is given explicitly because the bytes contain zeros.
const std::string kInitPerformanceUuid = std::string(
    "\x32\x6e\x44\x3a\x36\xfb\x11\xe9\xb0\x1c\x00\x23\xdf\xdf\x0b\x87", 16);
// Serves as both the item name and the performance message name; the leading space is part of the
// stored text.
const char* const kInitPerformanceName = " Init Performance";

// Each half takes one 64-bit draw, lowest byte first. For collection ids, SeedDatabase afterwards
// overwrites byte 4 once more with the collection's vendor byte.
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
  // Takes the raw output modulo n; n of 0 returns 0 instead of dividing by zero.
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(mRng() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  // Steps of 1/10000 of the range, with both ends reachable: Below gives 0..10000, so Uniform(-50,
  // 50) with a draw of 5000 gives 0.
  float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Below(10001)) / 10000.0f; }
  template <size_t N> const char* Pick(const std::array<const char*, N>& from) { return from[Below(N)]; }

private:
  // The output sequence of std::mt19937_64 is fixed by the standard, whereas the standard
  // distributions are not, which is why none are used.
  std::mt19937_64 mRng;
};

// MakeName joins one adjective and one noun, giving names such as "Glass Horizon".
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
// Used only for items in non-factory collections and for set lists after the first.
constexpr std::array<const char*, 7> kAuthors = {"Mirx Sound Design", "A. Okafor", "L. Brandt", "K. Tanaka",
                                                 "S. Moreau",         "J. Rivera", "User"};
// The empty first entry leaves about one item in six without a note.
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
// vendor goes into byte 4 of the collection's id. factory decides preload, write protection, the
// fixed author and which index counter an item uses.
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
// The weights sum to 100. Set lists are absent because SeedDatabase makes them separately, after
// the performances.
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

// Returns the parameter so that MaybeModulate can wrap the call.
MP::IntParameter* SetInt(MP::IntParameter* p, int v) {
  p->set_value(v);
  return p;
}
MP::FloatParameter* SetFloat(MP::FloatParameter* p, float v) {
  p->set_value(v);
  return p;
}
void SetBool(MP::BoolParameter* p, bool v) { p->set_value(v); }

// Now and then a parameter carries a modulation routing, as edited sounds do.
void MaybeModulate(Random& r, MP::FloatParameter* p) {
  // One parameter in five gets a single routing, with a source type drawn from 1 to 119.
  if (!r.Chance(20))
    return;
  auto* m = p->mutable_modulation_list()->add_modulation();
  m->mutable_source()->set_type(static_cast<int32_t>(1 + r.Below(119)));
  m->mutable_intensity()->set_float_value(r.Uniform(-100.0f, 100.0f));
}

void FillTrigger(Random& r, MP::Trigger& t) {
  SetBool(t.mutable_trigger_at_note_on(), r.Chance(70));
  SetFloat(t.mutable_threshold_signed_percent(), r.Uniform(-50.0f, 50.0f));
}

// The end and loop-end steps are the last index: 16 steps give 15.
void FillSequenceControl(MP::SequenceControlParams& c, int steps) {
  SetInt(c.mutable_number_of_steps(), steps);
  SetInt(c.mutable_end_step(), steps - 1);
  SetInt(c.mutable_loop_end_step(), steps - 1);
}

void FillTimingLane(Random& r, MP::TimingLane& lane, int steps) {
  FillSequenceControl(*lane.mutable_sequence_control(), steps);
  for (int i = 0; i < steps; ++i) {
    auto* step = lane.add_steps();
    step->set_step_type(r.Chance(85) ? MP::STEP_TYPE_NOTE : MP::STEP_TYPE_REST);
    SetInt(step->mutable_step_tempo_duration(), static_cast<int>(1 + r.Below(8)));
    SetFloat(step->mutable_pulse_width_unsigned_percent(), r.Uniform(10.0f, 100.0f));
  }
  SetInt(lane.mutable_mode(), static_cast<int>(r.Below(2)));
}

// The members of the lane oneof, in declaration order; the first six are the
// lanes an item of its own can be (their additional types in kValueLaneTypes).
enum LaneMember { kPlov, kPitch, kPulseWidth, kShape, kStepSeq, kVolume, kZorp, kQuav, kVectorEG, kFixedModPitch,
                  kFixedModStepSeq, kLaneMembers };

// Every step goes into the same oneof member, chosen by member. The default branch serves
// kFixedModStepSeq and any higher value.
void FillLane(Random& r, MP::RhythmicStepGeneratorLane& lane, int member, int steps) {
  FillSequenceControl(*lane.mutable_sequence_control(), steps);
  for (int i = 0; i < steps; ++i) {
    switch (member) {
    case kPlov: {
      auto* s = lane.mutable_plov()->add_steps();
      // A 16-byte id made of one random byte repeated.
      s->mutable_multisample()->set_uuid(std::string(16, static_cast<char>(r.Below(256))));
      SetInt(s->mutable_octave(), static_cast<int>(r.Below(5)) - 2);
      break;
    }
    case kPitch: {
      auto* s = lane.mutable_pitch()->add_steps();
      SetInt(s->mutable_transpose(), static_cast<int>(r.Below(25)) - 12);
      SetFloat(s->mutable_tune_cents(), r.Uniform(-50.0f, 50.0f));
      break;
    }
    case kPulseWidth: SetFloat(lane.mutable_pulse_width()->add_steps()->mutable_value_unsigned_percent(), r.Uniform(5, 100)); break;
    case kShape: {
      auto* s = lane.mutable_shape()->add_steps();
      SetInt(s->mutable_shape(), static_cast<int>(r.Below(26)));
      SetFloat(s->mutable_level(), r.Uniform(0.0f, 1.0f));
      break;
    }
    case kStepSeq: SetFloat(lane.mutable_step_seq()->add_steps()->mutable_value_signed_percent(), r.Uniform(-100, 100)); break;
    case kVolume: SetFloat(lane.mutable_volume()->add_steps()->mutable_volume_db(), r.Uniform(-24.0f, 0.0f)); break;
    case kZorp: {
      auto* s = lane.mutable_zorp()->add_steps();
      SetInt(s->mutable_osc1_waveform(), static_cast<int>(r.Below(8)));
      SetFloat(s->mutable_osc2_tune_cents(), r.Uniform(-20.0f, 20.0f));
      break;
    }
    case kQuav: SetInt(lane.mutable_quav()->add_steps()->mutable_upper_drawbar_set(), static_cast<int>(r.Below(9))); break;
    case kVectorEG: {
      auto* s = lane.mutable_vector_eg()->add_steps();
      SetInt(s->mutable_x_position(), static_cast<int>(r.Below(201)) - 100);
      SetInt(s->mutable_y_position(), static_cast<int>(r.Below(201)) - 100);
      break;
    }
    case kFixedModPitch: SetInt(lane.mutable_fixed_mod_pitch()->add_steps()->mutable_transpose(), static_cast<int>(r.Below(13))); break;
    default: SetFloat(lane.mutable_fixed_mod_step_seq()->add_steps()->mutable_value_signed_percent(), r.Uniform(-50, 50)); break;
    }
  }
}

// With everyLane, one lane of each member after the timing lane.
void FillGenerator(Random& r, MP::RhythmicStepGenerator& gen, int lanes, int steps, bool everyLane = false) {
  FillTrigger(r, *gen.mutable_trigger());
  FillTimingLane(r, *gen.mutable_timing_lane(), steps);
  // Makes kLaneMembers lanes, eleven of them, one per member in order, and ignores lanes.
  if (everyLane) {
    for (int member = 0; member < kLaneMembers; ++member)
      FillLane(r, *gen.add_value_lanes(), member, steps);
    return;
  }
  for (int i = 0; i < lanes; ++i)
    FillLane(r, *gen.add_value_lanes(), static_cast<int>(r.Below(kLaneMembers)), steps);
}

// One of 8, 16, 24 or 32 steps.
int RandomSteps(Random& r) { return static_cast<int>(8 + 8 * r.Below(4)); }

void FillClassicVectorEG(Random& r, MP::ClassicVectorEG& v, const std::string& name, bool full) {
  v.set_name(name);
  SetBool(v.mutable_trigger_at_note_on(), true);
  SetInt(v.mutable_loop_type(), static_cast<int>(r.Below(5)));
  SetBool(v.mutable_volume_control(), r.Chance(50));
  // A full one has the longest timing lane and one lane of every member.
  FillGenerator(r, *v.mutable_rhythmic_step_generator(), 2, full ? 64 : RandomSteps(r), full);
}

// One modulator of each member of the modulator oneof, by index 0..9.
constexpr int kModulatorKinds = 10;
// kind indexes both kNames and the switch in the same order; the default branch serves index 9.
void FillModulator(Random& r, MP::Modulator& m, int kind) {
  static constexpr std::array<const char*, kModulatorKinds> kNames = {
      "LFO", "EG", "ADSR", "Key Track", "Note Table", "Step Sequencer", "Random", "Mod Processor", "Vector EG",
      "Classic Vector EG"};
  m.set_name(kNames[static_cast<size_t>(kind)]);
  SetBool(m.mutable_enable(), true);
  switch (kind) {
  case 0: {
    auto* lfo = m.mutable_lfo();
    SetInt(lfo->mutable_waveform(), static_cast<int>(r.Below(19)));
    MaybeModulate(r, SetFloat(lfo->mutable_frequency_hz(), r.Uniform(0.05f, 20.0f)));
    FillTrigger(r, *lfo->mutable_trigger());
    break;
  }
  case 1: {
    auto* eg = m.mutable_eg();
    SetFloat(eg->mutable_start_level_signed_percent(), 0.0f);
    for (int i = 0; i < 4; ++i) {
      auto* stage = eg->add_stage();
      SetFloat(stage->mutable_level_signed_percent(), r.Uniform(-100.0f, 100.0f));
      SetFloat(stage->mutable_time_seconds(), r.Uniform(0.0f, 4.0f));
    }
    break;
  }
  case 2: {
    auto* adsr = m.mutable_adsr();
    SetFloat(adsr->mutable_attack_time_secs(), r.Uniform(0.0f, 2.0f));
    SetFloat(adsr->mutable_decay_time_secs(), r.Uniform(0.0f, 4.0f));
    MaybeModulate(r, SetFloat(adsr->mutable_sustain_level_percent(), r.Uniform(0.0f, 100.0f)));
    SetFloat(adsr->mutable_release_time_secs(), r.Uniform(0.0f, 8.0f));
    break;
  }
  case 3: {
    auto* k = m.mutable_key_track();
    SetInt(k->mutable_low_key(), 36);
    SetInt(k->mutable_mid_key(), 60);
    SetInt(k->mutable_high_key(), 96);
    SetFloat(k->mutable_mid_high_slope(), r.Uniform(-2.0f, 2.0f));
    break;
  }
  case 4:
    for (int i = 0; i < 12; ++i)
      SetFloat(m.mutable_note_table()->add_table_value_signed_percent(), r.Uniform(-100.0f, 100.0f));
    break;
  case 5: FillGenerator(r, *m.mutable_step_sequencer()->mutable_rhythmic_step_generator(), 1, RandomSteps(r)); break;
  case 6: {
    auto* n = m.mutable_number_generator();
    SetFloat(n->mutable_value_percent(), r.Uniform(0.0f, 100.0f));
    SetBool(n->mutable_random(), true);
    break;
  }
  case 7: {
    auto* p = m.mutable_modulation_processor();
    p->mutable_source()->set_type(static_cast<int32_t>(1 + r.Below(119)));
    p->add_process()->mutable_scale()->set_main_input_amount_signed_percent(r.Uniform(-100.0f, 100.0f));
    p->add_process()->mutable_smooth()->set_attack_secs(r.Uniform(0.0f, 1.0f));
    // Adding the off member sets the oneof to an empty message.
    p->add_process()->mutable_off();
    break;
  }
  case 8: FillGenerator(r, *m.mutable_vector_eg(), 1, RandomSteps(r)); break;
  default: FillClassicVectorEG(r, *m.mutable_classic_vector_eg(), "Vector", false); break;
  }
}

void FillArpeggiator(Random& r, MP::DynamicArpeggiator& arp, const std::string& name) {
  // One arpeggiator in four is a note repeat with four parts, the first always enabled; the rest
  // are standard ones.
  if (r.Chance(25)) {
    for (int i = 0; i < 4; ++i) {
      auto* part = arp.mutable_arpeggiator_note_repeat()->add_part();
      SetBool(part->mutable_enabled(), i == 0 || r.Chance(50));
      SetInt(part->mutable_repeat_freq(), static_cast<int>(r.Below(12)));
    }
    return;
  }
  auto* a = arp.mutable_arpeggiator_standard();
  a->set_name(name);
  SetInt(a->mutable_on_off(), r.Chance(50) ? 1 : 0);
  SetFloat(a->mutable_gate_percent(), r.Uniform(10.0f, 100.0f));
  SetFloat(a->mutable_swing(), r.Uniform(-50.0f, 50.0f));
  SetInt(a->mutable_resolution(), static_cast<int>(r.Below(8)));
  SetInt(a->mutable_scan_zone_params()->mutable_scan_zone_key_top(), 127);
  auto* pattern = a->mutable_pattern_params();
  SetInt(pattern->mutable_arp_type(), static_cast<int>(r.Below(4)));
  for (int i = 0; i < 8; ++i) {
    auto* step = pattern->add_step_params();
    SetFloat(step->mutable_gate_percent(), r.Uniform(10.0f, 100.0f));
    SetFloat(step->mutable_velocity(), r.Uniform(0.0f, 127.0f));
  }
  a->mutable_pattern_uuid()->set_value(std::string(16, static_cast<char>(r.Below(256))));
}

// The i-th effect of every rack gets the same type id, made of the byte 0x40 + i repeated. Only
// the 16 data bytes are random.
void FillEffectRack(Random& r, MP::TrackEffectRack& rack, int effects) {
  for (int i = 0; i < effects; ++i) {
    auto* e = rack.add_effect();
    e->set_name(r.Pick(std::array<const char*, 4>{"Reverb", "Delay", "Chorus", "Compressor"}));
    e->set_type_uuid(std::string(16, static_cast<char>(0x40 + i)));
    std::string data;
    for (int k = 0; k < 16; ++k)
      data.push_back(static_cast<char>(r.Below(256)));
    e->set_data(data);
  }
}

void FillProgram(Random& r, MP::Program& p, const std::string& name, bool everyModulator) {
  p.set_name(name);
  MaybeModulate(r, SetFloat(p.mutable_volume_db(), r.Uniform(-12.0f, 0.0f)));
  // One of -24, -12, 0, 12 or 24.
  SetInt(p.mutable_transpose_semitones(), static_cast<int>(r.Below(5)) * 12 - 24);
  SetFloat(p.mutable_random_pitch_range(), r.Uniform(0.0f, 10.0f));
  // With everyModulator all ten kinds appear in order; otherwise two to four consecutive kinds
  // wrap from a random start, so first 8 and three modulators give kinds 8, 9 and 0. first is
  // drawn in both cases, which keeps the draw sequence the same.
  const int modulators = everyModulator ? kModulatorKinds : static_cast<int>(2 + r.Below(3));
  const int first = static_cast<int>(r.Below(kModulatorKinds));
  for (int i = 0; i < modulators; ++i)
    FillModulator(r, *p.add_modulator(), everyModulator ? i : (first + i) % kModulatorKinds);
  if (r.Chance(50))
    FillEffectRack(r, *p.mutable_effect_rack(), 1);
}

// The suffix is added only when the whole name fits in 24 characters. "Electric Cathedral" plus "
// Master" would be 25, so that suffix is dropped.
std::string MakeName(Random& r, const char* suffix) {
  std::string name = std::string(r.Pick(kAdjectives)) + " " + r.Pick(kNouns);
  if (suffix && name.size() + 1 + std::char_traits<char>::length(suffix) <= 24)
    name += std::string(" ") + suffix;
  return name;
}

void FillPerformance(Random& r, MP::Performance& perf, const std::string& name) {
  perf.set_name(name);
  // One to four tracks.
  const int tracks = static_cast<int>(1 + r.Below(4));
  for (int t = 0; t < tracks; ++t) {
    auto* track = perf.add_track();
    track->set_name("Track " + std::to_string(t + 1));
    auto* inst = track->mutable_instrument_track();
    SetBool(inst->mutable_common()->mutable_enable_track(), true);
    // The first track carries a modulator of every kind; the others a few.
    FillProgram(r, *inst->mutable_program(), MakeName(r, nullptr), t == 0);
    FillArpeggiator(r, *inst->mutable_arpeggiator(), "Arp " + std::to_string(t + 1));
    SetInt(inst->mutable_octave_shift(), static_cast<int>(r.Below(3)) - 1);
  }
  // Map 0 spans all keys on every track; map 1 splits 0..127 by integer division. With three
  // tracks the zones are 0..41, 42..84 and 85..127.
  for (int m = 0; m < 2; ++m) {
    auto* map = perf.add_key_velocity_map();
    map->mutable_name()->set_value(m == 0 ? "Layer" : "Split");
    for (int t = 0; t < tracks; ++t) {
      auto* zone = map->add_zone();
      SetInt(zone->mutable_target_track_index(), t);
      const int low = m == 0 ? 0 : t * 128 / tracks;
      SetInt(zone->mutable_key_zone()->mutable_min(), low);
      SetInt(zone->mutable_key_zone()->mutable_max(), m == 0 ? 127 : (t + 1) * 128 / tracks - 1);
      SetInt(zone->mutable_velocity_zone()->mutable_min(), 1);
      SetInt(zone->mutable_velocity_zone()->mutable_max(), 127);
    }
  }
  SetInt(perf.mutable_default_key_velocity_map_index(), 0);
  FillModulator(r, *perf.add_modulator(), 0);
  auto* out = perf.add_audio_output_channel();
  out->set_target_port_name("Main Out");
  out->set_midi_channel(1);
  SetFloat(out->mutable_volume_db(), r.Uniform(-6.0f, 0.0f));
  FillEffectRack(r, *out->mutable_pre_fader_effect_rack(), 1);
  FillEffectRack(r, *out->mutable_post_fader_effect_rack(), 2);
  // A whole number from 70 to 159.
  SetFloat(perf.mutable_tempo(), static_cast<float>(70 + r.Below(90)));
  SetInt(perf.mutable_transpose(), 0);
}

// Builds the payload and the metadata of one item of the given kind. The
// payload is a data-model message, or (Scale, which has no schema) opaque bytes.
// Messages live on an arena: seeding builds many thousands of nested messages.
struct Payload {
  std::unique_ptr<google::protobuf::Arena> arena;
  google::protobuf::Message* message = nullptr;
  std::string opaque;
};

// Each call replaces the arena, destroying any message made before, so one Payload holds one
// message. The arena owns the message, and moving the Payload keeps the arena at the same address.
template <typename M> M& Make(Payload& p) {
  p.arena = std::make_unique<google::protobuf::Arena>();
  M* m = google::protobuf::Arena::CreateMessage<M>(p.arena.get());
  p.message = m;
  return *m;
}

// Names and categories go into info before the payload is filled, because the message copies
// info.name(). An unknown kind leaves both message and opaque empty.
Payload MakePayload(Random& r, int32_t dataType, MP::ObjectInfo& info) {
  Payload p;
  switch (dataType) {
  case DataType::kPerformance: {
    info.set_name(MakeName(r, nullptr));
    info.add_instrument_main_category(r.Pick(kPerformanceCategories));
    FillPerformance(r, Make<MP::Performance>(p), info.name());
    break;
  }
  case DataType::kProgram: {
    info.set_name(MakeName(r, nullptr));
    info.add_instrument_main_category(r.Pick(kProgramCategories));
    FillProgram(r, Make<MP::Program>(p), info.name(), false);
    break;
  }
  case DataType::kScale: {
    // A name such as "Pelog 7", with a number from 1 to 9.
    info.set_name(std::string(r.Pick(kScaleNames)) + " " + std::to_string(1 + r.Below(9)));
    info.add_instrument_main_category(r.Pick(kScaleCategories));
    for (int i = 0; i < 12; ++i) // twelve signed cent offsets
      p.opaque.push_back(static_cast<char>(static_cast<int>(r.Below(101)) - 50));
    break;
  }
  case DataType::kWaveSequencer: {
    info.set_name(MakeName(r, "WS"));
    info.add_instrument_main_category(r.Pick(kTimingCategories));
    auto& ws = Make<MP::WaveSequencer>(p);
    ws.set_name(info.name());
    FillGenerator(r, *ws.mutable_rhythmic_step_generator(), 3, RandomSteps(r));
    break;
  }
  case DataType::kStepSequencer: {
    info.set_name(MakeName(r, "Seq"));
    auto& s = Make<MP::StepSequencer>(p);
    s.set_name(info.name());
    FillGenerator(r, *s.mutable_rhythmic_step_generator(), 1, RandomSteps(r));
    break;
  }
  case DataType::kClassicVectorEG: {
    info.set_name(MakeName(r, "VEG"));
    FillClassicVectorEG(r, Make<MP::ClassicVectorEG>(p), info.name(), true);
    break;
  }
  case DataType::kEffect: {
    info.set_name(std::string(r.Pick(kEffectNames)) + " " + std::to_string(1 + r.Below(20)));
    info.add_instrument_main_category(r.Pick(kEffectCategories));
    auto& e = Make<MP::Effect>(p);
    e.set_name(info.name());
    std::string data;
    for (int i = 0; i < 24; ++i)
      data.push_back(static_cast<char>(r.Below(256)));
    e.set_data(data);
    break;
  }
  case DataType::kMasterControl: {
    info.set_name(MakeName(r, "Master"));
    info.add_instrument_main_category(r.Pick(kTimingCategories));
    auto& m = Make<MP::RhythmicStepGeneratorMasterControl>(p);
    m.set_name(info.name());
    SetInt(m.mutable_master_mode(), static_cast<int>(1 + r.Below(3)));
    SetFloat(m.mutable_master_duration_seconds(), r.Uniform(1.0f, 16.0f));
    FillSequenceControl(*m.mutable_master_sequence_control(), 16);
    break;
  }
  case DataType::kTimingLane: {
    info.set_name(MakeName(r, "Timing"));
    info.add_instrument_main_category(r.Pick(kTimingCategories));
    auto& t = Make<MP::TimingLane>(p);
    t.set_name(info.name());
    // 8 to 64 steps, in multiples of 8.
    FillTimingLane(r, t, static_cast<int>(8 + 8 * r.Below(8)));
    break;
  }
  case DataType::kValueLane: {
    // The additional type names the lane member: Sample plov, Pitch pitch,
    // Gate pulse_width, Shape shape, Step Seq step_seq, Volume volume.
    const size_t laneType = r.Below(6);
    info.set_name(MakeName(r, nullptr));
    info.add_additional_type(std::string(kValueLaneTypes[laneType]));
    if (laneType == 0)
      info.add_instrument_main_category(r.Pick(kSampleLaneCategories));
    else if (laneType == 1)
      info.add_instrument_main_category(r.Pick(kPitchLaneCategories));
    else if (laneType != 5)
      info.add_instrument_main_category(r.Pick(kStepSeqCategories));
    auto& lane = Make<MP::RhythmicStepGeneratorLane>(p);
    lane.set_name(info.name());
    FillLane(r, lane, static_cast<int>(laneType), RandomSteps(r));
    break;
  }
  case DataType::kMultiLaneStepSequencer: {
    info.set_name(MakeName(r, "Multi"));
    auto& m = Make<MP::MultiLaneStepSequencer>(p);
    m.set_name(info.name());
    FillGenerator(r, *m.mutable_rhythmic_step_generator(), 4, RandomSteps(r));
    break;
  }
  default: break;
  }
  return p;
}

// All factory collections share one index counter and all the others share a second one. Both
// start at 1, leaving index 0 for the Init Performance.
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
  // The last-modified time is never earlier than the creation time.
  const uint64_t created = 1546300800u + r.Below(150000000u);
  info.set_created_unix_time(created);
  info.set_last_modified_unix_time(created + r.Below(1000000u));
}

} // namespace

// Always exactly 64 slots. Ids after the 64th are ignored and missing slots take the Init
// Performance id.
std::string BuildSoundListPayload(const std::vector<std::string>& slotUuids) {
  MP::SoundList list;
  for (size_t i = 0; i < 64; ++i)
    list.add_item()->set_uuid(i < slotUuids.size() ? slotUuids[i] : kInitPerformanceUuid);
  return list.SerializeAsString();
}

SeedSummary SeedDatabase(SoundDatabase& db, const SeedOptions& options) {
  Random r(options.seed);
  // Ids come from their own engine, so the n-th id is the same however many content draws lie
  // between ids.
  UuidSource uuids(options.seed ^ 0x9e3779b97f4a7c15ull);
  SeedSummary summary;
  SoundDatabase::Changes ignored;
  uint32_t factoryIndex = 1, userIndex = 1;

  for (const auto& c : kCollections) {
    CollectionInfo info;
    info.name = c.name;
    info.uuid = uuids.Next();
    // Overwrites the byte that Next set to 0 with the collection's vendor byte.
    info.uuid[4] = static_cast<char>(c.vendor);
    info.preload = c.factory;
    // 64 to 575 MiB of storage, with RAM a quarter of it: a draw of 100 gives 164 MiB.
    info.storageSizeBytes = (64 + r.Below(512)) << 20;
    info.ramSizeBytes = info.storageSizeBytes / 4;
    summary.collections.push_back(std::move(info));
  }

  // Every string is checked before an image is built from the bytes: the
  // runtime writes a bad one with only a log line, and the image would then
  // parse nowhere.
  auto add = [&](int32_t dataType, MP::ObjectInfo info, const Payload& payload) -> int64_t {
    const ItemKind* kind = FindKindByDataType(dataType);
    const std::string bytes = payload.message ? payload.message->SerializeAsString() : payload.opaque;
    const std::string infoBytes = info.SerializeAsString();
    std::string bad = FirstInvalidUtf8Field(*MP::ObjectInfo::descriptor(), infoBytes);
    if (bad.empty() && kind->payload)
      bad = FirstInvalidUtf8Field(*kind->payload, bytes);
    if (!LF_BUG_SOFT(bad.empty())) {
      LF_LOG("Seeded item \"%s\" left out: %s is not UTF-8\n", info.name().c_str(), bad.c_str());
      return 0;
    }
    std::string image = BuildImage(kind->typeText, kind->version, bytes, &info);
    // Changes reported by the database are collected into one shared object and never read.
    return db.Add(dataType, std::move(info), std::move(image), ignored);
  };

  // Exact mode starts as soon as any count is given; options.items is then unused.
  const bool exact = !options.kindCounts.empty();
  // Kinds that are not listed, and negative counts, count as 0.
  auto countOf = [&options](int32_t dataType) -> int64_t {
    const auto it = options.kindCounts.find(dataType);
    return it == options.kindCounts.end() ? 0 : std::max<int64_t>(it->second, 0);
  };

  // The Init Performance is always made in default mode, but in exact mode only when performances
  // are asked for. Its row is the first in performanceRows.
  if (!exact || countOf(DataType::kPerformance) > 0) { // The Init Performance: the content of every empty set-list slot.
    MP::ObjectInfo info;
    info.set_uuid(kInitPerformanceUuid);
    info.set_name(kInitPerformanceName);
    info.add_instrument_main_category("Pad");
    info.set_author("Mirx Sound Design");
    info.set_collection_name("Factory");
    info.set_index_in_collection(0);
    info.set_product("v52637");
    info.set_write_protected(true);
    Payload payload;
    auto& perf = Make<MP::Performance>(payload);
    perf.set_name(kInitPerformanceName);
    auto* track = perf.add_track();
    track->set_name("Track 1");
    track->mutable_instrument_track()->mutable_program()->set_name("Init Program");
    summary.initPerformanceRow = add(DataType::kPerformance, std::move(info), payload);
    summary.performanceRows.push_back(summary.initPerformanceRow);
  }

  auto addItem = [&](int32_t dataType) {
    MP::ObjectInfo info;
    FillCommonInfo(r, info, uuids.Next(), factoryIndex, userIndex);
    const Payload payload = MakePayload(r, dataType, info);
    const int64_t row = add(dataType, std::move(info), payload);
    if (row != 0 && dataType == DataType::kPerformance)
      summary.performanceRows.push_back(row);
  };

  // In default mode items / 250, held between 3 and 12: 1000 items give 4 set lists, 100 items
  // give 3.
  const int64_t setLists = exact ? countOf(DataType::kSoundList) : std::clamp<int64_t>(options.items / 250, 3, 12);
  // Takes away the Init Performance and the set lists, but keeps at least one item per weighted
  // kind: 1000 items give 995.
  const int64_t others =
      exact ? 0 : std::max<int64_t>(options.items - 1 - setLists, static_cast<int64_t>(kWeights.size()));
  unsigned totalWeight = 0;
  for (const auto& w : kWeights)
    totalWeight += w.weight;

  // Exact counts: kind after kind (the Init Performance counts as a performance).
  for (const auto& w : kWeights) {
    // In exact mode the performances already made, the Init Performance among them, count towards
    // the requested number, so performance=5 adds four more. In default mode the inner loop never
    // runs.
    const int64_t made = w.dataType == DataType::kPerformance ? static_cast<int64_t>(summary.performanceRows.size()) : 0;
    for (int64_t i = made; exact && i < countOf(w.dataType); ++i)
      addItem(w.dataType);
  }

  // The first eleven items take the kinds in table order. After that pick walks the weights: 55
  // passes Performance (29 left), then Program (3 left), then Scale (0 left), and lands on
  // WaveSequencer.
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
    addItem(dataType);
  }

  // Set lists come last so that their slots can refer to every performance made so far.
  for (int64_t s = 0; s < setLists; ++s) {
    std::vector<std::string> slots;
    // The rest stay on the Init Performance (all of them when there are no performances).
    const size_t used = summary.performanceRows.empty() ? 0 : 8 + r.Below(40);
    for (size_t k = 0; k < used; ++k)
      slots.push_back(db.Find(summary.performanceRows[r.Below(summary.performanceRows.size())])->info.uuid());
    MP::ObjectInfo info;
    info.set_uuid(uuids.Next());
    // The first set list is the write-protected factory one; the others are user lists. Their
    // indices start at 1 and are separate from the item counters.
    info.set_name(s == 0 ? std::string("Live Set") : MakeName(r, "Set"));
    info.add_instrument_main_category(s == 0 ? "Factory" : "User");
    info.set_author(s == 0 ? "Mirx Sound Design" : r.Pick(kAuthors));
    info.set_collection_name(s == 0 ? "Factory" : "User");
    info.set_index_in_collection(static_cast<uint32_t>(s + 1));
    info.set_product("v52637");
    info.set_write_protected(s == 0);
    Payload payload;
    payload.opaque = BuildSoundListPayload(slots); // bytes only: a list of UUIDs holds no string
    summary.setListRows.push_back(add(DataType::kSoundList, std::move(info), payload));
  }
  return summary;
}

} // namespace Aldervine::Simulator
