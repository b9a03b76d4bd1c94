/*
 * Compares two parameter values kind by kind; floats are read back through their protocol message
 * form and compared as raw bits.
 */
#include "core/API/Client/ParameterValueEquality.h"

#include "Parameter/Value.pb.h"

#include <cstdint>
#include <cstring>

namespace Aldervine {

bool AreParameterValuesEqual(const ParameterValue& a, const ParameterValue& b) {
  // Text is checked before the kinds, so a text on either side decides the result alone.
  if (a.IsString() || b.IsString())
    return a.IsString() && b.IsString() && std::strcmp(a.GetConstString(), b.GetConstString()) == 0;
  if (a.GetKind() != b.GetKind())
    return false;
  switch (a.GetKind()) {
  case ParameterValue::kNull:
    return true;
  case ParameterValue::kInt32:
    return a.GetInt32() == b.GetInt32();
  case ParameterValue::kInt64:
    return a.GetInt64() == b.GetInt64();
  case ParameterValue::kUuid:
    return std::memcmp(a.GetUuidAsBytes(), b.GetUuidAsBytes(), ParameterValue::kUuidSize) == 0;
  case ParameterValue::kFloat: {
    // No accessor for the float: its message form carries it unchanged.
    MirxProtocolMessage::Value ma;
    MirxProtocolMessage::Value mb;
    a.ToMessageValue(&ma);
    b.ToMessageValue(&mb);
    const float fa = ma.float_value();
    const float fb = mb.float_value();
    // Bit comparison: 0.0f and -0.0f differ, and a NaN equals a NaN of the same bits, unlike with
    // ==.
    uint32_t ba = 0;
    uint32_t bb = 0;
    std::memcpy(&ba, &fa, sizeof ba);
    std::memcpy(&bb, &fb, sizeof bb);
    return ba == bb;
  }
  // Any other kind is unequal, even to itself.
  default:
    return false;
  }
}

} // namespace Aldervine
