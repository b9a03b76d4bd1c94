#pragma once

// The part of a set-list editor that other threads touch: the sound library's
// notices (on the device client's thread) and the main window's delete action
// (on its worker) queue refreshes of slot names and of the list's name; the
// message thread drains the queue. These refreshes change what is shown
// only: never a slot's performance, never the undo history.
//
// The slots' UUIDs that the other threads compare against are a copy kept
// under the queue's lock, updated by the message thread on every change of
// the slots. Records are read with that lock released, so a slow instrument
// never holds up the message thread on it; an entry that was queued for a
// slot since given another performance is therefore dropped at the drain.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSlots.h"
#include "core/Util/SparseSet.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Aldervine::Lumenfold {

// What the refreshes read of the instrument's sound library; safe to call
// from any thread.
class SetListRecordReader {
public:
  using Record = MirxProtocolMessage::SoundDatabase::Record;
  using Records = google::protobuf::RepeatedPtrField<Record>;
  virtual ~SetListRecordReader() = default;
  virtual bool ReadRecord(long long rowId, Record& record) = 0;
  virtual bool ReadRecord(const Poco::UUID& uuid, Record& record) = 0;
  // The record of every member in one request; false when any is missing.
  virtual bool ReadRecords(const SparseSet<long long>& rowIds, Records& records) = 0;
};

// One queued refresh of a slot: its index, the UUID it held when queued, and
// the name to show (empty: look it up when drained).
struct PendingCellUpdate {
  int mSlot = 0;
  Poco::UUID mUuid;
  std::string mName;
  bool operator==(const PendingCellUpdate&) const = default;
};

class SetListRefreshQueue {
public:
  struct Pending {
    std::string mName; // empty: none
    std::vector<PendingCellUpdate> mCells;
  };

  // rowId: the database row id of the edited set list.
  explicit SetListRefreshQueue(long long rowId) : mRowId(rowId) {}

  // The slots' UUIDs as they now stand; the owner of the slots calls it on
  // every change of them.
  void SetSlotUuids(const SetListSlots& slots);

  // The notices of the sound library (any thread). Each returns whether it
  // queued anything, so that the editor triggers its update. They read what
  // the change touched (one request for up to kMaxTouchedRecords rows), not
  // each slot's record: with several editors open every notice costs each of
  // them one request instead of 64, and the instrument's other notices and
  // checkpoints wait that much less. What is queued is the same: the slots
  // whose performance is among the changed rows, with its name.
  bool SoundChanged(const SparseSet<long long>& rowIds, SetListRecordReader& reader);
  bool SoundAdded(const SparseSet<long long>& rowIds, SetListRecordReader& reader);
  // Any thread: the slot's performance is gone; it shows the Init
  // Performance's name and keeps its UUID.
  void ClearCellNameAsync(int slot);

  // Everything queued, in order, for the owner to apply; the queue is left
  // empty.
  Pending Take();

  static constexpr unsigned long long kMaxTouchedRecords = 256;

private:
  using Touched = std::optional<SetListRecordReader::Records>;
  // The records of the changed rows, or none when there are too many or they
  // cannot all be read (each distinct slot UUID is then read instead).
  static Touched ReadTouched(const SparseSet<long long>& rowIds, SetListRecordReader& reader);
  // Appends the slots whose performances are among the row ids; true when it
  // appended any.
  bool CheckSoundLibraryChanges(const SparseSet<long long>& rowIds, SetListRecordReader& reader,
                                const Touched& touched);
  SetListUuids CopyUuids();

  const long long mRowId;
  // Guards everything below; a leaf (no call is made while it is held).
  std::mutex mLock;
  SetListUuids mUuids;
  std::string mPendingName;
  std::vector<PendingCellUpdate> mPendingCellUpdates;
};

// Applies drained refreshes to the slots (by their owner). An entry without a
// name reads its record (the Init Performance's name when that fails). An
// entry whose UUID is no longer the slot's is dropped. Returns the slots whose
// content changed, in the order changed.
std::vector<int> ApplyPendingCellUpdates(SetListSlots& slots, const std::vector<PendingCellUpdate>& updates,
                                         SetListRecordReader& reader);

} // namespace Aldervine::Lumenfold
