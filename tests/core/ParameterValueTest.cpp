/*
 * Tests ParameterValue: where text is stored by length, copy, move and self-assignment across all
 * kinds, text output per kind, exact protobuf Value bytes, round trips through serialised
 * messages, how odd messages are read, and the logged fallback when a getter is called on the
 * wrong kind. RoundTrip and MessageBytesOf both go through ToMessageValue, so each check covers
 * conversion into and out of the message as well as the value itself.
 */
#include "core/Parameter/ParameterValue.h"

#include "Parameter/Value.pb.h"
#include "support/LogCapture.h"

#include <Poco/UUID.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

using Aldervine::ParameterValue;
using MirxProtocolMessage::Value;

namespace {

// Compares wire bytes rather than fields, so an extra or different member set in the message shows
// up as a mismatch.
std::string Bytes(const Value& message) { return message.SerializeAsString(); }

std::string MessageBytesOf(const ParameterValue& value) {
  Value message;
  value.ToMessageValue(&message);
  return Bytes(message);
}

// Goes through real serialised bytes, not an in-memory copy, so a message that cannot be parsed
// fails the test before FromMessageValue runs.
ParameterValue RoundTrip(const ParameterValue& value) {
  Value message;
  value.ToMessageValue(&message);
  Value parsed;
  EXPECT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
  ParameterValue back;
  back.FromMessageValue(parsed);
  return back;
}

} // namespace

// 55 characters stay inline and 56 go to the heap; the round trips show that FromMessageValue
// makes the same choice from the length alone.
TEST(ParameterValue, TextIsInlineUpTo55CharactersAndOnTheHeapBeyond) {
  const std::string t55(55, 'a'), t56(56, 'b');
  ParameterValue inlineText(t55.c_str()), heapText(t56.c_str());
  EXPECT_EQ(inlineText.GetKind(), ParameterValue::kInlineString);
  EXPECT_EQ(heapText.GetKind(), ParameterValue::kHeapString);
  EXPECT_EQ(inlineText.ToString(), t55);
  EXPECT_EQ(heapText.ToString(), t56);
  EXPECT_STREQ(heapText.GetConstString(), t56.c_str());
  EXPECT_EQ(RoundTrip(inlineText).GetKind(), ParameterValue::kInlineString);
  EXPECT_EQ(RoundTrip(heapText).GetKind(), ParameterValue::kHeapString);
  EXPECT_EQ(RoundTrip(heapText).ToString(), t56);
}

// Set must copy the heap array: the differing pointers and b keeping its text after a is
// overwritten show that nothing is shared.
TEST(ParameterValue, SetMakesIndependentCopiesAndSelfAssignmentKeepsTheValue) {
  const std::string longA(80, 'a'), longB(90, 'b');
  ParameterValue a(longA.c_str());
  ParameterValue b(longB.c_str());
  b.Set(a); // b frees its own array and takes a copy
  EXPECT_NE(a.GetConstString(), b.GetConstString());
  a = ParameterValue(int32_t{7});
  EXPECT_EQ(b.ToString(), longA);
  EXPECT_EQ(a.GetInt32(), 7);

  ParameterValue& self = b;
  b = self;
  b.Set(b);
  EXPECT_EQ(b.ToString(), longA);

  ParameterValue moved(std::move(b));
  EXPECT_EQ(moved.ToString(), longA);
  ParameterValue target(std::string(70, 'z').c_str());
  target = std::move(moved);
  EXPECT_EQ(target.ToString(), longA);

  // Every kind can take over every other kind without leaking or sharing.
  const ParameterValue kinds[] = {ParameterValue(), ParameterValue(int32_t{-3}), ParameterValue(int64_t{1} << 40),
                                  ParameterValue(1.25f), ParameterValue("short"), ParameterValue(longB.c_str()),
                                  ParameterValue(Poco::UUID("00112233-4455-6677-8899-aabbccddeeff"))};
  // All 7 by 7 pairs, each kind replacing itself included, so every switch between inline, heap,
  // UUID and numeric storage is covered.
  for (const auto& from : kinds)
    for (const auto& to : kinds) {
      ParameterValue v(to);
      v.Set(from);
      EXPECT_EQ(v.GetKind(), from.GetKind());
      EXPECT_EQ(v.ToString(), from.ToString());
    }
}

TEST(ParameterValue, ToStringOfEachKind) {
  EXPECT_EQ(ParameterValue().ToString(), "<null>");
  EXPECT_EQ(ParameterValue::Null.ToString(), "<null>");
  EXPECT_EQ(ParameterValue(int32_t{-42}).ToString(), "-42");
  EXPECT_EQ(ParameterValue(int64_t{-1}).ToString(), "-1");
  EXPECT_EQ(ParameterValue(int64_t{INT64_MIN}).ToString(), "-9223372036854775808");
  // Floats print with six decimals in fixed notation, so -FLT_MAX gives all 39 integer digits.
  EXPECT_EQ(ParameterValue(0.5f).ToString(), "0.500000");
  // The widest floats print in full.
  EXPECT_EQ(ParameterValue(-FLT_MAX).ToString(), "-340282346638528859811704183484516925440.000000");
  EXPECT_EQ(ParameterValue(Poco::UUID("00112233-4455-6677-8899-aabbccddeeff")).ToString(),
            "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(ParameterValue, MessageBytes) {
  // The null value is serialised as null_value 0.
  EXPECT_EQ(MessageBytesOf(ParameterValue()), std::string("\x08\x00", 2));
  // sint32 and sint64 are zigzag-encoded.
  EXPECT_EQ(MessageBytesOf(ParameterValue(int32_t{-1})), std::string("\x10\x01", 2));
  // The value 1 becomes 2 under zigzag, which is why the payload byte differs from the plain
  // number.
  EXPECT_EQ(MessageBytesOf(ParameterValue(int64_t{1})), std::string("\x18\x02", 2));
  // Setting one member clears another.
  Value message;
  message.set_string_value("old");
  // The message already holds a string; only the int32 bytes must remain afterwards.
  ParameterValue(int32_t{2}).ToMessageValue(&message);
  EXPECT_EQ(Bytes(message), std::string("\x10\x04", 2));
}

TEST(ParameterValue, EachKindSurvivesTheMessageRoundTrip) {
  const ParameterValue values[] = {ParameterValue(),
                                   ParameterValue(int32_t{INT32_MIN}),
                                   ParameterValue(int64_t{INT64_MAX}),
                                   ParameterValue(-0.125f),
                                   ParameterValue(""),
                                   ParameterValue("Grand Piano"),
                                   ParameterValue(std::string(300, 'x').c_str()),
                                   ParameterValue(Poco::UUID("00112233-4455-6677-8899-aabbccddeeff"))};
  for (const auto& v : values) {
    const ParameterValue back = RoundTrip(v);
    EXPECT_EQ(back.GetKind(), v.GetKind()) << v.ToString();
    EXPECT_EQ(back.ToString(), v.ToString());
    // Byte equality also proves that re-encoding the parsed value is stable, not just its kind and
    // text.
    EXPECT_EQ(MessageBytesOf(back), MessageBytesOf(v));
  }
}

TEST(ParameterValue, MessagesFromTheInstrumentAreTakenConservatively) {
  ParameterValue v(std::string(100, 'h').c_str());
  Value empty;
  v.FromMessageValue(empty); // no member set
  EXPECT_EQ(v.GetKind(), ParameterValue::kNull);

  Value nullValue;
  // Any null_value number, not just 0, is read as the null kind.
  nullValue.set_null_value(5);
  v = ParameterValue(int32_t{1});
  v.FromMessageValue(nullValue);
  EXPECT_EQ(v.GetKind(), ParameterValue::kNull);

  // UUID bytes of the wrong length, one short or one long, give a UUID kind with an all-zero text
  // rather than a partial copy.
  for (std::size_t n : {15u, 17u}) {
    Value uuid;
    uuid.set_uuid_value(std::string(n, '\x7f'));
    v.FromMessageValue(uuid);
    EXPECT_EQ(v.GetKind(), ParameterValue::kUuid);
    EXPECT_EQ(v.ToString(), "00000000-0000-0000-0000-000000000000");
  }

  Value embeddedZero;
  // The text stops at the first zero byte, so only "ab" is kept.
  embeddedZero.set_string_value(std::string("ab\0cd", 5));
  v.FromMessageValue(embeddedZero);
  EXPECT_EQ(v.ToString(), "ab");
}

TEST(ParameterValue, WrongKindAccessReportsAndFallsBack) {
  lftest::LogCapture log;
  const ParameterValue text("text");
  const ParameterValue number(int32_t{5});
  // Each wrong-kind getter logs its own message and returns a neutral result: 0, an empty string,
  // or 16 zero bytes.
  EXPECT_EQ(text.GetInt32(), 0);
  EXPECT_TRUE(log.Contains("ParameterValue not an int32 type"));
  EXPECT_TRUE(log.Contains("BUG: false"));
  EXPECT_TRUE(log.Contains("GetInt32"));
  EXPECT_EQ(number.GetInt64(), 0);
  EXPECT_TRUE(log.Contains("ParameterValue not an int64 type"));
  EXPECT_STREQ(number.GetConstString(), "");
  EXPECT_TRUE(log.Contains("ParameterValue not a string type"));
  const uint8_t* bytes = number.GetUuidAsBytes();
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(bytes[i], 0);
  EXPECT_TRUE(log.Contains("ParameterValue not a UUID type"));
}
