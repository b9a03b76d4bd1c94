/*
 * Implements the vendor-name lookup of MirxUuid and copies UUIDs between 16-byte strings and Poco
 * or MirxUuid values.
 */
#include "core/Util/UuidUtil.h"

#include <cstring>

namespace Aldervine {

const char* MirxUuid::GetVendorName(int vendorId) {
  switch (vendorId) {
  case 0:
    return "Mirx";
  case 1:
    return "Zub";
  default:
    return "Unknown";
  }
}

bool UuidUtil::CopyFromBytes(const std::string& bytes, Poco::UUID& uuid) {
  if (bytes.size() != kUuidBytes) {
    // A wrong length still overwrites the output, so a failed copy never leaves an earlier UUID in
    // place.
    uuid = Poco::UUID::null();
    return false;
  }
  uuid.copyFrom(bytes.data());
  return true;
}

bool UuidUtil::CopyFromBytes(const std::string& bytes, MirxUuid& uuid) {
  if (bytes.size() != kUuidBytes) {
    std::memset(uuid.mBytes, 0, sizeof uuid.mBytes);
    return false;
  }
  std::memcpy(uuid.mBytes, bytes.data(), sizeof uuid.mBytes);
  return true;
}

void UuidUtil::CopyToBytes(const Poco::UUID& uuid, std::string& bytes) {
  char buffer[kUuidBytes];
  uuid.copyTo(buffer);
  // assign replaces any earlier content, whatever its length.
  bytes.assign(buffer, kUuidBytes);
}

} // namespace Aldervine
