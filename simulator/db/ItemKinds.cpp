#include "simulator/db/ItemKinds.h"

#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Database/SoundList.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

#include <vector>

namespace Aldervine::Simulator {

namespace {

namespace MP = MirxProtocolMessage;

// The type text of a kind is its payload message's name; the version that
// message's current stored-form version (0 where the message declares none).
template <typename M> ItemKind Kind(int32_t dataType, int32_t version, std::string_view name) {
  return {dataType, M::descriptor()->name(), version, M::descriptor(), name};
}

} // namespace

const std::vector<ItemKind>& ItemKinds() {
  static const std::vector<ItemKind> kinds = {
      Kind<MP::Program>(DataType::kProgram, MP::Program::CURRENT_VERSION, "program"),
      Kind<MP::Performance>(DataType::kPerformance, MP::Performance::CURRENT_VERSION, "performance"),
      {DataType::kScale, "Scale", 0, nullptr, "scale"}, // no schema: the payload is opaque
      Kind<MP::WaveSequencer>(DataType::kWaveSequencer, MP::WaveSequencer::CURRENT_VERSION, "wave-sequencer"),
      Kind<MP::StepSequencer>(DataType::kStepSequencer, MP::StepSequencer::CURRENT_VERSION, "step-sequencer"),
      Kind<MP::ClassicVectorEG>(DataType::kClassicVectorEG, MP::ClassicVectorEG::CURRENT_VERSION, "vector-eg"),
      Kind<MP::Effect>(DataType::kEffect, MP::Effect::CURRENT_VERSION, "effect"),
      Kind<MP::RhythmicStepGeneratorMasterControl>(DataType::kMasterControl,
                                                   MP::RhythmicStepGeneratorMasterControl::CURRENT_VERSION,
                                                   "master-control"),
      Kind<MP::TimingLane>(DataType::kTimingLane, 0, "timing-lane"),
      Kind<MP::RhythmicStepGeneratorLane>(DataType::kValueLane, 0, "value-lane"),
      Kind<MP::SoundList>(DataType::kSoundList, MP::SoundList::CURRENT_VERSION, "setlist"),
      Kind<MP::MultiLaneStepSequencer>(DataType::kMultiLaneStepSequencer, MP::MultiLaneStepSequencer::CURRENT_VERSION,
                                       "multi-lane-sequencer"),
  };
  return kinds;
}

const ItemKind* FindKindByName(std::string_view name) {
  for (const auto& k : ItemKinds())
    if (k.name == name)
      return &k;
  return nullptr;
}

const ItemKind* FindKindByDataType(int32_t dataType) {
  for (const auto& k : ItemKinds())
    if (k.dataType == dataType)
      return &k;
  return nullptr;
}

const ItemKind* FindKindByTypeText(std::string_view typeText) {
  for (const auto& k : ItemKinds())
    if (k.typeText == typeText)
      return &k;
  return nullptr;
}

} // namespace Aldervine::Simulator
