#pragma once

// Deterministic seeded content for the simulated sound database: every item
// kind, with real data-model payloads in stored-file images.

#include "simulator/db/SoundDatabase.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace Aldervine::Simulator {

// "326e443a-36fb-11e9-b01c-0023dfdf0b87" in byte form.
extern const std::string kInitPerformanceUuid;

struct CollectionInfo {
  std::string name;
  std::string uuid; // 16 bytes; byte 4 is the vendor (0 Mirx, 1 Zub)
  bool preload = false;
  uint64_t storageSizeBytes = 0;
  uint64_t ramSizeBytes = 0;
};

// The name of the seeded Init Performance: the text of an empty set-list slot,
// with its leading space.
extern const char* const kInitPerformanceName;

struct SeedOptions {
  int64_t items = 2000; // at least one of every kind is made, whatever the count
  uint64_t seed = 1;
  // When not empty: exactly these counts per data type in place of `items`
  // (kinds not named are empty). The Init Performance is one of the
  // performances, so it exists only when performances are asked for.
  std::map<int32_t, int64_t> kindCounts;
};

struct SeedSummary {
  int64_t initPerformanceRow = 0;
  std::vector<int64_t> performanceRows;
  std::vector<int64_t> setListRows;
  std::vector<CollectionInfo> collections;
};

// Deterministic generator of UUIDs (version 4 layout, vendor byte 0).
class UuidSource {
public:
  explicit UuidSource(uint64_t seed) : mRng(seed) {}
  std::string Next();

private:
  std::mt19937_64 mRng;
};

SeedSummary SeedDatabase(SoundDatabase& db, const SeedOptions& options);

// Payload of a set list with the given 64 slots (missing slots hold the Init Performance).
std::string BuildSoundListPayload(const std::vector<std::string>& slotUuids);

} // namespace Aldervine::Simulator
