/*
 * Maps an item's storage type to the extension of its export file. Value lanes are told apart by
 * the first additional type in their metadata. The import's list of extensions is built from the
 * same two tables plus the bundle extension, so an extension added to a table is both exported and
 * offered for import. Also formats a file's creation time in local time.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"

#include "Storage/ObjectInfo.pb.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace Aldervine::Lumenfold::LibrarianFileFormat {

namespace {

struct ExtensionRow {
  const char* mStorageType;
  const char* mExtension;
};

// Searched in order with exact comparisons; the lane storage type is not in this table, so lanes
// fall through to the second table.
constexpr ExtensionRow kByStorageType[] = {
    {"Performance", "lfperf"},
    {"Program", "lfprog"},
    {"Scale", "lfscale"},
    {kSetListStorageType, kSetListExtension},
    {"WaveSequencer", "lfwaveseq"},
    {"RhythmicStepGeneratorMasterControl", "lfmasterln"},
    {"TimingLane", "lftimingln"},
};

// The value lanes share one storage type; their metadata tells them apart.
constexpr const char* kLaneStorageType = "RhythmicStepGeneratorLane";
constexpr ExtensionRow kByLaneType[] = {
    {"Sample Lane", "lfsampleln"}, {"Pitch Lane", "lfpitchln"},         {"Gate Lane", "lfgateln"},
    {"Shape Lane", "lfshapeln"},   {"Step Seq Lane", "lfstepseqln"},
};

} // namespace

std::string GetItemFileExtension(const std::string& storageType, const MirxProtocolMessage::ObjectInfo& info) {
  for (const auto& row : kByStorageType) {
    if (storageType == row.mStorageType)
      return row.mExtension;
  }
  // The size check comes first because additional_type(0) on an empty list would be out of range;
  // a lane with no additional type, or one not in the table, gets "unknown".
  if (storageType == kLaneStorageType && info.additional_type_size() > 0) {
    for (const auto& row : kByLaneType) {
      if (info.additional_type(0) == row.mStorageType)
        return row.mExtension;
    }
  }
  return kUnknownExtension;
}

const std::vector<std::string>& GetImportExtensions() {
  // Built once, on the first call: seven storage-type extensions, five lane extensions and the
  // bundle extension, thirteen in all.
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> all;
    for (const auto& row : kByStorageType)
      all.emplace_back(row.mExtension);
    for (const auto& row : kByLaneType)
      all.emplace_back(row.mExtension);
    all.emplace_back(kBundleExtension);
    return all;
  }();
  return extensions;
}

const MonthNames& GetEnglishMonthNames() {
  static const MonthNames names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return names;
}

std::string FormatCreationDate(uint64_t unixSeconds, const MonthNames& months) {
  // time_t may be narrower than the file's 64-bit value, and a larger count would change on
  // conversion, so it gives an empty text instead.
  if (unixSeconds > static_cast<uint64_t>(std::numeric_limits<std::time_t>::max()))
    return {};
  const auto seconds = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) // the year does not fit the calendar's int
    return {};
  // Guards the index into the twelve month names below.
  if (local.tm_mon < 0 || local.tm_mon > 11)
    return {};

  // Example: tm_hour 0 gives 12 and "am", 12 gives 12 and "pm", 15 gives 3 and "pm".
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char time[32];
  std::snprintf(time, sizeof time, "%d:%02d:%02d%s", hour, local.tm_min, local.tm_sec,
                local.tm_hour < 12 ? "am" : "pm");
  // tm_year counts from 1900 and may be far from four digits for a hostile
  // file; 64-bit arithmetic keeps the sum exact.
  std::string text = std::to_string(local.tm_mday) + " " + months[static_cast<std::size_t>(local.tm_mon)] + " " +
                     std::to_string(static_cast<long long>(local.tm_year) + 1900) + " " + time;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

} // namespace Aldervine::Lumenfold::LibrarianFileFormat
