/*
 * Computes export file names, splits item lists into batches for instrument calls, orders the
 * items of a bundle, and words the export summaries. GetItemFileName builds the plain name, and
 * MakeUniqueFileName probes numbered variants through a check the caller supplies. PlanBatches
 * cuts a list into index ranges. BundleExportOrder collects row ids into three lists, removing
 * duplicates only among performances, and Combined joins them with performances first.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/ExportPlan.h"

#include "core/Util/FileUtil.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

std::string GetItemFileName(const std::string& itemName, const std::string& extension) {
  return FileUtil::CreateLegalFileName(itemName, false) + "." + extension;
}

std::optional<std::string> MakeUniqueFileName(const std::string& legalName, const std::string& extension,
                                              const std::function<bool(const std::string& fileName)>& isTaken) {
  // Tries n from 2 through 9998 in order and stops at the first free name, so isTaken is called at
  // most 9997 times; for "Song" and extension "x" the first candidate is "Song_2.x".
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
  // Above the limit each batch holds numItems / limit items, and the min below shortens the last
  // batch when the division leaves a remainder: 205 items with the limit 100 give 102 batches of 2
  // and a final batch of 1.
  const std::size_t size = numItems <= limit ? numItems : numItems / limit;
  // At most 2 * limit calls: n / (n / limit) < 2 * limit for n > limit.
  for (std::size_t first = 0; first < numItems; first += size)
    batches.push_back({first, std::min(size, numItems - first)});
  return batches;
}

void BundleExportOrder::AddPerformance(long long rowId) {
  // The set records whether the row was already met, so a performance added again, directly or
  // through a set list's slots, keeps its first position.
  if (mPerformanceSet.insert(rowId).second)
    mPerformances.push_back(rowId);
}

void BundleExportOrder::AddOther(long long rowId) {
  mOthers.push_back(rowId);
}

void BundleExportOrder::AddSetList(long long rowId, const std::vector<long long>& slotPerformanceRowIds) {
  mSetLists.push_back(rowId);
  for (long long performance : slotPerformanceRowIds)
    AddPerformance(performance);
}

std::vector<long long> BundleExportOrder::Combined() const {
  std::vector<long long> all;
  all.reserve(Size());
  all.insert(all.end(), mPerformances.begin(), mPerformances.end());
  all.insert(all.end(), mOthers.begin(), mOthers.end());
  all.insert(all.end(), mSetLists.begin(), mSetLists.end());
  return all;
}

namespace {
std::string Counted(int count, const char* noun) {
  // The plural "s" is added only for counts of 2 or more: 1 gives "1 file", 3 gives "3 files".
  return std::to_string(count) + " " + noun + (count >= 2 ? "s" : "");
}
} // namespace

std::string ExportedFilesText(int numFiles, const std::string& folder) {
  return "Exported " + Counted(numFiles, "file") + " in " + folder;
}

std::string ExportedItemsText(int numItems, const std::string& path) {
  return "Exported " + Counted(numItems, "item") + " in " + path;
}

} // namespace Aldervine::Lumenfold
