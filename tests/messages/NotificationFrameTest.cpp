// Frames of the notification stream: every kind parses into its object id and
// member; frames that do not parse or are too large are dropped with a log line.

#include "core/Util/NotificationFrame.h"

#include "support/Bytes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using Aldervine::NotificationParseStatus;
using Aldervine::ParseNotificationFrame;
using lftest::Bytes;
using MirxProtocolMessage::ServerPublishMessage;

namespace {

// Wraps a std::string frame as pointer and length so the cases below can build frames as strings,
// and leaves the size-limit argument out.
NotificationParseStatus Parse(const std::string& frame, ServerPublishMessage& message) {
  return ParseNotificationFrame(frame.data(), frame.size(), message);
}

} // namespace

// For a member with field number n, the frame carries object id 1000 + n and an empty submessage
// of that member; after parsing, the case value must equal n, because protobuf numbers the oneof
// case enum by field number.
TEST(NotificationFrame, EveryKindParsesIntoItsIdAndMember) {
  // Each member is built through reflection, so a kind added to the schema is
  // covered too; an empty payload alone selects the kind.
  const auto* envelope = ServerPublishMessage::descriptor();
  const auto* reflection = ServerPublishMessage::GetReflection();
  const auto* oneof = envelope->FindOneofByName("server_message_type");
  ASSERT_NE(oneof, nullptr);
  // Pinning the member count means a member added to or removed from the schema fails here, so any
  // change in what the loop covers gets noticed.
  ASSERT_EQ(oneof->field_count(), 25);
  for (int i = 0; i < oneof->field_count(); ++i) {
    const auto* member = oneof->field(i);
    ServerPublishMessage sent;
    sent.set_object_id(1000 + member->number());
    // MutableMessage creates the empty submessage and sets the oneof case, so the serialized frame
    // carries the member's tag even though it has no payload.
    reflection->MutableMessage(&sent, member);
    const std::string frame = sent.SerializeAsString();

    ServerPublishMessage received;
    received.set_object_id(-5); // must be cleared
    ASSERT_EQ(Parse(frame, received), NotificationParseStatus::kOk) << member->name();
    EXPECT_EQ(received.object_id(), 1000 + member->number()) << member->name();
    // server_message_type_case() returns an enum, so it is cast to compare it with the
    // descriptor's field number.
    EXPECT_EQ(static_cast<int>(received.server_message_type_case()), member->number()) << member->name();
    EXPECT_TRUE(reflection->HasField(received, member)) << member->name();
  }
}

// Fixed wire bytes pin the parser to exact encodings and cover cases the reflection loop cannot
// produce: an empty frame, an unknown field, two oneof members in one frame and a negative id.
TEST(NotificationFrame, HandWrittenFrames) {
  struct Case {
    const char* what;
    const char* hex;
    int64_t objectId;
    int kind; // 0: no member
  };
  // A kind of 0 means SERVER_MESSAGE_TYPE_NOT_SET. In the two-member case, protobuf lets a later
  // oneof member replace an earlier one, so only the second one survives.
  const std::vector<Case> cases = {
      {"empty frame", "", 0, 0},
      {"ping without id", "5A 00", 0, ServerPublishMessage::kServerPing},
      {"quit on id 42", "08 2A 52 00", 42, ServerPublishMessage::kServerQuitting},
      {"checkpoint 7", "C2 25 02 08 07", 0, ServerPublishMessage::kCheckpoint},
      {"view updated on id 9", "08 09 8A 13 00", 9, ServerPublishMessage::kSoundDatabaseViewUpdated},
      {"sound added 5..8, 10", "08 01 E2 12 06 0A 04 05 08 0A 0B", 1, ServerPublishMessage::kSoundLibrarySoundAdded},
      {"unknown member only", "08 03 B8 3E 01", 3, 0},
      {"two members: the last wins", "5A 00 52 00", 0, ServerPublishMessage::kServerQuitting},
      {"negative id", "08 FF FF FF FF FF FF FF FF FF 01 5A 00", -1, ServerPublishMessage::kServerPing},
  };
  for (const auto& c : cases) {
    ServerPublishMessage message;
    ASSERT_EQ(Parse(Bytes(c.hex), message), NotificationParseStatus::kOk) << c.what;
    EXPECT_EQ(message.object_id(), c.objectId) << c.what;
    EXPECT_EQ(static_cast<int>(message.server_message_type_case()), c.kind) << c.what;
  }

  // A frame holding only an unknown field still parses as kOk, and the field is kept in the
  // unknown-field set rather than thrown away.
  ServerPublishMessage unknown;
  ASSERT_EQ(Parse(Bytes("B8 3E 01"), unknown), NotificationParseStatus::kOk);
  EXPECT_FALSE(unknown.GetReflection()->GetUnknownFields(unknown).empty());

  // Looks inside the repeated field to check its entry count and last value, beyond the member
  // kind that the table above checks.
  ServerPublishMessage added;
  ASSERT_EQ(Parse(Bytes("08 01 E2 12 06 0A 04 05 08 0A 0B"), added), NotificationParseStatus::kOk);
  ASSERT_EQ(added.sound_library_sound_added().id_range_size(), 4);
  EXPECT_EQ(added.sound_library_sound_added().id_range(3), 11);
}

// Each malformed frame must return kMalformed, leave the message with id 0 and no member, and log
// one line naming the frame's length in bytes.
TEST(NotificationFrame, DroppedFramesAreLoggedAndLeaveNothing) {
  struct Case {
    const char* what;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {"truncated varint", Bytes("08 FF")},
      {"length past the end", Bytes("5A 05 00")},
      {"rename to text that is not UTF-8", Bytes("08 01 B2 01 04 0A 02 C3 28")},
      {"collection uuid not UTF-8", Bytes("08 01 FA 12 04 12 02 FF FE")},
      {"end-group tag", Bytes("0C")},
      {"field number 0", Bytes("00 01")},
  };
  for (const auto& c : cases) {
    lftest::LogCapture log;
    ServerPublishMessage message;
    // The id is seeded with 77 so that the zero check proves a failed parse clears what the
    // message held before.
    message.set_object_id(77);
    EXPECT_EQ(Parse(c.frame, message), NotificationParseStatus::kMalformed) << c.what;
    EXPECT_EQ(message.object_id(), 0) << c.what;
    EXPECT_EQ(message.server_message_type_case(), ServerPublishMessage::SERVER_MESSAGE_TYPE_NOT_SET) << c.what;
    // The size is the byte count of the frame. For example, "08 FF" is 2 bytes, so the line must
    // read "ParseFromArray error message 2 bytes. Message dropped.".
    EXPECT_TRUE(log.Contains("ParseFromArray error message " + std::to_string(c.frame.size()) +
                             " bytes. Message dropped.\n"))
        << c.what << ": " << log.All();
  }
}

// A frame with 100 id_range entries passes at a limit equal to its own size and is refused one
// byte below it, so the limit is inclusive.
TEST(NotificationFrame, SizeCap) {
  ServerPublishMessage sent;
  sent.set_object_id(1);
  auto* added = sent.mutable_sound_library_sound_added();
  for (int i = 0; i < 100; ++i)
    added->add_id_range(i * 2);
  const std::string frame = sent.SerializeAsString();

  ServerPublishMessage message;
  EXPECT_EQ(ParseNotificationFrame(frame.data(), frame.size(), message, frame.size()), NotificationParseStatus::kOk);

  lftest::LogCapture log;
  EXPECT_EQ(ParseNotificationFrame(frame.data(), frame.size(), message, frame.size() - 1),
            NotificationParseStatus::kTooLarge);
  // The message still held the member from the accepted parse above, so this check shows that the
  // too-large path also clears the message.
  EXPECT_FALSE(message.has_sound_library_sound_added());
  EXPECT_TRUE(log.Contains("exceeds the limit")) << log.All();

  // Sizes beyond what the parser's int can hold are refused before parsing.
  EXPECT_EQ(ParseNotificationFrame(frame.data(), size_t{1} << 31, message, SIZE_MAX),
            NotificationParseStatus::kTooLarge);
}
