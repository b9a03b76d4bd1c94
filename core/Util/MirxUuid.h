#pragma once

#include <cstdint>

namespace Aldervine {

// A UUID as the protocol carries it: 16 bytes in RFC 4122 network order.
// Byte 4 is the vendor id.
struct MirxUuid {
  static constexpr int kVendorByte = 4;

  // "Mirx" for 0, "Zub" for 1, "Unknown" for anything else.
  static const char* GetVendorName(int vendorId);

  uint8_t mBytes[16] = {};
};

} // namespace Aldervine
