#pragma once

// The plain decisions of the export and of the backup and restore workers:
// file names of exported items, and how many items travel in one call.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Aldervine::Lumenfold {

// The file name of an exported item: the item's name made legal for a file
// (spaces and tabs kept), a "." and the extension. A name made only of
// characters that file names may not hold gives "." and the extension.
std::string GetItemFileName(const std::string& itemName, const std::string& extension);

// Make Unique: the first of legalName + "_" + n + "." + extension for n = 2
// to 9998 that isTaken (asked with that file name) says is free. When every
// one is taken there is no name: the caller must not write the item rather
// than replace a file.
std::optional<std::string> MakeUniqueFileName(const std::string& legalName, const std::string& extension,
                                              const std::function<bool(const std::string& fileName)>& isTaken);
inline constexpr int kFirstUniqueNumber = 2;
inline constexpr int kLastUniqueNumber = 9998;

// One call to the instrument: items [mFirst, mFirst + mCount) of a list.
struct Batch {
  std::size_t mFirst = 0;
  std::size_t mCount = 0;
};

// The calls for n items with a limit: n <= limit travel in one call, more in
// calls of n / limit items (integer division), the last call taking what is
// left. So just above the limit items travel one per call: for the limit 100,
// 100 items are 1 call, 101 are 101 calls, 250 are 125 calls of 2. No items,
// no calls.
std::vector<Batch> PlanBatches(std::size_t numItems, std::size_t limit);

// Bundle export and backup: the limit 100.
inline constexpr std::size_t kExportBatchLimit = 100;
// Restore: the limit 50.
inline constexpr std::size_t kRestoreBatchLimit = 50;

inline std::vector<Batch> PlanExportBatches(std::size_t numItems) {
  return PlanBatches(numItems, kExportBatchLimit);
}
inline std::vector<Batch> PlanRestoreBatches(std::size_t numItems) {
  return PlanBatches(numItems, kRestoreBatchLimit);
}

// The order of the items of a bundle or set-list file: every performance
// once, in the order first met (the selected ones and those in the slots of
// the selected set lists, a list's slots in slot order), then the other
// selected items, then the selected set lists, both in selection order and
// not de-duplicated. Performances thus precede the set lists that refer to
// them, which the import relies on.
class BundleExportOrder {
public:
  void AddPerformance(long long rowId);
  void AddOther(long long rowId);
  // The set list, and the performances of its slots (rows found for them).
  void AddSetList(long long rowId, const std::vector<long long>& slotPerformanceRowIds);

  std::vector<long long> Combined() const;
  std::size_t Size() const { return mPerformances.size() + mOthers.size() + mSetLists.size(); }

private:
  std::vector<long long> mPerformances;
  std::unordered_set<long long> mPerformanceSet;
  std::vector<long long> mOthers;
  std::vector<long long> mSetLists;
};

// The summaries: "Exported 1 file in /folder", "Exported 3 items in /x.lfbundle".
std::string ExportedFilesText(int numFiles, const std::string& folder);
std::string ExportedItemsText(int numItems, const std::string& path);

} // namespace Aldervine::Lumenfold
