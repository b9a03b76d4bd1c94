#pragma once

#include "core/Network/Bonjour/ServiceInfo.h"

#include <string_view>
#include <vector>

namespace Aldervine {

// What discovery tells the application in one report.
struct AvailableHostsReport {
  // Resolved instances whose names start with the prefix, in discovery order.
  std::vector<Bonjour::ServiceInfo> mHosts;
  // Found instances not resolved yet, whatever their names.
  int mUnresolvedCount = 0;
};

// Builds the report from the found instances, in discovery order. The prefix
// test is case-sensitive; a resolved instance with another name is left out
// and not counted.
AvailableHostsReport MakeAvailableHostsReport(const std::vector<Bonjour::ServiceInfo>& found,
                                              std::string_view namePrefix);

} // namespace Aldervine
