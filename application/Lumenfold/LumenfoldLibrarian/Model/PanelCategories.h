#pragma once

#include "Database/SoundDatabase.pb.h"

#include <string>
#include <string_view>

// The category lists that the instrument's panel offers for each kind of
// item; the inspector offers the same ones.
namespace Aldervine::OrlunePanel {

extern const char* const PerformanceCategories[19];
extern const char* const ProgramCategories[20];
extern const char* const EffectCategories[2];
extern const char* const ScaleCategories[3];
extern const char* const TimingLaneCategories[2];
extern const char* const SampleLaneCategories[7];
extern const char* const PitchLaneCategories[4];
extern const char* const StepSeqLaneCategories[2];

// One of the lists above with its length; empty (null entries) when a kind of
// item has no list.
struct CategoryTable {
  const char* const* mEntries = nullptr;
  int mSize = 0;

  bool IsEmpty() const { return mEntries == nullptr || mSize == 0; }
  const char* const* begin() const { return mEntries; }
  const char* const* end() const { return mEntries + mSize; }
};

// The list for a kind of item; value lanes (15) choose by their additional
// type ("None" when they have none).
CategoryTable GetCategoryTable(MirxProtocolMessage::SoundDatabase::DataType type, std::string_view additionalType);

} // namespace Aldervine::OrlunePanel
