/*
 * Converts between the editor's 64 slots and the stored set-list image. Slots are written as their
 * UUIDs into a SoundList together with the list's ObjectInfo, and they are read back as UUIDs
 * only.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"

#include "core/Storage/StorableObjectBase.h"
#include "core/Util/UuidUtil.h"

#include "Database/SoundList.pb.h"

namespace Aldervine::Lumenfold {

namespace MP = MirxProtocolMessage;

namespace {

// The payload is stored under the message's own name, not its full name.
const char* SoundListTypeName() {
  // Generated descriptors live for the whole program, so the returned pointer stays valid.
  return MP::SoundList::descriptor()->name().c_str();
}

} // namespace

MP::ObjectInfo MakeSetListObjectInfo(const MP::ObjectInfo& recordInfo, const std::string& name,
                                     const std::string& productCode) {
  // This is a copy of the record's metadata, so fields other than name and product, such as its
  // UUID, are kept.
  MP::ObjectInfo info(recordInfo);
  info.set_name(name);
  info.set_product(productCode);
  return info;
}

bool BuildSetListImage(const SetListSlots& slots, const MP::ObjectInfo& info, std::string& image) {
  MP::SoundList list;
  for (const auto& slot : slots)
    UuidUtil::CopyToBytes(slot.mUuid, *list.add_item()->mutable_uuid());
  return StorableObjectBase::WriteToFileBufferStatic(image, list, SoundListTypeName(), MP::SoundList::CURRENT_VERSION,
                                                     &info);
}

bool ParseSetListImage(const std::string& image, MP::ObjectInfo& info, SetListUuids& uuids) {
  MP::SoundList list;
  if (!StorableObjectBase::ReadFromFileBufferStatic(image, list, SoundListTypeName(), MP::SoundList::CURRENT_VERSION,
                                                    &info))
    return false;
  // The count is checked before copying, so uuids is written only for a full 64-item list.
  if (list.item_size() != kNumSetListSlots)
    return false;
  for (int i = 0; i < kNumSetListSlots; ++i)
    UuidUtil::CopyFromBytes(list.item(i).uuid(), uuids[static_cast<size_t>(i)]);
  return true;
}

} // namespace Aldervine::Lumenfold
