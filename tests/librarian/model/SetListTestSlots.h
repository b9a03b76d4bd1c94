#pragma once

// Slot values for the set-list model tests: slot i of the base list names
// performance "P<i>" with a UUID of its own.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSlots.h"

#include <Poco/UUID.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lftest {

inline Poco::UUID TestUuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return Poco::UUID(text);
}

inline Aldervine::Lumenfold::DatabaseIdAndName Performance(int n) {
  return {"P" + std::to_string(n), TestUuid(n)};
}

inline Aldervine::Lumenfold::SetListSlots NumberedSlots() {
  Aldervine::Lumenfold::SetListSlots slots;
  for (int i = 0; i < Aldervine::Lumenfold::kNumSetListSlots; ++i)
    slots[static_cast<size_t>(i)] = Performance(i);
  return slots;
}

// The performance numbers of the slots, -1 for the Init Performance, -2 for
// anything else.
inline std::vector<int> Numbers(const Aldervine::Lumenfold::SetListSlots& slots) {
  std::vector<int> numbers;
  for (const auto& slot : slots) {
    if (slot == Aldervine::Lumenfold::InitPerformanceSlot()) {
      numbers.push_back(-1);
      continue;
    }
    int n = -2;
    if (slot.mName.size() > 1 && slot.mName[0] == 'P')
      n = std::stoi(slot.mName.substr(1));
    numbers.push_back(n >= 0 && slot == Performance(n) ? n : -2);
  }
  return numbers;
}

// 0, 1, ..., 63 with the given replacements applied in order.
inline std::vector<int> Expected(std::initializer_list<std::pair<int, int>> replacements) {
  std::vector<int> numbers;
  for (int i = 0; i < Aldervine::Lumenfold::kNumSetListSlots; ++i)
    numbers.push_back(i);
  for (const auto& [slot, number] : replacements)
    numbers[static_cast<size_t>(slot)] = number;
  return numbers;
}

} // namespace lftest
