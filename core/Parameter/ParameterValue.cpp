/*
 * Implements ParameterValue's owning operations. Text goes inline when it fits in the payload and
 * onto the heap otherwise, moves hand the heap pointer over and leave the source null, and Set
 * makes deep copies by kind. Every write path that can replace heap text calls FreeHeapText first,
 * so each heap pointer has one owner. ToString formats a value for diagnostics, while
 * ToMessageValue and FromMessageValue map each kind to one field of the protocol Value and back,
 * an unset field meaning null.
 */
#include "core/Parameter/ParameterValue.h"

#include "Parameter/Value.pb.h"
#include "core/Util/UuidUtil.h"

#include <Poco/UUID.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Aldervine {

// Kind kNull with a zeroed payload.
const ParameterValue ParameterValue::Null;
const uint8_t ParameterValue::kNullUuidBytes[kUuidSize] = {};

// Null text becomes the empty string, of kind kInlineString rather than kNull.
ParameterValue::ParameterValue(const char* text) : ParameterValue() {
  if (text == nullptr)
    text = "";
  AssignText(text, std::strlen(text));
}

ParameterValue::ParameterValue(const Poco::UUID& uuid) : ParameterValue() {
  char bytes[kUuidSize];
  uuid.copyTo(bytes);
  AssignUuidBytes(reinterpret_cast<const uint8_t*>(bytes));
}

ParameterValue::ParameterValue(ParameterValue&& other) noexcept : mPayload(other.mPayload), mKind(other.mKind) {
  // The heap text changes hands; the source is left null.
  other.mKind = kNull;
  // Zeroing the source leaves its destructor nothing to free.
  other.mPayload.mInt64 = 0;
}

ParameterValue& ParameterValue::operator=(ParameterValue&& other) noexcept {
  // Without this check, a self-move would free the heap text and then copy the freed pointer back.
  if (this != &other) {
    FreeHeapText();
    mPayload = other.mPayload;
    mKind = other.mKind;
    other.mKind = kNull;
    other.mPayload.mInt64 = 0;
  }
  return *this;
}

void ParameterValue::AssignText(const char* text, std::size_t length) {
  FreeHeapText();
  // Up to 55 characters fit inline, with the terminator in the last of the 56 payload bytes; 56 or
  // more go to a new heap block of length + 1.
  if (length > kMaxInlineLength) {
    char* heap = new char[length + 1];
    std::memcpy(heap, text, length);
    heap[length] = '\0';
    mPayload.mHeap = heap;
    mKind = kHeapString;
  } else {
    std::memcpy(mPayload.mInline, text, length);
    mPayload.mInline[length] = '\0';
    mKind = kInlineString;
  }
}

void ParameterValue::AssignUuidBytes(const uint8_t* bytes) {
  uint8_t copy[kUuidSize];
  std::memcpy(copy, bytes, kUuidSize); // bytes may point into this value's own payload
  FreeHeapText();
  std::memcpy(mPayload.mUuid, copy, kUuidSize);
  mKind = kUuid;
}

void ParameterValue::Set(const ParameterValue& other) {
  // AssignText frees its own heap text before copying, so self-assignment of a heap string would
  // otherwise copy from freed memory.
  if (this == &other)
    return;
  switch (other.mKind) {
  case kInt32:
  case kInt64:
  case kFloat:
    FreeHeapText();
    // Copying all eight bytes covers the int32 and float kinds as well.
    mPayload.mInt64 = other.mPayload.mInt64;
    mKind = other.mKind;
    break;
  case kInlineString:
  case kHeapString: {
    const char* text = other.GetConstString();
    AssignText(text, std::strlen(text));
    break;
  }
  case kUuid:
    AssignUuidBytes(other.GetUuidAsBytes());
    break;
  default:
    FreeHeapText();
    mKind = kNull;
    mPayload.mInt64 = 0;
    break;
  }
}

std::string ParameterValue::ToString() const {
  // Wide enough for any float in "%f" (FLT_MAX alone needs 46 characters).
  char buffer[64];
  switch (mKind) {
  case kInt32:
    std::snprintf(buffer, sizeof buffer, "%d", mPayload.mInt32);
    return buffer;
  case kInt64:
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(mPayload.mInt64));
    return buffer;
  case kFloat:
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(mPayload.mFloat));
    return buffer;
  case kInlineString:
    return mPayload.mInline;
  case kHeapString:
    return mPayload.mHeap;
  case kUuid: {
    Poco::UUID uuid;
    uuid.copyFrom(reinterpret_cast<const char*>(mPayload.mUuid));
    return uuid.toString();
  }
  default:
    return "<null>";
  }
}

void ParameterValue::ToMessageValue(MirxProtocolMessage::Value* message) const {
  switch (mKind) {
  case kInt32:
    message->set_int_value(mPayload.mInt32);
    break;
  case kInt64:
    message->set_int_64_value(mPayload.mInt64);
    break;
  case kFloat:
    message->set_float_value(mPayload.mFloat);
    break;
  case kInlineString:
    message->set_string_value(mPayload.mInline);
    break;
  case kHeapString:
    message->set_string_value(mPayload.mHeap);
    break;
  case kUuid:
    message->set_uuid_value(reinterpret_cast<const char*>(mPayload.mUuid), kUuidSize);
    break;
  default:
    // A null value still sets a field, null_value, so the message carries an explicit null rather
    // than no value.
    message->set_null_value(0);
    break;
  }
}

void ParameterValue::FromMessageValue(const MirxProtocolMessage::Value& message) {
  using MirxProtocolMessage::Value;
  switch (message.value_type_case()) {
  case Value::kIntValue:
    FreeHeapText();
    // The high bytes are zeroed, so that Set, which copies mInt64 for an int32, copies no stale
    // bytes.
    mPayload.mInt64 = 0;
    mPayload.mInt32 = message.int_value();
    mKind = kInt32;
    break;
  case Value::kInt64Value:
    FreeHeapText();
    mPayload.mInt64 = message.int_64_value();
    mKind = kInt64;
    break;
  case Value::kFloatValue:
    FreeHeapText();
    // Zeroed for the same reason as the int32 case.
    mPayload.mInt64 = 0;
    mPayload.mFloat = message.float_value();
    mKind = kFloat;
    break;
  case Value::kStringValue: {
    // Text ends at its first zero byte.
    const std::string& text = message.string_value();
    AssignText(text.c_str(), std::strlen(text.c_str()));
    break;
  }
  case Value::kUuidValue: {
    // Any length but 16 becomes the null UUID.
    MirxUuid uuid;
    UuidUtil::CopyFromBytes(message.uuid_value(), uuid);
    AssignUuidBytes(uuid.mBytes);
    break;
  }
  default:
    // An unset or unknown field makes the value null.
    FreeHeapText();
    mKind = kNull;
    mPayload.mInt64 = 0;
    break;
  }
}

} // namespace Aldervine
