// Conformance cases of the parameter-descriptor service.

#include "ConformanceFixture.h"

namespace conformance {

// Each case gets its descriptor id through the object's digest, using DescriptorOf, and checks one
// method against the two descriptors described below.
std::vector<MethodCase> DescriptorCases() {
  // The descriptors of "Display Brightness" (integer 0..100, modulated by the
  // clock) and "Clock Source" (string list "Internal", "MIDI", "USB" from 1).
  const std::string brightness = "|System Preferences|Display Brightness";
  const std::string clock = "|System Preferences|Clock Source";
  // Wraps an integer in the Value message that the requests take.
  auto value = [](int32_t v) {
    MP::Value out;
    out.set_int_value(v);
    return out;
  };
  return {
      {"ParameterDescriptorService.GetDigest", nullptr,
       [brightness](Conformance& t) {
         MP::GetParameterDescriptorDigestRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         MP::GetParameterDescriptorDigestResponse r;
         t.descriptor->GetDigest(q, &r, kDeadline);
         EXPECT_EQ(r.value_descriptor().name(), "Brightness");
         EXPECT_EQ(r.value_descriptor().max_value().int_value(), 100);
         return Notices{};
       }},
      {"ParameterDescriptorService.GetMultipleDigests", nullptr,
       [brightness, clock](Conformance& t) -> Notices {
         MP::GetParameterDescriptorMultipleDigestsRequest q;
         q.add_value_descriptor_id(t.DescriptorOf(brightness));
         q.add_value_descriptor_id(t.DescriptorOf(clock));
         // The third id has no descriptor. Its digest must carry RESULT_NO_OBJECT, while the reply
         // still keeps one digest per id.
         q.add_value_descriptor_id(0x7FFFFFFF);
         MP::GetParameterDescriptorMultipleDigestsResponse r;
         t.descriptor->GetMultipleDigests(q, &r, kDeadline);
         // REQUIRE_EQ returns early when the count is wrong, so digest(1) and digest(2) are never
         // read out of range.
         REQUIRE_EQ(r.digest_size(), 3); // one per id asked, in order
         // Digest 1 belongs to Clock Source, whose list holds three strings.
         EXPECT_EQ(r.digest(1).string_list_value_size(), 3);
         EXPECT_EQ(r.digest(2).result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"ParameterDescriptorService.IsValidValue", nullptr,
       [brightness, value](Conformance& t) {
         // 50 lies inside 0..100, while 101 is one past the maximum.
         for (const auto& [v, valid] : {std::pair{50, true}, {101, false}}) {
           MP::IsValidValueRequest q;
           q.set_value_descriptor_id(t.DescriptorOf(brightness));
           *q.mutable_value() = value(v);
           MP::IsValidValueResponse r;
           t.descriptor->IsValidValue(q, &r, kDeadline);
           EXPECT_EQ(r.is_valid(), valid) << v;
         }
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertValueToText", nullptr,
       [clock, value](Conformance& t) {
         MP::ConvertValueToTextRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(clock));
         *q.mutable_value() = value(2);
         MP::ConvertValueToTextResponse r;
         t.descriptor->ConvertValueToText(q, &r, kDeadline);
         EXPECT_EQ(r.text(), "MIDI");
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertTextToValue", nullptr,
       [clock](Conformance& t) {
         // "USB" is the third entry, so it maps to 3. The -1 only marks text that must be refused
         // with RESULT_WRONG_PARAMETER.
         for (const auto& [text, expected] : {std::pair{"USB", 3}, {"Nope", -1}}) {
           MP::ConvertTextToValueRequest q;
           q.set_value_descriptor_id(t.DescriptorOf(clock));
           q.set_text(text);
           MP::ConvertTextToValueResponse r;
           t.descriptor->ConvertTextToValue(q, &r, kDeadline);
           if (expected < 0)
             EXPECT_EQ(r.result(), MP::RESULT_WRONG_PARAMETER);
           else
             EXPECT_EQ(r.value().int_value(), expected);
         }
         return Notices{};
       }},
      {"ParameterDescriptorService.IsAssociatedLeafObject", nullptr,
       [clock, brightness](Conformance& t) {
         MP::IsAssociatedLeafObjectRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(clock));
         // The Clock Source descriptor is asked about the brightness object, and the answer must
         // be that it is a leaf.
         q.set_object_id(t.ObjectId(brightness));
         MP::IsAssociatedLeafObjectResponse r;
         t.descriptor->IsAssociatedLeafObject(q, &r, kDeadline);
         EXPECT_TRUE(r.is_leaf());
         return Notices{};
       }},
      {"ParameterDescriptorService.GetModulationSourceObject", nullptr,
       [brightness, clock](Conformance& t) {
         MP::GetModulationSourceObjectRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         q.set_source_id(1);
         MP::GetModulationSourceObjectResponse r;
         t.descriptor->GetModulationSourceObject(q, &r, kDeadline);
         // Source 1 of brightness must resolve to the Clock Source object, the clock that
         // modulates it.
         EXPECT_EQ(r.object_id(), t.ObjectId(clock));
         return Notices{};
       }},
      {"ParameterDescriptorService.GetValueGroup", nullptr,
       [clock, value](Conformance& t) {
         MP::GetValueGroupRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(clock));
         *q.mutable_value() = value(2);
         MP::GetValueGroupResponse r;
         t.descriptor->GetValueGroup(q, &r, kDeadline);
         // Value 2 (MIDI) is expected to fall in value group 1.
         EXPECT_EQ(r.value_group(), 1);
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertValueToStorage", nullptr,
       [brightness, value](Conformance& t) {
         MP::ConvertValueToStorageRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         *q.mutable_value() = value(42);
         MP::ConvertValueToStorageResponse r;
         t.descriptor->ConvertValueToStorage(q, &r, kDeadline);
         // For this integer descriptor the stored form equals the value, so 42 maps to 42 in both
         // directions.
         EXPECT_EQ(r.value().int_value(), 42);
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertValueFromStorage", nullptr,
       [brightness, value](Conformance& t) {
         MP::ConvertValueFromStorageRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         *q.mutable_value() = value(42);
         MP::ConvertValueFromStorageResponse r;
         t.descriptor->ConvertValueFromStorage(q, &r, kDeadline);
         EXPECT_EQ(r.value().int_value(), 42);
         return Notices{};
       }},
  };
}

} // namespace conformance
