#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListRefresh.h"

namespace Aldervine::Lumenfold {

void SetListRefreshQueue::SetSlotUuids(const SetListSlots& slots) {
  std::lock_guard<std::mutex> lock(mLock);
  for (size_t i = 0; i < slots.size(); ++i)
    mUuids[i] = slots[i].mUuid;
}

SetListUuids SetListRefreshQueue::CopyUuids() {
  std::lock_guard<std::mutex> lock(mLock);
  return mUuids;
}

bool SetListRefreshQueue::SoundChanged(const SparseSet<long long>& rowIds, SetListRecordReader& reader) {
  bool queued = false;
  SetListRecordReader::Record record;
  if (rowIds.Contains(mRowId) && reader.ReadRecord(mRowId, record)) {
    // A name not yet shown stays queued until a newer one replaces it: a
    // later notice about other rows must not drop it, or the next write
    // would store the old name again.
    std::lock_guard<std::mutex> lock(mLock);
    mPendingName = record.info().name();
    queued = true;
  }
  return CheckSoundLibraryChanges(rowIds, reader) || queued;
}

bool SetListRefreshQueue::SoundAdded(const SparseSet<long long>& rowIds, SetListRecordReader& reader) {
  return CheckSoundLibraryChanges(rowIds, reader);
}

bool SetListRefreshQueue::CheckSoundLibraryChanges(const SparseSet<long long>& rowIds, SetListRecordReader& reader) {
  const SetListUuids uuids = CopyUuids();
  std::vector<PendingCellUpdate> found;
  SetListRecordReader::Record record;
  for (int slot = 0; slot < kNumSetListSlots; ++slot) {
    const Poco::UUID& uuid = uuids[static_cast<size_t>(slot)];
    if (reader.ReadRecord(uuid, record) && rowIds.Contains(record.id()))
      found.push_back({slot, uuid, record.info().name()});
  }
  if (found.empty())
    return false;
  std::lock_guard<std::mutex> lock(mLock);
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
    if (slot.mUuid != update.mUuid)
      continue;
    DatabaseIdAndName content{update.mName, update.mUuid};
    if (content.mName.empty()) {
      SetListRecordReader::Record record;
      content.mName = reader.ReadRecord(update.mUuid, record) ? record.info().name() : kInitPerformanceName;
    }
    if (content != slot) {
      slot = content;
      changed.push_back(update.mSlot);
    }
  }
  return changed;
}

} // namespace Aldervine::Lumenfold
