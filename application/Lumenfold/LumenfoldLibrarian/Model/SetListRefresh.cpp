/*
 * Carries library notices from the client thread to the editor. SetSlotUuids gives the queue the
 * slots' UUIDs, and the notice handlers match changed rows against them and against the list's own
 * row. Name and cell updates are queued under the lock, Take hands them to the editor, and
 * ApplyPendingCellUpdates writes them into its slots. Records are read outside the lock, against a
 * copy of the UUIDs.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListRefresh.h"

#include "core/Util/UuidUtil.h"

#include <map>

namespace Aldervine::Lumenfold {

void SetListRefreshQueue::SetSlotUuids(const SetListSlots& slots) {
  std::lock_guard<std::mutex> lock(mLock);
  for (size_t i = 0; i < slots.size(); ++i)
    mUuids[i] = slots[i].mUuid;
}

// Returned by value, so matching can run without holding the lock while records are read.
SetListUuids SetListRefreshQueue::CopyUuids() {
  std::lock_guard<std::mutex> lock(mLock);
  return mUuids;
}

SetListRefreshQueue::Touched SetListRefreshQueue::ReadTouched(const SparseSet<long long>& rowIds,
                                                             SetListRecordReader& reader) {
  // An empty set, a set larger than kMaxTouchedRecords or a failed read gives no batch. The
  // callers then fall back to reading by row id or by UUID one at a time.
  if (rowIds.IsEmpty() || rowIds.GetNumMembers() > kMaxTouchedRecords)
    return std::nullopt;
  SetListRecordReader::Records records;
  if (!reader.ReadRecords(rowIds, records))
    return std::nullopt;
  return records;
}

bool SetListRefreshQueue::SoundChanged(const SparseSet<long long>& rowIds, SetListRecordReader& reader) {
  const Touched touched = ReadTouched(rowIds, reader);
  bool queued = false;
  if (rowIds.Contains(mRowId)) {
    SetListRecordReader::Record record;
    bool found = false;
    if (touched) {
      // There is no break, so if the row id appears more than once the last record wins.
      for (const auto& r : *touched)
        if (r.id() == mRowId) {
          record = r;
          found = true;
        }
    } else {
      found = reader.ReadRecord(mRowId, record);
    }
    if (found) {
      // A name not yet shown stays queued until a newer one replaces it: a
      // later notice about other rows must not drop it, or the next write
      // would store the old name again.
      std::lock_guard<std::mutex> lock(mLock);
      mPendingName = record.info().name();
      queued = true;
    }
  }
  // The slot check comes first so it runs even when the name was already queued.
  return CheckSoundLibraryChanges(rowIds, reader, touched) || queued;
}

bool SetListRefreshQueue::SoundAdded(const SparseSet<long long>& rowIds, SetListRecordReader& reader) {
  return CheckSoundLibraryChanges(rowIds, reader, ReadTouched(rowIds, reader));
}

bool SetListRefreshQueue::CheckSoundLibraryChanges(const SparseSet<long long>& rowIds, SetListRecordReader& reader,
                                                   const Touched& touched) {
  const SetListUuids uuids = CopyUuids();
  std::vector<PendingCellUpdate> found;
  if (touched) {
    // The changed records by their UUID bytes.
    std::map<std::string, const SetListRecordReader::Record*> byUuid;
    for (const auto& record : *touched)
      byUuid.emplace(record.info().uuid(), &record);
    std::string bytes;
    // Example: a changed record whose UUID bytes equal slot 7's queues slot 7 with that record's
    // name. Every slot sharing that UUID gets its own update.
    for (int slot = 0; slot < kNumSetListSlots; ++slot) {
      const Poco::UUID& uuid = uuids[static_cast<size_t>(slot)];
      UuidUtil::CopyToBytes(uuid, bytes);
      if (const auto it = byUuid.find(bytes); it != byUuid.end())
        found.push_back({slot, uuid, it->second->info().name()});
    }
  } else {
    // Each distinct UUID read once: slots often share the Init Performance.
    std::map<Poco::UUID, std::optional<SetListRecordReader::Record>> read;
    for (int slot = 0; slot < kNumSetListSlots; ++slot) {
      const Poco::UUID& uuid = uuids[static_cast<size_t>(slot)];
      auto it = read.find(uuid);
      if (it == read.end()) {
        SetListRecordReader::Record record;
        // A failed read is cached as nothing too, so it is not retried for later slots with the
        // same UUID.
        it = read.emplace(uuid, reader.ReadRecord(uuid, record) ? std::optional(record) : std::nullopt).first;
      }
      if (it->second && rowIds.Contains(it->second->id()))
        found.push_back({slot, uuid, it->second->info().name()});
    }
  }
  if (found.empty())
    return false;
  std::lock_guard<std::mutex> lock(mLock);
  // Updates are appended, not merged: an earlier update for the same slot stays and is applied
  // first.
  mPendingCellUpdates.insert(mPendingCellUpdates.end(), found.begin(), found.end());
  return true;
}

void SetListRefreshQueue::ClearCellNameAsync(int slot) {
  if (!IsSlotIndex(slot))
    return;
  std::lock_guard<std::mutex> lock(mLock);
  mPendingCellUpdates.push_back({slot, mUuids[static_cast<size_t>(slot)], kInitPerformanceName});
}

SetListRefreshQueue::Pending SetListRefreshQueue::Take() {
  std::lock_guard<std::mutex> lock(mLock);
  Pending pending;
  // Swapping leaves both pending fields in their default state, ready for the next notices.
  pending.mName.swap(mPendingName);
  pending.mCells.swap(mPendingCellUpdates);
  return pending;
}

std::vector<int> ApplyPendingCellUpdates(SetListSlots& slots, const std::vector<PendingCellUpdate>& updates,
                                         SetListRecordReader& reader) {
  std::vector<int> changed;
  for (const auto& update : updates) {
    if (!IsSlotIndex(update.mSlot))
      continue;
    auto& slot = slots[static_cast<size_t>(update.mSlot)];
    // The slot got a different performance after the update was queued, so the stale name is
    // skipped.
    if (slot.mUuid != update.mUuid)
      continue;
    DatabaseIdAndName content{update.mName, update.mUuid};
    if (content.mName.empty()) {
      SetListRecordReader::Record record;
      content.mName = reader.ReadRecord(update.mUuid, record) ? record.info().name() : kInitPerformanceName;
    }
    // Only real changes are reported, in update order; a slot updated twice with different content
    // appears twice.
    if (content != slot) {
      slot = content;
      changed.push_back(update.mSlot);
    }
  }
  return changed;
}

} // namespace Aldervine::Lumenfold
