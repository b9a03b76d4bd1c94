// How the data-model messages behave at their edges: oneof choice on parse,
// set and merge; list merges; unknown fields and unlisted enumeration values
// kept; strict UTF-8 in strings and none in bytes; deprecated fields that
// still travel; the names and numbers that are easy to "fix" by mistake.

#include "WireSupport.h"

#include "Bank/Arpeggiator.pb.h"
#include "Bank/KeyVelocityMap.pb.h"
#include "Bank/NoteRepeater.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Track.pb.h"
#include "Bank/TrackCommon.pb.h"
#include "Bank/VoiceAssignmentSettings.pb.h"
#include "Database/SoundList.pb.h"
#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.pb.h"
#include "Parameter/Descriptors/Gain.pb.h"
#include "Parameter/ParameterValue.pb.h"
#include "Storage/NoteLength.pb.h"
#include "SubRate/Components/EQ/ThreeBandEQ.pb.h"
#include "SubRate/Components/Modulator/EG/EG.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace MirxProtocolMessage;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using lftest::Bytes;
using lftest::Hex;
using lftest::OneofCase;

// --- oneof -------------------------------------------------------------------

struct OneofCaseRow {
  // Label that SCOPED_TRACE shows when a row fails.
  const char* name;
  // Default instance whose New() gives an empty message of the type to parse.
  const Message* prototype;
  std::string input;    // two members, one after the other
  std::string expected; // member left chosen
  // The whole rewrite: only the winning member, since the earlier one was cleared on parse.
  std::string rewritten;
};

// In each row two oneof members arrive back to back, and parsing the second clears the first.
// OneofCase must therefore name the second, and the rewrite holds only it. Wire order decides, not
// field number: in the process row, off (field 2) wins over gate (field 5) because it comes later.
TEST(DataModelOneof, TheLastMemberReadWins) {
  const std::vector<OneofCaseRow> rows = {
    {"lane zorp then pitch", &RhythmicStepGeneratorLane::default_instance(), "92 03 02 0a 00 c2 03 00", "pitch",
     "c2 03 00"},
    {"modulator lfo then adsr", &Modulator::default_instance(), "52 00 aa 01 00", "adsr", "aa 01 00"},
    {"arpeggiator standard then note repeat", &DynamicArpeggiator::default_instance(), "52 00 5a 00",
     "arpeggiator_note_repeat", "5a 00"},
    {"track audio then aux", &Track::default_instance(), "62 00 6a 00", "aux_track", "6a 00"},
    {"bundle item performance then program", &SoundListBundle_Item::default_instance(), "52 00 5a 00", "program",
     "5a 00"},
    {"process gate then off", &ModulationProcess::default_instance(), "2a 00 12 00", "off", "12 00"},
    {"value int then string", &Value::default_instance(), "10 02 2a 01 61", "string_value", "2a 01 61"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Message> m(row.prototype->New());
    ASSERT_TRUE(m->ParseFromString(Bytes(row.input)));
    EXPECT_EQ(OneofCase(*m), row.expected);
    EXPECT_EQ(Hex(m->SerializeAsString()), Hex(Bytes(row.rewritten)));
  }
}

// A member seen twice is merged, not replaced, so zorp's two steps lists append. The inner value
// is zigzag, so the wire bytes 02 and 04 read back as 1 and 2.
TEST(DataModelOneof, TheSameMemberTwiceIsMergedInOrder) {
  RhythmicStepGeneratorLane lane;
  // zorp {steps {osc1_waveform {value 1}}}, then zorp {steps {osc1_waveform {value 2}}}
  ASSERT_TRUE(lane.ParseFromString(Bytes("92 03 06 0a 04 0a 02 08 02  92 03 06 0a 04 0a 02 08 04")));
  ASSERT_TRUE(lane.has_zorp());
  ASSERT_EQ(lane.zorp().steps_size(), 2);
  EXPECT_EQ(lane.zorp().steps(0).osc1_waveform().value(), 1);
  EXPECT_EQ(lane.zorp().steps(1).osc1_waveform().value(), 2);

  // lfo arrives twice with different fields set. The merge keeps frequency_hz (field 2) from the
  // first and shape (field 3) from the second.
  Modulator modulator; // lfo {frequency_hz {}}, then lfo {shape {}}
  ASSERT_TRUE(modulator.ParseFromString(Bytes("52 02 12 00 52 02 1a 00")));
  ASSERT_TRUE(modulator.has_lfo());
  EXPECT_TRUE(modulator.lfo().has_frequency_hz());
  EXPECT_TRUE(modulator.lfo().has_shape());
}

// Switching the oneof to pitch discards zorp and its step, while name, which lies outside the
// oneof, stays.
TEST(DataModelOneof, ChoosingAMemberDropsTheOtherButNotTheFieldsBeside) {
  RhythmicStepGeneratorLane lane;
  lane.set_name("lane");
  lane.mutable_zorp()->add_steps();
  lane.mutable_pitch();
  EXPECT_FALSE(lane.has_zorp());
  EXPECT_EQ(lane.lane_case(), RhythmicStepGeneratorLane::kPitch);
  EXPECT_EQ(lane.name(), "lane");

  // bypass lies outside the oneof, so neither choosing gate and then off nor clearing the oneof
  // touches it. Clearing leaves no member chosen.
  ModulationProcess process;
  process.mutable_bypass()->set_value(true);
  process.mutable_gate();
  process.mutable_off();
  EXPECT_TRUE(process.bypass().value());
  process.clear_modulation_process_type();
  EXPECT_TRUE(process.bypass().value());
  EXPECT_EQ(process.modulation_process_type_case(), ModulationProcess::MODULATION_PROCESS_TYPE_NOT_SET);
}

// fixed_mod_pitch parses pitch's bytes, so both members carry the same payload and only the
// two-byte tag differs: C2 03 is field 56 and F2 03 is field 62. substr(2) skips the tag and
// compares the length plus the payload. Reading back picks the member by its tag alone.
TEST(DataModelOneof, WireIdenticalKindsStayTheMemberWritten) {
  PitchLane pitch;
  pitch.add_steps()->mutable_transpose()->set_value(3);
  RhythmicStepGeneratorLane a, b;
  *a.mutable_pitch() = pitch;
  b.mutable_fixed_mod_pitch()->ParseFromString(pitch.SerializeAsString());
  const std::string wa = a.SerializeAsString(), wb = b.SerializeAsString();
  EXPECT_EQ(wa.substr(2), wb.substr(2)) << "same payload";
  EXPECT_EQ(Hex(wa.substr(0, 2)), "C2 03");
  EXPECT_EQ(Hex(wb.substr(0, 2)), "F2 03");
  RhythmicStepGeneratorLane back;
  ASSERT_TRUE(back.ParseFromString(wb));
  EXPECT_EQ(back.lane_case(), RhythmicStepGeneratorLane::kFixedModPitch);

  // A StepSequencer's bytes, with these fields set, parse into MultiLaneStepSequencer with no
  // unknown fields and write back identically. The two types therefore agree on the numbers and
  // wire types used here.
  StepSequencer sequencer;
  sequencer.set_name("seq");
  sequencer.set_copied_from_uuid(std::string(16, '\x11'));
  sequencer.mutable_rhythmic_step_generator()->mutable_timing_lane()->add_steps();
  MultiLaneStepSequencer multi;
  ASSERT_TRUE(multi.ParseFromString(sequencer.SerializeAsString()));
  EXPECT_TRUE(multi.GetReflection()->GetUnknownFields(multi).empty());
  EXPECT_EQ(multi.SerializeAsString(), sequencer.SerializeAsString());
}

// --- merge -------------------------------------------------------------------

TEST(DataModelMerge, ListsAppendAndMessagesMergeFieldByField) {
  // Merging appends repeated stage elements and merges the singular trigger field by field. The
  // target keeps trigger_at_note_on and gains threshold_signed_percent.
  EG target, source;
  target.add_stage()->mutable_curve()->set_value(1);
  target.mutable_trigger()->mutable_trigger_at_note_on()->set_value(true);
  source.add_stage()->mutable_curve()->set_value(2);
  source.mutable_trigger()->mutable_threshold_signed_percent()->set_value(5);
  target.MergeFrom(source);
  ASSERT_EQ(target.stage_size(), 2);
  EXPECT_EQ(target.stage(0).curve().value(), 1);
  EXPECT_EQ(target.stage(1).curve().value(), 2);
  EXPECT_TRUE(target.trigger().trigger_at_note_on().value());
  EXPECT_EQ(target.trigger().threshold_signed_percent().value(), 5);

  // Zones with identical content are not deduplicated, so the merge gives two.
  KeyVelocityMap map, more;
  map.add_zone()->mutable_target_track_index()->set_value(0);
  more.add_zone()->mutable_target_track_index()->set_value(0);
  map.MergeFrom(more);
  EXPECT_EQ(map.zone_size(), 2) << "zones are never matched up";

  // MergeFromString parses into the existing message and appends part the same way MergeFrom does;
  // the appended element comes second.
  NoteRepeater repeater, second;
  repeater.add_part();
  second.add_part()->mutable_repeat_freq()->set_value(12);
  ASSERT_TRUE(repeater.MergeFromString(second.SerializeAsString()));
  ASSERT_EQ(repeater.part_size(), 2);
  EXPECT_EQ(repeater.part(1).repeat_freq().value(), 12);
}

// A merge copies only the fields the source has set. name, id and the oneof are overwritten only
// when the source sets them, and a deprecated bool that is already true stays true.
TEST(DataModelMerge, ModulatorMemberNameAndDeprecatedFields) {
  Modulator target;
  target.set_name("target");
  target.mutable_eg()->add_stage();
  lftest::SetUInt32(&target, "id", 9);

  Modulator noMember; // leaves the member, empty name and zero id change nothing
  target.MergeFrom(noMember);
  EXPECT_TRUE(target.has_eg());
  EXPECT_EQ(target.name(), "target");
  EXPECT_EQ(target.GetReflection()->GetUInt32(target, lftest::Field(target, "id")), 9u);

  // With the same member eg, the stage lists append (1 + 1 = 2) and the source's deprecated true
  // is copied.
  Modulator sameMember;
  sameMember.mutable_eg()->add_stage();
  lftest::SetBool(&sameMember, "deprecated", true);
  target.MergeFrom(sameMember);
  EXPECT_EQ(target.eg().stage_size(), 2);
  EXPECT_TRUE(target.GetReflection()->GetBool(target, lftest::Field(target, "deprecated")));

  // A different member replaces eg with key_track, and the non-empty name overwrites. The source's
  // deprecated is left at its default false, so it is not taken as set.
  Modulator otherMember;
  otherMember.set_name("other");
  otherMember.mutable_key_track()->mutable_low_key()->set_value(36);
  target.MergeFrom(otherMember);
  EXPECT_EQ(target.modulator_type_case(), Modulator::kKeyTrack);
  EXPECT_EQ(target.key_track().low_key().value(), 36);
  EXPECT_EQ(target.name(), "other");
  EXPECT_TRUE(target.GetReflection()->GetBool(target, lftest::Field(target, "deprecated"))) << "a merge never clears it";

  // In DynamicArpeggiator too, merging a source whose oneof holds another member drops the
  // target's member along with its name.
  DynamicArpeggiator standard, noteRepeat;
  standard.mutable_arpeggiator_standard()->set_name("arp");
  noteRepeat.mutable_arpeggiator_note_repeat()->add_part();
  standard.MergeFrom(noteRepeat);
  EXPECT_FALSE(standard.has_arpeggiator_standard());
  EXPECT_EQ(standard.arpeggiator_note_repeat().part_size(), 1);
}

// --- unknown fields and unlisted enumeration values -----------------------------

TEST(DataModelUnknownFields, SurviveParseAndSerialise) {
  // Each row's bytes carry fields the type does not know. The two field-less messages get varint,
  // string and fixed32 (0d) fields. The lane rows use numbers 4 and 52 (a0 03) next to pulse_width
  // (e2 03 00). Performance's 08 01 uses field 1 with a wire type other than its declared one.
  const struct {
    const char* name;
    const Message* prototype;
    std::string wire;
  } rows[] = {
    {"fields of a field-less message", &BPMParameter::default_instance(), "08 01 12 01 61"},
    {"another field-less message", &Gain::default_instance(), "0d 00 00 80 3f"},
    {"lane number 4 beside a chosen kind", &RhythmicStepGeneratorLane::default_instance(), "20 05 e2 03 00"},
    {"lane number 52 beside a chosen kind", &RhythmicStepGeneratorLane::default_instance(), "a0 03 01 e2 03 00"},
    {"declared number with another wire type", &Performance::default_instance(), "08 01"},
    {"set list item", &SoundList_Item::default_instance(), "0a 01 aa 10 07"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Message> m(row.prototype->New());
    ASSERT_TRUE(m->ParseFromString(Bytes(row.wire)));
    EXPECT_FALSE(m->GetReflection()->GetUnknownFields(*m).empty());
    // Known fields go out first, unknown ones after them.
    std::string rewritten = m->SerializeAsString();
    // Known fields move ahead of unknown ones, so the rewrite may change their order. The check is
    // that it stays stable over a second round and keeps the input's size.
    std::unique_ptr<Message> again(row.prototype->New());
    ASSERT_TRUE(again->ParseFromString(rewritten));
    EXPECT_EQ(again->SerializeAsString(), rewritten);
    EXPECT_EQ(rewritten.size(), Bytes(row.wire).size());
  }
  // An unknown field ahead of the oneof member does not change which member is chosen.
  RhythmicStepGeneratorLane lane;
  ASSERT_TRUE(lane.ParseFromString(Bytes("20 05 e2 03 00")));
  EXPECT_EQ(lane.lane_case(), RhythmicStepGeneratorLane::kPulseWidth);
}

TEST(DataModelUnknownFields, SetListKeepsThemThroughAUuidRewrite) {
  // What an import does with a stored list: parse, replace slot UUIDs, write.
  SoundList list;
  list.add_item()->set_uuid(std::string(16, '\x01'));
  list.add_item()->set_uuid(std::string(16, '\x02'));
  list.set_note("kept");
  // An unknown field 111 (varint 42), then a third slot that arrives after it.
  const std::string stored =
    list.SerializeAsString() + Bytes("f8 06 2a") + Bytes("22 12 0a 10") + std::string(16, '\x03');
  // stored adds field 111 as a varint (f8 06 is 111 times eight plus wire type 0) and then one
  // more 20-byte slot. Items that arrive after the unknown field are still appended, giving three.
  // Changing slot 1 and rewriting must keep note, the third UUID and exactly one unknown field.
  SoundList parsed;
  ASSERT_TRUE(parsed.ParseFromString(stored));
  ASSERT_EQ(parsed.item_size(), 3);
  parsed.mutable_item(1)->set_uuid(std::string(16, '\x09'));
  SoundList reread;
  ASSERT_TRUE(reread.ParseFromString(parsed.SerializeAsString()));
  EXPECT_EQ(reread.note(), "kept");
  EXPECT_EQ(reread.item(1).uuid(), std::string(16, '\x09'));
  EXPECT_EQ(reread.item(2).uuid(), std::string(16, '\x03'));
  ASSERT_EQ(reread.GetReflection()->GetUnknownFields(reread).field_count(), 1);
  EXPECT_EQ(reread.GetReflection()->GetUnknownFields(reread).field(0).number(), 111);
  EXPECT_EQ(reread.SerializeAsString(), parsed.SerializeAsString());
}

// Each row sets an enum field by reflection to a number its enum does not name. Open enums keep
// the number through a parse, negative ones such as SignalType -1 included, and the rewrite is
// byte-identical.
TEST(DataModelOpenEnums, UnlistedValuesAreKept) {
  const struct {
    const char* name;
    const Message* prototype;
    const char* field;
    int number;
  } rows[] = {
    {"StepType 2", &TimingStep::default_instance(), "step_type", 2},
    {"SignalType 3", &MixerSignalIdentifier::default_instance(), "type", 3},
    {"SignalType -1", &MixerSignalIdentifier::default_instance(), "type", -1},
    {"ChannelSelect 9", &SampleReference::default_instance(), "channel_select", 9},
    {"FixedPitchSelect 40", &PlovStep::default_instance(), "fixed_pitch_select", 40},
    {"ShapeProcess mode 5", &ModulationProcessShape::default_instance(), "mode", 5},
    {"Gate control source mode 7", &ModulationProcessGate::default_instance(), "control_source_mode", 7},
    {"Threshold mode 3", &ModulationProcessGate_Threshold::default_instance(), "mode", 3},
    {"StepSeq value mode 60", &StepSeqStep::default_instance(), "value_mode", 60},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Message> m(row.prototype->New());
    // lftest::Field looks the field up by name; the descriptor belongs to the type, so the same
    // one serves both m and back.
    const auto* field = lftest::Field(*m, row.field);
    m->GetReflection()->SetEnumValue(m.get(), field, row.number);
    std::unique_ptr<Message> back(row.prototype->New());
    ASSERT_TRUE(back->ParseFromString(m->SerializeAsString()));
    EXPECT_EQ(back->GetReflection()->GetEnumValue(*back, field), row.number);
    EXPECT_EQ(back->SerializeAsString(), m->SerializeAsString());
  }
}

TEST(DataModelOpenEnums, ParameterNumbersAreNeverChecked) {
  // Values that enumerations only name travel as plain numbers.
  Arpeggiator arp;
  // mode 9 and steps_per_beat 3 are checked against nothing, and a 15-byte pattern UUID stays 15
  // bytes.
  arp.mutable_mode()->set_value(9);
  arp.mutable_pattern_params()->mutable_steps_per_beat()->set_value(3);
  arp.mutable_pattern_uuid()->set_value(std::string(15, '\x7f'));
  Arpeggiator back;
  ASSERT_TRUE(back.ParseFromString(arp.SerializeAsString()));
  EXPECT_EQ(back.mode().value(), 9);
  EXPECT_EQ(back.pattern_params().steps_per_beat().value(), 3);
  EXPECT_EQ(back.pattern_uuid().value().size(), 15u);

  // One message is reused, and each set_type overwrites the previous value before writing. The
  // values -7 and 50000 round-trip unchanged, as the named ones do.
  ModulationSource source;
  for (int type : {0, 64, 120, 265, 49999, 50000, -7}) {
    source.set_type(type);
    ModulationSource read;
    ASSERT_TRUE(read.ParseFromString(source.SerializeAsString()));
    EXPECT_EQ(read.type(), type);
  }
}

// --- strings and bytes -----------------------------------------------------------

TEST(DataModelUtf8, ABadStringDeepInsideFailsTheWholeParseAndIsLoggedByName) {
  // A string that is not valid UTF-8, nested under a track's arpeggiator, is still written, and a
  // log line names the field's full name. Parsing the same bytes then fails for the whole
  // Performance, not just for that field.
  const std::string bad = "arp\xff\xfe";
  Performance performance;
  performance.set_name("ok");
  performance.add_track()->mutable_instrument_track()->mutable_arpeggiator()->mutable_arpeggiator_standard()->set_name(
    bad);
  std::string wire;
  {
    // The check expects this capture's All() text to name the offending field.
    lftest::ProtobufLogCapture log;
    wire = performance.SerializeAsString(); // written all the same
    EXPECT_NE(log.All().find("MirxProtocolMessage.Arpeggiator.name"), std::string::npos) << log.All();
  }
  EXPECT_NE(wire.find(bad), std::string::npos);
  Performance back;
  {
    lftest::ProtobufLogCapture log;
    EXPECT_FALSE(back.ParseFromString(wire));
  }

  // Each row puts bytes that are not UTF-8 into a string field: c3 followed by 28 where a
  // continuation byte belongs, a lone 80, ff, ed a0 which starts a UTF-16 surrogate, and c0, a
  // lead byte UTF-8 never uses. The product id row sits inside panel_state, field 30.
  const struct {
    const char* name;
    const Message* prototype;
    std::string wire;
  } rejected[] = {
    {"panel product id", &Performance::default_instance(), "f2 01 04 0a 02 c3 28"},
    {"string parameter", &StringParameter::default_instance(), "0a 01 80"},
    {"set-list name", &SoundList::default_instance(), "0a 01 ff"},
    {"value string", &Value::default_instance(), "2a 02 ed a0"},
    {"track name", &Track::default_instance(), "0a 01 c0"},
  };
  for (const auto& row : rejected) {
    SCOPED_TRACE(row.name);
    lftest::ProtobufLogCapture log;
    std::unique_ptr<Message> m(row.prototype->New());
    EXPECT_FALSE(m->ParseFromString(Bytes(row.wire)));
  }
}

// Bytes fields skip the UTF-8 check, so ff, fe, 00 and 80 survive unchanged, whether in a nested
// message or a list element.
TEST(DataModelUtf8, BytesFieldsTakeAnything) {
  Performance performance;
  performance.mutable_panel_state()->set_state_data(Bytes("ff fe 00 80"));
  performance.add_scale_and_key()->set_scale_uuid(Bytes("ff ff ff"));
  Performance back;
  ASSERT_TRUE(back.ParseFromString(performance.SerializeAsString()));
  EXPECT_EQ(back.panel_state().state_data(), Bytes("ff fe 00 80"));
  EXPECT_EQ(back.scale_and_key(0).scale_uuid(), Bytes("ff ff ff"));
}

// --- deprecated fields ----------------------------------------------------------

TEST(DataModelDeprecated, FieldsTravelAndClearLikeAnyOther) {
  // Each deprecated field still serialises, parses, merges and clears like any other. The value is
  // chosen by C++ type: a bool is set true, a uint32 is set to 77, and any other field here is
  // treated as a message and just created, which makes it present.
  const struct {
    const Message* prototype;
    const char* field;
  } rows[] = {
    {&Modulator::default_instance(), "id"},
    {&Modulator::default_instance(), "deprecated"},
    {&ThreeBandEQ::default_instance(), "deprecated"},
    {&TrackCommon::default_instance(), "deprecated"},
    {&TrackCommon::default_instance(), "key_zone_deprecated"},
    {&VoiceAssignmentSettings::default_instance(), "deprecated_field"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.prototype->GetDescriptor()->name()) + "." + row.field);
    std::unique_ptr<Message> m(row.prototype->New());
    const auto* f = lftest::Field(*m, row.field);
    // Confirms the schema marks the field deprecated, so a row cannot quietly test an ordinary
    // field.
    EXPECT_TRUE(f->options().deprecated());
    const auto* r = m->GetReflection();
    switch (f->cpp_type()) {
    case google::protobuf::FieldDescriptor::CPPTYPE_BOOL:
      r->SetBool(m.get(), f, true);
      break;
    case google::protobuf::FieldDescriptor::CPPTYPE_UINT32:
      r->SetUInt32(m.get(), f, 77);
      break;
    default:
      r->MutableMessage(m.get(), f);
      break;
    }
    std::unique_ptr<Message> back(row.prototype->New());
    ASSERT_TRUE(back->ParseFromString(m->SerializeAsString()));
    EXPECT_TRUE(back->GetReflection()->HasField(*back, f));
    std::unique_ptr<Message> merged(row.prototype->New());
    merged->MergeFrom(*back);
    EXPECT_TRUE(merged->GetReflection()->HasField(*merged, f));
    // After Clear the field is gone and nothing at all is written.
    back->Clear();
    EXPECT_FALSE(back->GetReflection()->HasField(*back, f));
    EXPECT_EQ(back->ByteSizeLong(), 0u);
  }
}

// --- names and numbers -----------------------------------------------------------

TEST(DataModelNames, CapitalisedFieldNamesAreKept) {
  // Field names keep their capitals. An exact lookup needs audio_Input_channel, while
  // FindFieldByLowercaseName finds it by its lowercase form, number 9. InstrumentTrack's Program,
  // number 2, behaves the same, and the text format prints the capitalised name.
  const auto* performance = Performance::descriptor();
  ASSERT_NE(performance->FindFieldByName("audio_Input_channel"), nullptr);
  EXPECT_EQ(performance->FindFieldByName("audio_input_channel"), nullptr);
  EXPECT_EQ(performance->FindFieldByLowercaseName("audio_input_channel")->number(), 9);

  const auto* track = InstrumentTrack::descriptor();
  ASSERT_NE(track->FindFieldByName("Program"), nullptr);
  EXPECT_EQ(track->FindFieldByName("program"), nullptr);
  EXPECT_EQ(track->FindFieldByLowercaseName("program")->number(), 2);

  Performance p;
  p.add_audio_input_channel()->set_target_port_name("in 1");
  EXPECT_NE(p.DebugString().find("audio_Input_channel {"), std::string::npos);
}

// NoteLength's last declared value is NOTE_LENGTH_OFF at 20 and 12 is unnamed, so the numbers have
// gaps.
TEST(DataModelNames, EnumerationNumbersWithGapsAndOrder) {
  const auto* noteLength = NoteLength_descriptor();
  EXPECT_EQ(noteLength->value(noteLength->value_count() - 1)->name(), "NOTE_LENGTH_OFF");
  EXPECT_EQ(noteLength->FindValueByNumber(20)->name(), "NOTE_LENGTH_OFF");
  EXPECT_EQ(noteLength->FindValueByNumber(12), nullptr);

  // Every number from -1 to 100 is checked: Shape names 0 to 55 and 99, and OFF is its largest
  // value.
  for (int n = -1; n <= 100; ++n)
    EXPECT_EQ(Shape_IsValid(n), (n >= 0 && n <= 55) || n == 99) << n;
  EXPECT_EQ(Shape_MAX, OFF);

  // Both version enums leave 1 unnamed and set CURRENT_VERSION to 2; the remaining lines pin
  // single constants and SoundList's message name.
  EXPECT_FALSE(Performance_Version_IsValid(1));
  EXPECT_EQ(Performance::CURRENT_VERSION, 2);
  EXPECT_FALSE(Program_Version_IsValid(1));
  EXPECT_EQ(Program::CURRENT_VERSION, 2);
  EXPECT_EQ(StepSequencer::CURRENT_VERSION, 1);
  EXPECT_EQ(Gain::MINUS_INFINITY_THRESHOLD_DB, -1000);
  EXPECT_EQ(SoundList::CURRENT_VERSION, 0);
  EXPECT_EQ(SoundList::descriptor()->name(), "SoundList");
}

} // namespace
