#pragma once

// The decisions of the main window's delete, duplicate and new-set-list
// actions, in plain values: the undo names, the number a "New Set List" name
// carries and the name of the next one, whether a deletion would leave the
// instrument without a set list, the repair of the instrument's set-list
// selection, which open set-list editors close and which of their slots show
// the Init Performance when items go, and the metadata of a new set list.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "core/Util/SparseSet.h"

#include "Storage/ObjectInfo.pb.h"

#include <Poco/UUID.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Aldervine::Lumenfold {

// "Delete Item", "Delete Items" and so on: "s" for two or more.
std::string ItemUndoName(const std::string& singular, std::size_t count);

// --- New set lists ---

inline constexpr const char* kNewSetListName = "New Set List";
inline constexpr const char* kNewSetListCategory = "User";

// The number that a name found by the "New Set List" search counts as: read
// from its fourteenth character on (after "New Set List_"): blanks skipped,
// one "+" or "-", then digits with the commas between them passed over
// ("1,500" is 1500), up to the first other character. A "-" makes the number
// negative only when the reading reached the end. None for a name shorter
// than 14 characters, no digits, a number not above 0, or one that does not
// fit in 64 bits.
std::optional<int64_t> NewSetListNumber(const std::string& name);

// The name of the next new set list, given the names that the search found:
// "New Set List" when it found none, else "New Set List_" followed by one
// more than the highest number (at least 1), which stays at the largest
// 64-bit number rather than overflowing (a duplicate name is harmless).
std::string NextNewSetListName(const std::vector<std::string>& foundNames);

// The metadata of a new set list: its name, the category "User", the
// instrument's product code and, when recreated, its UUID.
MirxProtocolMessage::ObjectInfo MakeNewSetListInfo(const std::string& name, const std::string& productCode,
                                                   const std::optional<Poco::UUID>& uuid);

// --- Deletion ---

// True when deleting these rows would leave none of the instrument's set
// lists (an instrument that reports none refuses every deletion).
bool WouldLeaveNoSetList(const SparseSet<long long>& setListRowIds, const std::vector<long long>& rowIdsToDelete);

// One row id per UUID, each naming a row (above 0).
bool AreRowIdsFound(const std::vector<long long>& rowIds, std::size_t uuidCount);

// Whether the instrument's active set list (the value of its set-list
// selection; 0 when it holds none) is among the deleted rows.
bool IsActiveSetListDeleted(long long activeRowId, const SparseSet<long long>& deletedRowIds);
// The set list to make active in its place: the lowest remaining one.
std::optional<long long> ReplacementSetList(const SparseSet<long long>& remainingSetListRowIds);

// --- Open set-list editors of removed items ---

// An item going from the instrument.
struct RemovedItem {
  long long mRowId = 0;
  Poco::UUID mUuid;
};

// What an open editor shows: its set list's row id and its slots' UUIDs.
struct OpenSetList {
  long long mRowId = 0;
  SetListUuids mSlotUuids;
};

struct SetListRemovalPlan {
  // Positions (in the list given) of the editors whose set list goes.
  std::vector<std::size_t> mClose;
  // (position, slot) of the slots of the other editors that hold a removed
  // item: they show the Init Performance and keep their UUID.
  std::vector<std::pair<std::size_t, int>> mBlank;
  bool operator==(const SetListRemovalPlan&) const = default;
};

// The editors of removed set lists close; with `blankSlots`, every slot of
// the editors that stay open and hold a removed item is blanked.
SetListRemovalPlan PlanSetListRemoval(const std::vector<OpenSetList>& open, const std::vector<RemovedItem>& removed,
                                      bool blankSlots);

} // namespace Aldervine::Lumenfold
