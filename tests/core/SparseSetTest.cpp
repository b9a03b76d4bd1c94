/*
 * Tests SparseSet, a set of integers stored as a sorted flat list of half-open range bounds, and
 * the ProtobufUtil helpers that copy it to and from repeated fields. A table of add and remove
 * cases checks the bounds directly, iteration is checked near the type's maximum, and random
 * operations are compared step by step with std::set. The CopySparseSet checks cover writing
 * ascending pairs, reading unordered or overlapping pairs, warning on an odd count, and keeping
 * huge or numerous ranges cheap.
 */
#include "core/Util/ProtobufUtil.h"
#include "core/Util/SparseSet.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

using Aldervine::Range;
using Aldervine::SparseSet;

namespace {

// Collects members through the iterator alone, so iteration is tested separately from GetBounds.
template <typename T>
std::vector<T> Members(const SparseSet<T>& set) {
  std::vector<T> out;
  for (auto it = set.begin(); it != set.end(); ++it)
    out.push_back(*it);
  return out;
}

// Adds the ranges in the given order, so overlapping or touching inputs exercise merging.
template <typename T>
SparseSet<T> Make(std::initializer_list<Range<T>> ranges) {
  SparseSet<T> set;
  for (const auto& r : ranges)
    set.AddRange(r);
  return set;
}

template <typename T>
class SparseSetTyped : public ::testing::Test {};
using Types = ::testing::Types<int, long long>;
// Runs every typed test for both int and long long.
TYPED_TEST_SUITE(SparseSetTyped, Types);

TYPED_TEST(SparseSetTyped, DocumentedCases) {
  using T = TypeParam;
  using B = std::vector<T>;
  struct Case {
    const char* what;
    SparseSet<T> set;
    B expected;
  };
  // Takes the set by value, so the shared zeroTen and twoApart fixtures stay unchanged between
  // cases.
  auto removed = [](SparseSet<T> set, Range<T> r) {
    set.RemoveRange(r);
    return set;
  };
  const SparseSet<T> zeroTen = Make<T>({{0, 10}});
  const SparseSet<T> twoApart = Make<T>({{0, 5}, {10, 15}});
  // Ranges are half-open, so {0,5} and {5,10} touch and join into [0,10), while removing {5,10}
  // from twoApart hits only the gap and changes nothing.
  const Case cases[] = {
      {"touching ranges join", Make<T>({{0, 5}, {5, 10}}), B{0, 10}},
      {"apart ranges stay", Make<T>({{0, 5}, {10, 20}}), B{0, 5, 10, 20}},
      {"bridge joins three", Make<T>({{0, 5}, {6, 10}, {3, 7}}), B{0, 10}},
      {"empty and reversed add nothing", Make<T>({{4, 4}, {9, 2}}), B{}},
      {"hole", removed(zeroTen, {3, 5}), B{0, 3, 5, 10}},
      {"remove all", removed(zeroTen, {0, 10}), B{}},
      {"cut the tail", removed(zeroTen, {5, 20}), B{0, 5}},
      {"cut the head", removed(zeroTen, {-5, 5}), B{5, 10}},
      {"remove the gap", removed(twoApart, {5, 10}), B{0, 5, 10, 15}},
      {"across the gap", removed(twoApart, {5, 12}), B{0, 5, 12, 15}},
      {"after every member", removed(zeroTen, {10, 20}), B{0, 10}},
      {"reversed removal", removed(zeroTen, {8, 2}), B{0, 10}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.set.GetBounds(), c.expected) << c.what;
}

TYPED_TEST(SparseSetTyped, Iteration) {
  using T = TypeParam;
  EXPECT_EQ(Members(Make<T>({{0, 2}, {5, 7}})), (std::vector<T>{0, 1, 5, 6}));
  SparseSet<T> empty;
  EXPECT_TRUE(empty.begin() == empty.end());

  // Ranges at the very top of the type iterate without overflow.
  const T top = std::numeric_limits<T>::max();
  const SparseSet<T> high = Make<T>({{top - 2, top}});
  EXPECT_EQ(Members(high), (std::vector<T>{top - 2, top - 1}));
}

// Random adds and removes against std::set, over a small domain so that
// ranges collide often.
TYPED_TEST(SparseSetTyped, MatchesSetModel) {
  using T = TypeParam;
  // The fixed seed makes every failing round and step reproducible.
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> value(-20, 40);
  // Kind 0 adds while 1 and 2 both remove, so removals come twice as often and keep the set
  // fragmented.
  std::uniform_int_distribution<int> op(0, 2);
  for (int round = 0; round < 200; ++round) {
    SparseSet<T> set;
    std::set<T> model;
    for (int step = 0; step < 60; ++step) {
      const T a = value(random);
      const T b = value(random);
      const int kind = op(random);
      if (kind == 0) {
        set.AddRange({a, b});
        // When a >= b this loop does nothing, matching the rule that empty and reversed ranges are
        // ignored.
        for (T v = a; v < b; ++v)
          model.insert(v);
      } else {
        set.RemoveRange({a, b});
        for (T v = a; v < b; ++v)
          model.erase(v);
      }
      const auto& bounds = set.GetBounds();
      // An even count of strictly increasing bounds means no empty ranges and no touching ranges
      // left unmerged.
      ASSERT_EQ(bounds.size() % 2, 0u);
      for (size_t i = 1; i < bounds.size(); ++i)
        ASSERT_LT(bounds[i - 1], bounds[i]) << "round " << round << " step " << step;
      ASSERT_EQ(Members(set), std::vector<T>(model.begin(), model.end())) << "round " << round << " step " << step;
      ASSERT_EQ(set.GetNumMembers(), model.size());
      // Checks one value past each end of the random domain as well.
      for (T v = -21; v <= 41; ++v)
        ASSERT_EQ(set.Contains(v), model.count(v) == 1);
    }
  }
}

TEST(CopySparseSet, WritesAscendingPairs) {
  const SparseSet<long long> set = Make<long long>({{10, 11}, {1, 4}, {4, 6}});
  google::protobuf::RepeatedField<int64_t> field;
  field.Add(99);
  // The 99 already in the field is replaced; [1,4) and [4,6) merge, giving 1, 6, 10, 11.
  Aldervine::ProtobufUtil::CopySparseSet(set, &field);
  EXPECT_EQ(std::vector<int64_t>(field.begin(), field.end()), (std::vector<int64_t>{1, 6, 10, 11}));

  google::protobuf::RepeatedField<int32_t> indices;
  Aldervine::ProtobufUtil::CopySparseSet(Make<int>({{3, 5}}), &indices);
  EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.end()), (std::vector<int32_t>{3, 5}));
}

TEST(CopySparseSet, ReadsPairsMergingAndWarnsOnOddCount) {
  struct Case {
    std::vector<int64_t> pairs;
    std::vector<long long> members;
    bool warns;
  };
  // Last case traced: (5,5) is empty and (9,2) reversed, so both are dropped; [1,3) and [2,5)
  // become [1,5), and [10,12) with [12,13) becomes [10,13).
  const Case cases[] = {
      {{1, 4, 10, 11}, {1, 2, 3, 10}, false},
      {{1, 4, 9}, {1, 2, 3}, true},
      {{}, {}, false},
      {{10, 12, 1, 3, 2, 5, 5, 5, 9, 2, 12, 13}, {1, 2, 3, 4, 10, 11, 12}, false},
  };
  for (const auto& c : cases) {
    lftest::LogCapture log;
    google::protobuf::RepeatedField<int64_t> field(c.pairs.begin(), c.pairs.end());
    // Reading replaces this content, so none of 100 to 199 may appear among the members.
    SparseSet<long long> set = Make<long long>({{100, 200}}); // replaced, not merged
    Aldervine::ProtobufUtil::CopySparseSet(field, set);
    EXPECT_EQ(Members(set), c.members);
    if (c.warns) {
      ASSERT_EQ(log.Messages().size(), 1u);
      const std::string line = log.Messages()[0];
      EXPECT_EQ(line.rfind("CopySparseSet()@", 0), 0u) << line;
      EXPECT_NE(line.find("core/Util/ProtobufUtil"), std::string::npos) << line;
      EXPECT_NE(line.find("): WARNING: source.size() % 2 == 0\n"), std::string::npos) << line;
    } else {
      EXPECT_TRUE(log.Messages().empty());
    }
  }
}

// One pair can stand for 2^63 ids; many pairs cost their own number only.
TEST(CopySparseSet, HugeAndManyPairsStayCheap) {
  const long long top = std::numeric_limits<long long>::max();
  const long long bottom = std::numeric_limits<long long>::min();
  google::protobuf::RepeatedField<int64_t> field;
  for (int64_t v : {int64_t{0}, int64_t{top}, int64_t{bottom}, int64_t{-5}})
    field.Add(v);
  SparseSet<long long> set;
  Aldervine::ProtobufUtil::CopySparseSet(field, set);
  EXPECT_EQ(set.GetBounds(), (std::vector<long long>{bottom, -5, 0, top}));
  // [0, top) holds top members and [bottom, -5) holds 2^63 - 5; the total is too large for a
  // signed 64-bit value, hence the unsigned sum.
  EXPECT_EQ(set.GetNumMembers(), static_cast<unsigned long long>(top) + (1ull << 63) - 5);

  // 200000 fragmented pairs in descending order: sorted and merged, not
  // inserted one vector shift at a time.
  field.Clear();
  // Pairs [3i, 3i+2) leave a gap of one between neighbours, so none merge; the result is 200000
  // ranges, the lowest starting at 3 (i = 1).
  for (int64_t i = 200000; i > 0; --i) {
    field.Add(3 * i);
    field.Add(3 * i + 2);
  }
  Aldervine::ProtobufUtil::CopySparseSet(field, set);
  EXPECT_EQ(set.GetNumRanges(), 200000);
  EXPECT_EQ(set.GetRange(0).start, 3);

  // Writing and reading back must give an equal set, using the ranges left by the second read.
  google::protobuf::RepeatedField<int64_t> back;
  Aldervine::ProtobufUtil::CopySparseSet(set, &back);
  SparseSet<long long> again;
  Aldervine::ProtobufUtil::CopySparseSet(back, again);
  EXPECT_TRUE(again == set);
}

} // namespace
