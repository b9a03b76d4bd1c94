/*
 * Holds the fixed table of item kinds that have a stored form and the lookups over it. Each row
 * ties a wire data-type number to the type text and version written into images, the payload
 * descriptor used for checks, and the short name used on the command line. The lookups scan the
 * table linearly and return pointers into it, which stay valid because the table is a
 * function-local static. ParseKindCounts uses the name lookup to turn "name=count" text into
 * counts keyed by data type.
 */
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
  // typeText views the descriptor's own name string rather than a copy of it.
  return {dataType, M::descriptor()->name(), version, M::descriptor(), name};
}

} // namespace

// Built on first call, and the static's initialisation is thread-safe. The Scale row is written by
// hand because it has no descriptor.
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

// Returns the first match. The names in the table are all distinct, so that is the only match.
const ItemKind* FindKindByName(std::string_view name) {
  for (const auto& k : ItemKinds())
    if (k.name == name)
      return &k;
  return nullptr;
}

// counts is written only on success, so on any error the caller's map keeps its old contents.
bool ParseKindCounts(std::string_view text, std::map<int32_t, int64_t>& counts, std::string& error) {
  constexpr int64_t kMaxPerKind = 100000, kMaxTotal = 200000;
  // Builds the list of valid names only when an error message needs it.
  auto names = [] {
    std::string list;
    for (const auto& k : ItemKinds())
      list += (list.empty() ? "" : ", ") + std::string(k.name);
    return list;
  };
  std::map<int32_t, int64_t> parsed;
  int64_t total = 0;
  // Splits at each comma. An empty text or a trailing comma produces an empty entry, which fails
  // the KIND=COUNT test.
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    const size_t eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    const std::string_view number = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
    if (eq == std::string_view::npos || name.empty() || number.empty()) {
      error = "\"" + std::string(entry) + "\" is not KIND=COUNT";
      return false;
    }
    const ItemKind* kind = FindKindByName(name);
    if (!kind) {
      error = "unknown kind \"" + std::string(name) + "\" (kinds: " + names() + ")";
      return false;
    }
    int64_t n = 0;
    // Stops accumulating once n passes the limit, so very long digit strings cannot overflow. For
    // example "1000000" reaches 1000000 and is refused after the loop, "99999999" turns to -1
    // partway through, and "12a" turns to -1 at the 'a'.
    for (const char c : number) {
      if (c < '0' || c > '9' || n > kMaxPerKind) {
        n = -1;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (n < 0 || n > kMaxPerKind) {
      error = "count of " + std::string(name) + " must be 0.." + std::to_string(kMaxPerKind) + ", not \"" +
              std::string(number) + "\"";
      return false;
    }
    // Keyed by data type, so naming the same kind twice is caught here.
    if (!parsed.emplace(kind->dataType, n).second) {
      error = "kind " + std::string(name) + " named twice";
      return false;
    }
    total += n;
    if (comma == std::string_view::npos)
      break;
    text.remove_prefix(comma + 1);
  }
  // The per-kind limits are checked as each entry is read, the sum only after the last one.
  if (total > kMaxTotal) {
    error = "at most " + std::to_string(kMaxTotal) + " items in all";
    return false;
  }
  counts = std::move(parsed);
  return true;
}

// Linear scan over the table; kinds without a row, such as samples, give nullptr.
const ItemKind* FindKindByDataType(int32_t dataType) {
  for (const auto& k : ItemKinds())
    if (k.dataType == dataType)
      return &k;
  return nullptr;
}

// Compares against the descriptor names and "Scale".
const ItemKind* FindKindByTypeText(std::string_view typeText) {
  for (const auto& k : ItemKinds())
    if (k.typeText == typeText)
      return &k;
  return nullptr;
}

} // namespace Aldervine::Simulator
