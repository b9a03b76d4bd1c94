/*
 * Builds an offered instrument's Device menu text: the instance name, plus the host in parentheses
 * unless the host starts with the prefix.
 */
#include "application/Lumenfold/Common/DeviceMenuItem.h"

namespace Aldervine::Lumenfold {

std::string GetDeviceMenuItemText(const std::string& instanceName, const std::string& hostName) {
  static constexpr const char* kInstrumentHostPrefix = "Mirxlumenfold";
  if (hostName.starts_with(kInstrumentHostPrefix))
    return instanceName;
  return instanceName + " (" + hostName + ")";
}

} // namespace Aldervine::Lumenfold
