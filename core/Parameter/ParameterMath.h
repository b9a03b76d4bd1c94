#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace Aldervine::ParameterMath {

// Ranges and break points come from the instrument and may sit anywhere in
// the 32-bit range, so differences and sums are formed in 64 bits and brought
// back with saturation instead of overflowing.

inline int32_t SaturateToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// lrintf (halves to even) with saturation; not-a-number gives 0.
inline int64_t RoundToInt64(float value) {
  if (std::isnan(value))
    return 0;
  constexpr float kLimit = 9.2e18f;
  if (value >= kLimit)
    return static_cast<int64_t>(kLimit);
  if (value <= -kLimit)
    return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(std::llrintf(value));
}

inline int32_t RoundToInt32(float value) { return SaturateToInt32(RoundToInt64(value)); }

} // namespace Aldervine::ParameterMath
