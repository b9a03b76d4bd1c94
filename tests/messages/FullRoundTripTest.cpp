// A performance (and a set-list bundle) with every field of every message
// below it set, each oneof member chosen somewhere, and an unknown field in
// every message, must read back equal and write the very same bytes.
// The fixture is filled by reflection, so it grows with the schemas.

#include "Bank/Performance.pb.h"
#include "Database/SoundList.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::OneofDescriptor;
using google::protobuf::Reflection;

// A number no data-model message declares, so it stays unknown everywhere.
constexpr int kUnknownFieldNumber = 1999;
constexpr int kMaxDepth = 40; // the deepest path is about 16 levels

class Filler {
public:
  void Fill(Message* m, int depth = 0) {
    ASSERT_LT(depth, kMaxDepth) << m->GetDescriptor()->full_name();
    const Descriptor* d = m->GetDescriptor();
    const Reflection* r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (f->real_containing_oneof())
        continue;
      if (f->is_repeated()) {
        const int count = RepeatCount(f);
        for (int k = 0; k < count; ++k)
          AddElement(m, f, depth);
      } else {
        SetSingular(m, f, depth);
      }
    }
    // Each oneof takes its members in turn across the whole fixture.
    for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
      const OneofDescriptor* o = d->oneof_decl(i);
      const int pick = mRotation[o->full_name()]++ % o->field_count();
      SetSingular(m, o->field(pick), depth);
    }
    r->MutableUnknownFields(m)->AddVarint(kUnknownFieldNumber, ++mCounter);
  }

private:
  // Lists hold two elements; lists of messages with a choice hold one more
  // element than there are members, so every member and, one level down,
  // every member of a nested choice comes up.
  static int RepeatCount(const FieldDescriptor* f) {
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && f->message_type()->real_oneof_decl_count() > 0)
      return f->message_type()->oneof_decl(0)->field_count() + 1;
    return 2;
  }

  std::string Text() { return "text " + std::to_string(++mCounter) + " \xc3\xa9"; }
  std::string Uuid() {
    std::string uuid(16, '\0');
    const int n = ++mCounter;
    for (int b = 0; b < 16; ++b)
      uuid[b] = static_cast<char>(n * 31 + b * 7);
    return uuid;
  }
  static int LastEnumValue(const FieldDescriptor* f) {
    const auto* e = f->enum_type();
    return e->value(e->value_count() - 1)->number();
  }

  void SetSingular(Message* m, const FieldDescriptor* f, int depth) {
    const Reflection* r = m->GetReflection();
    const int n = ++mCounter;
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      r->SetInt32(m, f, n % 2 ? -n : n); // negative plain int32 take ten bytes
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      r->SetInt64(m, f, -static_cast<int64_t>(n) * 1000003);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      r->SetUInt32(m, f, static_cast<uint32_t>(n));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      r->SetUInt64(m, f, 0x0102030405060708ull + n);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      r->SetFloat(m, f, 0.5f + n);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      r->SetDouble(m, f, 0.25 + n);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      r->SetBool(m, f, true);
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      r->SetEnumValue(m, f, LastEnumValue(f));
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      r->SetString(m, f, f->type() == FieldDescriptor::TYPE_BYTES ? Uuid() : Text());
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      Fill(r->MutableMessage(m, f), depth + 1);
      break;
    }
  }

  void AddElement(Message* m, const FieldDescriptor* f, int depth) {
    const Reflection* r = m->GetReflection();
    const int n = ++mCounter;
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      r->AddString(m, f, f->type() == FieldDescriptor::TYPE_BYTES ? Uuid() : Text());
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      Fill(r->AddMessage(m, f), depth + 1);
      break;
    default:
      FAIL() << "no repeated scalar in these schemas: " << f->full_name() << " " << n;
    }
  }

  std::map<std::string, int> mRotation;
  int mCounter = 0;
};

// Every field of every message reachable from a root type.
std::set<std::string> ReachableFields(const Descriptor* root) {
  std::set<std::string> fields;
  std::set<const Descriptor*> seen;
  std::function<void(const Descriptor*)> walk = [&](const Descriptor* d) {
    if (!seen.insert(d).second)
      return;
    for (int i = 0; i < d->field_count(); ++i) {
      fields.insert(d->field(i)->full_name());
      if (d->field(i)->message_type())
        walk(d->field(i)->message_type());
    }
  };
  walk(root);
  return fields;
}

// Every field actually set somewhere in a message tree.
void CollectSetFields(const Message& m, std::set<std::string>* out) {
  std::vector<const FieldDescriptor*> set;
  m.GetReflection()->ListFields(m, &set);
  for (const auto* f : set) {
    out->insert(f->full_name());
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
      continue;
    if (f->is_repeated()) {
      for (int i = 0; i < m.GetReflection()->FieldSize(m, f); ++i)
        CollectSetFields(m.GetReflection()->GetRepeatedMessage(m, f, i), out);
    } else {
      CollectSetFields(m.GetReflection()->GetMessage(m, f), out);
    }
  }
}

class DataModelFullRoundTrip : public ::testing::TestWithParam<const Message*> {};

TEST_P(DataModelFullRoundTrip, EveryFieldSetReadsBackByteForByte) {
  std::unique_ptr<Message> full(GetParam()->New());
  Filler filler;
  filler.Fill(full.get());
  ASSERT_FALSE(HasFatalFailure());

  std::set<std::string> set;
  CollectSetFields(*full, &set);
  EXPECT_EQ(set, ReachableFields(full->GetDescriptor())) << "the fixture misses a field or a oneof member";

  std::string wire;
  ASSERT_TRUE(full->SerializeToString(&wire));
  EXPECT_EQ(wire.size(), full->ByteSizeLong());
  RecordProperty("bytes", static_cast<int>(wire.size()));

  std::unique_ptr<Message> back(GetParam()->New());
  ASSERT_TRUE(back->ParseFromString(wire));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*full, *back));
  EXPECT_TRUE(back->SerializeAsString() == wire) << "the rewrite differs from the bytes read";

  // A copy and a merge into an empty message give the same bytes again.
  std::unique_ptr<Message> merged(GetParam()->New());
  merged->MergeFrom(*back);
  EXPECT_TRUE(merged->SerializeAsString() == wire);
}

INSTANTIATE_TEST_SUITE_P(Roots, DataModelFullRoundTrip,
                         ::testing::Values(&MirxProtocolMessage::Performance::default_instance(),
                                           &MirxProtocolMessage::SoundListBundle::default_instance(),
                                           &MirxProtocolMessage::SoundLists::default_instance()),
                         [](const auto& info) { return info.param->GetDescriptor()->name(); });

} // namespace
