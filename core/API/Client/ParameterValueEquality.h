#pragma once

#include "core/Parameter/ParameterValue.h"

namespace Aldervine {

// Equality as the device client uses it to decide whether a value must be
// sent: the same kind (both texts count as one kind) and the same bits: floats
// bit for bit, UUIDs byte for byte, texts by their characters; two null values
// are equal. An int32 0 and a float 0.0 differ.
bool AreParameterValuesEqual(const ParameterValue& a, const ParameterValue& b);

} // namespace Aldervine
