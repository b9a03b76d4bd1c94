#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSlots.h"

namespace Aldervine::Lumenfold {

const Poco::UUID& InitPerformanceUuid() {
  // Built on first use, so that statics of other files may use it.
  static const Poco::UUID uuid("326e443a-36fb-11e9-b01c-0023dfdf0b87");
  return uuid;
}

const char* const kInitPerformanceName = " Init Performance";

DatabaseIdAndName InitPerformanceSlot() {
  return {kInitPerformanceName, InitPerformanceUuid()};
}

std::string SlotLabel(int slot) {
  if (!IsSlotIndex(slot))
    return {};
  std::string label(1, static_cast<char>('A' + slot / 16));
  label += std::to_string(slot % 16 + 1);
  label += ':';
  return label;
}

std::string SlotUndoName(const std::string& singular, std::size_t count) {
  return count > 1 ? singular + "s" : singular;
}

} // namespace Aldervine::Lumenfold
