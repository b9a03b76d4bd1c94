// The schemas as the generated descriptor pool holds them: file names (stubs
// find their service by them), packages, options, imports, the order of the
// service methods (the index a stub uses decides the name on the wire) and
// the declaration-order quirks of the protocol.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "ServiceTables.h"

namespace {

namespace gp = google::protobuf;

// Looks the path up in the generated pool, which holds a file only once its generated code is
// linked into the binary; an unknown or misspelled path gives nullptr.
const gp::FileDescriptor* FindFile(const std::string& name) {
  return gp::DescriptorPool::generated_pool()->FindFileByName(name);
}

// Only top-level messages, in declaration order; nested types such as LaneStatus are left out.
// Comparing this list whole catches any file-level reorder, addition or removal.
std::vector<std::string> MessageNames(const gp::FileDescriptor* file) {
  std::vector<std::string> names;
  for (int i = 0; i < file->message_type_count(); ++i)
    names.push_back(file->message_type(i)->name());
  return names;
}

// field(i) walks fields in the order the .proto declares them, not by number, so a message that
// declares field 2 before field 1 yields {2, 1}.
std::vector<int> FieldNumbersInDeclarationOrder(const gp::Descriptor* message) {
  std::vector<int> numbers;
  for (int i = 0; i < message->field_count(); ++i)
    numbers.push_back(message->field(i)->number());
  return numbers;
}

// Expected shape of one schema file: its pool path, its imports in declaration order, and counts
// of top-level messages, enums and services (nested types are not counted).
struct FileFacts {
  std::string name;
  std::vector<std::string> imports;
  int messages;
  int enums;
  int services;
};

// gtest calls this to print a parameter in failure output, so a failing case shows its path
// instead of a byte dump of the struct.
void PrintTo(const FileFacts& c, std::ostream* os) { *os << c.name; }

class SchemaFileTest : public ::testing::TestWithParam<FileFacts> {};

TEST_P(SchemaFileTest, RegistersUnderItsPathWithPackageOptionAndImports) {
  const FileFacts& facts = GetParam();
  const gp::FileDescriptor* file = FindFile(facts.name);
  ASSERT_NE(file, nullptr) << facts.name;
  EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file->package(), "MirxProtocolMessage");
  EXPECT_TRUE(file->options().cc_enable_arenas());
  std::vector<std::string> imports;
  // dependency(i) follows import order, and vector equality checks order as well as members, so
  // reordering imports in a .proto fails this test.
  for (int i = 0; i < file->dependency_count(); ++i)
    imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, facts.imports);
  EXPECT_EQ(file->message_type_count(), facts.messages);
  EXPECT_EQ(file->enum_type_count(), facts.enums);
  EXPECT_EQ(file->service_count(), facts.services);
}

TEST_P(SchemaFileTest, EveryMessageLivesOnAnArenaOrTheHeap) {
  const gp::FileDescriptor* file = FindFile(GetParam().name);
  ASSERT_NE(file, nullptr);
  std::vector<const gp::Descriptor*> types;
  // Collects each top-level type and its direct nested types; a type nested two levels deep is not
  // visited.
  for (int i = 0; i < file->message_type_count(); ++i) {
    types.push_back(file->message_type(i));
    for (int j = 0; j < file->message_type(i)->nested_type_count(); ++j)
      types.push_back(file->message_type(i)->nested_type(j));
  }
  // Messages made with New(&arena) belong to the arena and are freed when it leaves scope at the
  // end of the test, which is why onArena is never deleted while the heap copy is owned by
  // unique_ptr.
  gp::Arena arena;
  for (const gp::Descriptor* type : types) {
    // The generated factory returns the default instance of a compiled type, and New is called on
    // that instance to create each message.
    const gp::Message* prototype = gp::MessageFactory::generated_factory()->GetPrototype(type);
    ASSERT_NE(prototype, nullptr) << type->full_name();
    gp::Message* onArena = prototype->New(&arena);
    EXPECT_EQ(onArena->GetArena(), &arena) << type->full_name();
    std::unique_ptr<gp::Message> onHeap(prototype->New());
    EXPECT_EQ(onHeap->GetArena(), nullptr);
  }
}

const std::string kQueryResult = "API/Message/QueryResult.proto";

// Each FileFacts reads {path, imports, top-level messages, enums, services}. Most service files
// hold two messages per method in ServiceTables.h (ClientMessages: 6 methods, 12 messages), but
// ParameterDescriptorMessages holds 26 for 11 methods.
INSTANTIATE_TEST_SUITE_P(
    Files, SchemaFileTest,
    ::testing::Values(
        FileFacts{kQueryResult, {}, 0, 1, 0},
        FileFacts{"API/Message/ObjectPath.proto", {}, 1, 0, 0},
        FileFacts{"API/Message/UndoStatus.proto", {}, 1, 0, 0},
        FileFacts{"API/Message/ClientMessages.proto", {kQueryResult}, 12, 0, 1},
        FileFacts{"API/Message/EventMessages.proto", {kQueryResult}, 6, 0, 1},
        FileFacts{"API/Message/FileSystemMessages.proto", {kQueryResult}, 18, 0, 1},
        FileFacts{"API/Message/UndoMessages.proto", {kQueryResult, "API/Message/UndoStatus.proto"}, 14, 0, 1},
        FileFacts{"API/Message/ObjectMessages.proto",
                  {"API/Message/ObjectPath.proto", kQueryResult, "Parameter/Value.proto", "Storage/ObjectInfo.proto"},
                  70, 1, 1},
        FileFacts{"API/Message/ParameterDescriptorMessages.proto",
                  {kQueryResult, "Parameter/Value.proto", "Parameter/ParameterDescriptor.proto"}, 26, 0, 1}),
    [](const auto& info) {
      // Builds the case name from the path: "API/Message/ObjectPath.proto" becomes
      // "ObjectPath.proto" after the last slash, then "ObjectPath" before the first dot, since
      // gtest names may not contain slashes or dots.
      std::string name = info.param.name.substr(info.param.name.rfind('/') + 1);
      return name.substr(0, name.find('.'));
    });

// One method as the tables describe it; every string comes from stringizing macro arguments, so
// each is a literal with static storage.
struct MethodRow {
  const char* service;
  const char* file;
  int index;
  const char* method;
  const char* request;
  const char* response;
};

// Adjacent literals join, so the file argument ClientMessages becomes
// "API/Message/ClientMessages.proto"; the trailing comma lets the expanded rows sit in one braced
// list, and form is accepted but dropped.
#define LF_METHOD_ROW(service, file, index, method, request, response, form) \
  MethodRow{#service, "API/Message/" #file ".proto", index, #method, #request, #response},

// All 71 rows, service by service, each service in index order.
const std::vector<MethodRow> kMethods = {LF_METHODS_ALL(LF_METHOD_ROW)};

// Each service is its file's only service, and declares exactly the methods of
// its table, in that order, with those message types.
TEST(ServiceDeclaration, MethodsInTheirContractOrder) {
  std::map<std::string, int> counts;
  for (const MethodRow& row : kMethods) {
    SCOPED_TRACE(std::string(row.service) + "." + row.method);
    const gp::FileDescriptor* file = FindFile(row.file);
    ASSERT_NE(file, nullptr);
    // Each file must hold exactly one service, so service(0) is the service the row names.
    ASSERT_EQ(file->service_count(), 1);
    const gp::ServiceDescriptor* service = file->service(0);
    EXPECT_EQ(service->name(), row.service);
    // Guards method(row.index), which would read past the declared methods for a too-large index.
    ASSERT_LT(row.index, service->method_count());
    const gp::MethodDescriptor* method = service->method(row.index);
    EXPECT_EQ(method->name(), row.method);
    // Types are compared by full name, so a message from another package fails even when its short
    // name matches.
    EXPECT_EQ(method->input_type()->full_name(), std::string("MirxProtocolMessage.") + row.request);
    EXPECT_EQ(method->output_type()->full_name(), std::string("MirxProtocolMessage.") + row.response);
    // Only unary methods pass: neither the request nor the response side may stream.
    EXPECT_FALSE(method->client_streaming() || method->server_streaming());
    ++counts[row.service];
    // When the row with the last index arrives, all rows of that service must have been counted:
    // for UndoService the index-6 row is the seventh, so counts reaches 7, its method count; a
    // missing table row shows up here.
    if (row.index == service->method_count() - 1) {
      EXPECT_EQ(counts[row.service], service->method_count());
    }
  }
  // The two largest tables are also pinned to fixed sizes, so dropping a row together with its
  // proto method still fails.
  EXPECT_EQ(counts["ObjectService"], 35);
  EXPECT_EQ(counts["ParameterDescriptorService"], 11);
}

TEST(ServiceDeclaration, EveryResponseCarriesResultInFieldOneExceptGetValue) {
  for (const MethodRow& row : kMethods) {
    // GetValueResponse numbers result 2 and every other response numbers it 1; the lookup uses the
    // package-qualified name.
    const gp::Descriptor* response =
        gp::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string("MirxProtocolMessage.") + row.response);
    ASSERT_NE(response, nullptr) << row.response;
    const gp::FieldDescriptor* result = response->FindFieldByName("result");
    ASSERT_NE(result, nullptr) << row.response;
    // Descriptors in one pool are unique objects, so pointer equality means the field's enum is
    // exactly QueryResult.
    EXPECT_EQ(result->enum_type(), MirxProtocolMessage::QueryResult_descriptor()) << row.response;
    EXPECT_EQ(result->number(), std::string(row.response) == "GetValueResponse" ? 2 : 1) << row.response;
  }
}

TEST(DeclarationOrder, UndoFileDeclaresSetDirtyBeforeClearFutureTransactions) {
  const gp::FileDescriptor* file = FindFile("API/Message/UndoMessages.proto");
  const std::vector<std::string> expected = {
      "ClearUndoHistoryRequest",        "ClearUndoHistoryResponse",   "GetStatusRequest",
      "GetStatusResponse",              "BeginNewTransactionRequest", "BeginNewTransactionResponse",
      "UndoRequest",                    "UndoResponse",               "RedoRequest",
      "RedoResponse",                   "SetDirtyRequest",            "SetDirtyResponse",
      "ClearFutureTransactionsRequest", "ClearFutureTransactionsResponse"};
  // Compared whole, so these 14 names must appear in exactly this order with nothing between them.
  EXPECT_EQ(MessageNames(file), expected);
  // The service has them the other way round.
  EXPECT_EQ(file->service(0)->method(5)->name(), "ClearFutureTransactions");
  EXPECT_EQ(file->service(0)->method(6)->name(), "SetDirty");
}

TEST(DeclarationOrder, ObjectMessagesFollowTheirPartsNotTheService) {
  const gp::FileDescriptor* file = FindFile("API/Message/ObjectMessages.proto");
  std::vector<std::string> expected;
  // The 35 stems in ObjectMessages.proto's order, not the service's; GetChild, DeleteChild,
  // RearrangeChild, CreateChild and CanCreateChild are the message stems of the methods ending in
  // Object.
  for (const char* pair :
       {"GetID", "GetName", "GetFullPath", "GetDigest", "GetMultipleDigests", "GetNumChildren", "GetChild",
        "WriteToFile", "ReadFromFile", "WriteToBuffer", "HasDefaultSettings", "WriteAsDefaults",
        "RecallDefaultSettings", "ReadFromBuffer", "WriteToDatabase", "CopyFromDatabase", "HasDynamicChildren",
        "DeleteChild", "RearrangeChild", "CreateChild", "CanCreateChild", "CanCreateType", "HasValue",
        "GetParameterDescriptor", "GetValue", "SetValue", "SuggestValue", "SetValueByRelativeSteps", "IsEnabled",
        "SetObjectInfo", "DebugString", "CollectModulationTargets", "GetProgramFromPool", "GetPerformanceFromPool",
        "GetPatchWaveSequenceLaneStatus"}) {
    // Each stem yields its Request then its Response, giving the 70 names FileFacts expects.
    expected.push_back(std::string(pair) + "Request");
    expected.push_back(std::string(pair) + "Response");
  }
  EXPECT_EQ(MessageNames(file), expected);
  ASSERT_EQ(file->enum_type_count(), 1);
  const gp::EnumDescriptor* changeType = file->enum_type(0);
  EXPECT_EQ(changeType->name(), "ObjectChangeType");
  // Value 0 is what an unset proto3 enum field reads as, so a change_type left unset means
  // OBJECT_CHANGED_BY_USER_ACTION.
  EXPECT_EQ(changeType->FindValueByName("OBJECT_CHANGED_BY_USER_ACTION")->number(), 0);
  EXPECT_EQ(changeType->FindValueByName("OBJECT_CHANGED_INTERNALLY")->number(), 1);
  // The one nested message.
  const gp::Descriptor* lanes = file->FindMessageTypeByName("GetPatchWaveSequenceLaneStatusResponse");
  ASSERT_EQ(lanes->nested_type_count(), 1);
  EXPECT_EQ(lanes->nested_type(0)->name(), "LaneStatus");
  EXPECT_EQ(FieldNumbersInDeclarationOrder(lanes->nested_type(0)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(DeclarationOrder, ParameterDescriptorMessagesInFileOrder) {
  const gp::FileDescriptor* file = FindFile("API/Message/ParameterDescriptorMessages.proto");
  std::vector<std::string> expected;
  // 13 stems give 26 names, but only 11 of those pairs have a service method.
  for (const char* pair :
       {"GetParameterDescriptorDigest", "GetParameterDescriptorMultipleDigests", "IsValidValue", "GetValueGroup",
        "ClipValue", "ConvertValueToText", "ConvertTextToValue", "GetMaxTextLength", "GetUnitText",
        "IsAssociatedLeafObject", "GetModulationSourceObject", "ConvertValueToStorage", "ConvertValueFromStorage"}) {
    expected.push_back(std::string(pair) + "Request");
    expected.push_back(std::string(pair) + "Response");
  }
  EXPECT_EQ(MessageNames(file), expected);
  EXPECT_EQ(FieldNumbersInDeclarationOrder(MirxProtocolMessage::GetParameterDescriptorDigestResponse::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // No method carries the max-text-length and unit-text messages.
  const gp::ServiceDescriptor* service = file->service(0);
  // Checks each method's request type against both unused request names; response types are not
  // checked.
  for (int i = 0; i < service->method_count(); ++i) {
    for (const char* unused : {"GetMaxTextLengthRequest", "GetUnitTextRequest"})
      EXPECT_NE(service->method(i)->input_type()->name(), unused);
  }
}

struct FieldOrderCase {
  const char* message;
  std::vector<int> numbers;
};

void PrintTo(const FieldOrderCase& c, std::ostream* os) { *os << c.message; }

class FieldOrderTest : public ::testing::TestWithParam<FieldOrderCase> {};

// Fields whose declaration order differs from their number order, or whose
// numbers differ between sibling messages.
TEST_P(FieldOrderTest, FieldsDeclaredInContractOrder) {
  // The pool indexes messages by full name, so each case carries the package prefix.
  const gp::Descriptor* message = gp::DescriptorPool::generated_pool()->FindMessageTypeByName(GetParam().message);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(FieldNumbersInDeclarationOrder(message), GetParam().numbers);
}

// ClientIdentifyServerResponse declares field 3 fifth, after 4 and 5, and ParameterDescriptor
// declares 10 fourth; CreateChildRequest and DeleteChildRequest are here because their change_type
// numbers differ.
INSTANTIATE_TEST_SUITE_P(
    Quirks, FieldOrderTest,
    ::testing::Values(FieldOrderCase{"MirxProtocolMessage.ClientIdentifyServerResponse", {1, 2, 4, 5, 3, 6, 7}},
                      FieldOrderCase{"MirxProtocolMessage.GetValueResponse", {2, 1}},
                      FieldOrderCase{"MirxProtocolMessage.CreateChildRequest", {1, 2, 3, 4}},
                      FieldOrderCase{"MirxProtocolMessage.DeleteChildRequest", {1, 2, 3, 4}},
                      FieldOrderCase{"MirxProtocolMessage.ParameterDescriptor", {1, 2, 3, 10, 4, 5, 6, 7, 8, 9}},
                      FieldOrderCase{"MirxProtocolMessage.GetDigestResponse",
                                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}}),
    [](const auto& info) {
      // Drops the package: "MirxProtocolMessage.GetValueResponse" becomes "GetValueResponse".
      std::string name = info.param.message;
      return name.substr(name.rfind('.') + 1);
    });

TEST(FieldQuirks, ChangeTypeNumberDiffersBetweenCreateAndDelete) {
  // The same field name is number 2 in the create request and 4 in the delete request, so the two
  // messages cannot share field handling by number.
  EXPECT_EQ(MirxProtocolMessage::CreateChildRequest::descriptor()->FindFieldByName("change_type")->number(), 2);
  EXPECT_EQ(MirxProtocolMessage::DeleteChildRequest::descriptor()->FindFieldByName("change_type")->number(), 4);
  // result is declared first yet numbered 2, matching the {2, 1} order above.
  EXPECT_EQ(MirxProtocolMessage::GetValueResponse::descriptor()->field(0)->name(), "result");
}

TEST(FieldQuirks, DigestPackingAndDeprecation) {
  const gp::Descriptor* digest = MirxProtocolMessage::GetDigestResponse::descriptor();
  // child_id and parent_id state the packed option; database_type is packed by proto3's default.
  EXPECT_TRUE(digest->FindFieldByName("child_id")->options().has_packed());
  EXPECT_TRUE(digest->FindFieldByName("parent_id")->options().has_packed());
  EXPECT_FALSE(digest->FindFieldByName("database_type")->options().has_packed());
  for (const char* name : {"child_id", "parent_id", "database_type"})
    EXPECT_TRUE(digest->FindFieldByName(name)->is_packed()) << name;
  EXPECT_TRUE(digest->FindFieldByName("deprecated")->options().deprecated());
  EXPECT_TRUE(MirxProtocolMessage::ClientIdentifyServerResponse::descriptor()
                  ->FindFieldByName("api_version_minor")
                  ->options()
                  .deprecated());
}

TEST(FieldQuirks, QueryResultValues) {
  const gp::EnumDescriptor* result = MirxProtocolMessage::QueryResult_descriptor();
  // Exactly nine named values, which the loop expects to be numbered 0 to 8 in the order of names.
  ASSERT_EQ(result->value_count(), 9);
  const char* names[] = {"RESULT_OK",
                         "RESULT_NO_OBJECT",
                         "RESULT_NOT_IMPLEMENTED",
                         "RESULT_FILE_IO_ERROR",
                         "RESULT_FILE_VERSION_ERROR",
                         "RESULT_FILE_CONTENT_ERROR",
                         "RESULT_MEMORY_ERROR",
                         "RESULT_GENERIC_FAILURE",
                         "RESULT_WRONG_PARAMETER"};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(result->FindValueByNumber(i)->name(), names[i]);
  // An unnamed value has no name to log; callers must show the number.
  EXPECT_EQ(result->FindValueByNumber(9), nullptr);
}

} // namespace
