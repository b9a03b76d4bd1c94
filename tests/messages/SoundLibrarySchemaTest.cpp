// The schemas are a wire contract with the instrument: names, numbers, types,
// declaration order and file names all travel or are looked up at run time.

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "ProductMessages.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Gives nullptr when no file of that name is in the generated pool; the four type touches run on
// every call, before the lookup.
const FileDescriptor* File(const char* name) {
  // Touch one generated type per file so the schema library is linked in.
  MirxProtocolMessage::CreateViewRequest::descriptor();
  MirxProtocolMessage::ServerPublishMessage::descriptor();
  MirxProtocolMessage::Orlune::RebootRequest::descriptor();
  MirxProtocolMessage::SoundDatabase::Record::descriptor();
  return DescriptorPool::generated_pool()->FindFileByName(name);
}

// Import names in declaration order, so comparing the vector also checks the order.
std::vector<std::string> Dependencies(const FileDescriptor* file) {
  std::vector<std::string> names;
  for (int i = 0; i < file->dependency_count(); ++i)
    names.push_back(file->dependency(i)->name());
  return names;
}

// Top-level messages only, in declaration order; nested types are not listed.
std::vector<std::string> TopLevelMessages(const FileDescriptor* file) {
  std::vector<std::string> names;
  for (int i = 0; i < file->message_type_count(); ++i)
    names.push_back(file->message_type(i)->name());
  return names;
}

// Only cc_enable_arenas is set: the serialised options hold exactly that.
void ExpectOnlyArenasOption(const FileDescriptor* file) {
  // CopyTo writes the file's declarations, options included, into a FileDescriptorProto.
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  google::protobuf::FileOptions expected;
  expected.set_cc_enable_arenas(true);
  // Comparing serialised bytes instead of one flag means any further option written in the .proto
  // adds bytes on the left side and fails the check.
  EXPECT_EQ(proto.options().SerializeAsString(), expected.SerializeAsString()) << file->name();
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3) << file->name();
}

} // namespace

TEST(SoundLibrarySchema, SerialisedDescriptorHasTheContractSize) {
  const FileDescriptor* file = File("API/Message/SoundLibraryMessages.proto");
  ASSERT_NE(file, nullptr);
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  // The size in bytes of the whole serialised descriptor is compared exactly, so most additions,
  // removals or renames fail here; a pure reorder or a same-length rename keeps the size and is
  // left to the name and order tests.
  EXPECT_EQ(proto.ByteSizeLong(), 14598u);
}

TEST(SoundLibrarySchema, FileFrame) {
  const FileDescriptor* file = File("API/Message/SoundLibraryMessages.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "MirxProtocolMessage");
  // Six imports, in exactly this order.
  EXPECT_EQ(Dependencies(file),
            (std::vector<std::string>{"API/Message/QueryResult.proto", "Database/SoundDatabase.proto",
                                      "Database/SoundDatabaseRecord.proto",
                                      "Database/SoundDatabaseSearchCondition.proto",
                                      "Database/SoundDatabaseSortCondition.proto", "Storage/ObjectInfo.proto"}));
  ExpectOnlyArenasOption(file);
  EXPECT_EQ(file->enum_type_count(), 0);
  ASSERT_EQ(file->message_type_count(), 89);
  int nested = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* message = file->message_type(i);
    nested += message->nested_type_count();
    // Every response carries the outcome as field 1, and nothing else does.
    const FieldDescriptor* result = message->FindFieldByName("result");
    // A name counts as a response when it ends in "Response" and is longer than that suffix:
    // "CreateViewResponse" has 18 characters, so compare reads positions 10 to 17 and matches.
    const bool isResponse = message->name().size() > 8 &&
                            message->name().compare(message->name().size() - 8, 8, "Response") == 0;
    if (isResponse) {
      ASSERT_NE(result, nullptr) << message->name();
      EXPECT_EQ(result->number(), 1);
      // index 0 means result is also declared first, not only numbered 1.
      EXPECT_EQ(result->index(), 0) << message->name();
      // Compared by full name because QueryResult is declared in the imported QueryResult.proto.
      EXPECT_EQ(result->enum_type()->full_name(), "MirxProtocolMessage.QueryResult");
    } else {
      // Requests and other messages must not have a field named result at all.
      EXPECT_EQ(result, nullptr) << message->name();
    }
  }
  // Only direct nested types are counted, summed over all 89 top-level messages.
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(file->message_type(0)->name(), "CreateViewRequest");
  // Index 88 is the last of the 89 messages.
  EXPECT_EQ(file->message_type(88)->name(), "PerformSoundConversionTasksResponse");
}

TEST(SoundLibrarySchema, ServiceMethodsInContractOrder) {
  const FileDescriptor* file = File("API/Message/SoundLibraryMessages.proto");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->service_count(), 1);
  const auto* service = file->service(0);
  EXPECT_EQ(service->name(), "SoundLibraryService");
  // 43 methods in wire order; GetUniqueStringValues is index 33, which the order test below relies
  // on.
  const std::vector<std::string> methods = {
      "CreateView", "DeleteView", "SetReadColumns", "SetSortCondition", "SetSearchCondition", "CountResults",
      "ReadRecords", "GetIndexOfRowID", "GetRowIDOfIndex", "GetRowIDVectorOfIndex", "GetCollectionMultiSampleList",
      "GetRowIdsForUuids", "GetMultiSampleRemapTable", "RemapMultiSampleReferences", "ImportFile", "ImportFolder",
      "ImportFromBuffer", "UpdateObjectInfo", "ExportAll", "ExportLibrary", "ExportSoundList",
      "ExportSoundListBundle", "ExportToBuffer", "RebuildDatabase", "ReadRecord", "ReadMultipleRecords",
      "GetExampleRecord", "UpdateMetadata", "AddTag", "RemoveTag", "DeleteSound", "DeleteAllSoundsForType",
      "DuplicateSound", "GetUniqueStringValues", "GetIdsMatchingDataTypes", "GetCollectionUuid",
      "GetCollectionNames", "GetAllCollectionInfo", "GetInstruments", "GetTotalWaveMotionDataSize",
      "SetCollectionPreload", "UpdateProgramInPerformance", "PerformSoundConversionTasks"};
  ASSERT_EQ(service->method_count(), static_cast<int>(methods.size()));
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* method = service->method(i);
    EXPECT_EQ(method->name(), methods[i]) << "index " << i;
    // Every method in this service takes Method + "Request" and returns Method + "Response" in the
    // package, with no exceptions.
    EXPECT_EQ(method->input_type()->full_name(), "MirxProtocolMessage." + methods[i] + "Request");
    EXPECT_EQ(method->output_type()->full_name(), "MirxProtocolMessage." + methods[i] + "Response");
  }
}

TEST(SoundLibrarySchema, DeclarationOrderDiffersFromNumberOrderWhereTheWireSaysSo) {
  // Field numbers as the .proto lists them, not sorted.
  auto order = [](const Descriptor* d) {
    std::vector<int> numbers;
    for (int i = 0; i < d->field_count(); ++i)
      numbers.push_back(d->field(i)->number());
    return numbers;
  };
  // ImportFileResponse declares 9 and 10 before 8 and has no 6 or 7; ImportFolderResponse declares
  // 12 and 13 before 11 and has no 8 to 10; SearchCondition declares 14 before 13.
  EXPECT_EQ(order(MirxProtocolMessage::ImportFileResponse::descriptor()), (std::vector<int>{1, 2, 3, 4, 5, 9, 10, 8}));
  EXPECT_EQ(order(MirxProtocolMessage::ImportFolderResponse::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 12, 13, 11}));
  EXPECT_EQ(order(MirxProtocolMessage::SoundDatabase::SearchCondition::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13}));
  // Method order is not message order.
  const auto* file = MirxProtocolMessage::GetUniqueStringValuesRequest::descriptor()->file();
  // index() is the declaration position within the file, so the GetIdsMatchingDataTypes messages
  // come before the GetUniqueStringValues ones, although the service lists GetUniqueStringValues
  // first, at 33.
  EXPECT_LT(MirxProtocolMessage::GetIdsMatchingDataTypesRequest::descriptor()->index(),
            MirxProtocolMessage::GetUniqueStringValuesRequest::descriptor()->index());
  EXPECT_EQ(file->service(0)->method(33)->name(), "GetUniqueStringValues");
  // ReadRecordRequest carries its id through a two-field oneof, so setting one field clears the
  // other.
  const auto* oneof = MirxProtocolMessage::ReadRecordRequest::descriptor()->FindOneofByName("id_type");
  ASSERT_NE(oneof, nullptr);
  EXPECT_EQ(oneof->field_count(), 2);
}

TEST(ServerMessagesSchema, FileFrameAndDeclarationOrder) {
  const FileDescriptor* file = File("API/Message/ServerMessages.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "MirxProtocolMessage");
  ExpectOnlyArenasOption(file);
  // Six imports, in exactly this order.
  EXPECT_EQ(Dependencies(file),
            (std::vector<std::string>{"API/Message/ObjectPath.proto", "API/Message/UndoStatus.proto",
                                      "Database/SoundDatabase.proto", "Database/SoundDatabaseRecord.proto",
                                      "Parameter/Value.proto", "Storage/ObjectInfo.proto"}));
  // 28 messages; the notifications come first and the envelope header and envelope are declared
  // last.
  EXPECT_EQ(TopLevelMessages(file),
            (std::vector<std::string>{
                "ServerPing", "ServerQuitting", "NotifyObjectDeleted", "NotifyObjectRenamed",
                "NotifyObjectValueAboutToChange", "NotifyObjectValueChanged", "NotifyObjectEnablementChanged",
                "NotifyObjectValueDescriptorReassigned", "NotifyObjectInfoChanged", "NotifyObjectDatabaseIdChanged",
                "NotifyObjectChildAboutToChange", "NotifyObjectChildAdded", "NotifyObjectChildRemoved",
                "NotifyObjectChildRearranged", "NotifyObjectChildChanged", "NotifyParameterDescriptorChanged",
                "NotifyUndoStatusChanged", "NotifySoundLibrarySoundAdded", "NotifySoundLibrarySoundRemoved",
                "NotifySoundLibrarySoundChanged", "NotifySoundLibraryCollectionAdded",
                "NotifySoundLibraryCollectionRemoved", "NotifySoundDatabaseViewUpdated",
                "NotifySoundLibraryCollectionPreloadChanged", "NotifyPerformanceMixerFeedback", "NotifyCheckpoint",
                "ServerPublishMessageHeader", "ServerPublishMessage"}));
  ASSERT_EQ(file->enum_type_count(), 1);
  const auto* constants = file->enum_type(0);
  EXPECT_EQ(constants->name(), "ServerConstants");
  // The constants are enum values: proto3 needs a zero value, which UNUSED takes, and
  // SERVER_HEARTBEAT_INTERVAL_MS has the number 1000.
  EXPECT_EQ(constants->FindValueByName("UNUSED")->number(), 0);
  EXPECT_EQ(constants->FindValueByName("SERVER_HEARTBEAT_INTERVAL_MS")->number(), 1000);
  const auto* header = MirxProtocolMessage::ServerPublishMessageHeader::descriptor();
  ASSERT_EQ(header->enum_type_count(), 1);
  // The header declares its own nested enum; only MAX_MESSAGE_SIZE_BYTES's number is checked.
  EXPECT_EQ(header->enum_type(0)->FindValueByName("MAX_MESSAGE_SIZE_BYTES")->number(), 16);
}

TEST(ServerMessagesSchema, EnvelopeMembers) {
  // One expected oneof member: field number, field name and payload message name.
  struct Member {
    int number;
    const char* field;
    const char* payload;
  };
  // Listed in declaration order, with numbers in spaced groups from 10 up to 600;
  // object_child_deleted carries NotifyObjectChildRemoved, so field names need not match payload
  // names.
  const std::vector<Member> members = {
      {10, "server_quitting", "ServerQuitting"},
      {11, "server_ping", "ServerPing"},
      {20, "object_deleted", "NotifyObjectDeleted"},
      {21, "object_enablement_changed", "NotifyObjectEnablementChanged"},
      {22, "object_renamed", "NotifyObjectRenamed"},
      {40, "object_value_about_to_change", "NotifyObjectValueAboutToChange"},
      {41, "object_value_changed", "NotifyObjectValueChanged"},
      {42, "object_value_descriptor_reassigned", "NotifyObjectValueDescriptorReassigned"},
      {43, "object_info_changed", "NotifyObjectInfoChanged"},
      {44, "object_database_id_changed", "NotifyObjectDatabaseIdChanged"},
      {60, "object_child_changed", "NotifyObjectChildChanged"},
      {61, "object_child_added", "NotifyObjectChildAdded"},
      {62, "object_child_deleted", "NotifyObjectChildRemoved"},
      {64, "object_child_rearranged", "NotifyObjectChildRearranged"},
      {80, "parameter_descriptor_changed", "NotifyParameterDescriptorChanged"},
      {100, "undo_status_changed", "NotifyUndoStatusChanged"},
      {300, "sound_library_sound_added", "NotifySoundLibrarySoundAdded"},
      {301, "sound_library_sound_removed", "NotifySoundLibrarySoundRemoved"},
      {302, "sound_library_sound_changed", "NotifySoundLibrarySoundChanged"},
      {303, "sound_library_collection_added", "NotifySoundLibraryCollectionAdded"},
      {304, "sound_library_collection_removed", "NotifySoundLibraryCollectionRemoved"},
      {305, "sound_database_view_updated", "NotifySoundDatabaseViewUpdated"},
      {306, "sound_library_collection_preload_changed", "NotifySoundLibraryCollectionPreloadChanged"},
      {400, "performance_mixer_feedback", "NotifyPerformanceMixerFeedback"},
      {600, "checkpoint", "NotifyCheckpoint"},
  };
  const Descriptor* envelope = MirxProtocolMessage::ServerPublishMessage::descriptor();
  // 25 members plus object_id make 26 fields; any extra field fails here before the loop runs.
  ASSERT_EQ(envelope->field_count(), static_cast<int>(members.size()) + 1);
  EXPECT_EQ(envelope->field(0)->name(), "object_id");
  // object_id must be declared first as int64 field 1, so member i is field i + 1 in the loop.
  EXPECT_EQ(envelope->field(0)->number(), 1);
  EXPECT_EQ(envelope->field(0)->type(), FieldDescriptor::TYPE_INT64);
  ASSERT_EQ(envelope->oneof_decl_count(), 1);
  EXPECT_EQ(envelope->oneof_decl(0)->name(), "server_message_type");
  for (size_t i = 0; i < members.size(); ++i) {
    const FieldDescriptor* field = envelope->field(static_cast<int>(i) + 1);
    EXPECT_EQ(field->number(), members[i].number);
    EXPECT_EQ(field->name(), members[i].field);
    EXPECT_EQ(field->message_type()->name(), members[i].payload);
    // Every member belongs to the single oneof, so one envelope carries at most one payload.
    EXPECT_EQ(field->containing_oneof(), envelope->oneof_decl(0));
  }
}

TEST(SoundDatabaseSchema, EnumsAreContiguousAndNumberedByContract) {
  using namespace MirxProtocolMessage::SoundDatabase;
  const auto* column = Column_descriptor();
  ASSERT_EQ(column->value_count(), 29);
  // value(i) follows declaration order, so number == i proves the 29 values run 0 to 28 in order
  // with no gap.
  for (int i = 0; i < column->value_count(); ++i)
    EXPECT_EQ(column->value(i)->number(), i);
  // Spot checks that the generated C++ constants carry the numbers the wire uses.
  EXPECT_EQ(COLUMN_REFERENCE_UUID, 5);
  EXPECT_EQ(COLUMN_AUTHOR, 9);
  EXPECT_EQ(COLUMN_WRITE_PROTECTED, 28);
  const auto* dataType = DataType_descriptor();
  ASSERT_EQ(dataType->value_count(), 18);
  for (int i = 0; i < dataType->value_count(); ++i)
    EXPECT_EQ(dataType->value(i)->number(), i);
  EXPECT_EQ(DATA_TYPE_SOUND_LIST, 16);
  // Key's numbers are not checked for contiguity, only these two values and the count of 17.
  EXPECT_EQ(SortCondition::KEY_AUTHOR, 3);
  EXPECT_EQ(SortCondition::KEY_WRITE_PROTECTED, 16);
  EXPECT_EQ(SortCondition::Key_descriptor()->value_count(), 17);
  EXPECT_EQ(SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH, 1);
  EXPECT_EQ(SearchCondition::INT_OPERATOR_LESS_THAN_OR_EQUAL_TO, 5);

  const FileDescriptor* file = File("Database/SoundDatabase.proto");
  ASSERT_NE(file, nullptr);
  // This file's package is one level deeper than the API files' package.
  EXPECT_EQ(file->package(), "MirxProtocolMessage.SoundDatabase");
  EXPECT_EQ(TopLevelMessages(file), (std::vector<std::string>{"Instrument", "Song"}));
  EXPECT_EQ(file->enum_type(0)->name(), "Column");
  EXPECT_EQ(file->enum_type(1)->name(), "DataType");
  // Each of the four database files must carry only the arenas option and proto3 syntax.
  for (const char* name : {"Database/SoundDatabase.proto", "Database/SoundDatabaseRecord.proto",
                           "Database/SoundDatabaseSearchCondition.proto", "Database/SoundDatabaseSortCondition.proto"})
    ExpectOnlyArenasOption(File(name));
  EXPECT_EQ(Dependencies(File("Database/SoundDatabaseRecord.proto")),
            (std::vector<std::string>{"Database/SoundDatabase.proto", "Storage/ObjectInfo.proto"}));
}

TEST(ProductSchema, FileServiceAndMethods) {
  const FileDescriptor* file = File("ProductMessages.proto");
  ASSERT_NE(file, nullptr);
  // The product messages sit in their own nested package.
  EXPECT_EQ(file->package(), "MirxProtocolMessage.Orlune");
  ExpectOnlyArenasOption(file);
  EXPECT_EQ(Dependencies(file), (std::vector<std::string>{"API/Message/QueryResult.proto"}));
  ASSERT_EQ(file->service_count(), 1);
  const auto* service = file->service(0);
  EXPECT_EQ(service->name(), "ProductService");
  ASSERT_EQ(service->method_count(), 3);
  EXPECT_EQ(service->method(0)->name(), "ShowPopupMessage");
  EXPECT_EQ(service->method(1)->name(), "PreventActivity");
  EXPECT_EQ(service->method(2)->name(), "Reboot");
  const auto* request = MirxProtocolMessage::Orlune::ShowPopupMessageRequest::descriptor();
  // time_ms is field 2, typed int32.
  EXPECT_EQ(request->FindFieldByName("time_ms")->number(), 2);
  EXPECT_EQ(request->FindFieldByName("time_ms")->type(), FieldDescriptor::TYPE_INT32);
  // RebootRequest declares no fields, so it serialises to zero bytes.
  EXPECT_EQ(MirxProtocolMessage::Orlune::RebootRequest::descriptor()->field_count(), 0);
}
