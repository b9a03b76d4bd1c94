#pragma once

// Sets of ids travel as range pairs: start, end (excluded), ascending and merged.
// The simulator reads and writes them with its own code, independent of the
// client's, and never walks the members a pair claims without a bound.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Aldervine::Simulator {

// Reads pairs into sorted, merged, non-empty ranges; an odd count drops the last value.
template <typename T, typename Repeated> std::vector<std::pair<T, T>> ReadRangePairs(const Repeated& values) {
  std::vector<std::pair<T, T>> ranges;
  const int n = values.size() - values.size() % 2;
  for (int i = 0; i < n; i += 2) {
    const T start = values.Get(i);
    const T end = values.Get(i + 1);
    if (end > start)
      ranges.emplace_back(start, end);
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<T, T>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

// Writes ascending values (duplicates allowed) as merged pairs.
template <typename T, typename Repeated> void WriteRangePairs(const std::vector<T>& sortedValues, Repeated* out) {
  out->Clear();
  for (size_t i = 0; i < sortedValues.size();) {
    const T start = sortedValues[i];
    T end = start + 1;
    size_t j = i + 1;
    while (j < sortedValues.size() && sortedValues[j] <= end) {
      end = std::max<T>(end, sortedValues[j] + 1);
      ++j;
    }
    out->Add(start);
    out->Add(end);
    i = j;
  }
}

} // namespace Aldervine::Simulator
