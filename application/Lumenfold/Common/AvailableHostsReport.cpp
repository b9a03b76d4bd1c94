#include "application/Lumenfold/Common/AvailableHostsReport.h"

namespace Aldervine {

AvailableHostsReport MakeAvailableHostsReport(const std::vector<Bonjour::ServiceInfo>& found,
                                              std::string_view namePrefix) {
  AvailableHostsReport report;
  for (const auto& service : found) {
    if (!service.IsResolved()) {
      ++report.mUnresolvedCount;
      continue;
    }
    // Byte-wise on UTF-8 text, which is the same as character-wise.
    if (std::string_view(service.GetName()).starts_with(namePrefix))
      report.mHosts.push_back(service);
  }
  return report;
}

} // namespace Aldervine
