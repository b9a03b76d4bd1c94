/*
 * Defines the category names of each kind of panel item and picks a table by data type, and for
 * value lanes also by the additional type text. A type without a table gives a default-constructed
 * CategoryTable.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/PanelCategories.h"

namespace Aldervine::OrlunePanel {

namespace SD = MirxProtocolMessage::SoundDatabase;

const char* const PerformanceCategories[19] = {
    "Arpeggio", "Bass", "Bell/Mallet", "Brass",      "Fast Synth",  "Gtr/Plucked", "Just 4 Fun",
    "Lead",     "Orchestral", "Pad",   "Percussion", "Piano/Keys",  "Rhythm Hard", "Rhythm Soft",
    "SFX",      "Soundscape", "Strings", "Vocal/Airy", "Woodwind"};

// The performance list with "Drums" inserted after "Brass".
const char* const ProgramCategories[20] = {
    "Arpeggio", "Bass",       "Bell/Mallet", "Brass",      "Drums",       "Fast Synth",  "Gtr/Plucked",
    "Just 4 Fun", "Lead",     "Orchestral",  "Pad",        "Percussion",  "Piano/Keys",  "Rhythm Hard",
    "Rhythm Soft", "SFX",     "Soundscape",  "Strings",    "Vocal/Airy",  "Woodwind"};

const char* const EffectCategories[2] = {"Factory", "User"};
const char* const ScaleCategories[3] = {"Western", "Eastern", "Modern"};
const char* const TimingLaneCategories[2] = {"Tempo", "Time"};
const char* const SampleLaneCategories[7] = {"Acoustic", "Complex", "Drums", "Electric",
                                             "Percussion", "SFX", "Synth"};
const char* const PitchLaneCategories[4] = {"Simple", "Melodic", "Octaves", "Detune"};
const char* const StepSeqLaneCategories[2] = {"Simple", "Complex"};

namespace {
// N is deduced from the array, so the count handed out always matches the array's declared length.
template <int N> CategoryTable TableOf(const char* const (&entries)[N]) {
  return {entries, N};
}
} // namespace

CategoryTable GetCategoryTable(SD::DataType type, std::string_view additionalType) {
  switch (type) {
  case SD::DATA_TYPE_PROGRAM:
    return TableOf(ProgramCategories);
  case SD::DATA_TYPE_PERFORMANCE:
    return TableOf(PerformanceCategories);
  case SD::DATA_TYPE_SCALE:
    return TableOf(ScaleCategories);
  // Wave sequencers, master controls and timing lanes share the Tempo/Time names.
  case SD::DATA_TYPE_WAVE_SEQUENCER:
  case SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL:
  case SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE:
    return TableOf(TimingLaneCategories);
  // Effects and set lists share the Factory/User names.
  case SD::DATA_TYPE_EFFECT:
  case SD::DATA_TYPE_SOUND_LIST:
    return TableOf(EffectCategories);
  case SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE:
    // Exact, case-sensitive comparisons; Shape, Gate and Step Seq lanes share one table, and any
    // other additional type, an empty one included, gets the default CategoryTable.
    if (additionalType == "Sample Lane")
      return TableOf(SampleLaneCategories);
    if (additionalType == "Pitch Lane")
      return TableOf(PitchLaneCategories);
    if (additionalType == "Shape Lane" || additionalType == "Gate Lane" || additionalType == "Step Seq Lane")
      return TableOf(StepSeqLaneCategories);
    return {};
  default:
    return {};
  }
}

} // namespace Aldervine::OrlunePanel
