#pragma once

#include "core/Util/SparseSet.h"

#include <google/protobuf/repeated_field.h>

#include <cstdint>

namespace Aldervine::ProtobufUtil {

// Sets of row ids and indices travel in repeated integer fields as range
// pairs: for each range in ascending order its start, then its end (excluded).

// Writing: the field is cleared, then each range adds start and
// max(start, end).
void CopySparseSet(const SparseSet<long long>& source, google::protobuf::RepeatedField<int64_t>* target);
void CopySparseSet(const SparseSet<int>& source, google::protobuf::RepeatedField<int32_t>* target);

// Reading: the set is cleared, then each pair adds [start, max(start, end)),
// so overlapping or touching pairs merge and empty ones add nothing. An odd
// count draws the warning "source.size() % 2 == 0" and its last value is
// ignored. Costs O(n log n) in the pairs, never the members a pair stands for.
void CopySparseSet(const google::protobuf::RepeatedField<int64_t>& source, SparseSet<long long>& target);
void CopySparseSet(const google::protobuf::RepeatedField<int32_t>& source, SparseSet<int>& target);

} // namespace Aldervine::ProtobufUtil
