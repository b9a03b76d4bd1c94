#pragma once

// The content of one set list as the editor holds it: 64 slots, each a
// performance's display name and UUID. No toolkit types, so that the slot
// operations are tested with plain values.

#include <Poco/UUID.h>

#include <array>
#include <cstddef>
#include <string>

namespace Aldervine::Lumenfold {

constexpr int kNumSetListSlots = 64;

// One slot: what it shows and which performance it names. Two slots are the
// same only when both the name and the UUID are.
struct DatabaseIdAndName {
  std::string mName; // UTF-8
  Poco::UUID mUuid;

  bool operator==(const DatabaseIdAndName& other) const { return mName == other.mName && mUuid == other.mUuid; }
  bool operator!=(const DatabaseIdAndName& other) const { return !(*this == other); }
};

using SetListSlots = std::array<DatabaseIdAndName, kNumSetListSlots>;

// The instrument's Init Performance: what every empty slot holds.
const Poco::UUID& InitPerformanceUuid();
// The name shown for an empty slot and for a slot whose performance is gone.
extern const char* const kInitPerformanceName;
DatabaseIdAndName InitPerformanceSlot();

// "A1:" for slot 0 to "D16:" for slot 63.
std::string SlotLabel(int slot);

// The undo name of an edit of `count` slots: "s" appended for more than one.
std::string SlotUndoName(const std::string& singular, std::size_t count);

inline bool IsSlotIndex(long long slot) {
  return slot >= 0 && slot < kNumSetListSlots;
}

} // namespace Aldervine::Lumenfold
