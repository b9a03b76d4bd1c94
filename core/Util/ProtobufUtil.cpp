/*
 * Converts between SparseSet ranges and flat start/end pairs in protobuf repeated fields, through
 * one template per direction shared by the 64-bit and 32-bit overloads.
 */
#include "core/Util/ProtobufUtil.h"

#include "core/Util/Logger.h"

#include <algorithm>
#include <vector>

namespace Aldervine::ProtobufUtil {

namespace {

template <typename T, typename Field>
void WritePairs(const SparseSet<T>& source, google::protobuf::RepeatedField<Field>* target) {
  target->Clear();
  // Twice the range count is exactly the number of values added below.
  target->Reserve(static_cast<int>(source.GetBounds().size()));
  for (int i = 0; i < source.GetNumRanges(); ++i) {
    const Range<T> range = source.GetRange(i);
    target->Add(static_cast<Field>(range.start));
    // The set keeps its ranges non-empty, so the max only keeps a written end from falling below
    // its start.
    target->Add(static_cast<Field>(std::max(range.start, range.end)));
  }
}

template <typename Field, typename T>
void ReadPairs(const google::protobuf::RepeatedField<Field>& source, SparseSet<T>& target) {
  target.Clear();
  std::vector<Range<T>> ranges;
  ranges.reserve(static_cast<size_t>(source.size() / 2));
  // The loop needs both values of a pair; with 5 values it reads the pairs at 0 and 2 and leaves
  // index 4 unread.
  for (int i = 0; i + 1 < source.size(); i += 2) {
    const T start = static_cast<T>(source.Get(i));
    ranges.push_back({start, std::max(start, static_cast<T>(source.Get(i + 1)))});
  }
  // AddRanges sorts and merges all the pairs together instead of inserting them one at a time.
  target.AddRanges(std::move(ranges));
}

} // namespace

void CopySparseSet(const SparseSet<long long>& source, google::protobuf::RepeatedField<int64_t>* target) {
  WritePairs(source, target);
}

void CopySparseSet(const SparseSet<int>& source, google::protobuf::RepeatedField<int32_t>* target) {
  WritePairs(source, target);
}

void CopySparseSet(const google::protobuf::RepeatedField<int64_t>& source, SparseSet<long long>& target) {
  // The warning only reports; reading goes on with the complete pairs.
  LF_WARNING(source.size() % 2 == 0);
  ReadPairs(source, target);
}

void CopySparseSet(const google::protobuf::RepeatedField<int32_t>& source, SparseSet<int>& target) {
  LF_WARNING(source.size() % 2 == 0);
  ReadPairs(source, target);
}

} // namespace Aldervine::ProtobufUtil
