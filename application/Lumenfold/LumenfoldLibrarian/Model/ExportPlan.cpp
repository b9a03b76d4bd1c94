#include "application/Lumenfold/LumenfoldLibrarian/Model/ExportPlan.h"

#include "core/Util/FileUtil.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

std::string GetItemFileName(const std::string& itemName, const std::string& extension) {
  return FileUtil::CreateLegalFileName(itemName, false) + "." + extension;
}

std::optional<std::string> MakeUniqueFileName(const std::string& legalName, const std::string& extension,
                                              const std::function<bool(const std::string& fileName)>& isTaken) {
  for (int n = kFirstUniqueNumber; n <= kLastUniqueNumber; ++n) {
    std::string candidate = legalName + "_" + std::to_string(n) + "." + extension;
    if (!isTaken(candidate))
      return candidate;
  }
  return std::nullopt;
}

std::vector<Batch> PlanBatches(std::size_t numItems, std::size_t limit) {
  std::vector<Batch> batches;
  if (numItems == 0 || limit == 0)
    return batches;
  const std::size_t size = numItems <= limit ? numItems : numItems / limit;
  // At most 2 * limit calls: n / (n / limit) < 2 * limit for n > limit.
  for (std::size_t first = 0; first < numItems; first += size)
    batches.push_back({first, std::min(size, numItems - first)});
  return batches;
}

} // namespace Aldervine::Lumenfold
