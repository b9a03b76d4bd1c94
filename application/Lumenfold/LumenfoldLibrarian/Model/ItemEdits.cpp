/*
 * Supplies the rules behind item edits: undo names, the numbering and metadata of new set lists,
 * and the checks and plans for deleting set lists. NewSetListNumber reads the number after the
 * 13-character prefix, and NextNewSetListName picks one number above the highest found.
 * PlanSetListRemoval matches removed items against the open set lists by row id and by slot UUID.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/ItemEdits.h"

#include "core/Util/UuidUtil.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>

namespace Aldervine::Lumenfold {

namespace {
// "New Set List_" takes the first 13 characters.
constexpr std::size_t kNumberStart = 13;
constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Hashes a UUID through its 16-byte image so that it can key the unordered set in
// PlanSetListRemoval.
struct UuidHash {
  std::size_t operator()(const Poco::UUID& uuid) const {
    std::string bytes;
    UuidUtil::CopyToBytes(uuid, bytes);
    return std::hash<std::string>()(bytes);
  }
};
} // namespace

std::string ItemUndoName(const std::string& singular, std::size_t count) {
  return count >= 2 ? singular + "s" : singular;
}

std::optional<int64_t> NewSetListNumber(const std::string& name) {
  if (name.size() <= kNumberStart)
    return std::nullopt;
  std::size_t i = kNumberStart;
  // Leading blanks and one sign are skipped, and commas among the digits are ignored: "New Set
  // List_ 1,024" gives 1024.
  while (i < name.size() && IsBlank(name[i]))
    ++i;
  bool minus = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-'))
    minus = name[i++] == '-';
  // Digits are added up in 64 bits; a number that does not fit is no number.
  int64_t number = 0;
  bool overflow = false;
  for (; i < name.size() && (IsDigit(name[i]) || name[i] == ','); ++i) {
    if (name[i] == ',')
      continue;
    const int digit = name[i] - '0';
    // The check keeps number * 10 + digit within int64_t; once a digit would overflow, the later
    // digits are still consumed but the result is discarded.
    if (number > (kLargest - digit) / 10)
      overflow = true;
    else
      number = number * 10 + digit;
  }
  const bool reachedEnd = i == name.size();
  // Zero gives no number, while text after the digits is allowed: a name whose part after the
  // prefix is "7 b" gives 7.
  if (overflow || number <= 0 || (minus && reachedEnd))
    return std::nullopt;
  return number;
}

std::string NextNewSetListName(const std::vector<std::string>& foundNames) {
  if (foundNames.empty())
    return kNewSetListName;
  int64_t highest = 0;
  for (const std::string& name : foundNames)
    if (const auto number = NewSetListNumber(name))
      highest = std::max(highest, *number);
  // If no name carries a number, the highest stays 0 and 1 is used instead, so the suffix is "_2";
  // a highest of 5 gives "_6". The largest int64_t is kept rather than incremented.
  const int64_t base = std::max<int64_t>(highest, 1);
  const int64_t next = base == kLargest ? kLargest : base + 1;
  return std::string(kNewSetListName) + "_" + std::to_string(next);
}

MirxProtocolMessage::ObjectInfo MakeNewSetListInfo(const std::string& name, const std::string& productCode,
                                                   const std::optional<Poco::UUID>& uuid) {
  MirxProtocolMessage::ObjectInfo info;
  info.set_name(name);
  info.add_instrument_main_category(kNewSetListCategory);
  info.set_product(productCode);
  if (uuid.has_value())
    UuidUtil::CopyToBytes(*uuid, *info.mutable_uuid());
  return info;
}

bool WouldLeaveNoSetList(const SparseSet<long long>& setListRowIds, const std::vector<long long>& rowIdsToDelete) {
  const unsigned long long setLists = setListRowIds.GetNumMembers();
  std::set<long long> deleted;
  for (long long rowId : rowIdsToDelete) {
    // Counting the distinct set-list rows stops once all of them are found; with no set lists at
    // all the result is true.
    if (deleted.size() >= setLists)
      break;
    if (setListRowIds.Contains(rowId))
      deleted.insert(rowId);
  }
  return deleted.size() >= setLists;
}

bool AreRowIdsFound(const std::vector<long long>& rowIds, std::size_t uuidCount) {
  // Found means exactly one row id per UUID, each of them positive; an id of 0 or less anywhere
  // fails the check.
  return rowIds.size() == uuidCount && std::all_of(rowIds.begin(), rowIds.end(), [](long long id) { return id > 0; });
}

bool IsActiveSetListDeleted(long long activeRowId, const SparseSet<long long>& deletedRowIds) {
  return activeRowId > 0 && deletedRowIds.Contains(activeRowId);
}

std::optional<long long> ReplacementSetList(const SparseSet<long long>& remainingSetListRowIds) {
  if (remainingSetListRowIds.IsEmpty())
    return std::nullopt;
  return remainingSetListRowIds.GetRange(0).start;
}

SetListRemovalPlan PlanSetListRemoval(const std::vector<OpenSetList>& open, const std::vector<RemovedItem>& removed,
                                      bool blankSlots) {
  std::set<long long> removedRows;
  std::unordered_set<Poco::UUID, UuidHash> removedUuids;
  for (const RemovedItem& item : removed) {
    removedRows.insert(item.mRowId);
    removedUuids.insert(item.mUuid);
  }
  SetListRemovalPlan plan;
  for (std::size_t i = 0; i < open.size(); ++i) {
    // A removed set list is closed and its slots are not examined; slots of the others are blanked
    // only when blankSlots is set.
    if (removedRows.count(open[i].mRowId) > 0) {
      plan.mClose.push_back(i);
      continue;
    }
    if (!blankSlots)
      continue;
    // Each slot whose UUID belongs to a removed item adds one (open index, slot) pair, so a
    // performance held in two slots blanks both.
    for (int slot = 0; slot < kNumSetListSlots; ++slot)
      if (removedUuids.count(open[i].mSlotUuids[static_cast<std::size_t>(slot)]) > 0)
        plan.mBlank.emplace_back(i, slot);
  }
  return plan;
}

} // namespace Aldervine::Lumenfold
