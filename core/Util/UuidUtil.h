#pragma once

#include "core/Util/MirxUuid.h"

#include <Poco/UUID.h>

#include <string>

namespace Aldervine {

// Conversions between UUIDs and the 16-byte form (RFC 4122 network order) in
// which the protocol carries them.
class UuidUtil {
public:
  static constexpr std::size_t kUuidBytes = 16;

  // Any length but 16 gives the null UUID and false.
  static bool CopyFromBytes(const std::string& bytes, Poco::UUID& uuid);
  static bool CopyFromBytes(const std::string& bytes, MirxUuid& uuid);

  // Replaces the string's content with the 16 bytes of the UUID.
  static void CopyToBytes(const Poco::UUID& uuid, std::string& bytes);
};

} // namespace Aldervine
