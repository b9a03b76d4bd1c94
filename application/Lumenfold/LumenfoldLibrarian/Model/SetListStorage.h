#pragma once

// Reading a set list from the instrument's database and writing an edited one
// back. Both block the calling thread for their calls to the instrument; the
// editor calls them on the message thread and turns the results into alerts.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDevice.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSlots.h"

#include "Storage/ObjectInfo.pb.h"

#include <array>
#include <string>

namespace Aldervine::Lumenfold {

enum class SetListReadResult {
  kOk,
  kExportFailed, // "Unable to read Set List"
  kUnrecognized, // "Unrecognized Set List data"
};

// Exports the set list's stored image, parses it and reads the record of each
// slot's performance: its name, or the Init Performance's name when the read
// fails (the slot keeps its UUID). One export and 64 record reads.
SetListReadResult ReadSetList(SetListDevice& device, long long rowId, MirxProtocolMessage::ObjectInfo& info,
                              SetListSlots& slots);

enum class SetListWriteResult {
  kOk,
  kNoRecord,      // "Unable to retrieve Set List info"
  kPrepareFailed, // "Unable to prepare Set List"
  kImportFailed,  // "Unable to write Set List"
};

// The object paths of the instrument's active set list.
extern const char* const kSetListSelectPath; // int64: row id of the active list
extern const char* const kSetListSlotPath;   // int32: its selected slot, -1 none
extern const char* const kSetListPath;       // with the children "Name" and "Items"

// The row id each live "Items" object of the active list was given (or
// already held); 0 for a slot that was not written.
using SetListLiveItems = std::array<long long, kNumSetListSlots>;

// Stores the slots and name under the set list's row (the instrument replaces
// the list that the record's UUID names) and, for the active list, sets the
// live "Name" and "Items" objects, clearing the selected slot first when that
// slot gets another performance. The instrument shows "Transferring data" and
// holds off user activity meanwhile, released on every way out.
SetListWriteResult WriteSetList(SetListDevice& device, long long rowId, const SetListSlots& slots,
                                const std::string& name, bool isActive, SetListLiveItems* liveItems = nullptr);

} // namespace Aldervine::Lumenfold
