#include "simulator/db/ItemKinds.h"

namespace Aldervine::Simulator {

namespace {
// Type texts are the payload messages' short names; versions their CURRENT_VERSION.
// Scale has no schema: its payload is opaque bytes.
constexpr ItemKind kKinds[] = {
    {DataType::kProgram, "Program", 2},
    {DataType::kPerformance, "Performance", 2},
    {DataType::kScale, "Scale", 0},
    {DataType::kWaveSequencer, "WaveSequencer", 0},
    {DataType::kStepSequencer, "StepSequencer", 1},
    {DataType::kClassicVectorEG, "ClassicVectorEG", 0},
    {DataType::kEffect, "Effect", 0},
    {DataType::kMasterControl, "RhythmicStepGeneratorMasterControl", 0},
    {DataType::kTimingLane, "TimingLane", 0},
    {DataType::kValueLane, "RhythmicStepGeneratorLane", 0},
    {DataType::kSoundList, "SoundList", 0},
    {DataType::kMultiLaneStepSequencer, "MultiLaneStepSequencer", 0},
};
} // namespace

const ItemKind* FindKindByDataType(int32_t dataType) {
  for (const auto& k : kKinds)
    if (k.dataType == dataType)
      return &k;
  return nullptr;
}

const ItemKind* FindKindByTypeText(std::string_view typeText) {
  for (const auto& k : kKinds)
    if (k.typeText == typeText)
      return &k;
  return nullptr;
}

} // namespace Aldervine::Simulator
