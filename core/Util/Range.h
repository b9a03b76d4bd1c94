#pragma once

namespace Aldervine {

// The half-open range [start, end); empty when end <= start.
template <typename T>
struct Range {
  T start{};
  T end{};

  bool IsEmpty() const { return !(start < end); }
};

} // namespace Aldervine
