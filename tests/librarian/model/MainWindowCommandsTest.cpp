// When the main window's commands may run, from the connection, the busy
// flag and what the table shows, and the commands' texts and keys.
#include "application/Lumenfold/LumenfoldLibrarian/Model/MainWindowCommands.h"

#include "application/Lumenfold/Common/CommandIDs.h"

#include "Database/SoundDatabase.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Aldervine::Lumenfold;
using ::testing::ElementsAre;
namespace SD = MirxProtocolMessage::SoundDatabase;

// Row types come from the protocol's data-type enum, so the cases follow whatever values it
// defines.
constexpr int kPerf = SD::DATA_TYPE_PERFORMANCE;
constexpr int kProgram = SD::DATA_TYPE_PROGRAM;
constexpr int kSetList = SD::DATA_TYPE_SOUND_LIST;
// kNoRecord is not a protocol type; FakeTable reads it as a row whose record is missing from the
// cache.
constexpr int kNoRecord = -1;

// View type lists for FakeTable; only membership matters, through DoesViewShowType. Under
// kPerformances, New Set List goes off in kCases.
const std::vector<int> kAllData = {13, 14, 15, 5, 4, 9, 8, 16};
const std::vector<int> kPerformances = {5};
const std::vector<int> kSetLists = {16};

struct Row {
  int type = kPerf; // kNoRecord: the cache has no record for the row
  bool writeProtected = false;
};

// Stands in for the window's table: every row it holds counts as selected, so the selection size
// is the row count.
class FakeTable : public MainWindowCommands::Table {
public:
  FakeTable(std::vector<Row> rows, std::vector<int> viewTypes) : mRows(std::move(rows)), mViewTypes(std::move(viewTypes)) {}

  int GetNumSelectedRows() override { return static_cast<int>(mRows.size()); }
  // Each call bumps mScans so a test can see which commands read protection; a row without a
  // record is never reported as protected, whatever its flag.
  bool IsAnySelectedRowWriteProtected() override {
    ++mScans;
    for (const auto& row : mRows)
      if (row.type != kNoRecord && row.writeProtected)
        return true;
    return false;
  }
  // A row without a record compares as type 0 rather than as kNoRecord; an empty selection passes
  // for any type.
  bool AreSelectedRowsAllOfType(int dataType) override {
    for (const auto& row : mRows)
      if ((row.type == kNoRecord ? 0 : row.type) != dataType)
        return false;
    return true;
  }
  bool DoesViewShowType(int dataType) override {
    return std::find(mViewTypes.begin(), mViewTypes.end(), dataType) != mViewTypes.end();
  }

  // Calls to IsAnySelectedRowWriteProtected, read directly by tests.
  int mScans = 0;

private:
  std::vector<Row> mRows;
  std::vector<int> mViewTypes;
};

// Builds count unprotected rows that all have the same type.
std::vector<Row> Many(int count, int type) {
  return std::vector<Row>(static_cast<size_t>(count), Row{type});
}

// One character per command, in the target's order:
//   Backup Restore Import Export Bundle Duplicate New-set-list
//   Open-editor Select-on-synth Delete Select-all Deselect-all
std::string Enablement(bool connected, bool busy, FakeTable* table) {
  // Walks GetCommands in its order, so each position lines up with the column key above kCases;
  // '1' where IsEnabled allows the command.
  std::string states;
  for (const auto& command : MainWindowCommands::GetCommands())
    states += MainWindowCommands::IsEnabled(command.mId, connected, busy, table) ? '1' : '0';
  return states;
}

// One scenario: the connection and busy flags, the selected rows (absent means a null table), the
// view's types and the expected twelve-character string.
struct Case {
  const char* what;
  bool connected;
  bool busy;
  std::optional<std::vector<Row>> selection; // none: no table
  std::vector<int> viewTypes;
  const char* expected;
};

// Reading the cases: everything is off when disconnected, busy or without a table; Export Bundle
// needs more than one row; Open Set List Editor is on for one or seven set lists and off for eight
// or a mix; Select On Synth needs one performance or one set list; Delete needs a row and no
// protected row with a record, so the protected row without a record leaves it on.
const Case kCases[] = {
    //                                                                 BRIEXDNOSdAa
    {"not connected", false, false, std::vector<Row>{Row{}}, kAllData, "000000000000"},
    {"busy", true, true, std::vector<Row>{Row{}}, kAllData, "000000000000"},
    {"busy, nothing selected", true, true, std::vector<Row>{}, kAllData, "000000000000"},
    {"no table (panel left, list view not rebuilt yet)", true, false, std::nullopt, kAllData, "000000000000"},
    {"nothing selected, all data", true, false, std::vector<Row>{}, kAllData, "111000100010"},
    {"nothing selected, set lists", true, false, std::vector<Row>{}, kSetLists, "111000100010"},
    {"nothing selected, performances", true, false, std::vector<Row>{}, kPerformances, "111000000010"},
    {"one performance", true, false, Many(1, kPerf), kAllData, "111101101111"},
    {"one performance, performances", true, false, Many(1, kPerf), kPerformances, "111101001111"},
    {"one program", true, false, Many(1, kProgram), kAllData, "111101100111"},
    {"one set list", true, false, Many(1, kSetList), kAllData, "111101111111"},
    {"seven set lists", true, false, Many(7, kSetList), kSetLists, "111111110111"},
    {"eight set lists", true, false, Many(8, kSetList), kSetLists, "111111100111"},
    {"seven performances", true, false, Many(7, kPerf), kAllData, "111111100111"},
    {"a set list and a performance", true, false, std::vector<Row>{{kSetList}, {kPerf}}, kAllData, "111111100111"},
    {"one write-protected row among three", true, false,
     std::vector<Row>{{kPerf}, {kPerf, true}, {kPerf}}, kAllData, "111111100011"},
    {"one write-protected set list", true, false, std::vector<Row>{{kSetList, true}}, kSetLists, "111101111011"},
    {"a row without a record", true, false, std::vector<Row>{{kNoRecord, true}}, kAllData, "111101100111"},
};

TEST(MainWindowCommands, EnablementFollowsConnectionBusyFlagAndTheTable) {
  for (const auto& c : kCases) {
    // The optional lets the no-table case pass nullptr while the others pass a table built from
    // the case.
    std::optional<FakeTable> table;
    if (c.selection)
      table.emplace(*c.selection, c.viewTypes);
    EXPECT_EQ(Enablement(c.connected, c.busy, table ? &*table : nullptr), c.expected) << c.what;
  }
}

// Checking every other command leaves mScans at 0; one Delete check then scans once and, with
// three unprotected performances, enables it.
TEST(MainWindowCommands, OnlyDeleteReadsTheSelectedRecordsProtection) {
  FakeTable table(Many(3, kPerf), kAllData);
  for (const auto& command : MainWindowCommands::GetCommands())
    if (command.mId != MainWindowCommands::kDelete)
      (void)MainWindowCommands::IsEnabled(command.mId, true, false, &table);
  EXPECT_EQ(table.mScans, 0);
  EXPECT_TRUE(MainWindowCommands::IsEnabled(MainWindowCommands::kDelete, true, false, &table));
  EXPECT_EQ(table.mScans, 1);
}

// Ids outside the twelve, including other CommandIDs values, get no entry from Find and stay off
// even with a table that would enable most commands.
TEST(MainWindowCommands, UnknownIdsAreNeitherListedNorEnabled) {
  FakeTable table(Many(1, kSetList), kAllData);
  for (const int id : {0, static_cast<int>(CommandIDs::ImportSetList), static_cast<int>(CommandIDs::InsertBefore),
                       0x1003 /* cut */, 0x1001 /* undo */}) {
    EXPECT_EQ(MainWindowCommands::Find(id), nullptr) << id;
    EXPECT_FALSE(MainWindowCommands::IsEnabled(id, true, false, &table)) << id;
  }
}

TEST(MainWindowCommands, ListsTwelveCommandsInOrderWithTheirTextsAndKeys) {
  std::vector<std::string> rows;
  // Each command renders as id, short name, description and category, then cmd+, optional shift+
  // and the key when mKey is non-zero, then a translated marker; ElementsAre fixes both count and
  // order.
  for (const auto& c : MainWindowCommands::GetCommands())
    rows.push_back(std::to_string(c.mId) + " " + c.mShortName + " | " + c.mDescription + " | " + c.mCategory +
                   (c.mKey != 0 ? std::string(" | cmd+") + (c.mShift ? "shift+" : "") + c.mKey : std::string()) +
                   (c.mTranslated ? " | translated" : ""));
  EXPECT_THAT(rows,
              ElementsAre("10 Backup... | Backup the system | General",
                          "11 Restore... | Restore from a saved backup | General",
                          "5 Import... | Import object into database | General | cmd+i",
                          "6 Export... | Export selected objects | General | cmd+shift+i",
                          "7 Export Bundle... | Export selected objects in a single bundle file | General",
                          "16 Duplicate | Duplicate selected items | Editing",
                          "17 New Set List | Create a new empty set list | Editing",
                          "13 Open Set List Editor | Open set list edit window for selected set list | Editing",
                          "18 Select On Synth | Select performance on synth | General",
                          "4098 Delete | Delete selected objects | Editing | translated",
                          "4102 Select All | Select all objects | Editing | cmd+a | translated",
                          "4103 Deselect All | Clears selection | Editing | translated"));
}

} // namespace
