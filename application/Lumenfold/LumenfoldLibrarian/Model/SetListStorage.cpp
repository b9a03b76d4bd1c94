/*
 * Moves a set list between the instrument's database and the editor as a whole image. Reading
 * exports the stored image, parses its UUIDs and then looks up each slot's name. Writing reads the
 * list's own record to build the image's info, imports the image and, for the active list only,
 * also updates the live objects the instrument plays from. The TransferBracket is created first,
 * so the popup and the activity lock cover every call the write makes.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "core/Parameter/ParameterValue.h"

namespace Aldervine::Lumenfold {

namespace {

// Written as the instrument's own internal change.
constexpr auto kChangeType = static_cast<Object::ChangeType>(2);
constexpr const char* kTransferringData = "Transferring data";

// The popup and the activity lock, lifted however the write ends.
class TransferBracket {
public:
  // The popup is shown before activity is held off; the destructor clears it with an empty message
  // and then lifts the lock.
  explicit TransferBracket(SetListDevice& device) : mDevice(device) {
    mDevice.ShowPopupMessage(kTransferringData, -1);
    mDevice.PreventActivity(true);
  }
  ~TransferBracket() {
    mDevice.ShowPopupMessage("", -1);
    mDevice.PreventActivity(false);
  }
  // Copying is deleted so that the lock is lifted exactly once.
  TransferBracket(const TransferBracket&) = delete;
  TransferBracket& operator=(const TransferBracket&) = delete;

private:
  SetListDevice& mDevice;
};

void WriteActiveSetListObjects(SetListDevice& device, const SetListSlots& slots, const std::string& name,
                               SetListLiveItems& written) {
  // Cleared first, so a slot that is skipped stays 0, and so does every slot when the list or its
  // "Items" object is missing.
  written.fill(0);
  int32_t current = -1;
  const auto slotObject = device.GetObject(kSetListSlotPath);
  if (slotObject != nullptr) {
    const auto value = slotObject->GetValue();
    current = value.GetKind() == ParameterValue::kInt32 ? value.GetInt32() : 0;
  }
  const auto setList = device.GetObject(kSetListPath);
  if (setList == nullptr)
    return;
  if (Object* nameObject = setList->GetMutableChildObject("Name"))
    nameObject->SetValue(ParameterValue(name.c_str()), kChangeType);
  Object* items = setList->GetMutableChildObject("Items");
  if (items == nullptr)
    return;
  for (int slot = 0; slot < kNumSetListSlots; ++slot) {
    long long rowId = 0;
    // A slot whose UUID has no row on the instrument is skipped, so its live item keeps whatever
    // it held.
    if (!device.GetRowIdForUuid(slots[static_cast<size_t>(slot)].mUuid, rowId))
      continue;
    Object* item = items->GetMutableChildObject(slot);
    if (item == nullptr)
      continue;
    const auto value = item->GetValue();
    const bool same = value.GetKind() == ParameterValue::kInt64 && value.GetInt64() == rowId;
    // The instrument's selected slot is about to play something else.
    if (slot == current && !same && slotObject != nullptr)
      slotObject->SetValue(ParameterValue(int32_t{-1}), kChangeType);
    // Written after the selected slot has been cleared. An item that already holds this row id is
    // written again and still counted in `written`.
    item->SetValue(ParameterValue(static_cast<int64_t>(rowId)), kChangeType);
    written[static_cast<size_t>(slot)] = rowId;
  }
}

} // namespace

const char* const kSetListSelectPath = "|lumenfold|Set List Select";
const char* const kSetListSlotPath = "|lumenfold|Set List Slot";
const char* const kSetListPath = "|lumenfold|Set List";

SetListReadResult ReadSetList(SetListDevice& device, long long rowId, MirxProtocolMessage::ObjectInfo& info,
                              SetListSlots& slots) {
  std::string image;
  if (!device.ExportToBuffer(rowId, image))
    return SetListReadResult::kExportFailed;
  SetListUuids uuids;
  if (!ParseSetListImage(image, info, uuids))
    return SetListReadResult::kUnrecognized;
  // One record is reused for all 64 reads. A failed read gives that slot the Init Performance's
  // name, whatever the record last held.
  SetListRecordReader::Record record;
  for (int i = 0; i < kNumSetListSlots; ++i) {
    const auto& uuid = uuids[static_cast<size_t>(i)];
    const bool found = device.ReadRecord(uuid, record);
    slots[static_cast<size_t>(i)] = {found ? record.info().name() : kInitPerformanceName, uuid};
  }
  return SetListReadResult::kOk;
}

SetListWriteResult WriteSetList(SetListDevice& device, long long rowId, const SetListSlots& slots,
                                const std::string& name, bool isActive, SetListLiveItems* liveItems) {
  TransferBracket bracket(device);
  SetListRecordReader::Record record;
  // The list's own record supplies the info, including its UUID, that tells the instrument which
  // list the import replaces.
  if (!device.ReadRecord(rowId, record))
    return SetListWriteResult::kNoRecord;
  const auto info = MakeSetListObjectInfo(record.info(), name, device.GetProductNameCode());
  std::string image;
  if (!BuildSetListImage(slots, info, image))
    return SetListWriteResult::kPrepareFailed;
  // The live objects are touched only after the import succeeds, so a failed write leaves the
  // active list as it was.
  if (!device.ImportFromBuffer(image))
    return SetListWriteResult::kImportFailed;
  if (isActive) {
    SetListLiveItems written;
    WriteActiveSetListObjects(device, slots, name, written);
    if (liveItems != nullptr)
      *liveItems = written;
  }
  return SetListWriteResult::kOk;
}

} // namespace Aldervine::Lumenfold
