#pragma once

namespace Aldervine {

struct DUVConstants {
  // The API name a device client requires of the instrument.
  static const char* const AldervineApiName;
  // The DNS-SD service type under which instruments announce themselves.
  static const char* const BonjourServiceType;
};

} // namespace Aldervine
