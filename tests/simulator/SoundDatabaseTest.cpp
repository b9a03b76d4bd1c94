/*
 * Tests the simulator's in-memory sound database. It hands out row ids, keeps views that filter
 * rows with a SearchQuery and order them by sort keys, and reports through Changes which rows and
 * views an Add, Replace or Remove touched. The fixture seeds six rows with ids 1 to 6, chosen so
 * that each sort key and search option gives a distinct order. Tests create views with their own
 * ids and read them back through Rows. The randomized test applies hundreds of random edits,
 * checking after each one that every kept view equals a freshly built one and that any view whose
 * order moved was reported.
 */
#include "simulator/db/ItemKinds.h"
#include "simulator/db/SoundDatabase.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Aldervine::Simulator;
using Info = MirxProtocolMessage::ObjectInfo;

// Sort-key wire numbers used below.
constexpr int32_t kKeyDataType = 0, kKeyName = 1, kKeyCategory = 2, kKeyAuthor = 3, kKeyCollection = 11,
                  kKeyAdditionalType = 15, kKeyWriteProtected = 16;

// The uuid is 15 'u' bytes plus the name's first character, so names must differ in their first
// character to get distinct uuids ("Alpha" and "alpha" do, since case counts). Category and
// additional type are stored as one-element lists only when non-empty.
Info MakeInfo(const std::string& name, const std::string& author = "", const std::string& category = "",
              const std::string& collection = "", uint32_t index = 0, const std::string& additional = "",
              bool writeProtected = false) {
  Info info;
  info.set_uuid(std::string(15, 'u') + name.substr(0, 1));
  info.set_name(name);
  info.set_author(author);
  if (!category.empty())
    info.add_instrument_main_category(category);
  info.set_collection_name(collection);
  info.set_index_in_collection(index);
  if (!additional.empty())
    info.add_additional_type(additional);
  info.set_write_protected(writeProtected);
  return info;
}

// The view is dereferenced without a check, so viewId must name an existing view.
std::vector<int64_t> Rows(const SoundDatabase& db, int64_t viewId) {
  std::vector<int64_t> rows;
  const DbView* view = db.FindView(viewId);
  for (int64_t i = 0; i < view->Count(); ++i)
    rows.push_back(view->At(i)->rowId);
  return rows;
}

class SoundDatabaseFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // rows 1..6
    Add(DataType::kPerformance, MakeInfo("bravo", "Kim", "Pad", "Factory", 2, "", true));
    Add(DataType::kProgram, MakeInfo("Alpha", "lee", "Bass", "Factory", 1, "", true));
    Add(DataType::kValueLane, MakeInfo("Charlie", "Kim", "", "User", 1, "Volume Lane"));
    Add(DataType::kValueLane, MakeInfo("alpha", "Ann", "Simple", "User", 2, "Gate Lane"));
    // For both set lists, "User" is passed as the category argument, while author and collection
    // stay empty. This is why they sort first by author and by collection.
    Add(DataType::kSoundList, MakeInfo("New Set List_2", "", "User", "", 0));
    Add(DataType::kSoundList, MakeInfo("My New Set List", "", "User", "", 0));
  }
  // Every seeding call adds into the fixture's single Changes. Tests that need a clean report
  // declare their own.
  int64_t Add(int32_t type, Info info) { return db.Add(type, std::move(info), "image", changes); }

  SoundDatabase db;
  SoundDatabase::Changes changes;
};

TEST_F(SoundDatabaseFixture, RowIdsGrowFromOneAndAreNeverReused) {
  EXPECT_EQ(db.Find(1)->info.name(), "bravo");
  // Removing row 6 and adding again gives id 7, so freed ids are never handed out again. A second
  // removal of 6 returns false.
  EXPECT_TRUE(db.Remove(6, changes));
  EXPECT_EQ(Add(DataType::kProgram, MakeInfo("Zulu")), 7);
  EXPECT_EQ(db.Find(6), nullptr);
  EXPECT_EQ(db.FindByUuid(std::string(15, 'u') + "Z")->rowId, 7);
  EXPECT_FALSE(db.Remove(6, changes));
}

TEST_F(SoundDatabaseFixture, ViewsOrderByEveryKeyWithTiesByRowId) {
  const struct {
    std::vector<SortKey> keys;
    std::vector<int64_t> rows;
  } cases[] = {
      {{}, {1, 2, 3, 4, 5, 6}},
      {{{kKeyName, false}}, {2, 4, 1, 3, 6, 5}}, // ASCII case ignored; "Alpha" = "alpha" tie goes by row id
      {{{kKeyName, true}}, {5, 6, 3, 1, 2, 4}},  // descending keeps the row-id tie-break ascending
      {{{kKeyDataType, false}, {kKeyName, true}}, {2, 1, 3, 4, 5, 6}},
      {{{kKeyAuthor, false}}, {5, 6, 4, 1, 3, 2}},
      {{{kKeyCategory, false}}, {3, 2, 1, 4, 5, 6}},
      {{{kKeyCollection, false}}, {5, 6, 2, 1, 3, 4}},
      {{{kKeyAdditionalType, true}}, {3, 4, 1, 2, 5, 6}},
      {{{kKeyWriteProtected, true}, {kKeyName, false}}, {2, 1, 4, 3, 6, 5}},
  };
  // Each case gets a fresh id from 101 to 109. Earlier views are never deleted, so they stay alive
  // alongside the new one.
  int64_t viewId = 100;
  for (const auto& c : cases) {
    db.CreateView(++viewId, {}, c.keys);
    EXPECT_EQ(Rows(db, viewId), c.rows) << "view " << viewId;
  }
}

TEST_F(SoundDatabaseFixture, SearchesAsTheLibrarianSendsThem) {
  SearchQuery tableSearch;
  tableSearch.keyword = "ALPHA"; // the search box: name contains, ASCII case ignored
  SearchQuery lanes;
  lanes.dataTypes = {DataType::kValueLane, DataType::kProgram};
  lanes.excludeAdditionalTypes = {"Volume Lane"};
  SearchQuery newSetLists;
  newSetLists.dataTypes = {DataType::kSoundList};
  // Column 3 with option 1 acts as a starts-with test on the name. Row 6, "My New Set List",
  // contains the keyword but does not start with it, so only row 5 matches. Option 2 is the
  // ends-with test: "LIE" matches "Charlie" with case ignored.
  newSetLists.column = 3;
  newSetLists.option = 1;
  newSetLists.keyword = "New Set List";
  SearchQuery endsWith;
  endsWith.column = 3;
  endsWith.option = 2;
  endsWith.keyword = "LIE";
  SearchQuery protectedOnly;
  // hasWriteProtected switches the filter on; without it, writeProtected is not consulted.
  protectedOnly.hasWriteProtected = true;
  protectedOnly.writeProtected = true;
  const struct {
    SearchQuery query;
    std::vector<int64_t> rows;
  } cases[] = {
      {{}, {1, 2, 3, 4, 5, 6}},
      {tableSearch, {2, 4}},
      {lanes, {2, 4}},
      {newSetLists, {5}},
      {endsWith, {3}},
      {protectedOnly, {1, 2}},
  };
  int64_t viewId = 200;
  for (const auto& c : cases) {
    db.CreateView(++viewId, c.query, {});
    EXPECT_EQ(Rows(db, viewId), c.rows) << "view " << viewId;
  }
}

TEST_F(SoundDatabaseFixture, ReportsTheViewsAChangeTouches) {
  SearchQuery programs;
  programs.dataTypes = {DataType::kProgram};
  SearchQuery setLists;
  setLists.dataTypes = {DataType::kSoundList};
  db.CreateView(301, programs, {{kKeyName, false}});
  db.CreateView(302, setLists, {});

  SoundDatabase::Changes c;
  // Renaming the only program keeps it in view 301, now at index 0. View 302 holds only set lists,
  // so it is not reported.
  ASSERT_TRUE(db.Replace(2, DataType::kProgram, MakeInfo("Zed"), "other", c));
  EXPECT_EQ(c.changed, (std::set<int64_t>{2}));
  EXPECT_EQ(c.views, (std::set<int64_t>{301}));
  EXPECT_EQ(db.FindView(301)->IndexOf(db.Find(2)), 0);
  EXPECT_EQ(db.FindView(302)->IndexOf(db.Find(2)), -1);

  SoundDatabase::Changes moved; // a program turned into a set list leaves one view and joins the other
  // View 302 has no sort keys, so the former program enters by row id, giving 2, 5, 6.
  ASSERT_TRUE(db.Replace(2, DataType::kSoundList, MakeInfo("Zed"), "other", moved));
  EXPECT_EQ(moved.views, (std::set<int64_t>{301, 302}));
  EXPECT_EQ(Rows(db, 301), std::vector<int64_t>{});
  EXPECT_EQ(Rows(db, 302), (std::vector<int64_t>{2, 5, 6}));
}

// Views kept up to date one change at a time must equal views built afresh.
TEST(SoundDatabaseViews, IncrementalOrderEqualsAFreshBuild) {
  // The fixed seed makes every run replay the same sequence of edits.
  std::mt19937_64 rng(7);
  const char* names[] = {"Pad", "pad", "Bass", "Lead", "Keys", "Brass", "Bell", "new set list"};
  const char* authors[] = {"", "Kim", "ann", "Lee"};
  const char* lanes[] = {"", "Volume Lane", "Gate Lane"};
  // Names double as categories and authors double as collections. The uuid is replaced with
  // "uuid"+n: n runs 0 to 49 for seeding and 100 upwards for edits, so no uuid repeats.
  auto randomInfo = [&](int n) {
    Info info = MakeInfo(names[rng() % 8], authors[rng() % 4], names[rng() % 8], authors[rng() % 4],
                         static_cast<uint32_t>(rng() % 3), lanes[rng() % 3], rng() % 2 == 0);
    info.set_uuid("uuid" + std::to_string(n));
    return info;
  };
  SoundDatabase db;
  SoundDatabase::Changes c;
  for (int i = 0; i < 50; ++i)
    db.Add(static_cast<int32_t>(4 + rng() % 3), randomInfo(i), "x", c);

  SearchQuery lanesOnly;
  lanesOnly.excludeAdditionalTypes = {"Volume Lane"};
  SearchQuery keyword;
  keyword.keyword = "PA";
  const std::vector<std::pair<SearchQuery, std::vector<SortKey>>> specs = {
      {{}, {{kKeyName, false}}},
      {lanesOnly, {{kKeyAuthor, true}, {kKeyName, false}}},
      {keyword, {{kKeyCollection, false}, {kKeyWriteProtected, true}, {kKeyDataType, false}}},
      {{}, {}},
  };
  for (size_t v = 0; v < specs.size(); ++v)
    db.CreateView(static_cast<int64_t>(1000 + v), specs[v].first, specs[v].second);

  for (int step = 0; step < 400; ++step) {
    SoundDatabase::Changes changes;
    std::vector<std::vector<int64_t>> before;
    for (size_t v = 0; v < specs.size(); ++v)
      before.push_back(Rows(db, static_cast<int64_t>(1000 + v)));
    const auto op = rng() % 3;
    // The target ranges over 1..NextRowId, so it may hit a live row, a removed row or an unused
    // id. A Replace aimed at a missing row falls through to Remove, which returns false and
    // changes nothing.
    const int64_t target = static_cast<int64_t>(1 + rng() % static_cast<uint64_t>(db.NextRowId()));
    if (op == 0)
      db.Add(static_cast<int32_t>(4 + rng() % 3), randomInfo(100 + step), "x", changes);
    else if (op == 1 && db.Find(target))
      db.Replace(target, static_cast<int32_t>(4 + rng() % 3), randomInfo(100 + step), "y", changes);
    else
      db.Remove(target, changes);

    for (size_t v = 0; v < specs.size(); ++v) {
      const int64_t id = static_cast<int64_t>(1000 + v);
      // Id 9999 is a scratch view built from the same spec. It is deleted right after the
      // comparison so the next spec can reuse the id.
      db.CreateView(9999, specs[v].first, specs[v].second);
      ASSERT_EQ(Rows(db, id), Rows(db, 9999)) << "view " << v << " at step " << step;
      db.DeleteView(9999);
      // Only one direction is checked: a view whose order moved must be reported, but a reported
      // view may also have stayed the same.
      if (Rows(db, id) != before[v]) {
        EXPECT_TRUE(changes.views.count(id)) << "view " << v << " changed unreported at step " << step;
      }
    }
  }
}

} // namespace
