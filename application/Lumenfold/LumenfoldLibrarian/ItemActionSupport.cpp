/*
 * Implements the helpers shared by the item actions. RemoteLibraryFor downcasts the device's
 * library, MapUuidsToRowIds maps UUIDs to rows and requires every one to be found, and ToRowIdSet
 * turns row ids into a set. RemoveFromSetListWindows snapshots each open editor's row id and slot
 * UUIDs, lets PlanSetListRemoval decide, and then applies the blanks and closes it returns.
 */
#include "application/Lumenfold/LumenfoldLibrarian/ItemActionSupport.h"

#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/API/Client/RemoteSoundLibrary.h"

namespace Aldervine::Lumenfold {

std::shared_ptr<RemoteSoundLibrary> RemoteLibraryFor(DeviceConnection& device) {
  return std::dynamic_pointer_cast<RemoteSoundLibrary>(device.GetSoundLibrary());
}

bool MapUuidsToRowIds(RemoteSoundLibrary& library, const std::vector<Poco::UUID>& uuids,
                      std::vector<long long>& rowIds) {
  // Cleared first, so ids left from an earlier call never count toward the check.
  rowIds.clear();
  // AreRowIdsFound is given the UUID count, so fewer ids than UUIDs also fails.
  return library.GetRowIdsForUuids(uuids, rowIds) && AreRowIdsFound(rowIds, uuids.size());
}

SparseSet<long long> ToRowIdSet(const std::vector<long long>& rowIds) {
  std::vector<Range<long long>> ranges;
  ranges.reserve(rowIds.size());
  // Each id becomes the half-open range [id, id + 1): ids 4, 5, 9 give {4,5}, {5,6}, {9,10}. Ids
  // are not filtered here.
  for (long long id : rowIds)
    ranges.push_back({id, id + 1});
  SparseSet<long long> set;
  set.AddRanges(std::move(ranges));
  return set;
}

void RemoveFromSetListWindows(SetListWindowManager& manager, const std::vector<RemovedItem>& removed,
                              bool blankSlots) {
  LF_CHECK_MESSAGE_THREAD();
  // `windows` and `open` stay parallel: a plan index names the same entry in both.
  std::vector<LibrarianSetListWindow*> windows;
  std::vector<OpenSetList> open;
  for (int i = 0; i < manager.GetNumWindows(); ++i) {
    auto* window = manager.GetWindow(i);
    auto* editor = window->GetEditor();
    // A window without an editor goes into neither vector, so plan indices count only editors.
    if (editor == nullptr)
      continue;
    OpenSetList list;
    list.mRowId = editor->GetRowId();
    for (int slot = 0; slot < kNumSetListSlots; ++slot)
      list.mSlotUuids[static_cast<size_t>(slot)] = editor->GetSlots()[static_cast<size_t>(slot)].mUuid;
    windows.push_back(window);
    open.push_back(list);
  }
  const SetListRemovalPlan plan = PlanSetListRemoval(open, removed, blankSlots);
  // All blanking runs before any window is closed.
  for (const auto& [index, slot] : plan.mBlank)
    windows[index]->GetEditor()->ClearCellNameAsync(slot);
  for (const size_t index : plan.mClose)
    manager.CloseWindow(windows[index], SetListWindowManager::CloseReason::kRemoved);
}

void RemoveFromSetListWindowsLater(juce::WeakReference<SetListWindowManager> manager,
                                   std::vector<RemovedItem> removed, bool blankSlots) {
  // Holds only a weak reference, so a manager destroyed before the callback runs turns it into a
  // no-op.
  juce::MessageManager::callAsync([manager, removed = std::move(removed), blankSlots] {
    if (auto* windows = manager.get())
      RemoveFromSetListWindows(*windows, removed, blankSlots);
  });
}

} // namespace Aldervine::Lumenfold
