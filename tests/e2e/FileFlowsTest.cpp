// Sounds in files: export of items, bundles and set lists, and their import
// back in every conflict case, with undo and redo and the wait window of a
// slow instrument, checked in the files, the alerts and on the instrument.
#include "e2e/LibrarianFlowFixture.h"

#include <gmock/gmock.h>

namespace {

using lftest::AlertAnswer;
using lftest::AlertWatcher;
using lftest::Drain;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The conflict question's text is this prefix, then the item's name, then a closing quote. For a
// lead named "Pad" it reads "...for 'Pad'".
constexpr const char* kConflict = "A different or changed item already exists in the database for '";

class FilesFlow : public lftest::LibrarianFlow {
protected:
  // The simulator holds 40 performances, 20 programs and 3 set lists. That is enough for the six
  // editable performances the import test asserts and for the second set list the export test
  // picks.
  std::vector<std::string> SimulatorOptions() const override {
    return {"--kind-counts", "performance=40,program=20,setlist=3"};
  }
  // The titles of the messages and questions, in order (the wait windows
  // left out: a loaded machine shows them for quick actions too).
  static std::vector<std::string> Titles(const AlertWatcher& alerts) {
    std::vector<std::string> titles;
    // An alert counts as a wait window only by having no buttons. Every entry with at least one
    // button is kept, in the order the watcher saw it.
    for (const auto& seen : alerts.mSeen)
      if (!seen.mButtons.isEmpty())
        titles.push_back(seen.mTitle.toStdString());
    return titles;
  }
  // The texts of the messages and questions, in order.
  static std::vector<juce::String> Texts(const AlertWatcher& alerts) {
    // Texts uses the same filter as Titles, so an index into it counts only messages and
    // questions. In the export test, at(1) is the success message after one question.
    std::vector<juce::String> texts;
    for (const auto& seen : alerts.mSeen)
      if (!seen.mButtons.isEmpty())
        texts.push_back(seen.mText);
    return texts;
  }

};

// The scopes run in order and share state. The one exported lead file is imported again in several
// cases. Each case ends with the lead in the state the next one expects; for example, the
// make-unique case undoes its copy, so the cancel case still sees "Changed Again".
TEST_F(FilesFlow, ImportInEveryConflictCaseWithUndoRedoAndTheWaitWindow) {
  const auto performances = Editable("performance");
  ASSERT_GE(performances.size(), 6u);
  const long long lead = performances[0];
  const std::string leadName = NameOf(lead);
  const juce::File out = FileOf("out");
  SelectIds({lead});
  {
    // The watcher lives only for the export, so the export's own alerts do not reach the import
    // checks below.
    AlertWatcher exported;
    Export(out);
  }
  // The export writes each item as a file named after it, with the .lfperf extension. The test
  // finds the file by that name.
  const juce::File leadFile = out.getChildFile(leadName + ".lfperf");
  ASSERT_TRUE(leadFile.existsAsFile()) << leadName;

  {
    SCOPED_TRACE("unchanged");
    AlertWatcher alerts;
    Import({leadFile});
    // When the file matches the instrument's copy, the import stops at one message and records no
    // undo step.
    EXPECT_THAT(Titles(alerts), ElementsAre("Import Unnecessary"));
    EXPECT_FALSE(History().canUndo());
  }
  // Taken here so the overwrite case can check that the count is unchanged and the make-unique
  // case that it grew by one.
  const long long before = Count("performance");
  {
    SCOPED_TRACE("overwrite");
    // The rename on the instrument makes its copy differ from the file. That difference is what
    // raises the conflict question below.
    SimOk("rename " + std::to_string(lead) + " Changed On The Panel");
    {
      // The question as the musician sees it; cancelled, it changes nothing.
      AlertShooter shooter(*this, "Import File", "import-conflict-question", "Cancel");
      Import({leadFile});
      EXPECT_TRUE(shooter.mDone);
      EXPECT_EQ(NameOf(lead), "Changed On The Panel");
    }
    AlertWatcher alerts;
    // Answers are given in order to the questions the watcher sees; here the single conflict
    // question gets Overwrite.
    alerts.mAnswers = {"Overwrite"};
    Import({leadFile});
    std::vector<const lftest::SeenAlert*> questions;
    // A wait window can carry the same title as the question, so only entries with buttons are
    // taken as questions.
    for (const auto* seen : alerts.WithTitle("Import File"))
      if (!seen->mButtons.isEmpty())
        questions.push_back(seen);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0]->mText, juce::String(kConflict) + leadName + "'");
    EXPECT_EQ(questions[0]->mButtons, juce::StringArray({"Cancel", "Overwrite", "Make Unique"}));
    ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
    EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, juce::String("Updated: " + leadName + "\n"));
    // Overwrite updates the existing row rather than adding one, so the lead's id now shows the
    // file's name again.
    EXPECT_EQ(NameOf(lead), leadName) << "the file's version, in the same row";
    EXPECT_EQ(Count("performance"), before);
    EXPECT_EQ(Cell(RowShowing(lead), Model::NameColumn).toStdString(), leadName);
    Undo();
    EXPECT_EQ(NameOf(lead), "Changed On The Panel");
    Redo();
    EXPECT_EQ(NameOf(lead), leadName);
  }
  {
    SCOPED_TRACE("make unique");
    SimOk("rename " + std::to_string(lead) + " Changed Again");
    AlertWatcher alerts;
    alerts.mAnswers = {"Make Unique"};
    Import({leadFile});
    EXPECT_THAT(Titles(alerts), ElementsAre("Import File", "Import Successful"));
    // The lead keeps its changed name, so the only row under the file's name is the new copy. It
    // has a higher id than the lead and a fresh 32-character UUID.
    EXPECT_EQ(Count("performance"), before + 1);
    EXPECT_EQ(NameOf(lead), "Changed Again") << "the original stays";
    const auto copies = RowsNamed(leadName);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_GT(copies[0], lead);
    EXPECT_EQ(Record(copies[0]).at(5).size(), 32u);
    EXPECT_NE(Record(copies[0]).at(5), Record(lead).at(5)) << "a new UUID";
    Undo();
    EXPECT_EQ(Count("performance"), before);
    EXPECT_THAT(RowsNamed(leadName), IsEmpty());
    Redo();
    EXPECT_EQ(Count("performance"), before + 1);
    // Undone again so the next case starts with the performance count back at before.
    Undo();
  }
  {
    SCOPED_TRACE("cancel");
    AlertWatcher alerts;
    alerts.mAnswers = {"Cancel"};
    const int imports = Calls("SoundLibraryService.ImportFromBuffer");
    Import({leadFile});
    EXPECT_THAT(Titles(alerts), ElementsAre("Import File"));
    // The count rises by one even on Cancel. The first call is a dry run that finds the conflict,
    // and Cancel skips the real import.
    EXPECT_EQ(Calls("SoundLibraryService.ImportFromBuffer"), imports + 1) << "only the dry run";
    EXPECT_EQ(NameOf(lead), "Changed Again");
  }
  {
    SCOPED_TRACE("apply to all");
    const std::vector<long long> two = {performances[1], performances[2]};
    const std::vector<std::string> names = {NameOf(two[0]), NameOf(two[1])};
    SelectIds(two);
    {
      AlertWatcher exported;
      ExportBundle(FileOf("Two.lfbundle"));
    }
    ASSERT_TRUE(FileOf("Two.lfbundle").existsAsFile());
    SimOk("rename " + std::to_string(two[0]) + " First Changed");
    SimOk("rename " + std::to_string(two[1]) + " Second Changed");
    AlertWatcher alerts;
    // One Overwrite answer with Apply to All ticked covers both items in the bundle. That is why
    // only one question is expected.
    alerts.mAnswers = {AlertAnswer("Overwrite", {"Apply to All"})};
    Import({FileOf("Two.lfbundle")});
    EXPECT_THAT(Titles(alerts), ElementsAre("Import File", "Import Successful")) << "one question for both";
    EXPECT_EQ(NameOf(two[0]), names[0]);
    EXPECT_EQ(NameOf(two[1]), names[1]);
  }
  {
    SCOPED_TRACE("new item, on a slow instrument");
    const long long gone = performances[3];
    const std::string goneName = NameOf(gone);
    {
      AlertWatcher exportedAndDeleted;
      SelectIds({gone});
      Export(out);
      SelectIds({gone});
      ASSERT_TRUE(Invoke(juce::StandardApplicationCommandIDs::del));
      WaitUntilIdle();
    }
    ASSERT_THAT(RowsNamed(goneName), IsEmpty());
    // With the history cleared, the undo below takes back only the import and not the delete
    // before it.
    History().clearUndoHistory();
    // The call log is reset so the traces below hold only this import's popups and locks.
    SimOk("reset-calls");
    // The delay makes the import slow enough for the wait window to appear. It is set back to 0
    // right after, so later calls are not slowed.
    SimOk("delay SoundLibraryService.ImportFromBuffer 400");
    AlertWatcher alerts;
    Import({out.getChildFile(goneName + ".lfperf")});
    SimOk("delay SoundLibraryService.ImportFromBuffer 0");
    ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
    EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, juce::String("Imported: " + goneName + "\n"));
    EXPECT_EQ(RowsNamed(goneName).size(), 1u);
    // The wait window, titled with the action, and the instrument's popup.
    std::vector<const lftest::SeenAlert*> waits;
    for (const auto* seen : alerts.WithTitle("Import File"))
      if (seen->mButtons.isEmpty())
        waits.push_back(seen);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0]->mText, "Please wait...");
    // How long it stays up is the action's own timing, tested against the
    // instrument's call log where the clock is the test's; seen from here
    // under load the watcher may notice the window late.
    ASSERT_TRUE(waits[0]->IsGone());
    const auto popups = Trace("ProductService.ShowPopupMessage");
    // Two popups are expected for the one transfer, and the first tells of transferring data.
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_NE(popups[0].find("Transferring data"), std::string::npos) << popups[0];
    const auto locks = Trace("ProductService.PreventActivity");
    // The instrument is locked for the transfer and unlocked after it, in that order.
    EXPECT_THAT(locks, ElementsAre("ProductService.PreventActivity(prevent=true)",
                                   "ProductService.PreventActivity(prevent=false)"));
    Undo();
    EXPECT_THAT(RowsNamed(goneName), IsEmpty());
    Redo();
    EXPECT_EQ(RowsNamed(goneName).size(), 1u);
  }
  {
    SCOPED_TRACE("set list made unique");
    const long long list = Ids("setlist").at(0);
    const std::string listName = NameOf(list);
    SelectIds({list});
    {
      AlertWatcher exported;
      Export(FileOf("lists"));
    }
    const juce::File listFile = FileOf("lists").getChildFile(listName + ".lfsetlist");
    ASSERT_TRUE(listFile.existsAsFile());
    SimOk("rename " + std::to_string(list) + " Renamed List");
    const long long lists = Count("setlist");
    AlertWatcher alerts;
    // Make Unique adds the set list as a new row under the file's name. The renamed original stays
    // as it is.
    alerts.mAnswers = {AlertAnswer("Make Unique", {"Apply to All"})};
    Import({listFile});
    EXPECT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
    EXPECT_EQ(Count("setlist"), lists + 1);
    EXPECT_EQ(RowsNamed(listName).size(), 1u);
    EXPECT_EQ(NameOf(list), "Renamed List");
    Undo();
    EXPECT_EQ(Count("setlist"), lists);
  }
}

TEST_F(FilesFlow, ExportWritesFilesBundlesAndSetListsAndAFailedBundleLeavesNoFile) {
  const auto performances = Editable("performance");
  // Both twins are given one name on the instrument, so their export file names collide.
  const std::vector<long long> twins = {performances[0], performances[1]};
  for (long long id : twins)
    SimOk("rename " + std::to_string(id) + " Twin Pad");
  const juce::File out = FileOf("out");
  {
    // Two items of one name: the second is asked about and made unique.
    AlertWatcher alerts;
    alerts.mAnswers = {"Make Unique"};
    SelectIds(twins);
    Export(out);
    // The second twin's file takes the suffix "_2" after the musician answers Make Unique.
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"Twin Pad.lfperf", "Twin Pad_2.lfperf"}));
    EXPECT_THAT(Titles(alerts), ElementsAre("Export File", "Export Successful"));
    EXPECT_EQ(Texts(alerts).at(1), "Exported 2 files in " + out.getFullPathName());
  }
  {
    // Again into the same folder: the musician is asked, and keeps one.
    AlertWatcher alerts;
    alerts.mAnswers = {"Overwrite"};
    SelectIds({twins[0]});
    Export(out);
    EXPECT_THAT(Titles(alerts), ElementsAre("Export File", "Export Successful"));
    // The first text is the question about the existing file; the success message follows it.
    EXPECT_EQ(Texts(alerts).at(0), "File already exists with the same name 'Twin Pad.lfperf'");
  }
  {
    // The exported files go back in unchanged.
    AlertWatcher alerts;
    Import({out.getChildFile("Twin Pad.lfperf"), out.getChildFile("Twin Pad_2.lfperf")});
    // Both files match their items, so the import of the two ends in a single "Import
    // Unnecessary".
    EXPECT_THAT(Titles(alerts), ElementsAre("Import Unnecessary"));
  }
  {
    // A bundle of three, and a set list with its performances.
    AlertWatcher alerts;
    SelectIds({performances[2], performances[3], Editable("program").at(0)});
    SimOk("reset-calls");
    ExportBundle(FileOf("Three.lfbundle"));
    // The bundle asks the instrument for all selected items in one export call. The log was reset
    // just before, so that one call is the whole count.
    EXPECT_EQ(Calls("SoundLibraryService.ExportToBuffer"), 1) << "three items come over in one batch";
    EXPECT_THAT(Titles(alerts), ElementsAre("Export Successful"));
    EXPECT_EQ(Texts(alerts).at(0), "Exported 3 items in " + FileOf("Three.lfbundle").getFullPathName());
    const long long list = Ids("setlist").at(1);
    SelectIds({list});
    AlertWatcher exported;
    Export(FileOf("lists"));
    EXPECT_EQ(FilesIn(FileOf("lists")), (std::vector<std::string>{NameOf(list) + ".lfsetlist"}));
    AlertWatcher again;
    Import({FileOf("Three.lfbundle"), FileOf("lists").getChildFile(NameOf(list) + ".lfsetlist")});
    EXPECT_THAT(Titles(again), ElementsAre("Import Unnecessary"));
  }
  {
    // The instrument fails to hand over the items: no file is left behind.
    AlertWatcher alerts;
    // The simulator is told to fail the export call. The test then checks three things: no bundle
    // is written, the instrument is unlocked again, and the app is no longer busy.
    SimOk("fail SoundLibraryService.ExportToBuffer 1");
    SelectIds({performances[4], performances[5]});
    ExportBundle(FileOf("Broken.lfbundle"));
    EXPECT_THAT(Titles(alerts), ElementsAre("Export Error"));
    EXPECT_FALSE(FileOf("Broken.lfbundle").exists());
    EXPECT_THAT(Trace("ProductService.PreventActivity"), ::testing::Contains("ProductService.PreventActivity(prevent=false)"));
    EXPECT_FALSE(mApp->IsBusy());
  }
}

} // namespace
