// Exact bytes of small data-model messages: numbers, zigzag versus plain
// varints, two-byte tags, number order on the wire, empty members that are
// still written. Every case also parses back to an equal message that writes
// the same bytes again.

#include "WireSupport.h"

#include "Bank/Arpeggiator.pb.h"
#include "Bank/AssignableMacroModifier.pb.h"
#include "Bank/AudioInputChannel.pb.h"
#include "Bank/AudioOutputChannel.pb.h"
#include "Bank/KeyVelocityMap.pb.h"
#include "Bank/NoteRepeater.pb.h"
#include "Bank/PCM/SampleReference.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/ProgramMacroModifiers.pb.h"
#include "Bank/Track.pb.h"
#include "Bank/TrackCommon.pb.h"
#include "Bank/VoiceAssignmentSettings.pb.h"
#include "Database/SoundList.pb.h"
#include "MIDI/Chord.pb.h"
#include "MIDI/RelativeNote.pb.h"
#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.pb.h"
#include "Parameter/Descriptors/Gain.pb.h"
#include "Parameter/ParameterValue.pb.h"
#include "SubRate/Components/EQ/ThreeBandEQ.pb.h"
#include "SubRate/Components/Modulator/LFO/LFO.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "SubRate/Modulation/Modulation.pb.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

namespace {

using namespace MirxProtocolMessage;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using lftest::Bytes;
using lftest::Hex;
using lftest::MinusOneVarint;

// One golden case: name becomes the test name, build makes a new message on every call so no case
// sees another's state, and hex holds the expected wire bytes as hex text that lftest::Bytes turns
// into bytes.
struct GoldenCase {
  const char* name;
  std::function<std::unique_ptr<Message>()> build;
  std::string hex;
};

// Turns a lambda that fills a T into a factory that returns the T as a plain Message, so cases of
// different message types fit in one vector. T must be given explicitly, because a generic lambda
// alone gives nothing to deduce it from; once T is named, the lambda converts to
// std::function<void(T&)>.
template <typename T>
std::function<std::unique_ptr<Message>()> Make(std::function<void(T&)> fill) {
  // fill is captured by value, so the factory stays usable after Make returns, and each call
  // builds and fills a fresh T.
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return std::unique_ptr<Message>(std::move(m));
  };
}

// m1 is computed once and placed after each tag of a plain (non-zigzag) int32 or enum field set to
// -1. Protobuf sign-extends such negatives to 64 bits, so the varint takes ten bytes, where a
// zigzag field writes -1 as the single byte 01.
std::vector<GoldenCase> Cases() {
  const std::string m1 = MinusOneVarint();
  // A tag byte is the field number times eight plus the wire type, so 08 is field 1 varint and 0a
  // is field 1 length-delimited. IntParameter's value is zigzag: -1 becomes 1, 1 becomes 2, and
  // INT_MIN becomes 4294967295, the five bytes ff ff ff ff 0f. Values below 128, such as 64 (40)
  // and 120 (78), fit one byte.
  return {
    // Parameter values and modulation routings.
    {"IntParameterMinusOneIsZigzag", Make<IntParameter>([](auto& m) { m.set_value(-1); }), "08 01"},
    {"IntParameterOne", Make<IntParameter>([](auto& m) { m.set_value(1); }), "08 02"},
    {"IntParameterMostNegative", Make<IntParameter>([](auto& m) { m.set_value(INT_MIN); }), "08 ff ff ff ff 0f"},
    {"ModulationSourceMinusOneTakesTenBytes", Make<ModulationSource>([](auto& m) { m.set_type(-1); }), "08 " + m1},
    {"ModulationSourceNamed", Make<ModulationSource>([](auto& m) { m.set_type(ModulationSource::TEMPO); }), "08 89 02"},
    {"ModulationSourceInsideRange", Make<ModulationSource>([](auto& m) { m.set_type(64); }), "08 40"},
    {"ModulationSourceInGap", Make<ModulationSource>([](auto& m) { m.set_type(120); }), "08 78"},
    {"ModulationOutputIndexesArePlainInt32",
     Make<Modulation>([](auto& m) {
       // Tags 20 and 28 are fields 4 and 5 as varints. Each -1 is followed by the full ten-byte
       // form, which shows these indexes are plain int32 and not zigzag.
       m.set_source_output_index(-1);
       m.set_intensity_mod_source_output_index(-1);
     }),
     "20 " + m1 + " 28 " + m1},
    {"UuidParameterFifteenBytes", Make<UuidParameter>([](auto& m) { m.set_value(std::string(15, '\xab')); }),
     "0a 0f ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab"},
    {"UuidParameterSeventeenBytes", Make<UuidParameter>([](auto& m) { m.set_value(std::string(17, '\xcd')); }),
     "0a 11 cd cd cd cd cd cd cd cd cd cd cd cd cd cd cd cd cd"},
    {"SampleReferenceSeventeenByteUuid",
     Make<SampleReference>([](auto& m) {
       // The 17-byte UUID goes out with length 11 (17) and no size check, like the 15- and 17-byte
       // UuidParameter cases; channel_select follows as field 2 with varint 2.
       m.set_uuid(std::string(17, '\x01'));
       m.set_channel_select(SampleReference::CHANNEL_SELECT_RIGHT);
     }),
     "0a 11 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 10 02"},
    {"BPMParameterIsEmpty", Make<BPMParameter>([](auto&) {}), ""},
    {"GainIsEmpty", Make<Gain>([](auto&) {}), ""},

    // Rhythmic step generator.
    {"TimingStepGoesOutByNumber",
     Make<TimingStep>([](auto& m) {
       // Setting step_type writes field 1 as 01. Each mutable_ call creates an empty but present
       // submessage, which is written as its tag and a zero length: 5a 00 is field 11 and 6a 00 is
       // field 13.
       m.set_step_type(STEP_TYPE_REST);
       m.mutable_crossfade_duration_multiplier();
       m.mutable_crossfade_time_duration_seconds();
     }),
     "08 01 5a 00 6a 00"},
    {"TimingStepUnassignedStepType", Make<TimingStep>([](auto& m) { m.set_step_type(static_cast<StepType>(2)); }),
     "08 02"},
    {"ShapeStepFourXTri", Make<ShapeStep>([](auto& m) { m.mutable_shape()->set_value(FOUR_X_TRI); }), "0a 02 08 6e"},
    {"ShapeStepOffTakesTwoBytes", Make<ShapeStep>([](auto& m) { m.mutable_shape()->set_value(OFF); }),
     "0a 03 08 c6 01"},
    {"LaneEmptyPulseWidthIsWritten", Make<RhythmicStepGeneratorLane>([](auto& m) { m.mutable_pulse_width(); }),
     "e2 03 00"},
    {"LaneZorpTag", Make<RhythmicStepGeneratorLane>([](auto& m) { m.mutable_zorp(); }), "92 03 00"},
    {"LaneFixedModStepSeqTag", Make<RhythmicStepGeneratorLane>([](auto& m) { m.mutable_fixed_mod_step_seq(); }),
     "fa 03 00"},
    {"MasterControlGoesOutByNumber",
     Make<RhythmicStepGeneratorMasterControl>([](auto& m) {
       // Fields are set in one order but written by field number. copied_from_uuid is set second,
       // yet it comes last as field 8 (42 01 01), after the six empty submessages at fields 2 to
       // 7.
       m.set_name("a");
       m.set_copied_from_uuid("\x01");
       m.mutable_master_mode();
       m.mutable_master_duration_seconds();
       m.mutable_master_duration_base_note();
       m.mutable_master_duration_multiplier();
       m.mutable_master_sequence_control();
       m.mutable_master_duration_ms();
     }),
     "0a 01 61 12 00 1a 00 22 00 2a 00 32 00 3a 00 42 01 01"},
    {"GeneratorGoesOutByNumber",
     Make<RhythmicStepGenerator>([](auto& m) {
       // Fields above 15 need two-byte tags: aa 01 is field 21 and b2 01 is field 22. Each
       // value_lanes element is written even when empty. The second element carries its volume as
       // field 59 (da 03 00), which gives that element length 03.
       m.mutable_use_master();
       m.mutable_master_control();
       m.mutable_trigger();
       m.mutable_timing_lane();
       m.add_value_lanes();
       m.add_value_lanes()->mutable_volume();
     }),
     "1a 00 32 00 3a 00 aa 01 00 b2 01 00 b2 01 03 da 03 00"},

    // Modulator components.
    {"LfoSineWaveform", Make<LFO>([](auto& m) { m.mutable_waveform()->set_value(LFO::SINE); }), "0a 02 08 08"},
    {"LfoPresentTriangleWaveform", Make<LFO>([](auto& m) { m.mutable_waveform()->set_value(LFO::TRIANGLE); }),
     "0a 00"},
    {"LfoEmpty", Make<LFO>([](auto&) {}), ""},
    {"ModulatorGoesOutByNumber",
     Make<Modulator>([](auto& m) {
       // id and deprecated are set by field name through the lftest reflection helpers. On the
       // wire, id is field 2 with value 7 (10 07) and deprecated is field 5 true (28 01), still in
       // number order between enable (field 3) and lfo (field 10).
       m.set_name("m");
       m.mutable_enable();
       lftest::SetUInt32(&m, "id", 7);
       lftest::SetBool(&m, "deprecated", true);
       m.mutable_lfo();
     }),
     "0a 01 6d 10 07 1a 00 28 01 52 00"},
    {"ModulatorEgTag", Make<Modulator>([](auto& m) { m.mutable_eg(); }), "a2 01 00"},
    {"ModulatorClassicVectorEgTag", Make<Modulator>([](auto& m) { m.mutable_classic_vector_eg(); }), "ba 04 00"},
    {"ModulatorBareGeneratorTag", Make<Modulator>([](auto& m) { m.mutable_vector_eg(); }), "b2 04 00"},
    {"ProcessorOneOffStep", Make<ModulationProcessor>([](auto& m) { m.add_process()->mutable_off(); }),
     "12 02 12 00"},
    {"ProcessorEmptyStepStillCounts", Make<ModulationProcessor>([](auto& m) { m.add_process(); }), "12 00"},
    {"QuantizeStepsIsNumberTwo", Make<ModulationProcessQuantize>([](auto& m) { m.set_steps(4); }), "10 04"},
    {"QuantizeNegativeSteps", Make<ModulationProcessQuantize>([](auto& m) { m.set_steps(-1); }), "10 " + m1},
    {"GateControlSourceModeGoesLast",
     Make<ModulationProcessGate>([](auto& m) {
       // control_source_mode is set first, but as field 6 (30 01) it is written after
       // below_threshold and above_threshold at fields 4 and 5.
       m.set_control_source_mode(ModulationProcessGate::PROCESS_INPUT);
       m.mutable_below_threshold();
       m.mutable_above_threshold();
     }),
     "22 00 2a 00 30 01"},
    {"StepSequencerCopiedFromGoesLast",
     Make<StepSequencer>([](auto& m) {
       // copied_from_uuid is field 5 here, so it follows the rhythmic step generator at field 4;
       // fields 2 to 4 are empty present submessages.
       m.set_name("s");
       m.set_copied_from_uuid("\xaa");
       m.mutable_trigger_at_note_on();
       m.mutable_threshold_signed_percent();
       m.mutable_rhythmic_step_generator();
     }),
     "0a 01 73 12 00 1a 00 22 00 2a 01 aa"},
    {"ClassicVectorEgCopiedFromGoesLast",
     Make<ClassicVectorEG>([](auto& m) {
       // loop_type's inner value is zigzag, so -1 goes out as the single byte 01 inside field 5
       // (2a 02 08 01), not as ten bytes. The generator and copied_from_uuid follow as fields 8
       // and 9.
       m.set_name("c");
       m.set_copied_from_uuid("\xaa");
       m.mutable_loop_type()->set_value(-1);
       m.mutable_rhythmic_step_generator();
     }),
     "0a 01 63 2a 02 08 01 42 00 4a 01 aa"},
    {"WaveSequencerCopiedFromGoesLast",
     Make<WaveSequencer>([](auto& m) {
       // The same pattern with other numbers: the generator sits at field 3, then copied_from_uuid
       // at field 4.
       m.set_name("w");
       m.set_copied_from_uuid("\xaa");
       m.mutable_rhythmic_step_generator();
     }),
     "0a 01 77 1a 00 22 01 aa"},

    // Effects, EQ, mixer signals.
    {"ThreeBandEqDeprecatedAfterHighGain",
     Make<ThreeBandEQ>([](auto& m) {
       // high_gain_db is field 6 (32 00) and the deprecated bool, set by name through reflection,
       // is field 7 (38 01).
       m.mutable_high_gain_db();
       lftest::SetBool(&m, "deprecated", true);
     }),
     "32 00 38 01"},
    {"MixerSignalUnnamedType",
     Make<MixerSignalIdentifier>([](auto& m) { m.set_type(static_cast<MixerSignalIdentifier::SignalType>(3)); }),
     "08 03"},
    {"MixerSignalNegativeIndexAndType",
     Make<MixerSignalIdentifier>([](auto& m) {
       // An enum cast from -1 and a plain int32 index of -1 both take the ten-byte form: type at
       // field 1, index at field 2.
       m.set_type(static_cast<MixerSignalIdentifier::SignalType>(-1));
       m.set_index(-1);
     }),
     "08 " + m1 + " 10 " + m1},

    // Performance and its parts.
    {"PerformanceEmptyBus", Make<Performance>([](auto& m) { m.add_bus(); }), "42 00"},
    {"PerformanceBusWithEmptyName", Make<Performance>([](auto& m) { m.add_bus()->mutable_name(); }),
     "42 02 0a 00"},
    {"PerformanceAudioInputChannelIsNumberNine", Make<Performance>([](auto& m) { m.add_audio_input_channel(); }),
     "4a 00"},
    {"PerformancePanelStateIsNumberThirty", Make<Performance>([](auto& m) { m.mutable_panel_state(); }), "f2 01 00"},
    {"MacroModifierContinuousZeroPlus",
     Make<AssignableMacroModifier>(
       [](auto& m) { m.mutable_type()->set_value(AssignableMacroModifier::CONTINUOUS_ZERO_PLUS); }),
     "1a 02 08 06"},
    {"DynamicArpeggiatorEmptyNoteRepeater",
     Make<DynamicArpeggiator>([](auto& m) { m.mutable_arpeggiator_note_repeat(); }), "5a 00"},
    {"DynamicArpeggiatorNothingChosen", Make<DynamicArpeggiator>([](auto&) {}), ""},
    {"KeyVelocityMapEmpty", Make<KeyVelocityMap>([](auto&) {}), ""},
    {"AudioInputChannelNegativeMidiChannel", Make<AudioInputChannel>([](auto& m) { m.set_midi_channel(-1); }),
     "10 " + m1},
    {"AudioOutputChannelNegativeMidiChannel", Make<AudioOutputChannel>([](auto& m) { m.set_midi_channel(-1); }),
     "10 " + m1},
    {"InstrumentTrackProgramIsNumberTwo", Make<InstrumentTrack>([](auto& m) { m.mutable_program(); }), "12 00"},
    {"TrackWithoutKind", Make<Track>([](auto& m) { m.set_name("t"); }), "0a 01 74"},

    // Program, voice assignment, track common, chord, set list.
    {"VoiceAssignmentUnisonFieldsByNumber",
     Make<VoiceAssignmentSettings>([](auto& m) {
       // The tags 8a 02, 92 02 and 9a 02 are fields 33, 34 and 35. deprecated_field is a message
       // field created by name and written empty like the others.
       m.mutable_unison_thickness_percent();
       m.mutable_unison_stereo_spread_unsigned_percent();
       lftest::Mutable(&m, "deprecated_field");
     }),
     "8a 02 00 92 02 00 9a 02 00"},
    {"ProgramPresentVolume", Make<Program>([](auto& m) { m.mutable_volume_db(); }), "72 00"},
    {"ProgramEmpty", Make<Program>([](auto&) {}), ""},
    {"MacroModifiersAssignableTag", Make<ProgramMacroModifiers>([](auto& m) { m.add_assignable(); }), "f2 01 00"},
    {"TrackCommonDeprecatedBool", Make<TrackCommon>([](auto& m) { lftest::SetBool(&m, "deprecated", true); }),
     "a0 01 01"},
    {"TrackCommonDeprecatedKeyZoneBetweenSevenAndNine",
     Make<TrackCommon>([](auto& m) {
       // key_zone_deprecated is set last, but it is field 8, so its 42 00 sits between fields 7
       // (3a) and 9 (4a).
       m.mutable_use_global_midi_channel();
       m.mutable_midi_input_channel();
       lftest::Mutable(&m, "key_zone_deprecated");
     }),
     "3a 00 42 00 4a 00"},
    {"ChordOfThreeEmptyNotes",
     Make<Chord>([](auto& m) {
       // Each add_note appends an empty element, and every one is written as 0a 00, so three empty
       // notes give six bytes.
       m.add_note();
       m.add_note();
       m.add_note();
     }),
     "0a 00 0a 00 0a 00"},
    {"ChordEmpty", Make<Chord>([](auto&) {}), ""},
    {"RelativeNotePresentDefaults",
     Make<RelativeNote>([](auto& m) {
       // Both submessages are present though empty, so they are written as fields 1 and 2 with
       // zero length.
       m.mutable_note_offset();
       m.mutable_velocity_scale();
     }),
     "0a 00 12 00"},
    {"SoundListIsSystem", Make<SoundList>([](auto& m) { m.set_is_system(true); }), "10 01"},
    {"SoundListEmpty", Make<SoundList>([](auto&) {}), ""},
  };
}

// Parameterised over the GoldenCase rows from Cases(); each row runs as its own test.
class DataModelGoldenBytes : public ::testing::TestWithParam<GoldenCase> {};

// Builds the case and checks its bytes against the expected hex. It then parses them into a fresh
// message of the same type, which must equal the built one and write the same bytes again.
// Comparing Hex strings makes a mismatch print both sides as readable hex.
TEST_P(DataModelGoldenBytes, SerialisesExactlyAndReadsBack) {
  const auto& c = GetParam();
  const auto built = c.build();
  std::string wire;
  ASSERT_TRUE(built->SerializeToString(&wire));
  EXPECT_EQ(Hex(wire), Hex(Bytes(c.hex)));

  // New() gives an empty message of the built message's concrete type, so the parse uses the right
  // schema without naming it.
  std::unique_ptr<Message> parsed(built->New());
  ASSERT_TRUE(parsed->ParseFromString(wire));
  // On failure, the parsed message's text form shows which field came back different.
  EXPECT_TRUE(MessageDifferencer::Equals(*built, *parsed)) << parsed->DebugString();
  EXPECT_EQ(Hex(parsed->SerializeAsString()), Hex(wire));
}

// Test names come from each case's name, which googletest needs to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, DataModelGoldenBytes, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each slot is tag 22 (field 4, length-delimited) and length 12 (18), then the item's uuid tag 0a,
// length 10 (16) and the sixteen UUID bytes. That is 2 + 2 + 16 = 20 bytes per slot, so 64 slots
// make 1280 with nothing else in the list.
TEST(DataModelSoundList, SixtyFourSlotsAreTwentyBytesEach) {
  SoundList list;
  for (int i = 0; i < 64; ++i) {
    std::string uuid(16, '\0');
    for (int b = 0; b < 16; ++b)
      uuid[b] = static_cast<char>(i * 16 + b);
    list.add_item()->set_uuid(uuid);
  }
  const std::string wire = list.SerializeAsString();
  ASSERT_EQ(wire.size(), 1280u);
  for (int i = 0; i < 64; ++i) {
    // Slots are fixed-size, so slot i starts at byte i*20.
    const std::string record = wire.substr(i * 20, 20);
    EXPECT_EQ(Hex(record.substr(0, 4)), "22 12 0A 10") << "slot " << i;
    EXPECT_EQ(record.substr(4), list.item(i).uuid()) << "slot " << i;
  }
  // Reparsing must keep all 64 items, repeated UUIDs included, and write identical bytes.
  SoundList back;
  ASSERT_TRUE(back.ParseFromString(wire));
  ASSERT_EQ(back.item_size(), 64);
  EXPECT_EQ(back.SerializeAsString(), wire);
}

} // namespace
