/*
 * Checks the export helpers with plain values: file names made from item names, the search for a
 * free numbered name, how items are split into batches for each device call, the order of items in
 * a bundle, and the summary messages. MakeUniqueFileName never looks at the disk itself. It asks a
 * callback whether each candidate is taken, and the test counts those questions to prove where the
 * search stops.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/ExportPlan.h"

#include <gtest/gtest.h>

#include <set>

using namespace Aldervine::Lumenfold;

namespace {

TEST(ExportPlan, ItemFileNames) {
  EXPECT_EQ(GetItemFileName("Glass Pad", "lfperf"), "Glass Pad.lfperf"); // spaces kept
  // Slash, colon and question mark are dropped while the space stays, so "A/B: C?" becomes "AB C"
  // before the extension is added.
  EXPECT_EQ(GetItemFileName("A/B: C?", "lfprog"), "AB C.lfprog");
  // A dot inside the name is dropped as well, so the only dot left is the one before the
  // extension.
  EXPECT_EQ(GetItemFileName("Pad.v2", "lfperf"), "Padv2.lfperf");
  EXPECT_EQ(GetItemFileName("", "lfperf"), ".lfperf");
  // When every character is dropped, only the dot and the extension remain, and the extension is
  // used as given.
  EXPECT_EQ(GetItemFileName("???", "unknown"), ".unknown");
}

struct UniqueCase {
  const char* mWhat;
  std::set<std::string> mTaken;
  std::optional<std::string> mName;
};

// The bare "Pad.lfperf" is always in the set. TakenFrom(2, 4), for example, adds Pad_2, Pad_3 and
// Pad_4.
std::set<std::string> TakenFrom(int first, int last) {
  std::set<std::string> taken{"Pad.lfperf"};
  for (int n = first; n <= last; ++n)
    taken.insert("Pad_" + std::to_string(n) + ".lfperf");
  return taken;
}

TEST(ExportPlan, MakeUniqueNames) {
  const UniqueCase cases[] = {
      {"first free is 2", {"Pad.lfperf"}, "Pad_2.lfperf"},
      {"2 taken", TakenFrom(2, 2), "Pad_3.lfperf"},
      {"a gap is used", {"Pad.lfperf", "Pad_2.lfperf", "Pad_4.lfperf"}, "Pad_3.lfperf"},
      {"only the last is free", TakenFrom(2, 9997), "Pad_9998.lfperf"},
      {"all taken: no name", TakenFrom(2, 9998), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mWhat);
    int asked = 0;
    // The callback answers true for a taken name. The search moves on to the next number until the
    // callback answers false.
    const auto name = MakeUniqueFileName("Pad", "lfperf", [&](const std::string& fileName) {
      ++asked;
      return c.mTaken.count(fileName) > 0;
    });
    EXPECT_EQ(name, c.mName);
    if (!c.mName) {
      EXPECT_EQ(asked, 9997); // 2 to 9998, never 9999
    }
  }
  // Nothing is taken here, yet the answer is "_2": the search starts at 2 and never offers the
  // bare name, even when the base name is empty.
  EXPECT_EQ(MakeUniqueFileName("", "lfperf", [](const std::string&) { return false; }), "_2.lfperf");
}

struct BatchCase {
  std::size_t mItems;
  std::size_t mLimit;
  std::size_t mCalls;
  std::size_t mSize;      // items per call
  std::size_t mLastSize;  // items of the last call
};

// One call takes everything when the items fit the limit. Above the limit, each batch holds items
// / limit items, using integer division. For example, 1099 items with a limit of 100 make batches
// of 10, so there are 109 full batches plus a last one of 9, or 110 calls. With 101 items and a
// limit of 50, batches of 2 give 50 pairs and a single item at the end.
TEST(ExportPlan, BatchesPerCall) {
  const BatchCase cases[] = {
      {0, 100, 0, 0, 0},      {1, 100, 1, 1, 1},       {100, 100, 1, 100, 100}, {101, 100, 101, 1, 1},
      {150, 100, 150, 1, 1},  {199, 100, 199, 1, 1},   {200, 100, 100, 2, 2},   {250, 100, 125, 2, 2},
      {1050, 100, 105, 10, 10}, {1099, 100, 110, 10, 9}, {10000, 100, 100, 100, 100},
      {50, 50, 1, 50, 50},    {51, 50, 51, 1, 1},      {99, 50, 99, 1, 1},      {100, 50, 50, 2, 2},
      {101, 50, 51, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mItems) + " items, limit " + std::to_string(c.mLimit));
    const auto batches = PlanBatches(c.mItems, c.mLimit);
    ASSERT_EQ(batches.size(), c.mCalls);
    // Batches must follow each other with no gap from item 0, and together they must cover every
    // item exactly once.
    std::size_t next = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
      EXPECT_EQ(batches[i].mFirst, next);
      EXPECT_EQ(batches[i].mCount, i + 1 == batches.size() ? c.mLastSize : c.mSize);
      next += batches[i].mCount;
    }
    EXPECT_EQ(next, c.mItems);
  }
  EXPECT_EQ(PlanExportBatches(101).size(), 101u);
  EXPECT_EQ(PlanExportBatches(100).size(), 1u);
  EXPECT_EQ(PlanRestoreBatches(51).size(), 51u);
  EXPECT_EQ(PlanRestoreBatches(50).size(), 1u);
}

} // namespace

namespace {

// Performances come first, each only once, in the order they are first seen: 5, then slots 6 and 8
// of list 20, then 9 from list 21. The later AddPerformance(9) adds nothing. Other items follow
// unmerged, so 7 appears twice, and the set lists come last. Size counts the combined entries.
TEST(ExportPlan, BundleOrderPutsPerformancesFirstOnce) {
  // Selection: performance 5, program 7, set list 20 (slots 5, 6, 6, 8), set
  // list 21 (slots 8, 9), program 7 again, performance 9.
  BundleExportOrder order;
  order.AddPerformance(5);
  order.AddOther(7);
  order.AddSetList(20, {5, 6, 6, 8});
  order.AddSetList(21, {8, 9});
  order.AddOther(7);
  order.AddPerformance(9);
  EXPECT_EQ(order.Combined(), (std::vector<long long>{5, 6, 8, 9, 7, 7, 20, 21}));
  EXPECT_EQ(order.Size(), 8u);

  // A set-list file: its slot performances, then the list.
  BundleExportOrder setList;
  setList.AddSetList(30, {4, 3, 4});
  // Slot performances keep slot order (4 before 3) rather than being sorted, and the repeated 4 is
  // dropped.
  EXPECT_EQ(setList.Combined(), (std::vector<long long>{4, 3, 30}));
  EXPECT_TRUE(BundleExportOrder().Combined().empty());
}

// Only the count decides between "file" and "files", or "item" and "items". The path is appended
// as given.
TEST(ExportPlan, SummaryTexts) {
  EXPECT_EQ(ExportedFilesText(1, "/home/me/Sounds"), "Exported 1 file in /home/me/Sounds");
  EXPECT_EQ(ExportedFilesText(2, "/x"), "Exported 2 files in /x");
  EXPECT_EQ(ExportedItemsText(1, "/x/a.lfbundle"), "Exported 1 item in /x/a.lfbundle");
  EXPECT_EQ(ExportedItemsText(12, "/x/a.lfbundle"), "Exported 12 items in /x/a.lfbundle");
}

} // namespace
