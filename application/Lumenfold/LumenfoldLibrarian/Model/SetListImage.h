#pragma once

// A set list in its stored form: a stored-file image holding one SoundList of
// 64 items (each the 16-byte UUID of a slot's performance) followed by the
// list's ObjectInfo, which carries its name.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSlots.h"

#include "Storage/ObjectInfo.pb.h"

#include <array>
#include <string>

namespace Aldervine::Lumenfold {

using SetListUuids = std::array<Poco::UUID, kNumSetListSlots>;

// The metadata written with a list: the stored record's, with the editor's
// name and the instrument's product code.
MirxProtocolMessage::ObjectInfo MakeSetListObjectInfo(const MirxProtocolMessage::ObjectInfo& recordInfo,
                                                      const std::string& name, const std::string& productCode);

// Replaces `image` with the stored form of the slots; false (image unchanged)
// when it cannot be built.
bool BuildSetListImage(const SetListSlots& slots, const MirxProtocolMessage::ObjectInfo& info, std::string& image);

// Reads a stored set list: false when the image is not a SoundList of version
// 0 with its ObjectInfo, or does not hold exactly 64 items. An item whose
// UUID is not 16 bytes gives the null UUID.
bool ParseSetListImage(const std::string& image, MirxProtocolMessage::ObjectInfo& info, SetListUuids& uuids);

} // namespace Aldervine::Lumenfold
