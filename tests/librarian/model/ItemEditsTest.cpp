// The delete, duplicate and new-set-list decisions with plain values: the
// number of a "New Set List" name and the next name, the last-set-list guard,
// the set-list selection's repair and which editors close or blank slots.
#include "application/Lumenfold/LumenfoldLibrarian/Model/ItemEdits.h"
#include "librarian/model/SetListTestSlots.h"

#include "core/Util/UuidUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::SparseSet;
using ::testing::ElementsAre;

// Each id is added as the one-wide range {id, id + 1}, which the cases treat as that single id.
// For example, Ids({10, 20}) holds 10 and 20.
SparseSet<long long> Ids(std::initializer_list<long long> ids) {
  SparseSet<long long> set;
  for (long long id : ids)
    set.AddRange({id, id + 1});
  return set;
}

// The plural "s" is added for any count of two or more; the 1000 case shows there is no upper
// cut-off.
TEST(ItemEdits, UndoNamesTakeAnSForTwoOrMoreItems) {
  EXPECT_EQ(ItemUndoName("Delete Item", 1), "Delete Item");
  EXPECT_EQ(ItemUndoName("Delete Item", 2), "Delete Items");
  EXPECT_EQ(ItemUndoName("Duplicate Item", 1000), "Duplicate Items");
}

// NewSetListNumber gives the positive int64_t read from a name, or nullopt. Leading blanks and '+'
// are allowed, commas are skipped ("1,,5," reads 15), reading stops at the first other character,
// and zero or an overflowing value gives no number.
TEST(NewSetListName, NumbersAreReadAfterTheFirstThirteenCharacters) {
  struct Case {
    std::string name;
    std::optional<int64_t> number;
  };
  const std::vector<Case> cases = {
      {"New Set List", std::nullopt},
      {"New Set List_", std::nullopt},
      {"New Set List_1", 1},
      {"New Set List_3", 3},
      {"New Set List_1,500", 1500},
      {"New Set List_1,,5,", 15},
      {"New Set List_-4", std::nullopt},
      // The minus counts only when the reading ended with the text.
      {"New Set List_-4 word", 4},
      {"New Set List_+7", 7},
      {"New Set List_ \t12", 12},
      {"New Set List_12 word", 12},
      {"New Set List_12abc", 12},
      {"New Set List_0", std::nullopt},
      {"New Set List_000", std::nullopt},
      {"New Set List word", std::nullopt},
      {"New Set List_abc", std::nullopt},
      {"New Set List_+-3", std::nullopt},
      // Only the characters from the fourteenth on are read.
      {"New Set ListX42", 42},
      {"New Set List_9223372036854775807", INT64_MAX},
      {"New Set List_9,223,372,036,854,775,807", INT64_MAX},
      // Too large for 64 bits: no number at all.
      {"New Set List_9223372036854775808", std::nullopt},
      {"New Set List_99999999999999999999999", std::nullopt},
      {"New Set List_4294967296", 4294967296LL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NewSetListNumber(c.name), c.number) << c.name;
}

// With no names found the bare name is used. Otherwise the result is one above the highest number
// read, and a name with no number counts as 1. For example, {"New Set List"} gives _2 and {_7,
// _1,500, _2} gives _1501.
TEST(NewSetListName, TheNextNameFollowsTheHighestNumber) {
  struct Case {
    std::vector<std::string> found;
    std::string next;
  };
  const std::vector<Case> cases = {
      {{}, "New Set List"},
      {{"New Set List"}, "New Set List_2"},
      {{"New Set List word"}, "New Set List_2"},
      {{"New Set List", "New Set List_3"}, "New Set List_4"},
      {{"New Set List_1"}, "New Set List_2"},
      {{"New Set List_7", "New Set List_1,500", "New Set List_2"}, "New Set List_1501"},
      {{"New Set List_-4"}, "New Set List_2"},
      {{"New Set List_-4", "New Set List_3"}, "New Set List_4"},
      {{"New Set List_12 word"}, "New Set List_13"},
      {{"New Set List_9223372036854775806"}, "New Set List_9223372036854775807"},
      // At the largest number the name stays there: no overflow.
      {{"New Set List_9223372036854775807"}, "New Set List_9223372036854775807"},
      {{"New Set List_9223372036854775808", "New Set List_5"}, "New Set List_6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextNewSetListName(c.found), c.next) << ::testing::PrintToString(c.found);
}

// The category list holds the single entry "User". Without a UUID the uuid bytes stay empty; a
// given UUID is stored as bytes that CopyFromBytes turns back into the same value.
TEST(NewSetListName, TheMetadataHoldsTheNameTheCategoryTheProductAndOnRecreationTheUuid) {
  const auto first = MakeNewSetListInfo("New Set List_2", "v52637", std::nullopt);
  EXPECT_EQ(first.name(), "New Set List_2");
  EXPECT_THAT(first.instrument_main_category(), ElementsAre("User"));
  EXPECT_EQ(first.product(), "v52637");
  EXPECT_TRUE(first.uuid().empty());
  const auto again = MakeNewSetListInfo("New Set List_2", "v52637", lftest::TestUuid(9));
  Poco::UUID uuid;
  ASSERT_TRUE(Aldervine::UuidUtil::CopyFromBytes(again.uuid(), uuid));
  EXPECT_EQ(uuid, lftest::TestUuid(9));
}

// The guard is true when every id in the set appears in the deletion list. Ids outside the set and
// repeats are ignored, so {20, 5, 10} still empties {10, 20}, while {10, 10} removes only one of
// the two.
TEST(LastSetListGuard, RefusesOnlyADeletionOfEverySetList) {
  struct Case {
    SparseSet<long long> setLists;
    std::vector<long long> toDelete;
    bool leavesNone;
  };
  const std::vector<Case> cases = {
      {Ids({10, 20}), {10, 20}, true},
      {Ids({10, 20}), {20, 5, 10}, true},
      {Ids({10, 20}), {10}, false},
      {Ids({10, 20}), {10, 10}, false}, // the same row counts once
      {Ids({10, 20}), {1, 2, 3}, false},
      {Ids({10}), {10}, true},
      {Ids({10, 11, 12}), {11, 12}, false},
      {Ids({}), {}, true}, // an instrument without set lists refuses every deletion
      {Ids({}), {5}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WouldLeaveNoSetList(c.setLists, c.toDelete), c.leavesNone) << ::testing::PrintToString(c.toDelete);
}

// AreRowIdsFound needs exactly the expected count and every id above zero. Both 0 and -1 fail,
// while an empty list matches a count of zero.
TEST(ItemEdits, RowIdsAreFoundOnlyOnePerUuidAndEachNamingARow) {
  EXPECT_TRUE(AreRowIdsFound({4, 5}, 2));
  EXPECT_FALSE(AreRowIdsFound({4}, 2));
  EXPECT_FALSE(AreRowIdsFound({4, 0}, 2));
  EXPECT_FALSE(AreRowIdsFound({-1}, 1));
  EXPECT_TRUE(AreRowIdsFound({}, 0));
}

// The active list counts as deleted only when its id is nonzero and in the set, so 0 means no
// active list. The replacement is the smallest id given (12 from {30, 12, 40}), whatever the
// insertion order, or nullopt when none is given.
TEST(SetListSelectionRepair, TheLowestRemainingSetListReplacesADeletedActiveOne) {
  EXPECT_TRUE(IsActiveSetListDeleted(20, Ids({5, 20})));
  EXPECT_FALSE(IsActiveSetListDeleted(21, Ids({5, 20})));
  EXPECT_FALSE(IsActiveSetListDeleted(0, Ids({0, 5}))) << "no active list";
  EXPECT_EQ(ReplacementSetList(Ids({30, 12, 40})), 12);
  EXPECT_EQ(ReplacementSetList(Ids({})), std::nullopt);
}

TEST(SetListRemoval, EditorsOfRemovedSetListsCloseAndOthersBlankTheirSlots) {
  const RemovedItem removedList{20, lftest::TestUuid(20)};
  const RemovedItem removedPerformance{7, lftest::TestUuid(7)};
  OpenSetList deletedList{20, {}};
  deletedList.mSlotUuids.fill(lftest::TestUuid(7));
  OpenSetList other{30, {}};
  other.mSlotUuids.fill(InitPerformanceUuid());
  other.mSlotUuids[3] = lftest::TestUuid(7);
  other.mSlotUuids[63] = lftest::TestUuid(7);
  other.mSlotUuids[10] = lftest::TestUuid(8);
  OpenSetList untouched{40, {}};
  untouched.mSlotUuids.fill(lftest::TestUuid(8));

  // Editor 0 shows deleted list 20 and is closed, not blanked. Editor 1 gets an (editor index,
  // slot) pair for each slot holding performance 7, namely slots 3 and 63, while slot 10 and the
  // init slots stay. Editor 2 is left alone. Indices refer to the vector passed in.
  const auto plan = PlanSetListRemoval({deletedList, other, untouched}, {removedList, removedPerformance}, true);
  EXPECT_THAT(plan.mClose, ElementsAre(0u));
  EXPECT_THAT(plan.mBlank, ElementsAre(std::make_pair(std::size_t{1}, 3), std::make_pair(std::size_t{1}, 63)));

  // Removing copies or a new set list only closes editors.
  const auto closeOnly = PlanSetListRemoval({deletedList, other}, {removedList, removedPerformance}, false);
  EXPECT_THAT(closeOnly.mClose, ElementsAre(0u));
  EXPECT_TRUE(closeOnly.mBlank.empty());
  // With no open editors the plan equals a default-built one, with nothing to close and nothing to
  // blank.
  EXPECT_EQ(PlanSetListRemoval({}, {removedList}, true), SetListRemovalPlan{});
}

} // namespace
