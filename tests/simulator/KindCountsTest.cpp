// Exact counts per kind: the syntax the command line takes, and a seeded
// database that holds exactly what was asked for.

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/SeedGenerator.h"

#include "Database/SoundList.pb.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Aldervine::Simulator;

// One command-line text, and either the map it must parse to or a piece of the refusal message.
struct ParseCase {
  const char* text;
  std::map<int32_t, int64_t> counts; // empty: refused
  const char* errorPart = "";
};

TEST(KindCounts, ParsesNamesAndCountsAndSaysWhatIsWrong) {
  // The last case asks for 100000 + 100000 + 1 = 200001 items, one over the total limit, although
  // each count alone is in range.
  const std::vector<ParseCase> cases = {
      {"performance=100,setlist=3", {{DataType::kPerformance, 100}, {DataType::kSoundList, 3}}},
      {"value-lane=0", {{DataType::kValueLane, 0}}},
      {"program=100000,performance=100000", {{DataType::kProgram, 100000}, {DataType::kPerformance, 100000}}},
      {"", {}, "is not KIND=COUNT"},
      {"performance", {}, "is not KIND=COUNT"},
      {"performance=", {}, "is not KIND=COUNT"},
      {"performance=5,", {}, "is not KIND=COUNT"},
      {"sample=5", {}, "unknown kind \"sample\" (kinds: program, performance"},
      {"Performance=5", {}, "unknown kind"},
      {"performance=-1", {}, "must be 0..100000"},
      {"performance=100001", {}, "must be 0..100000"},
      {"performance=99999999999999999999", {}, "must be 0..100000"},
      {"performance=1x", {}, "must be 0..100000"},
      {"performance=1,performance=2", {}, "named twice"},
      {"program=100000,performance=100000,scale=1", {}, "at most 200000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The map starts with a sentinel entry. A refusal must leave it in place, and a success must
    // replace the whole map, because no expected map holds key 99.
    std::map<int32_t, int64_t> counts{{99, 1}};
    std::string error;
    const bool ok = ParseKindCounts(c.text, counts, error);
    // Acceptance is expected exactly when the case lists counts. "value-lane=0" keeps a zero count
    // in its map, so a count of zero is accepted.
    EXPECT_EQ(ok, !c.counts.empty());
    if (ok) {
      EXPECT_EQ(counts, c.counts);
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
      EXPECT_EQ(counts, (std::map<int32_t, int64_t>{{99, 1}})); // left as it was
    }
  }
  // Every kind with a stored form has a name, and names find their kind.
  for (const auto& k : ItemKinds())
    EXPECT_EQ(FindKindByName(k.name), &k) << k.name;
}

struct SeedCase {
  const char* name;
  std::map<int32_t, int64_t> counts;
};

TEST(KindCounts, SeedsExactlyTheCountsAskedFor) {
  const std::vector<SeedCase> cases = {
      {"batches of export", {{DataType::kPerformance, 101}, {DataType::kProgram, 250}, {DataType::kSoundList, 3}}},
      {"only the Init Performance", {{DataType::kPerformance, 1}}},
      {"set lists without performances", {{DataType::kSoundList, 2}}},
      {"every kind once", [] {
         // Asks for one record of every kind that ItemKinds() lists.
         std::map<int32_t, int64_t> all;
         for (const auto& k : ItemKinds())
           all[k.dataType] = 1;
         return all;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoundDatabase db;
    SeedOptions options;
    options.kindCounts = c.counts;
    const SeedSummary summary = SeedDatabase(db, options);
    std::map<int32_t, int64_t> seen;
    for (const auto& [row, record] : db.Records()) {
      ++seen[record->dataType];
      ParsedImage parsed;
      std::string error;
      EXPECT_TRUE(ParseImage(record->image, parsed, error)) << error;
    }
    // Zero counts seed nothing, so they are dropped before the comparison with what the database
    // holds.
    std::map<int32_t, int64_t> asked;
    for (const auto& [type, n] : c.counts)
      if (n > 0)
        asked[type] = n;
    EXPECT_EQ(seen, asked);
    // The summary lists one row for each seeded set list and for each seeded performance.
    EXPECT_EQ(static_cast<int64_t>(summary.setListRows.size()), seen[DataType::kSoundList]);
    EXPECT_EQ(static_cast<int64_t>(summary.performanceRows.size()), seen[DataType::kPerformance]);

    // The Init Performance is one of the performances, when there are any.
    const DbRecord* init = db.FindByUuid(kInitPerformanceUuid);
    // The Init Performance exists exactly when at least one performance was seeded; otherwise its
    // row in the summary is 0.
    EXPECT_EQ(init != nullptr, seen[DataType::kPerformance] > 0);
    EXPECT_EQ(summary.initPerformanceRow, init ? init->rowId : 0);

    // Slots name seeded performances, or the Init Performance.
    for (int64_t row : summary.setListRows) {
      ParsedImage parsed;
      std::string error;
      ASSERT_TRUE(ParseImage(db.Find(row)->image, parsed, error));
      MirxProtocolMessage::SoundList list;
      // payloads[0] is an offset and a length into the image, and the SoundList parses from those
      // bytes alone.
      ASSERT_TRUE(list.ParseFromArray(db.Find(row)->image.data() + parsed.payloads[0].first,
                                      static_cast<int>(parsed.payloads[0].second)));
      // Each set list has exactly 64 slots. A slot may hold the Init Performance's uuid even in
      // the set-lists-only case, where no record carries it.
      ASSERT_EQ(list.item_size(), 64);
      for (const auto& item : list.item())
        EXPECT_TRUE(item.uuid() == kInitPerformanceUuid || db.FindByUuid(item.uuid()) != nullptr);
    }
  }
}

} // namespace
