#pragma once

// Item kinds of the sound database: the data-type numbers of the wire and the
// stored-file type text and payload version of each kind.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class Descriptor;
}

namespace Aldervine::Simulator {

namespace DataType {
constexpr int32_t kUnknown = 0;
constexpr int32_t kSample = 1;
constexpr int32_t kMultisample = 2;
constexpr int32_t kMultisampleSet = 3;
constexpr int32_t kProgram = 4;
constexpr int32_t kPerformance = 5;
constexpr int32_t kArpeggioPattern = 6;
constexpr int32_t kPianoType = 7;
constexpr int32_t kScale = 8;
constexpr int32_t kWaveSequencer = 9;
constexpr int32_t kStepSequencer = 10;
constexpr int32_t kClassicVectorEG = 11;
constexpr int32_t kEffect = 12;
constexpr int32_t kMasterControl = 13;
constexpr int32_t kTimingLane = 14;
constexpr int32_t kValueLane = 15;
constexpr int32_t kSoundList = 16;
constexpr int32_t kMultiLaneStepSequencer = 17;
constexpr int32_t kCount = 18;
} // namespace DataType

struct ItemKind {
  int32_t dataType;
  std::string_view typeText;
  int32_t version;
  const google::protobuf::Descriptor* payload; // null: no schema, an opaque payload
  std::string_view name;                       // short lower-case name, as the command line takes it
};

// The kinds that have a stored form, in data-type order.
const std::vector<ItemKind>& ItemKinds();
// nullptr for a data type, type text or name without a stored form.
const ItemKind* FindKindByDataType(int32_t dataType);
const ItemKind* FindKindByTypeText(std::string_view typeText);
const ItemKind* FindKindByName(std::string_view name);

// Parses exact counts per kind: "NAME=N[,NAME=N...]" with the kinds' short
// names ("performance=100,setlist=3"), each kind at most once, N in
// 0..100000 and their sum at most 200000. False with a message in `error`.
bool ParseKindCounts(std::string_view text, std::map<int32_t, int64_t>& counts, std::string& error);

// The additional types of value lanes; the first entry of `additional_type`.
inline constexpr std::string_view kValueLaneTypes[] = {"Sample Lane", "Pitch Lane",   "Gate Lane",
                                                       "Shape Lane",  "Step Seq Lane", "Volume Lane"};

} // namespace Aldervine::Simulator
