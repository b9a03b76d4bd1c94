#pragma once

// Small helpers for byte-level tests of the data-model messages.

#include "support/Bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace lftest {

// The ten-byte varint of -1 as a plain int32 or enumeration value writes it.
inline std::string MinusOneVarint() { return "ff ff ff ff ff ff ff ff ff 01"; }

// Deprecated fields are reached through reflection: their generated accessors
// carry [[deprecated]], which the warning flags turn into errors.
inline const google::protobuf::FieldDescriptor* Field(const google::protobuf::Message& m, const std::string& name) {
  const auto* f = m.GetDescriptor()->FindFieldByName(name);
  if (!f)
    throw std::invalid_argument(m.GetDescriptor()->full_name() + " has no field " + name);
  return f;
}

inline void SetBool(google::protobuf::Message* m, const std::string& name, bool value) {
  m->GetReflection()->SetBool(m, Field(*m, name), value);
}

inline void SetUInt32(google::protobuf::Message* m, const std::string& name, uint32_t value) {
  m->GetReflection()->SetUInt32(m, Field(*m, name), value);
}

inline google::protobuf::Message* Mutable(google::protobuf::Message* m, const std::string& name) {
  return m->GetReflection()->MutableMessage(m, Field(*m, name));
}

// The name of the member a message's only oneof holds, or "" when none.
inline std::string OneofCase(const google::protobuf::Message& m) {
  const auto* d = m.GetDescriptor();
  if (d->oneof_decl_count() != 1)
    throw std::invalid_argument(d->full_name() + " has not exactly one oneof");
  const auto* f = m.GetReflection()->GetOneofFieldDescriptor(m, d->oneof_decl(0));
  return f ? f->name() : std::string();
}

// Collects what the protobuf runtime logs while it is alive.
class ProtobufLogCapture {
public:
  ProtobufLogCapture() {
    std::lock_guard<std::mutex> guard(Lock());
    Text().clear();
    mPrevious = google::protobuf::SetLogHandler(&Handler);
  }
  ~ProtobufLogCapture() { google::protobuf::SetLogHandler(mPrevious); }
  std::string All() const {
    std::lock_guard<std::mutex> guard(Lock());
    return Text();
  }

private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static void Handler(google::protobuf::LogLevel, const char*, int, const std::string& message) {
    std::lock_guard<std::mutex> guard(Lock());
    Text() += message + "\n";
  }
  google::protobuf::LogHandler* mPrevious = nullptr;
};

} // namespace lftest
