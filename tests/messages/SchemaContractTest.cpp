// Compares every registered data-model schema file with the contract table:
// file name, package, syntax, options, imports, and per message and
// enumeration the exact declaration order, numbers, types and labels.

#include "SchemaTable.h"

#include "Database/SoundList.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using lftest::SchemaFile;

// The package that every schema file must declare; names are written relative to it throughout.
const std::string kPackage = "MirxProtocolMessage";

// Strips the package prefix, so "MirxProtocolMessage.SoundList" becomes "SoundList". A name
// outside the package is wrapped in angle brackets, so it cannot equal any table entry.
std::string Relative(const std::string& fullName) {
  const std::string prefix = kPackage + ".";
  return fullName.rfind(prefix, 0) == 0 ? fullName.substr(prefix.size()) : "<" + fullName + ">";
}

// "A.B.C" gives "A.B", and a name with no dot gives "", which stands for the file scope.
std::string ParentOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// The names of the fields an options message sets, unknown fields included.
std::vector<std::string> SetOptions(const Message& options) {
  // ListFields returns only fields that are explicitly set, so options left at their defaults do
  // not appear.
  std::vector<const FieldDescriptor*> set;
  options.GetReflection()->ListFields(options, &set);
  std::vector<std::string> names;
  for (const auto* f : set)
    names.push_back(f->name());
  // Unknown options all collapse to a single marker, which is enough to make any expected list
  // mismatch.
  if (!options.GetReflection()->GetUnknownFields(options).empty())
    names.push_back("<unknown>");
  return names;
}

// Reproduces protoc's default JSON name: each underscore is dropped and the next character
// upper-cased, so "sound_id" gives "soundId" and "a__b" gives "aB".
std::string DefaultJsonName(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
    } else {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return out;
}

// real_containing_oneof ignores the synthetic oneof of a proto3 optional field, so such a field
// reports singular rather than oneof.
std::string LabelOf(const FieldDescriptor* f) {
  if (f->real_containing_oneof())
    return "oneof:" + f->real_containing_oneof()->name();
  return f->is_repeated() ? "repeated" : "singular";
}

// Message and enum types carry their package-relative names, and scalars use protobuf's type names
// such as "int64" or "string".
std::string TypeOf(const FieldDescriptor* f) {
  switch (f->type()) {
  case FieldDescriptor::TYPE_MESSAGE:
    return "msg:" + Relative(f->message_type()->full_name());
  case FieldDescriptor::TYPE_ENUM:
    return "enum:" + Relative(f->enum_type()->full_name());
  default:
    return FieldDescriptor::TypeName(f->type());
  }
}

// EXPECT is used rather than ASSERT because the function returns a value. A load error fails the
// test, which then goes on with an empty table.
const std::vector<SchemaFile>& Table() {
  std::string error;
  const auto& table = lftest::SchemaTable(&error);
  EXPECT_EQ(error, "");
  return table;
}

TEST(DataModelSchemaTable, CoversTheSetListImportClosureExactly) {
  const auto& table = Table();
  ASSERT_FALSE(table.empty());
  std::set<std::string> listed;
  size_t messages = 0, enums = 0;
  for (const auto& f : table) {
    // insert().second is false for a path already seen, which flags duplicate rows.
    EXPECT_TRUE(listed.insert(f.path).second) << "listed twice: " << f.path;
    messages += f.messages.size();
    enums += f.enums.size();
  }
  // Counts of the schema set; a line lost from the table shows here.
  EXPECT_EQ(table.size(), 63u);
  EXPECT_EQ(messages, 108u);
  EXPECT_EQ(enums, 52u);

  // Everything the set-list schema needs, directly or through others, and nothing more.
  std::set<std::string> closure;
  // The insert check stops a file imported by several others from being walked more than once.
  std::function<void(const FileDescriptor*)> walk = [&](const FileDescriptor* file) {
    if (!closure.insert(file->name()).second)
      return;
    for (int i = 0; i < file->dependency_count(); ++i)
      walk(file->dependency(i));
  };
  // The closure starts at SoundList's own file, so that file is part of it.
  walk(MirxProtocolMessage::SoundList::descriptor()->file());
  // Set equality fails both on a table row outside the closure and on an imported file the table
  // lacks.
  EXPECT_EQ(closure, listed);
}

// One test instance runs per table row, with the row as its parameter.
class DataModelSchemaFile : public ::testing::TestWithParam<SchemaFile> {};

TEST_P(DataModelSchemaFile, MatchesTheContract) {
  const SchemaFile& row = GetParam();
  // Looks the file up in the generated pool by the exact path it was registered under.
  const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(row.path);
  ASSERT_NE(file, nullptr) << row.path << " is not registered under that name";

  EXPECT_EQ(file->name(), row.path);
  EXPECT_EQ(file->package(), kPackage);
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
  // Allows cc_enable_arenas as the only file option.
  EXPECT_EQ(SetOptions(file->options()), std::vector<std::string>{"cc_enable_arenas"});
  EXPECT_TRUE(file->options().cc_enable_arenas());
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_EQ(file->public_dependency_count(), 0);
  EXPECT_EQ(file->weak_dependency_count(), 0);

  std::vector<std::string> imports;
  for (int i = 0; i < file->dependency_count(); ++i)
    imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, row.imports) << "imports of " << row.path;

  // Children of each scope ("" is the file) in declaration order, from the table.
  auto tableChildren = [&](const std::string& scope, bool wantMessages) {
    // Relies on the table listing siblings in declaration order, since the results are compared as
    // ordered vectors.
    std::vector<std::string> names;
    if (wantMessages) {
      for (const auto& m : row.messages)
        if (ParentOf(m.name) == scope)
          names.push_back(m.name);
    } else {
      for (const auto& e : row.enums)
        if (ParentOf(e.name) == scope)
          names.push_back(e.name);
    }
    return names;
  };

  std::vector<std::string> topMessages, topEnums;
  for (int i = 0; i < file->message_type_count(); ++i)
    topMessages.push_back(Relative(file->message_type(i)->full_name()));
  for (int i = 0; i < file->enum_type_count(); ++i)
    topEnums.push_back(Relative(file->enum_type(i)->full_name()));
  EXPECT_EQ(topMessages, tableChildren("", true));
  EXPECT_EQ(topEnums, tableChildren("", false));

  // Every message of the file, nested ones included, must be in the table.
  size_t messageCount = 0, enumCount = file->enum_type_count();
  // Counts a message and its enums, then recurses into nested messages; enumCount starts from the
  // file-level enums.
  std::function<void(const Descriptor*)> count = [&](const Descriptor* d) {
    ++messageCount;
    enumCount += d->enum_type_count();
    for (int i = 0; i < d->nested_type_count(); ++i)
      count(d->nested_type(i));
  };
  for (int i = 0; i < file->message_type_count(); ++i)
    count(file->message_type(i));
  EXPECT_EQ(messageCount, row.messages.size());
  EXPECT_EQ(enumCount, row.enums.size());

  for (const auto& m : row.messages) {
    SCOPED_TRACE("message " + m.name);
    // Lookups take the full name, so the package prefix is added back.
    const Descriptor* d = file->pool()->FindMessageTypeByName(kPackage + "." + m.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->file(), file);
    EXPECT_TRUE(SetOptions(d->options()).empty());
    EXPECT_EQ(d->extension_range_count(), 0);
    EXPECT_EQ(d->extension_count(), 0);
    EXPECT_EQ(d->reserved_range_count(), 0);
    EXPECT_EQ(d->reserved_name_count(), 0);

    std::vector<std::string> nested, nestedEnums;
    for (int i = 0; i < d->nested_type_count(); ++i)
      nested.push_back(Relative(d->nested_type(i)->full_name()));
    for (int i = 0; i < d->enum_type_count(); ++i)
      nestedEnums.push_back(Relative(d->enum_type(i)->full_name()));
    EXPECT_EQ(nested, tableChildren(m.name, true));
    EXPECT_EQ(nestedEnums, tableChildren(m.name, false));

    // Oneof names are taken from the table's "oneof:<name>" labels, stripping the six-character
    // prefix.
    std::set<std::string> oneofs;
    for (const auto& f : m.fields)
      if (f.label.rfind("oneof:", 0) == 0)
        oneofs.insert(f.label.substr(6));
    EXPECT_EQ(d->oneof_decl_count(), static_cast<int>(oneofs.size()));
    // Proto3 optional fields create synthetic oneofs, so equal counts mean there are none.
    EXPECT_EQ(d->real_oneof_decl_count(), d->oneof_decl_count()) << "no proto3 optional fields";

    // ASSERT keeps the m.fields[i] lookups below in range.
    ASSERT_EQ(d->field_count(), static_cast<int>(m.fields.size()));
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      const auto& want = m.fields[i];
      SCOPED_TRACE("field #" + std::to_string(i) + " " + want.name);
      EXPECT_EQ(f->name(), want.name);
      EXPECT_EQ(f->number(), want.number);
      EXPECT_EQ(LabelOf(f), want.label);
      EXPECT_EQ(TypeOf(f), want.type);
      EXPECT_EQ(f->options().deprecated(), want.deprecated);
      EXPECT_EQ(SetOptions(f->options()),
                want.deprecated ? std::vector<std::string>{"deprecated"} : std::vector<std::string>{});
      // A json_name equal to the default shows the field sets no custom json_name.
      EXPECT_EQ(f->json_name(), DefaultJsonName(want.name));
      EXPECT_FALSE(f->has_default_value());
    }
  }

  for (const auto& e : row.enums) {
    SCOPED_TRACE("enum " + e.name);
    const EnumDescriptor* d = file->pool()->FindEnumTypeByName(kPackage + "." + e.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->file(), file);
    EXPECT_TRUE(SetOptions(d->options()).empty()) << "no allow_alias or other option";
    EXPECT_EQ(d->reserved_range_count(), 0);
    std::vector<std::pair<std::string, int>> values;
    for (int i = 0; i < d->value_count(); ++i) {
      values.emplace_back(d->value(i)->name(), d->value(i)->number());
      EXPECT_TRUE(SetOptions(d->value(i)->options()).empty());
    }
    // Compares (name, number) pairs in order, so a reordered or renumbered value fails.
    EXPECT_EQ(values, e.values);
  }
}

// gtest parameter names may hold only letters, digits and underscores, so
// "Database/SoundList.proto" becomes "Database_SoundList_proto".
std::string ParamName(const ::testing::TestParamInfo<SchemaFile>& info) {
  std::string name = info.param.path;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// The table loads when the tests are registered. If loading fails, no instances are created, and
// the load error is reported by the tests that call Table().
INSTANTIATE_TEST_SUITE_P(Registered, DataModelSchemaFile, ::testing::ValuesIn(lftest::SchemaTable()), ParamName);

} // namespace
