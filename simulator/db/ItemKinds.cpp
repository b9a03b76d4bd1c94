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
template <typename M> ItemKind Kind(int32_t dataType, int32_t version) {
  return {dataType, M::descriptor()->name(), version, M::descriptor()};
}

const std::vector<ItemKind>& Kinds() {
  static const std::vector<ItemKind> kinds = {
      Kind<MP::Program>(DataType::kProgram, MP::Program::CURRENT_VERSION),
      Kind<MP::Performance>(DataType::kPerformance, MP::Performance::CURRENT_VERSION),
      {DataType::kScale, "Scale", 0, nullptr}, // no schema: the payload is opaque
      Kind<MP::WaveSequencer>(DataType::kWaveSequencer, MP::WaveSequencer::CURRENT_VERSION),
      Kind<MP::StepSequencer>(DataType::kStepSequencer, MP::StepSequencer::CURRENT_VERSION),
      Kind<MP::ClassicVectorEG>(DataType::kClassicVectorEG, MP::ClassicVectorEG::CURRENT_VERSION),
      Kind<MP::Effect>(DataType::kEffect, MP::Effect::CURRENT_VERSION),
      Kind<MP::RhythmicStepGeneratorMasterControl>(DataType::kMasterControl,
                                                   MP::RhythmicStepGeneratorMasterControl::CURRENT_VERSION),
      Kind<MP::TimingLane>(DataType::kTimingLane, 0),
      Kind<MP::RhythmicStepGeneratorLane>(DataType::kValueLane, 0),
      Kind<MP::SoundList>(DataType::kSoundList, MP::SoundList::CURRENT_VERSION),
      Kind<MP::MultiLaneStepSequencer>(DataType::kMultiLaneStepSequencer, MP::MultiLaneStepSequencer::CURRENT_VERSION),
  };
  return kinds;
}

} // namespace

const ItemKind* FindKindByDataType(int32_t dataType) {
  for (const auto& k : Kinds())
    if (k.dataType == dataType)
      return &k;
  return nullptr;
}

const ItemKind* FindKindByTypeText(std::string_view typeText) {
  for (const auto& k : Kinds())
    if (k.typeText == typeText)
      return &k;
  return nullptr;
}

} // namespace Aldervine::Simulator
