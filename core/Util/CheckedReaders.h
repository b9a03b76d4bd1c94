#pragma once

// Readers for values that arrive from the instrument (responses and
// notifications) and that the device client acts on. None of them trusts a
// count, a length or a text it is given, none throws, and none allocates more
// than the input it reads.

#include "core/Util/SparseSet.h"

#include <Poco/UUID.h>
#include <google/protobuf/repeated_field.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Aldervine::CheckedReaders {

// No bound on the members of a range-pair list: for callers that only test
// membership and never enumerate the members.
inline constexpr uint64_t kAnyMemberCount = UINT64_MAX;

// Reads a range-pair list (start, end, start, end, ...; each pair the
// half-open range start <= id < end) into the bounds of a set: ascending,
// disjoint, never touching, each end above its start, two values per range.
// Pairs may come in any order, overlap or touch; a pair whose end is not above
// its start adds nothing. An odd count reports the warning
// "source.size() % 2 == 0" and ignores the last value.
//
// One pair can stand for up to 2^64 ids, so the caller states how many
// members it is prepared to handle: a list whose set holds more than
// maxMembers fails (false, with a log line) and `bounds` is left untouched.
// On success `bounds` is replaced and, when given, *memberCount holds the
// number of members (saturating at UINT64_MAX).
bool ReadRangePairs(const int64_t* source, size_t count, uint64_t maxMembers, std::vector<int64_t>& bounds,
                    uint64_t* memberCount = nullptr);
bool ReadRangePairs(const int32_t* source, size_t count, uint64_t maxMembers, std::vector<int32_t>& bounds,
                    uint64_t* memberCount = nullptr);

template <typename T>
bool ReadRangePairs(const google::protobuf::RepeatedField<T>& source, uint64_t maxMembers, std::vector<T>& bounds,
                    uint64_t* memberCount = nullptr) {
  return ReadRangePairs(source.data(), static_cast<size_t>(source.size()), maxMembers, bounds, memberCount);
}

// The same into a set: on success the set is replaced; on failure (more
// members than maxMembers) it is left as it was.
bool ReadRangePairs(const google::protobuf::RepeatedField<int64_t>& source, uint64_t maxMembers,
                    SparseSet<long long>& target, uint64_t* memberCount = nullptr);
bool ReadRangePairs(const google::protobuf::RepeatedField<int32_t>& source, uint64_t maxMembers, SparseSet<int>& target,
                    uint64_t* memberCount = nullptr);

// Number of members of a set given by its bounds (as ReadRangePairs makes
// them), saturating at UINT64_MAX.
uint64_t CountMembers(const std::vector<int64_t>& bounds);
uint64_t CountMembers(const std::vector<int32_t>& bounds);

// The int64 `count` of a view as the 32-bit index space of a view can hold it:
// negative counts read as 0, counts above INT32_MAX as INT32_MAX.
int32_t ClampViewCount(int64_t count);

// A UUID carried as 16 raw bytes in RFC 4122 byte order. Exactly 16 bytes give
// the UUID and true; any other length gives the null UUID and false.
bool UuidFromBytes(std::string_view bytes, Poco::UUID& uuid);
Poco::UUID UuidFromBytes(std::string_view bytes);

// A UUID carried as text: exactly 32 hexadecimal digits, or 36 characters
// grouped 8-4-4-4-12 with hyphens; upper or lower case. Anything else (other
// lengths, misplaced hyphens, other characters, trailing text) gives the null
// UUID and false. Never throws.
bool UuidFromText(std::string_view text, Poco::UUID& uuid);

// Byte 4 of a UUID's 16-byte form: the vendor id of a sample collection.
int VendorIdOf(const Poco::UUID& uuid);

// One entry of a collection added/removed notification.
struct CollectionEntry {
  Poco::UUID uuid;
  std::string name;
};

// Pairs the `name` and `uuid` lists of a collection notification. Lists of
// different lengths report the internal check "0" with "BUG" and only the
// entries present in both are read; an entry whose UUID text does not parse
// is logged and skipped. Always succeeds; `entries` is replaced.
void ReadCollectionEntries(const google::protobuf::RepeatedPtrField<std::string>& names,
                           const google::protobuf::RepeatedPtrField<std::string>& uuids,
                           std::vector<CollectionEntry>& entries);

} // namespace Aldervine::CheckedReaders
