#pragma once

#include "core/Util/Logger.h"
#include "core/Util/Range.h"

#include <algorithm>
#include <vector>

namespace Aldervine {

// A set of integers kept as sorted half-open ranges: the bounds vector holds
// start0, end0, start1, end1, ... strictly increasing, so ranges are never
// empty and never overlap or touch. The bounds are also the wire form.
template <typename T>
class SparseSet {
public:
  class Iterator {
  public:
    Iterator() = default;
    Iterator(const SparseSet* set, int currentRange, T offset)
        : mSet(set), mCurrentRange(currentRange), mOffset(offset) {}

    T operator*() const {
      LF_BUG(mSet != nullptr);
      LF_BUG(mCurrentRange >= 0);
      return mSet->mBounds[2 * mCurrentRange] + mOffset;
    }

    Iterator& operator++() {
      LF_BUG(mSet != nullptr);
      if (mCurrentRange < 0)
        return *this;
      ++mOffset;
      // Compared as start + offset, which stays inside [start, end]: the
      // length of a range of 64-bit ids may not fit in T.
      if (mSet->mBounds[2 * mCurrentRange] + mOffset == mSet->mBounds[2 * mCurrentRange + 1]) {
        mOffset = 0;
        ++mCurrentRange;
        if (mCurrentRange >= mSet->GetNumRanges())
          mCurrentRange = -1;
      }
      return *this;
    }

    bool operator==(const Iterator& other) const {
      LF_BUG(mSet == other.mSet);
      return mCurrentRange == other.mCurrentRange && mOffset == other.mOffset;
    }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

  private:
    const SparseSet* mSet = nullptr;
    int mCurrentRange = -1;
    T mOffset{};
  };

  void AddRange(const Range<T>& range) {
    if (range.IsEmpty())
      return;
    RemoveRange(range);
    mBounds.insert(std::lower_bound(mBounds.begin(), mBounds.end(), range.start), range.start);
    mBounds.insert(std::lower_bound(mBounds.begin(), mBounds.end(), range.end), range.end);
    MergePass();
  }

  void RemoveRange(const Range<T>& range) {
    const T a = range.start;
    const T b = range.end;
    if (range.IsEmpty() || mBounds.empty() || !(a < mBounds.back()) || !(mBounds.front() < b))
      return;
    const int n = static_cast<int>(mBounds.size());

    // a lies inside a range (the first bound >= a, from index 1 on, is an end).
    bool aBecomesEnd = false;
    if (mBounds.front() < a) {
      const int i = static_cast<int>(std::lower_bound(mBounds.begin() + 1, mBounds.end(), a) - mBounds.begin());
      aBecomesEnd = i < n && (i % 2) == 1;
    }
    // b' lies inside a range (the first bound > b' is an end).
    const T bClipped = std::min(b, mBounds.back());
    const int j = static_cast<int>(std::upper_bound(mBounds.begin(), mBounds.end(), bClipped) - mBounds.begin());
    const bool bBecomesStart = j < n && (j % 2) == 1;

    // Erase every bound in [a, b'].
    const auto first = std::lower_bound(mBounds.begin(), mBounds.end(), a);
    const auto last = std::upper_bound(mBounds.begin(), mBounds.end(), bClipped);
    if (first < last)
      mBounds.erase(first, last);

    if (aBecomesEnd)
      mBounds.insert(std::lower_bound(mBounds.begin(), mBounds.end(), a), a);
    if (bBecomesStart)
      mBounds.insert(std::lower_bound(mBounds.begin(), mBounds.end(), bClipped), bClipped);
    MergePass();
  }

  // Adds many ranges at once in O(n log n): sorted and merged with the set's
  // own, instead of one vector insertion each.
  void AddRanges(std::vector<Range<T>> ranges) {
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [](const Range<T>& r) { return r.IsEmpty(); }),
                 ranges.end());
    if (ranges.empty())
      return;
    for (size_t i = 0; i + 1 < mBounds.size(); i += 2)
      ranges.push_back({mBounds[i], mBounds[i + 1]});
    std::sort(ranges.begin(), ranges.end(), [](const Range<T>& x, const Range<T>& y) { return x.start < y.start; });
    std::vector<T> bounds;
    bounds.reserve(2 * ranges.size());
    for (const Range<T>& r : ranges) {
      if (!bounds.empty() && !(bounds.back() < r.start)) { // overlaps or touches the last range
        bounds.back() = std::max(bounds.back(), r.end);
      } else {
        bounds.push_back(r.start);
        bounds.push_back(r.end);
      }
    }
    mBounds.swap(bounds);
  }

  void Clear() { mBounds.clear(); }
  bool IsEmpty() const { return mBounds.empty(); }

  // A value is a member when an odd number of bounds is not greater than it.
  bool Contains(T value) const {
    return ((std::upper_bound(mBounds.begin(), mBounds.end(), value) - mBounds.begin()) % 2) == 1;
  }

  int GetNumRanges() const { return static_cast<int>(mBounds.size() / 2); }
  Range<T> GetRange(int index) const { return {mBounds[2 * index], mBounds[2 * index + 1]}; }
  const std::vector<T>& GetBounds() const { return mBounds; }

  // The number of members, sum of end - start (unsigned: a set of 64-bit ids
  // may hold more members than a signed 64-bit count can say).
  unsigned long long GetNumMembers() const {
    unsigned long long count = 0;
    for (size_t i = 0; i + 1 < mBounds.size(); i += 2)
      count += static_cast<unsigned long long>(mBounds[i + 1]) - static_cast<unsigned long long>(mBounds[i]);
    return count;
  }

  Iterator begin() const { return mBounds.empty() ? end() : Iterator(this, 0, T{}); }
  Iterator end() const { return Iterator(this, -1, T{}); }

  bool operator==(const SparseSet& other) const { return mBounds == other.mBounds; }

private:
  // A bound that ends one range and starts the next joins the two.
  void MergePass() {
    for (int i = static_cast<int>(mBounds.size()) - 1; i >= 1;) {
      if (mBounds[i] == mBounds[i - 1]) {
        mBounds.erase(mBounds.begin() + (i - 1), mBounds.begin() + (i + 1));
        i -= 2;
      } else {
        i -= 1;
      }
    }
  }

  std::vector<T> mBounds;
};

} // namespace Aldervine
