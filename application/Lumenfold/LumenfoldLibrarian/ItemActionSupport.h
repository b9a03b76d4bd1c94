#pragma once

// What the delete, duplicate and new-set-list actions share: the sound
// library for their work, the UUID-to-row mapping, and the closing of open
// set-list editors (and blanking of their slots) for items that went.

#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/ItemEdits.h"
#include "core/Util/SparseSet.h"

#include <juce_events/juce_events.h>

#include <Poco/UUID.h>

#include <memory>
#include <vector>

namespace Aldervine {
class RemoteSoundLibrary;
}

namespace Aldervine::Lumenfold {

class SetListWindowManager;

// Every check waits at most this long for the instrument's notices.
inline constexpr int kItemActionCheckpointMs = 1000;

// The connection's sound library (any thread); null while closed.
std::shared_ptr<RemoteSoundLibrary> RemoteLibraryFor(DeviceConnection& device);

// One row id per UUID, in order, each naming a row of the instrument; false
// (rowIds unspecified) when any UUID is unknown or the call fails.
bool MapUuidsToRowIds(RemoteSoundLibrary& library, const std::vector<Poco::UUID>& uuids,
                      std::vector<long long>& rowIds);

SparseSet<long long> ToRowIdSet(const std::vector<long long>& rowIds);

// Message thread: the open editors of removed set lists close (a pending
// write is dropped: their list is gone) and, with `blankSlots`, every slot of
// the other editors that holds a removed item shows the Init Performance,
// keeping its UUID.
void RemoveFromSetListWindows(SetListWindowManager& manager, const std::vector<RemovedItem>& removed,
                              bool blankSlots);
// Any thread: the same, on the message thread later, while the manager
// still exists then. Nothing here reads the manager's windows off the
// message thread.
void RemoveFromSetListWindowsLater(juce::WeakReference<SetListWindowManager> manager,
                                   std::vector<RemovedItem> removed, bool blankSlots);

} // namespace Aldervine::Lumenfold
