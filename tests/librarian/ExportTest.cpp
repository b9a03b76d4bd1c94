// Export and bundle export in the running librarian against the simulator:
// the files on disk (names, bytes, order of items), the overwrite question
// and Make Unique names, the summaries, the instrument's popup and activity
// lock, a failing batch, and disks that refuse the file, which keep whatever
// they held.
#include "librarian/FileFlowFixture.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianFileUtility.h"
#include "support/Bytes.h"

#include "API/Message/QueryResult.pb.h"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/resource.h>

namespace {

using lftest::AlertAnswer;
using lftest::AlertWatcher;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace MP = MirxProtocolMessage;
namespace fs = std::filesystem;
using Popup = std::pair<std::string, int32_t>;

// The fixture's item count is raised to 600. The batch tests below assert that PlainItems yields
// at least 250 items.
class ExportTest : public lftest::FileFlowTest {
protected:
  int64_t Items() const override { return 600; }

  void Export(const std::string& folder) {
    // The answer is queued before the command starts, so the chooser the command opens finds it.
    // WaitUntilDone then returns only after the command ends.
    Chooser().QueueAnswer({FileOf(folder)});
    TheMain().DoExport();
    WaitUntilDone();
  }
  void ExportBundle(const std::string& name) {
    Chooser().QueueAnswer({FileOf(name)});
    TheMain().DoExportBundle();
    WaitUntilDone();
  }
  std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PathOf(folder)))
      names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The first performances renamed, one per name.
  std::vector<long long> PerformancesNamed(const std::vector<std::string>& names) {
    // Renames the performances in the order Performances() returns them. A failed rename fails the
    // test but still returns the row.
    std::vector<long long> rows;
    const auto all = Performances();
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(Instrument().RenameItem(all[i], names[i]));
      rows.push_back(all[i]);
    }
    Drain();
    return rows;
  }
  // The number of rows asked for in each export call since the mark.
  std::vector<int> ExportCallSizes(size_t mark) {
    // Parses each logged export request from the mark on and counts its row ids. With the mark
    // taken just before an export, the list gives the size of each batch in call order.
    std::vector<int> sizes;
    const auto calls = Instrument().Calls(kExportMethod);
    for (size_t i = mark; i < calls.size(); ++i) {
      MP::ExportToBufferRequest request;
      request.ParseFromString(calls[i].request);
      sizes.push_back(request.row_id_size());
    }
    return sizes;
  }
  size_t ExportMark() { return Instrument().Calls(kExportMethod).size(); }
  // Rows that the table's "All Data" shows, set lists left out, ascending.
  std::vector<long long> PlainItems() {
    const std::set<int> shown = {4, 5, 8, 9, 13, 14, 15};
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      std::vector<long long> rows;
      for (const auto& [id, record] : db.Records())
        if (shown.count(record->dataType) > 0 &&
            !(record->info.additional_type_size() > 0 && record->info.additional_type(0) == "Volume Lane"))
          rows.push_back(id);
      return rows;
    });
  }
  // The full path as it appears in alert texts and in the saved settings.
  juce::String Folder(const std::string& name) { return FileOf(name).getFullPathName(); }
};

TEST_F(ExportTest, EachItemToAFileNamedAfterIt) {
  const auto rows = PerformancesNamed({"Glass Pad"});
  const long long program = RowsOfType(MP::SoundDatabase::DATA_TYPE_PROGRAM).front();
  // "/" and "?" are dropped from the file name: "Deep/Bass?" is written as "DeepBass.lfprog".
  ASSERT_TRUE(Instrument().RenameItem(program, "Deep/Bass?"));
  const long long lane = RowsOfType(MP::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, [](const Info& i) {
                           return i.additional_type_size() > 0 && i.additional_type(0) == "Pitch Lane";
                         }).front();
  ASSERT_TRUE(Instrument().RenameItem(lane, "Rise"));
  // A lane of no known kind, whose name has nothing a file name may hold.
  const long long oddLane = RowsOfType(MP::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, [](const Info& i) {
                             return i.additional_type_size() > 0 && i.additional_type(0) == "Gate Lane";
                           }).front();
  EditOnInstrument(oddLane, [](Info& info) {
    // With the name reduced to "..." and no additional type, the file comes out as ".unknown".
    info.set_name("...");
    info.clear_additional_type();
  });
  Drain();
  SelectIds({rows[0], program, lane, oddLane});
  // The call log is cleared so the export's calls can be checked from here on.
  Instrument().ResetCallLog();

  // Kept in an optional so it can be destroyed before the second watcher is made.
  std::optional<AlertWatcher> alerts(std::in_place);
  Export("out/sub"); // a folder that does not exist yet
  // ".unknown" sorts first because '.' precedes every letter.
  EXPECT_EQ(FilesIn("out/sub"), (std::vector<std::string>{".unknown", "DeepBass.lfprog", "Glass Pad.lfperf", "Rise.lfpitchln"}));
  for (const auto& [name, row] : std::vector<std::pair<std::string, long long>>{
           {"Glass Pad.lfperf", rows[0]}, {"DeepBass.lfprog", program}, {"Rise.lfpitchln", lane}, {".unknown", oddLane}}) {
    SCOPED_TRACE(name);
    const std::string path = PathOf("out/sub/" + name);
    // The item file's header, then the instrument's image byte for byte.
    EXPECT_EQ(lftest::Hex(ReadBytes(path).substr(0, 40)),
              lftest::Hex(lftest::Bytes("4D 69 72 78 20 00 00 00 08 01 12 12 0A 10") + "ExtendedFileInfo" +
                          lftest::Bytes("12 08 0A 04") + "Item" + lftest::Bytes("18 01")));
    // Each file holds exactly one item: the image of the row it is named after.
    EXPECT_EQ(ImagesIn(path), (Images{ImageOf(row)}));
    juce::String version, date, notes;
    EXPECT_TRUE(Aldervine::Lumenfold::LibrarianFileUtility::ValidateFile(juce::String(path), {"SingleItem"}, 1, version,
                                                                       date, notes));
    // The file's version is the instrument's firmware version, and no notes are written.
    EXPECT_EQ(version, juce::String(Instrument().FirmwareVersion()));
    EXPECT_TRUE(notes.isEmpty());
  }
  ASSERT_EQ(alerts->mSeen.size(), 1u);
  EXPECT_EQ(alerts->mSeen[0].mTitle, "Export Successful");
  EXPECT_EQ(alerts->mSeen[0].mIcon, juce::MessageBoxIconType::InfoIcon);
  EXPECT_EQ(alerts->mSeen[0].mText, juce::String("Exported 4 files in ") + Folder("out/sub"));
  // The chosen folder is remembered under "LastUsedExportFolder".
  EXPECT_EQ(Settings().getValue("LastUsedExportFolder"), Folder("out/sub"));
  EXPECT_EQ(Chooser().mRequests.back(),
            Aldervine::Lumenfold::FileChooserRequest::Folder(
                "Choose folder for export...", juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)));
  // The instrument shows the popup and holds off its user from the start of
  // the command, chooser included, to its end.
  EXPECT_THAT(Instrument().Popups(), ElementsAre(Popup{"Transferring data", -1}, Popup{"", -1}));
  EXPECT_THAT(Instrument().ActivityLocks(), ElementsAre(true, false));
  // The app is no longer busy once the command has ended.
  EXPECT_FALSE(mApp->IsBusy());

  // Exported and imported again: the instrument holds it unchanged. One
  // watcher at a time: each answers the alerts it sees first.
  alerts.reset();
  AlertWatcher again;
  Import({"out/sub/Glass Pad.lfperf"});
  ASSERT_EQ(again.mSeen.size(), 1u);
  // The import finds the item already on the instrument unchanged, so its only alert says the
  // import was unnecessary.
  EXPECT_EQ(again.mSeen[0].mTitle, "Import Unnecessary");
}

TEST_F(ExportTest, SameNamesAskAndMakeUniqueNames) {
  // Three performances renamed "Pad". The first keeps the plain name, and the question first comes
  // up for the second.
  const auto rows = PerformancesNamed({"Pad", "Pad", "Pad"});
  SelectIds(rows);
  AlertWatcher alerts;
  alerts.mAnswers = {AlertAnswer("Make Unique", {"Apply to All"})};
  Export("out");
  // Make Unique appends "_2" and "_3" in row order; the images below confirm which row went where.
  EXPECT_EQ(FilesIn("out"), (std::vector<std::string>{"Pad.lfperf", "Pad_2.lfperf", "Pad_3.lfperf"}));
  EXPECT_EQ(ImagesIn(PathOf("out/Pad.lfperf")), (Images{ImageOf(rows[0])}));
  EXPECT_EQ(ImagesIn(PathOf("out/Pad_2.lfperf")), (Images{ImageOf(rows[1])}));
  EXPECT_EQ(ImagesIn(PathOf("out/Pad_3.lfperf")), (Images{ImageOf(rows[2])}));
  const auto questions = alerts.WithTitle("Export File");
  ASSERT_EQ(questions.size(), 1u); // the third took the answer applied to all
  EXPECT_EQ(questions[0]->mText, "File already exists with the same name 'Pad.lfperf'");
  EXPECT_EQ(questions[0]->mButtons, juce::StringArray({"Cancel", "Overwrite", "Make Unique"}));
  ASSERT_EQ(alerts.WithTitle("Export Successful").size(), 1u);
  EXPECT_EQ(alerts.WithTitle("Export Successful")[0]->mText, juce::String("Exported 3 files in ") + Folder("out"));
}

// Both files exist beforehand, so each performance meets the overwrite question.
TEST_F(ExportTest, OverwriteReplacesTheFileAndCancelStopsWithoutSummary) {
  const auto rows = PerformancesNamed({"Lead", "Keys"});
  SelectIds(rows);
  fs::create_directories(PathOf("out"));
  WriteBytes(PathOf("out/Lead.lfperf"), "old lead");
  WriteBytes(PathOf("out/Keys.lfperf"), "old keys");
  {
    // Overwrite once, without Apply to All: asked again for the second.
    AlertWatcher alerts;
    // Overwrite answers the first question only; Cancel on the second ends the export with no
    // summary.
    alerts.mAnswers = {"Overwrite", "Cancel"};
    Export("out");
    EXPECT_EQ(alerts.WithTitle("Export File").size(), 2u);
    EXPECT_TRUE(alerts.WithTitle("Export Successful").empty());
    // The rows go in ascending order: the first was replaced, the second kept.
    ASSERT_LT(rows[0], rows[1]);
    EXPECT_EQ(ImagesIn(PathOf("out/Lead.lfperf")), (Images{ImageOf(rows[0])}));
    EXPECT_EQ(ReadBytes(PathOf("out/Keys.lfperf")), "old keys");
    EXPECT_EQ(FilesIn("out").size(), 2u);
  }
  {
    AlertWatcher alerts;
    // With Apply to All, one question covers both files.
    alerts.mAnswers = {AlertAnswer("Overwrite", {"Apply to All"})};
    Export("out");
    EXPECT_EQ(alerts.WithTitle("Export File").size(), 1u);
    ASSERT_EQ(alerts.WithTitle("Export Successful").size(), 1u);
    EXPECT_EQ(alerts.WithTitle("Export Successful")[0]->mText, juce::String("Exported 2 files in ") + Folder("out"));
    EXPECT_EQ(ImagesIn(PathOf("out/Lead.lfperf")), (Images{ImageOf(rows[0])}));
    EXPECT_EQ(ImagesIn(PathOf("out/Keys.lfperf")), (Images{ImageOf(rows[1])}));
  }
}

TEST_F(ExportTest, NoUniqueNameLeftWritesNothingOverAnotherFile) {
  // Pad.lfperf and Pad_2 to Pad_9998 all exist: the first Pad is not
  // written; the export goes on with the next item.
  const auto rows = PerformancesNamed({"Pad", "Lead"});
  // Export("full") then offers every suffix up to 9998 and finds each taken.
  SelectIds(rows);
  fs::create_directories(PathOf("full"));
  WriteBytes(PathOf("full/Pad.lfperf"), "mine");
  // Writes Pad_2 to Pad_9998, 9997 files in all.
  for (int n = 2; n <= 9998; ++n)
    WriteBytes(PathOf("full/Pad_" + std::to_string(n) + ".lfperf"), "mine");
  AlertWatcher alerts;
  alerts.mAnswers = {"Make Unique"};
  Export("full");
  const auto errors = alerts.WithTitle("Export Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->mText, juce::String("Unable to find a unique file name for\n'") + Folder("full") + "/Pad.lfperf'");
  EXPECT_EQ(ReadBytes(PathOf("full/Pad.lfperf")), "mine");
  EXPECT_EQ(ReadBytes(PathOf("full/Pad_9998.lfperf")), "mine");
  // The search stops at 9998; Pad_9999 is never created.
  EXPECT_FALSE(fs::exists(PathOf("full/Pad_9999.lfperf")));
  EXPECT_EQ(ImagesIn(PathOf("full/Lead.lfperf")), (Images{ImageOf(rows[1])}));
  ASSERT_EQ(alerts.WithTitle("Export Successful").size(), 1u);
  // Only Lead was written, so the summary uses the singular "file".
  EXPECT_EQ(alerts.WithTitle("Export Successful")[0]->mText, juce::String("Exported 1 file in ") + Folder("full"));
}

// Selecting a performance and a set list writes two files: the performance alone, and the set list
// with what it holds.
TEST_F(ExportTest, SetListGoesWithItsPerformances) {
  const long long setList = Seed().setListRows.front();
  const long long performance = Performances().back();
  SelectIds({performance, setList});
  AlertWatcher alerts;
  Export("out");
  const std::string listName = InfoOf(setList).name();
  ASSERT_EQ(alerts.WithTitle("Export Successful").size(), 1u);
  EXPECT_EQ(alerts.WithTitle("Export Successful")[0]->mText, juce::String("Exported 2 files in ") + Folder("out"));
  EXPECT_EQ(ImagesIn(PathOf("out/" + InfoOf(performance).name() + ".lfperf")), (Images{ImageOf(performance)}));

  // Its slots' performances, each once in slot order, then the list itself.
  Images expected;
  std::set<std::string> seen;
  // A UUID already seen is skipped, and so is one that RowOfUuid cannot place (0 or less).
  for (const auto& uuid : SlotsOf(ImageOf(setList)))
    if (seen.insert(uuid).second && RowOfUuid(uuid) > 0)
      expected.push_back(ImageOf(RowOfUuid(uuid)));
  expected.push_back(ImageOf(setList));
  const std::string path = PathOf("out/" + listName + ".lfsetlist");
  EXPECT_EQ(ImagesIn(path), expected);
  juce::String version, date, notes;
  EXPECT_TRUE(Aldervine::Lumenfold::LibrarianFileUtility::ValidateFile(juce::String(path), {"SetList"}, 1, version,
                                                                     date, notes));
}

TEST_F(ExportTest, BundleHoldsPerformancesFirstThenOthersThenSetLists) {
  // Two set lists sharing performances, a selected performance that is also
  // in a slot, and a program.
  const long long listA = Seed().setListRows[0];
  const long long listB = Seed().setListRows[1];
  const auto slotsA = SlotsOf(ImageOf(listA));
  const long long inSlot = RowOfUuid(slotsA.front());
  const long long program = RowsOfType(MP::SoundDatabase::DATA_TYPE_PROGRAM).front();
  SelectIds({inSlot, program, listA, listB});
  // The table's order, not the order SelectIds was given, decides the grouping below.
  std::vector<long long> selected = SelectedIds(); // the table's order
  ASSERT_EQ(selected.size(), 4u);

  std::vector<long long> performances, others, lists;
  // inSlot is selected and also sits in listA's slots, so it must appear once in the bundle, at
  // the point it is first met.
  const auto addPerformance = [&](long long row) {
    if (row > 0 && std::find(performances.begin(), performances.end(), row) == performances.end())
      performances.push_back(row);
  };
  for (long long row : selected) {
    if (TypeOf(row) == MP::SoundDatabase::DATA_TYPE_PERFORMANCE) {
      addPerformance(row);
    } else if (TypeOf(row) == MP::SoundDatabase::DATA_TYPE_SOUND_LIST) {
      lists.push_back(row);
      for (const auto& uuid : SlotsOf(ImageOf(row)))
        addPerformance(RowOfUuid(uuid));
    } else {
      others.push_back(row);
    }
  }
  Images expected;
  for (const auto* group : {&performances, &others, &lists})
    for (long long row : *group)
      expected.push_back(ImageOf(row));

  AlertWatcher alerts;
  ExportBundle("All.lfbundle");
  const std::string path = PathOf("All.lfbundle");
  EXPECT_EQ(ImagesIn(path), expected);
  // A bundle's header states its count: "Items", version 0, N.
  const std::string bytes = ReadBytes(path);
  // The byte after 12 is 9 for fewer than 128 items and 10 otherwise, since the count takes one
  // more byte from 128 on.
  EXPECT_NE(bytes.find(lftest::Bytes("12") + std::string(1, static_cast<char>(7 + (expected.size() < 128 ? 2 : 3))) +
                       lftest::Bytes("0A 05") + "Items"),
            std::string::npos);
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Export Successful");
  // A bundle's summary counts items and names the bundle file rather than a folder.
  EXPECT_EQ(alerts.mSeen[0].mText, "Exported " + juce::String(static_cast<int>(expected.size())) + " items in " +
                                       Folder("All.lfbundle"));
  // The bundle's path is remembered under "LastUsedBundleFileName".
  EXPECT_EQ(Settings().getValue("LastUsedBundleFileName"), Folder("All.lfbundle"));
  EXPECT_EQ(Chooser().mRequests.back().mTitle, "Select File Name for Bundle");
  EXPECT_EQ(Chooser().mRequests.back().mPatterns, "*.lfbundle");
}

TEST_F(ExportTest, BundleItemsTravelInBatches) {
  struct Case {
    size_t mItems;
    std::vector<int> mCalls;
  };
  const auto pool = PlainItems();
  const std::vector<int> ones(101, 1);
  // The three sizes pin the batching: 100 items go in one call, 101 in 101 calls of one, and 250
  // in 125 calls of two.
  for (const Case& c : {Case{100, {100}}, Case{101, ones}, Case{250, std::vector<int>(125, 2)}}) {
    SCOPED_TRACE(c.mItems);
    ASSERT_GE(pool.size(), c.mItems);
    SelectIds(std::vector<long long>(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(c.mItems)));
    // Confirms the selection holds every item before the export counts its calls.
    ASSERT_EQ(SelectedIds().size(), c.mItems);
    AlertWatcher alerts;
    const size_t mark = ExportMark();
    ExportBundle("Batches.lfbundle");
    EXPECT_THAT(ExportCallSizes(mark), ElementsAreArray(c.mCalls));
    EXPECT_EQ(ItemsIn(PathOf("Batches.lfbundle")).size(), c.mItems);
    ASSERT_EQ(alerts.WithTitle("Export Successful").size(), 1u);
  }
}

TEST_F(ExportTest, FailingBatchLeavesNoBundleAndTheOldFileAsItWas) {
  const auto pool = PlainItems();
  ASSERT_GE(pool.size(), 250u);
  SelectIds(std::vector<long long>(pool.begin(), pool.begin() + 250));
  // The second export call fails, partway through the 250 items.
  Instrument().FailNthCall(kExportMethod, 2, MP::RESULT_GENERIC_FAILURE);
  {
    AlertWatcher alerts;
    ExportBundle("New.lfbundle");
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_EQ(alerts.mSeen[0].mTitle, "Export Error");
    EXPECT_EQ(alerts.mSeen[0].mText, "Error retrieving items");
    EXPECT_FALSE(fs::exists(PathOf("New.lfbundle")));
  }
  {
    WriteBytes(PathOf("Old.lfbundle"), "what the musician had");
    // The failure is armed again before the export over the existing file.
    Instrument().FailNthCall(kExportMethod, 2, MP::RESULT_GENERIC_FAILURE);
    AlertWatcher alerts;
    ExportBundle("Old.lfbundle");
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_EQ(alerts.mSeen[0].mText, "Error retrieving items");
    EXPECT_EQ(ReadBytes(PathOf("Old.lfbundle")), "what the musician had");
  }
  // Nothing but the file itself in the folder: no temporary file left.
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"Old.lfbundle"}));
  // The failure leaves the app no longer busy.
  EXPECT_FALSE(mApp->IsBusy());
}

TEST_F(ExportTest, SetListWhoseItemsCannotBeFetchedLeavesNoFile) {
  // The set list's batch fails: no set-list file, short or whole, and the
  // one the musician agreed to replace keeps its bytes; the export stops
  // there, without a summary.
  const long long setList = Seed().setListRows.front();
  const std::string fileName = InfoOf(setList).name() + ".lfsetlist";
  // Runs once writing a new file and once over an existing file that the musician agrees to
  // replace.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    SelectIds({setList});
    if (existing)
      WriteBytes(PathOf("out/" + fileName), "the old set list");
    // The item itself, the set list read for its slots, then the batch.
    Instrument().FailNthCall(kExportMethod, 3, MP::RESULT_GENERIC_FAILURE);
    AlertWatcher alerts;
    if (existing)
      alerts.mAnswers = {"Overwrite"};
    Export("out");
    // The overwrite question comes up only when the file already exists.
    EXPECT_EQ(alerts.WithTitle("Export File").size(), existing ? 1u : 0u);
    const auto errors = alerts.WithTitle("Export Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->mText, "Error retrieving items");
    EXPECT_TRUE(alerts.WithTitle("Export Successful").empty());
    // Nothing else in the folder: no temporary file left.
    EXPECT_EQ(FilesIn("out"), existing ? std::vector<std::string>{fileName} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(ReadBytes(PathOf("out/" + fileName)), "the old set list");
    }
    EXPECT_FALSE(mApp->IsBusy());
  }
}

TEST_F(ExportTest, FolderThatCannotHoldFilesIsTold) {
  const auto rows = PerformancesNamed({"Pad"});
  SelectIds(rows);
  // "plain" is a regular file, so no folder can be made beneath it.
  WriteBytes(PathOf("plain"), "a file, not a folder");
  AlertWatcher alerts;
  Export("plain/out");
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Export Error");
  EXPECT_EQ(alerts.mSeen[0].mText, juce::String("Failed to create file at\n'") + Folder("plain/out") + "/Pad.lfperf'");
  // The failed export leaves the file that blocked the path untouched.
  EXPECT_EQ(ReadBytes(PathOf("plain")), "a file, not a folder");
}

// The disk takes no more than a few bytes per file while it lives.
class ScopedFileSizeLimit {
public:
  // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
  // test process.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    mOldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &mOld);
    // Starts from the current limits so that only the soft limit changes and the hard limit stays
    // as it was.
    struct rlimit limit = mOld;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &mOld);
    std::signal(SIGXFSZ, mOldSignal);
  }

private:
  struct rlimit mOld {};
  void (*mOldSignal)(int) = nullptr;
};

// Writes beyond 100 bytes fail while the limit lives. The old item file and the old bundle are
// there to show that neither is replaced.
TEST_F(ExportTest, FullDiskKeepsTheOldFilesAndSaysSo) {
  const auto rows = PerformancesNamed({"Pad"});
  SelectIds(rows);
  fs::create_directories(PathOf("out"));
  WriteBytes(PathOf("out/Pad.lfperf"), "old pad");
  WriteBytes(PathOf("Full.lfbundle"), "old bundle");
  {
    AlertWatcher alerts;
    alerts.mAnswers = {"Overwrite"};
    {
      ScopedFileSizeLimit limit(100);
      Chooser().QueueAnswer({FileOf("out")});
      TheMain().DoExport();
      // The limit is lifted as soon as the command stops being busy, before WaitUntilDone, so only
      // the export's own writes meet it.
      ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }, 20000));
    }
    WaitUntilDone();
    const auto errors = alerts.WithTitle("Export Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->mText, juce::String("Failed to write file at\n'") + Folder("out") + "/Pad.lfperf'");
    EXPECT_TRUE(alerts.WithTitle("Export Successful").empty());
    EXPECT_EQ(ReadBytes(PathOf("out/Pad.lfperf")), "old pad");
    // No temporary file is left beside the old one.
    EXPECT_EQ(FilesIn("out"), (std::vector<std::string>{"Pad.lfperf"}));
  }
  {
    // Every performance is selected, so the bundle needs far more than the 100 bytes allowed.
    SelectIds(Performances());
    AlertWatcher alerts;
    {
      ScopedFileSizeLimit limit(100);
      Chooser().QueueAnswer({FileOf("Full.lfbundle")});
      TheMain().DoExportBundle();
      ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }, 20000));
    }
    WaitUntilDone();
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_EQ(alerts.mSeen[0].mText, juce::String("Failed to write file at\n'") + Folder("Full.lfbundle") + "'");
    EXPECT_EQ(ReadBytes(PathOf("Full.lfbundle")), "old bundle");
  }
}

TEST_F(ExportTest, CancelledChooserWritesNothingAndReleasesTheInstrument) {
  SelectIds({Performances()[0]});
  // The log is cleared so that CallCount below counts only this test's export calls.
  Instrument().ResetCallLog();
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundle" : "items");
    AlertWatcher alerts;
    // The chooser stays open: the command holds the instrument meanwhile.
    if (bundle)
      TheMain().DoExportBundle();
    else
      TheMain().DoExport();
    // The command is already holding the instrument while the chooser waits.
    ASSERT_TRUE(Chooser().IsOpen());
    EXPECT_TRUE(mApp->IsBusy());
    EXPECT_EQ(Instrument().Popups().back(), (Popup{"Transferring data", -1}));
    EXPECT_EQ(Instrument().ActivityLocks().back(), true);
    Chooser().Cancel();
    // After Cancel, the popup is cleared, the lock is released, no alert is shown and no export
    // call is made.
    WaitUntilDone();
    EXPECT_FALSE(mApp->IsBusy());
    EXPECT_EQ(Instrument().Popups().back(), (Popup{"", -1}));
    EXPECT_EQ(Instrument().ActivityLocks().back(), false);
    EXPECT_TRUE(alerts.mSeen.empty());
    EXPECT_EQ(Instrument().CallCount(kExportMethod), 0);
  }
  // Neither pass leaves anything in the test's folder.
  EXPECT_TRUE(fs::is_empty(mFolder.Path()));
}

} // namespace
