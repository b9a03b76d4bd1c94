#pragma once

#include <cstdint>

namespace Aldervine {

class TimeUtil {
public:
  // Milliseconds of the monotonic clock since the host started. Wraps to 0
  // after 2^32 - 1 (about 49.7 days): compare values with unsigned
  // subtraction.
  static uint32_t GetMillisecondCounter();
};

} // namespace Aldervine
