#pragma once

#include <string>

namespace Aldervine::Lumenfold {

// The Device menu's text for an offered instrument: its instance name, with
// the host name in parentheses unless the host is one of the instrument's own
// names ("Mirxlumenfold...").
std::string GetDeviceMenuItemText(const std::string& instanceName, const std::string& hostName);

} // namespace Aldervine::Lumenfold
