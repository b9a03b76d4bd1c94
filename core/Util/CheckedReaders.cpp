/*
 * Range-pair lists are filtered, sorted and merged into ascending disjoint bounds with a
 * saturating member count before any caller storage changes. The SparseSet overloads build on the
 * vector ones, and the UUID, count and collection readers parse or clamp their input without
 * throwing.
 */
#include "core/Util/CheckedReaders.h"

#include "core/Util/Logger.h"

#include <algorithm>
#include <span>
#include <utility>

namespace Aldervine::CheckedReaders {

namespace {

// Width of [start, end) for end > start, computed without signed overflow.
template <typename T>
uint64_t Width(T start, T end) {
  // Casting through int64 then uint64 makes the subtraction exact modulo 2^64: int32 -5 to 3 gives
  // 8, and INT64_MIN to INT64_MAX gives 2^64 - 1 without overflow.
  return static_cast<uint64_t>(static_cast<int64_t>(end)) - static_cast<uint64_t>(static_cast<int64_t>(start));
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

template <typename T>
bool ReadPairs(std::span<const T> source, uint64_t maxMembers, std::vector<T>& bounds, uint64_t* memberCount) {
  LF_WARNING(source.size() % 2 == 0);
  const size_t pairCount = source.size() / 2;

  std::vector<std::pair<T, T>> ranges;
  ranges.reserve(pairCount); // bounded by the input already in memory
  for (size_t i = 0; i < pairCount; ++i) {
    const T start = source[2 * i];
    const T end = source[2 * i + 1];
    // Pairs whose end is not above their start are dropped here, so each kept range holds at least
    // one id.
    if (end > start)
      ranges.emplace_back(start, end);
  }
  std::sort(ranges.begin(), ranges.end());

  std::vector<T> merged;
  merged.reserve(ranges.size() * 2);
  uint64_t members = 0;
  for (const auto& [start, end] : ranges) {
    // Ranges are sorted by start, so only the last merged range can meet the next one. Example:
    // (5,8),(1,3),(3,6) sort to (1,3),(3,6),(5,8); the count runs 2, then 5 when (3,6) extends to
    // 6, then 7 when (5,8) extends to 8, giving bounds {1,8}.
    if (!merged.empty() && start <= merged.back()) {
      // Overlaps or touches the previous range: extend it.
      if (end > merged.back()) {
        members = SaturatingAdd(members, Width(merged.back(), end));
        merged.back() = end;
      }
    } else {
      members = SaturatingAdd(members, Width(start, end));
      merged.push_back(start);
      merged.push_back(end);
    }
  }

  // Tested after merging, so overlapping ids count once; on failure merged is dropped and bounds
  // and memberCount stay as they were.
  if (members > maxMembers) {
    Logger::WriteFormattedToSystemLogger("Range-pair list holds %llu ids, more than the %llu expected. List ignored.\n",
                                         static_cast<unsigned long long>(members),
                                         static_cast<unsigned long long>(maxMembers));
    return false;
  }
  bounds = std::move(merged);
  if (memberCount)
    *memberCount = members;
  return true;
}

template <typename T>
uint64_t Count(const std::vector<T>& bounds) {
  uint64_t members = 0;
  // Stops before a trailing odd value and skips pairs whose end is not above their start.
  for (size_t i = 0; i + 1 < bounds.size(); i += 2)
    if (bounds[i + 1] > bounds[i])
      members = SaturatingAdd(members, Width(bounds[i], bounds[i + 1]));
  return members;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

bool ReadRangePairs(const int64_t* source, size_t count, uint64_t maxMembers, std::vector<int64_t>& bounds,
                    uint64_t* memberCount) {
  return ReadPairs(std::span<const int64_t>(source, count), maxMembers, bounds, memberCount);
}

bool ReadRangePairs(const int32_t* source, size_t count, uint64_t maxMembers, std::vector<int32_t>& bounds,
                    uint64_t* memberCount) {
  return ReadPairs(std::span<const int32_t>(source, count), maxMembers, bounds, memberCount);
}

namespace {

template <typename Field, typename T>
bool ReadIntoSet(const google::protobuf::RepeatedField<Field>& source, uint64_t maxMembers, SparseSet<T>& target,
                 uint64_t* memberCount) {
  std::vector<Field> bounds;
  // Returns before Clear, so a failed read leaves the target set as it was.
  if (!ReadRangePairs(source, maxMembers, bounds, memberCount))
    return false;
  std::vector<Range<T>> ranges;
  ranges.reserve(bounds.size() / 2);
  for (size_t i = 0; i + 1 < bounds.size(); i += 2)
    ranges.push_back({static_cast<T>(bounds[i]), static_cast<T>(bounds[i + 1])});
  target.Clear();
  target.AddRanges(std::move(ranges));
  return true;
}

} // namespace

bool ReadRangePairs(const google::protobuf::RepeatedField<int64_t>& source, uint64_t maxMembers,
                    SparseSet<long long>& target, uint64_t* memberCount) {
  return ReadIntoSet(source, maxMembers, target, memberCount);
}

bool ReadRangePairs(const google::protobuf::RepeatedField<int32_t>& source, uint64_t maxMembers, SparseSet<int>& target,
                    uint64_t* memberCount) {
  return ReadIntoSet(source, maxMembers, target, memberCount);
}

uint64_t CountMembers(const std::vector<int64_t>& bounds) { return Count(bounds); }
uint64_t CountMembers(const std::vector<int32_t>& bounds) { return Count(bounds); }

int32_t ClampViewCount(int64_t count) {
  // Example: -1 gives 0 and 3000000000 gives INT32_MAX.
  if (count < 0)
    return 0;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

bool UuidFromBytes(std::string_view bytes, Poco::UUID& uuid) {
  if (bytes.size() != 16) {
    uuid = Poco::UUID::null();
    return false;
  }
  uuid.copyFrom(bytes.data());
  return true;
}

Poco::UUID UuidFromBytes(std::string_view bytes) {
  Poco::UUID uuid;
  UuidFromBytes(bytes, uuid);
  return uuid;
}

bool UuidFromText(std::string_view text, Poco::UUID& uuid) {
  // Cleared first so that every false return leaves the null UUID.
  uuid = Poco::UUID::null();
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32)
    return false;

  char bytes[16];
  size_t digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Positions 8, 13, 18 and 23 are the hyphens of the 8-4-4-4-12 form; everywhere else a hex
    // digit is required.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-')
        return false;
      continue;
    }
    const int value = HexValue(c);
    if (value < 0)
      return false;
    // Even digits set the high nibble, odd digits OR in the low one: "3f" gives 0x30 then 0x3F.
    if (digits % 2 == 0)
      bytes[digits / 2] = static_cast<char>(value << 4);
    else
      bytes[digits / 2] = static_cast<char>(bytes[digits / 2] | value);
    ++digits;
  }
  if (digits != 32)
    return false;
  uuid.copyFrom(bytes);
  return true;
}

int VendorIdOf(const Poco::UUID& uuid) {
  char bytes[16];
  uuid.copyTo(bytes);
  // Read through unsigned char so that 0x80 and above give 128..255, not negative values.
  return static_cast<unsigned char>(bytes[4]);
}

void ReadCollectionEntries(const google::protobuf::RepeatedPtrField<std::string>& names,
                           const google::protobuf::RepeatedPtrField<std::string>& uuids,
                           std::vector<CollectionEntry>& entries) {
  entries.clear();
  if (names.size() != uuids.size())
    (void)LF_BUG_SOFT(0);
  // Only indexes present in both lists are paired; a bad UUID skips that entry and the rest are
  // still read.
  const int count = std::min(names.size(), uuids.size());
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    CollectionEntry entry;
    if (!UuidFromText(uuids.Get(i), entry.uuid)) {
      Logger::WriteFormattedToSystemLogger("Collection UUID '%.40s' is not a UUID. Entry ignored.\n",
                                           uuids.Get(i).c_str());
      continue;
    }
    entry.name = names.Get(i);
    entries.push_back(std::move(entry));
  }
}

} // namespace Aldervine::CheckedReaders
