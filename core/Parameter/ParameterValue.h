#pragma once

#include "core/Util/Logger.h"

#include <cstdint>
#include <string>

namespace Poco {
class UUID;
}

namespace MirxProtocolMessage {
class Value;
}

namespace Aldervine {

// The one value type of the object model: a small tagged union that copies by
// value and never shares storage. Text of up to 55 characters lives inline, so
// copying such values never touches the heap.
class ParameterValue {
public:
  // The byte values are fixed.
  enum Kind : uint8_t {
    kNull = 0,
    kInt32 = 1,
    kInt64 = 2,
    kFloat = 3,
    kInlineString = 4,
    kHeapString = 5,
    kUuid = 6,
  };

  static constexpr std::size_t kPayloadSize = 56;
  static constexpr std::size_t kMaxInlineLength = kPayloadSize - 1;
  static constexpr std::size_t kUuidSize = 16;

  ParameterValue() { mPayload.mInt64 = 0; }
  ParameterValue(int32_t value) : mKind(kInt32) { mPayload.mInt32 = value; }
  ParameterValue(int64_t value) : mKind(kInt64) { mPayload.mInt64 = value; }
  ParameterValue(float value) : mKind(kFloat) { mPayload.mFloat = value; }
  ParameterValue(const char* text);
  ParameterValue(const Poco::UUID& uuid);

  ParameterValue(const ParameterValue& other) : ParameterValue() { Set(other); }
  ParameterValue(ParameterValue&& other) noexcept;
  ParameterValue& operator=(const ParameterValue& other) {
    Set(other);
    return *this;
  }
  ParameterValue& operator=(ParameterValue&& other) noexcept;
  ~ParameterValue() { FreeHeapText(); }

  // Deep copy of another value, kind included. Assigning a value to itself
  // leaves it unchanged.
  void Set(const ParameterValue& other);

  Kind GetKind() const { return mKind; }
  bool IsString() const { return mKind == kInlineString || mKind == kHeapString; }

  // Display form for diagnostics.
  std::string ToString() const;

  void ToMessageValue(MirxProtocolMessage::Value* message) const;
  void FromMessageValue(const MirxProtocolMessage::Value& message);

  // Checked accessors. A value of another kind can come from the instrument,
  // so a mismatch is reported without stopping and the fallback is returned.
  int32_t GetInt32() const {
    if (mKind == kInt32)
      return mPayload.mInt32;
    Logger::WriteFormattedToSystemLogger("ParameterValue not an int32 type");
    LF_BUG_SOFT(false);
    return 0;
  }

  int64_t GetInt64() const {
    if (mKind == kInt64)
      return mPayload.mInt64;
    Logger::WriteFormattedToSystemLogger("ParameterValue not an int64 type");
    LF_BUG_SOFT(false);
    return 0;
  }

  const char* GetConstString() const {
    if (mKind == kInlineString)
      return mPayload.mInline;
    if (mKind == kHeapString)
      return mPayload.mHeap;
    Logger::WriteFormattedToSystemLogger("ParameterValue not a string type");
    LF_BUG_SOFT(false);
    return "";
  }

  // The 16 bytes in RFC 4122 network order.
  const uint8_t* GetUuidAsBytes() const {
    if (mKind == kUuid)
      return mPayload.mUuid;
    Logger::WriteFormattedToSystemLogger("ParameterValue not a UUID type");
    LF_BUG_SOFT(false);
    return kNullUuidBytes;
  }

  static const ParameterValue Null;

private:
  void FreeHeapText() {
    if (mKind == kHeapString)
      delete[] mPayload.mHeap;
  }
  // Frees own heap text, then stores a copy of text (up to its first zero byte).
  void AssignText(const char* text, std::size_t length);
  void AssignUuidBytes(const uint8_t* bytes);

  static const uint8_t kNullUuidBytes[kUuidSize];

  union Payload {
    int32_t mInt32;
    int64_t mInt64;
    float mFloat;
    char mInline[kPayloadSize];
    char* mHeap;
    uint8_t mUuid[kUuidSize];
  } mPayload;
  Kind mKind = kNull;
};

static_assert(sizeof(ParameterValue) <= 64, "a value is its payload and a kind byte");

} // namespace Aldervine
