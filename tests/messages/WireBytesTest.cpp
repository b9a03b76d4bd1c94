// Exact bytes of the protocol messages the instrument relies on, and what a
// reader must accept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ObjectPath.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "support/Bytes.h"

namespace {

using namespace MirxProtocolMessage;

using lftest::Bytes;
using lftest::Hex;

// Both sides go through Hex, so a mismatch prints as readable text instead of raw characters.
#define EXPECT_BYTES(message, ...) EXPECT_EQ(Hex((message).SerializeAsString()), Hex(Bytes({__VA_ARGS__})))

TEST(ClientMessagesBytes, SetDateTimeWritesOnlyNonZeroFields) {
  // 2020-01-01 00:00:05 UTC as gmtime() gives it: month counts from 0.
  SetDateTimeRequest request;
  request.set_year(2020);
  // Setting month, hour and minute to 0 writes nothing: a field at its default value is omitted,
  // so only year, day and second appear.
  request.set_month(0);
  request.set_day(1);
  request.set_hour(0);
  request.set_minute(0);
  request.set_second(5);
  EXPECT_BYTES(request, 0x08, 0xE4, 0x0F, 0x18, 0x01, 0x30, 0x05);
}

TEST(ClientMessagesBytes, NegativeClientIdIsTenByteVarint) {
  ClientRemoveRequest request;
  request.set_client_id(7);
  EXPECT_BYTES(request, 0x08, 0x07);
  // A negative int32 is sign-extended to 64 bits before varint encoding, so -5 takes ten bytes
  // where 7 takes one.
  request.set_client_id(-5);
  EXPECT_BYTES(request, 0x08, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01);
}

TEST(ClientMessagesBytes, EmptyIdentifyResponseReadsAsOkWithNoApi) {
  ClientIdentifyServerResponse response;
  // Empty input parses, and every field reads as its default; RESULT_OK therefore has to be the
  // enumeration's zero value for an empty reply to count as success.
  ASSERT_TRUE(response.ParseFromString(""));
  EXPECT_EQ(response.result(), RESULT_OK);
  EXPECT_EQ(response.api_name(), "");
  EXPECT_EQ(response.api_version(), 0);
  EXPECT_EQ(ClientIdentifyServerRequest().ByteSizeLong(), 0u);
  EXPECT_EQ(CheckpointRequest().ByteSizeLong(), 0u);
}

// The setters run in reverse field order, yet the output follows field numbers.
TEST(ClientMessagesBytes, FieldsWrittenInNumberOrderWhateverTheDeclaration) {
  ClientIdentifyServerResponse response;
  response.set_product_version("1");
  response.set_product_name_code("v");
  response.set_api_version(1);
  EXPECT_BYTES(response, 0x1A, 0x01, 'v', 0x20, 0x01, 0x3A, 0x01, '1');
}

TEST(ObjectPathBytes, IdOrPath) {
  ObjectPath path;
  path.set_id(5);
  EXPECT_BYTES(path, 0x08, 0x05);
  path.set_path("|");
  // id and path share a oneof, so setting one clears the other.
  EXPECT_FALSE(path.has_id());
  EXPECT_BYTES(path, 0x12, 0x01, 0x7C);
  path.set_id(-1);
  EXPECT_FALSE(path.has_path());
  // One tag byte plus the ten-byte varint of -1 gives 11.
  EXPECT_EQ(path.SerializeAsString().size(), 11u);
  EXPECT_EQ(ObjectPath().ByteSizeLong(), 0u);
}

TEST(ObjectPathBytes, InvalidUtf8PathFailsToParse) {
  ObjectPath path;
  // A string field holding invalid UTF-8 makes ParseFromString return false, both for ObjectPath's
  // path and for the request's own string field.
  EXPECT_FALSE(path.ParseFromString(Bytes({0x12, 0x02, 0xC3, 0x28})));
  GetIDRequest byText;
  EXPECT_FALSE(byText.ParseFromString(Bytes({0x0A, 0x01, 0xFF})));
  // bytes fields take anything.
  WriteToBufferResponse buffer;
  EXPECT_TRUE(buffer.ParseFromString(Bytes({0x12, 0x02, 0xC3, 0x28})));
}

TEST(UndoMessagesBytes, UndoRequestAndStatus) {
  UndoRequest undo;
  undo.set_undo_manager_id(300);
  EXPECT_BYTES(undo, 0x08, 0xAC, 0x02);
  undo.set_current_transaction_only(true);
  EXPECT_BYTES(undo, 0x08, 0xAC, 0x02, 0x10, 0x01);
  UndoStatus status;
  status.set_can_undo(true);
  status.set_is_dirty(true);
  EXPECT_BYTES(status, 0x08, 0x01, 0x28, 0x01);
  GetStatusResponse response;
  // Even an empty reply must parse.
  ASSERT_TRUE(response.ParseFromString(""));
  EXPECT_FALSE(response.has_status());
  // status() returns a default instance when none was sent, so reading through it is allowed and
  // yields defaults.
  EXPECT_FALSE(response.status().can_undo());
  EXPECT_EQ(response.status().undo_description(), "");
}

TEST(ObjectMessagesBytes, GetValueResponsePutsValueFirstAndResultSecond) {
  GetValueResponse response;
  response.mutable_value()->set_int_value(1);
  response.set_result(RESULT_NO_OBJECT);
  // value (field 1, tag 0A) holding int_value 1 (sint32 zigzag 02), then result (field 2, tag 10).
  EXPECT_BYTES(response, 0x0A, 0x02, 0x10, 0x02, 0x10, 0x01);
  response.set_result(RESULT_OK);
  // RESULT_OK is the default, so setting it removes the result bytes entirely.
  EXPECT_BYTES(response, 0x0A, 0x02, 0x10, 0x02);
}

// Both requests hold the same four values, yet their bytes differ: each message numbers its fields
// its own way, and the order the setters run in has no effect.
TEST(ObjectMessagesBytes, ChangeTypeFieldOfCreateAndDelete) {
  CreateChildRequest create;
  create.mutable_object_path()->set_id(5);
  create.set_change_type(OBJECT_CHANGED_INTERNALLY);
  create.set_start_index(3);
  create.set_num_objects(2);
  EXPECT_BYTES(create, 0x0A, 0x02, 0x08, 0x05, 0x10, 0x01, 0x18, 0x03, 0x20, 0x02);
  DeleteChildRequest remove;
  remove.mutable_object_path()->set_id(5);
  remove.set_start_index(3);
  remove.set_num_objects(2);
  remove.set_change_type(OBJECT_CHANGED_INTERNALLY);
  EXPECT_BYTES(remove, 0x0A, 0x02, 0x08, 0x05, 0x10, 0x03, 0x18, 0x02, 0x20, 0x01);
}

TEST(ObjectMessagesBytes, DefaultsAreNotWritten) {
  SetValueByRelativeStepsRequest steps;
  steps.mutable_object_path()->set_id(5);
  // An unset value and an unset step count write nothing; only the path remains.
  EXPECT_BYTES(steps, 0x0A, 0x02, 0x08, 0x05);
  SetValueRequest set;
  set.mutable_object_path()->set_id(5);
  set.mutable_value()->set_null_value(0);
  set.set_change_type(OBJECT_CHANGED_BY_USER_ACTION);
  // A null value still travels as its oneof member: 08 00.
  EXPECT_BYTES(set, 0x0A, 0x02, 0x08, 0x05, 0x12, 0x02, 0x08, 0x00);
  RearrangeChildRequest rearrange;
  rearrange.mutable_object_path()->set_id(5);
  EXPECT_BYTES(rearrange, 0x0A, 0x02, 0x08, 0x05);
  rearrange.add_index(1);
  rearrange.add_index(0);
  EXPECT_BYTES(rearrange, 0x0A, 0x02, 0x08, 0x05, 0x12, 0x02, 0x01, 0x00);
  NoteOnRequest note;
  // With nothing set, the request is empty on the wire.
  EXPECT_EQ(note.ByteSizeLong(), 0u);
  WriteFileRequest write;
  write.set_file_path("/a");
  EXPECT_BYTES(write, 0x0A, 0x02, '/', 'a');
}

// wire is the input; expected flattens the three lists into one, with child ids as they are,
// parent ids plus 1000 and database types plus 2000, so each value shows which list it landed in:
// parent id 2 reads as 1002.
struct RepeatedCase {
  const char* name;
  std::string wire;
  std::vector<long long> expected;
};

void PrintTo(const RepeatedCase& c, std::ostream* os) { *os << c.name; }

// Packed lists must also be read unpacked, and several runs in any mix.
class RepeatedReadTest : public ::testing::TestWithParam<RepeatedCase> {};

TEST_P(RepeatedReadTest, DigestListsPackedOrNot) {
  const RepeatedCase& c = GetParam();
  GetDigestResponse digest;
  // Every form must parse, not just the packed one.
  ASSERT_TRUE(digest.ParseFromString(c.wire));
  std::vector<long long> got;
  for (long long id : digest.child_id())
    got.push_back(id);
  for (long long id : digest.parent_id())
    got.push_back(1000 + id);
  for (int type : digest.database_type())
    got.push_back(2000 + type);
  EXPECT_EQ(got, c.expected);
}

// Mixed interleaves single entries with a packed run, and order of appearance is kept: 7, then 9
// and 8, then 6.
INSTANTIATE_TEST_SUITE_P(
    Forms, RepeatedReadTest,
    ::testing::Values(
        RepeatedCase{"Packed", Bytes({0x4A, 0x03, 7, 9, 8, 0x92, 0x01, 0x01, 2, 0x7A, 0x02, 4, 5}),
                     {7, 9, 8, 1002, 2004, 2005}},
        RepeatedCase{"Unpacked", Bytes({0x48, 7, 0x48, 9, 0x48, 8, 0x90, 0x01, 2, 0x78, 4, 0x78, 5}),
                     {7, 9, 8, 1002, 2004, 2005}},
        RepeatedCase{"Mixed", Bytes({0x48, 7, 0x4A, 0x02, 9, 8, 0x48, 6}), {7, 9, 8, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectMessagesBytes, ChildListsOfRequestsAndResponsesReadPackedOrNot) {
  CreateChildResponse created;
  // Single entries and a packed run read into one list, in wire order.
  ASSERT_TRUE(created.ParseFromString(Bytes({0x18, 11, 0x1A, 0x02, 12, 13, 0x18, 14})));
  EXPECT_EQ(std::vector<long long>(created.child_object_id().begin(), created.child_object_id().end()),
            (std::vector<long long>{11, 12, 13, 14}));
  created.clear_child_object_id();
  created.add_child_object_id(11);
  created.add_child_object_id(12);
  // After the mixed read, the writer still emits the two ids as one packed run.
  EXPECT_BYTES(created, 0x1A, 0x02, 11, 12);
  RearrangeChildRequest rearrange;
  ASSERT_TRUE(rearrange.ParseFromString(Bytes({0x10, 2, 0x12, 0x02, 0, 1})));
  EXPECT_EQ(std::vector<int>(rearrange.index().begin(), rearrange.index().end()), (std::vector<int>{2, 0, 1}));
}

TEST(ObjectMessagesBytes, OpenEnumsKeepUnknownNumbers) {
  SetValueResponse response;
  // 9 is not a named result, but the open enumeration keeps the number as it came.
  ASSERT_TRUE(response.ParseFromString(Bytes({0x08, 0x09})));
  EXPECT_EQ(static_cast<int>(response.result()), 9);
  // The unknown number is written back unchanged.
  EXPECT_BYTES(response, 0x08, 0x09);
}

TEST(ObjectMessagesBytes, UnknownFieldsAreKept) {
  DebugStringResponse response;
  const std::string wire = Bytes({0x08, 0x01, 0xF8, 0x07, 0x05});
  ASSERT_TRUE(response.ParseFromString(wire));
  EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
  // A field the message does not declare is carried through parse and reserialize byte for byte.
  EXPECT_EQ(response.SerializeAsString(), wire);
}

TEST(ParameterDescriptorMessagesBytes, RepeatedIdsArePacked) {
  GetParameterDescriptorMultipleDigestsRequest request;
  request.add_value_descriptor_id(3);
  request.add_value_descriptor_id(300);
  EXPECT_BYTES(request, 0x0A, 0x03, 0x03, 0xAC, 0x02);
  GetModulationSourceObjectResponse source;
  ASSERT_TRUE(source.ParseFromString(""));
  // An empty reply reads object_id as 0.
  EXPECT_EQ(source.object_id(), 0);
}

TEST(FileSystemMessagesBytes, NestedFileNodesRoundTrip) {
  GetFileListResponse list;
  auto* folder = list.add_file_node();
  folder->set_name("a");
  // false is the default, so is_folder writes nothing; the nested child must still survive the
  // round trip.
  folder->set_is_folder(false);
  folder->add_child_node()->set_name("b");
  GetFileListResponse copy;
  ASSERT_TRUE(copy.ParseFromString(list.SerializeAsString()));
  ASSERT_EQ(copy.file_node_size(), 1);
  ASSERT_EQ(copy.file_node(0).child_node_size(), 1);
  EXPECT_EQ(copy.file_node(0).child_node(0).name(), "b");
  GetCalibrationDataResponse calibration;
  // Zero and high bytes that are not valid UTF-8, which a bytes field must keep exactly.
  const std::string block = Bytes({0x00, 0xFF, 0x80, 0x00});
  calibration.set_calibration_data(block);
  GetCalibrationDataResponse back;
  ASSERT_TRUE(back.ParseFromString(calibration.SerializeAsString()));
  EXPECT_EQ(back.calibration_data(), block);
}

} // namespace
