// The import in the running librarian against the simulator: new, unchanged
// and changed items with each answer to the conflict question, Apply to All,
// set-list files whose performances become copies, undo and redo (the
// instrument's records and images compared), the wait window, and every file
// that is refused without a change on the instrument.
#include "librarian/FileFlowFixture.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"

#include "API/Message/QueryResult.pb.h"

#include <gmock/gmock.h>

#include <chrono>
#include <utility>

namespace {

using lftest::AlertAnswer;
using lftest::AlertWatcher;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::Pair;
namespace MP = MirxProtocolMessage;

constexpr const char* kConflictText = "A different or changed item already exists in the database for '";

class ImportTest : public lftest::FileFlowTest {
protected:
  // The item of `rowId` as a file of its own, as the instrument holds it.
  void WriteUnchanged(const std::string& name, long long rowId) { WriteFile(name, "SingleItem", {ImageOf(rowId)}); }
  // The item in another version: the file's and the instrument's differ.
  std::string ChangedVersionOf(long long rowId, const std::string& name) { return Renamed(ImageOf(rowId), name); }

  // The conflict questions; the action's wait window has the same title.
  std::vector<const lftest::SeenAlert*> Questions(const AlertWatcher& alerts) { return Messages(alerts, "Import File"); }
};

TEST_F(ImportTest, NewItemIsImportedAndUndoRemovesItAndRedoAddsItAgain) {
  AlertWatcher alerts;
  const auto before = Records();
  const std::string image = NewItemLike(Performances()[0], "Fresh Pad");
  const std::string uuid = InfoIn(image).uuid();
  WriteFile("Fresh Pad.lfperf", "SingleItem", {image});

  const size_t mark = ImportMark();
  Import({"Fresh Pad.lfperf"});
  EXPECT_THAT(ImportsSince(mark), ElementsAre(Pair(true, 1), Pair(false, 1)));
  const auto messages = Messages(alerts);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->mTitle, "Import Successful");
  EXPECT_EQ(messages[0]->mText, "Imported: Fresh Pad\n");
  EXPECT_EQ(messages[0]->mIcon, juce::MessageBoxIconType::InfoIcon);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Import File");
  EXPECT_EQ(ImageOf(RowOfUuid(uuid)), image); // the file's bytes, under the file's UUID
  EXPECT_EQ(Records().size(), before.size() + 1);
  EXPECT_EQ(Settings().getValue("LastUsedImportFileName"), FileOf("Fresh Pad.lfperf").getFullPathName());
  EXPECT_EQ(Chooser().mRequests.back().mTitle, "Select File(s) For Import");
  EXPECT_EQ(Chooser().mRequests.back().mPatterns,
            "*.lfperf;*.lfprog;*.lfscale;*.lfsetlist;*.lfwaveseq;*.lfmasterln;*.lftimingln;*.lfsampleln;"
            "*.lfpitchln;*.lfgateln;*.lfshapeln;*.lfstepseqln;*.lfbundle;");

  Undo();
  EXPECT_EQ(Records(), before);
  Redo();
  EXPECT_EQ(ImageOf(RowOfUuid(uuid)), image);
  EXPECT_EQ(Records().size(), before.size() + 1);
  EXPECT_FALSE(mApp->IsBusy());
}

TEST_F(ImportTest, UnchangedItemsNeedNoImport) {
  AlertWatcher alerts;
  const auto performances = Performances();
  WriteFile("Same.lfbundle", "Bundle", {ImageOf(performances[0]), ImageOf(performances[1])});
  const auto before = Records();
  const size_t mark = ImportMark();
  Import({"Same.lfbundle"});
  // Only the dry runs reached the instrument.
  EXPECT_THAT(ImportsSince(mark), ElementsAre(Pair(true, 1), Pair(true, 1)));
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Import Unnecessary");
  EXPECT_EQ(alerts.mSeen[0].mText, "No changes required in this import");
  EXPECT_EQ(alerts.mSeen[0].mIcon, juce::MessageBoxIconType::WarningIcon);
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
  EXPECT_EQ(Records(), before);
  EXPECT_FALSE(mApp->IsBusy());
}

TEST_F(ImportTest, ChangedItemAsTheMusicianDecides) {
  struct Case {
    const char* mAnswer;
    bool mAction;
  };
  for (const Case& c : {Case{"Overwrite", true}, Case{"Make Unique", true}, Case{"Cancel", false}}) {
    SCOPED_TRACE(c.mAnswer);
    const long long row = Performances()[2];
    const std::string previous = ImageOf(row);
    const std::string changed = ChangedVersionOf(row, std::string("Changed by ") + c.mAnswer);
    WriteFile("Changed.lfperf", "SingleItem", {changed});
    const auto before = Records();
    mApp->GetUndoManager().clearUndoHistory();

    AlertWatcher alerts;
    alerts.mAnswers = {c.mAnswer};
    const size_t mark = ImportMark();
    Import({"Changed.lfperf"});
    const auto questions = Questions(alerts);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0]->mText, juce::String(kConflictText) + "Changed by " + c.mAnswer + "'");
    EXPECT_EQ(questions[0]->mIcon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(questions[0]->mButtons, juce::StringArray({"Cancel", "Overwrite", "Make Unique"}));
    ASSERT_EQ(questions[0]->mCustom.size(), 1u);
    EXPECT_EQ(questions[0]->mCustom[0],
              (lftest::SeenComponent{lftest::SeenComponent::Kind::Toggle, "Apply to All", false}));
    EXPECT_EQ(mApp->GetUndoManager().canUndo(), c.mAction);

    if (!c.mAction) {
      // Cancel: only the dry run reached the instrument.
      EXPECT_THAT(ImportsSince(mark), ElementsAre(Pair(true, 1)));
      EXPECT_EQ(Records(), before);
      EXPECT_EQ(alerts.mSeen.size(), 1u);
      continue;
    }
    const auto after = Records();
    ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
    if (std::string(c.mAnswer) == "Overwrite") {
      EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, "Updated: Changed by Overwrite\n");
      EXPECT_EQ(after.size(), before.size());
      EXPECT_EQ(ImageOf(row), changed); // the same row, the file's version
    } else {
      EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, "Imported: Changed by Make Unique\n");
      EXPECT_EQ(after.size(), before.size() + 1);
      EXPECT_EQ(ImageOf(row), previous); // the original stays as it was
    }
    Undo();
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(ImageOf(row), previous);
    Redo();
    EXPECT_EQ(Records().size(), after.size());
    if (std::string(c.mAnswer) == "Overwrite")
      EXPECT_EQ(ImageOf(row), changed);
    else
      EXPECT_EQ(ImageOf(row), previous);
    // Back to the seed for the next answer.
    Undo();
    EXPECT_EQ(Records(), before);
  }
}

TEST_F(ImportTest, ApplyToAllHoldsForTheRestOfOneFile) {
  const auto performances = Performances();
  Images changed;
  for (int i = 0; i < 3; ++i)
    changed.push_back(ChangedVersionOf(performances[static_cast<size_t>(i)], "Copy " + std::to_string(i)));
  WriteFile("Three.lfbundle", "Bundle", changed);
  WriteFile("One.lfperf", "SingleItem", {ChangedVersionOf(performances[3], "Replaced")});
  const auto before = Records();

  AlertWatcher alerts;
  alerts.mAnswers = {AlertAnswer("Make Unique", {"Apply to All"}), "Overwrite"};
  Import({"Three.lfbundle", "One.lfperf"});
  // One question for the bundle, asked again for the next file.
  const auto questions = Questions(alerts);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0]->mText, juce::String(kConflictText) + "Copy 0'");
  EXPECT_EQ(questions[1]->mText, juce::String(kConflictText) + "Replaced'");
  ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
  EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, "Imported: Copy 0, Copy 1, Copy 2\nUpdated: Replaced\n");
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Import Files");
  EXPECT_EQ(Records().size(), before.size() + 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ImageOf(performances[static_cast<size_t>(i)]), before.at(UuidOf(performances[static_cast<size_t>(i)])));
  EXPECT_EQ(InfoOf(performances[3]).name(), "Replaced");
  const auto after = Records();

  Undo();
  EXPECT_EQ(Records(), before);
  // The copies come back as new records; the replaced item as the file has it.
  Redo();
  EXPECT_EQ(Records().size(), after.size());
  EXPECT_EQ(ImageOf(performances[3]), after.at(UuidOf(performances[3])));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ImageOf(performances[static_cast<size_t>(i)]), before.at(UuidOf(performances[static_cast<size_t>(i)])));
  Undo();
  EXPECT_EQ(Records(), before);
}

TEST_F(ImportTest, CancelAtAnyConflictAbandonsTheWholeImport) {
  const auto performances = Performances();
  WriteFile("Mixed.lfbundle", "Bundle",
            {NewItemLike(performances[0], "Brand New"), ChangedVersionOf(performances[1], "First"),
             ChangedVersionOf(performances[2], "Second")});
  const auto before = Records();
  AlertWatcher alerts;
  alerts.mAnswers = {"Overwrite", "Cancel"};
  const size_t mark = ImportMark();
  Import({"Mixed.lfbundle"});
  EXPECT_EQ(Questions(alerts).size(), 2u);
  EXPECT_EQ(ImportsThatChange(mark), 0);
  EXPECT_EQ(Records(), before);
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
  EXPECT_FALSE(mApp->IsBusy());
}

TEST_F(ImportTest, SetListFileMadeUniquePointsItsSlotsToTheCopies) {
  // A set list exported with its performances; on the instrument those
  // performances have since been changed. Made unique, the file's versions
  // become copies and the set list points to them. An existing set list that
  // the dry run finds unchanged is revised all the same; undo puts back its
  // own image (no slot may point to a deleted copy), redo revises it again.
  // A new set list is added revised, and undo removes it, closing its editor.
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "set list on the instrument" : "new set list");
    mApp->GetUndoManager().clearUndoHistory();
    const long long setList = Seed().setListRows.front();
    std::string listImage = ImageOf(setList);
    if (!existing)
      listImage = Edited(listImage, [&](Info& info) {
        info.set_uuid(mUuids.Next());
        info.set_name("Tour 2019");
      });
    std::vector<std::string> slotUuids = SlotsOf(listImage);
    std::vector<std::string> performanceUuids;
    Images images;
    for (const auto& uuid : slotUuids) {
      const long long row = RowOfUuid(uuid);
      if (row == 0 || row == Seed().initPerformanceRow ||
          std::find(performanceUuids.begin(), performanceUuids.end(), uuid) != performanceUuids.end())
        continue;
      performanceUuids.push_back(uuid);
      images.push_back(ImageOf(row));
    }
    ASSERT_GE(performanceUuids.size(), 2u);
    images.push_back(listImage);
    WriteFile("Tour.lfsetlist", "SetList", images);
    for (const auto& uuid : performanceUuids)
      EditOnInstrument(RowOfUuid(uuid), [&](Info& info) { info.set_note(existing ? "changed" : "changed again"); });
    const auto before = Records();

    AlertWatcher alerts;
    alerts.mAnswers = {AlertAnswer("Make Unique", {"Apply to All"})};
    Import({"Tour.lfsetlist"});
    ASSERT_EQ(Questions(alerts).size(), 1u);
    ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
    const auto& summary = alerts.WithTitle("Import Successful")[0]->mText;
    const std::string listName = InfoIn(listImage).name();
    EXPECT_TRUE(summary.contains((existing ? "Updated: " : ", ") + listName)) << summary;

    // Every performance slot now names a copy holding the file's version.
    const auto CheckRevised = [&] {
      const long long listRow = RowOfUuid(InfoIn(listImage).uuid());
      ASSERT_GT(listRow, 0);
      const auto slots = SlotsOf(ImageOf(listRow));
      ASSERT_EQ(slots.size(), slotUuids.size());
      std::set<std::string> copies;
      for (size_t i = 0; i < slots.size(); ++i) {
        const auto original = std::find(performanceUuids.begin(), performanceUuids.end(), slotUuids[i]);
        if (original == performanceUuids.end()) {
          EXPECT_EQ(slots[i], slotUuids[i]) << "slot " << i;
          continue;
        }
        EXPECT_NE(slots[i], slotUuids[i]) << "slot " << i;
        EXPECT_EQ(before.count(slots[i]), 0u) << "slot " << i;
        ASSERT_GT(RowOfUuid(slots[i]), 0) << "slot " << i;
        EXPECT_EQ(InfoOf(RowOfUuid(slots[i])).note(), InfoIn(images[static_cast<size_t>(original - performanceUuids.begin())]).note());
        copies.insert(slots[i]);
      }
      EXPECT_EQ(copies.size(), performanceUuids.size());
    };
    CheckRevised();
    EXPECT_EQ(Records().size(), before.size() + performanceUuids.size() + (existing ? 0 : 1));

    if (!existing) {
      // The new list's editor is open when the import is undone.
      mApp->GetSetListWindowManager()->OpenSetListWindow(RowOfUuid(InfoIn(listImage).uuid()));
      ASSERT_EQ(mApp->GetSetListWindowManager()->GetNumWindows(), 1);
    }
    Undo();
    EXPECT_EQ(Records(), before);
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->GetSetListWindowManager()->GetNumWindows() == 0; }));
    Redo();
    CheckRevised();
    Undo();
    EXPECT_EQ(Records(), before);
  }
}

TEST_F(ImportTest, WaitWindowWhileTheInstrumentIsSlow) {
  // The instrument answers the import's calls only once the wait window is
  // up, so that the window is there however late the machine runs it. From
  // the conflict question on (the dry run has been answered by then), every
  // import waits for the test; both the perform's import and the undo's one
  // have the long deadline.
  const long long row = Performances()[0];
  const std::string previous = ImageOf(row);
  const std::string changed = ChangedVersionOf(row, "Slow Pad");
  WriteFile("Slow.lfperf", "SingleItem", {changed});
  const auto WaitWindows = [](const AlertWatcher& alerts, const juce::String& title) {
    std::vector<const lftest::SeenAlert*> waits;
    for (const auto* seen : alerts.WithTitle(title))
      if (seen->mButtons.isEmpty())
        waits.push_back(seen);
    return waits;
  };
  const auto ReleaseImports = [&] {
    mServer->HoldReplies(kImportMethod, false);
    mServer->Endpoint().ReleaseHeldReplies(false);
  };

  bool held = false;
  AlertWatcher alerts([&] {
    if (!std::exchange(held, true)) // the question, the first alert
      mServer->HoldReplies(kImportMethod, true);
    return true;
  });
  alerts.mAnswers = {"Overwrite"};
  Chooser().QueueAnswer({FileOf("Slow.lfperf")});
  TheMain().DoImport();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !WaitWindows(alerts, "Import File").empty(); }, 20000));
  ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
  ReleaseImports();
  WaitUntilDone();
  const auto waits = WaitWindows(alerts, "Import File");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0]->mText, "Please wait...");
  EXPECT_TRUE(waits[0]->IsGone());
  ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
  EXPECT_EQ(ImageOf(row), changed);
  EXPECT_EQ(Instrument().Popups().back(), (std::pair<std::string, int32_t>{"", -1}));

  // The undo's window is titled as an undo.
  mServer->HoldReplies(kImportMethod, true);
  ASSERT_TRUE(mApp->GetUndoManager().canUndo());
  mApp->GetUndoManager().undo();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !WaitWindows(alerts, "Undo Import File").empty(); }, 20000));
  ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
  ReleaseImports();
  WaitUntilDone();
  const auto undoWaits = WaitWindows(alerts, "Undo Import File");
  ASSERT_EQ(undoWaits.size(), 1u);
  EXPECT_EQ(undoWaits[0]->mText, "Please wait...");
  EXPECT_TRUE(undoWaits[0]->IsGone());
  EXPECT_EQ(ImageOf(row), previous);
  EXPECT_TRUE(alerts.WithTitle("Import Error").empty());
}

TEST_F(ImportTest, FailedSaveOfTheReplacedVersionLeavesThatFileOut) {
  // Saving the version that the first conflict would replace fails: that
  // item and the rest of its file are left out (nothing of them reaches the
  // instrument); the next file is imported.
  const auto performances = Performances();
  WriteFile("First.lfbundle", "Bundle",
            {ChangedVersionOf(performances[0], "Would Replace"), ChangedVersionOf(performances[1], "Undecided"),
             NewItemLike(performances[2], "Left Out")});
  const std::string next = NewItemLike(performances[3], "Next File");
  WriteFile("Next.lfperf", "SingleItem", {next});
  const auto before = Records();
  Instrument().FailNthCall(kExportMethod, 1, MP::RESULT_NO_OBJECT);

  AlertWatcher alerts;
  alerts.mAnswers = {"Overwrite"};
  Import({"First.lfbundle", "Next.lfperf"});
  EXPECT_EQ(Questions(alerts).size(), 1u);
  ASSERT_EQ(alerts.WithTitle("Export Error").size(), 1u);
  EXPECT_EQ(alerts.WithTitle("Export Error")[0]->mText, "Unable to export selected row");
  ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
  EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, "Imported: Next File\n");
  auto expected = before;
  expected[InfoIn(next).uuid()] = next;
  EXPECT_EQ(Records(), expected);
  Undo();
  EXPECT_EQ(Records(), before);
}

TEST_F(ImportTest, RedoThatFailsPartWayIsUndoneWhole) {
  // A copy and a new item. The redo makes a new copy, then the instrument
  // refuses the new item: the undo that follows removes that copy and asks
  // nothing after the new item, which the redo never made.
  const auto performances = Performances();
  const std::string fresh = NewItemLike(performances[1], "Brand New");
  WriteFile("Two.lfbundle", "Bundle", {ChangedVersionOf(performances[0], "Copied"), fresh});
  const auto before = Records();
  {
    AlertWatcher alerts;
    alerts.mAnswers = {"Make Unique"};
    Import({"Two.lfbundle"});
    ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
    EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, "Imported: Copied, Brand New\n");
  }
  EXPECT_EQ(Records().size(), before.size() + 2);
  Undo();
  ASSERT_EQ(Records(), before);

  AlertWatcher alerts;
  Instrument().FailNthCall(kImportMethod, 2, MP::RESULT_GENERIC_FAILURE);
  Redo();
  ASSERT_EQ(Messages(alerts, "Import Error").size(), 1u);
  EXPECT_EQ(Messages(alerts, "Import Error")[0]->mText, "Import failed");
  EXPECT_EQ(Records().size(), before.size() + 1); // the new copy only
  EXPECT_EQ(RowOfUuid(InfoIn(fresh).uuid()), 0);
  Undo();
  EXPECT_EQ(Records(), before);
  EXPECT_EQ(Messages(alerts).size(), 1u);
  EXPECT_FALSE(mApp->IsBusy());
}

uint32_t Le32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
  return value;
}

TEST_F(ImportTest, RefusedFilesChangeNothing) {
  const auto performances = Performances();
  const std::string fresh = NewItemLike(performances[0], "Never Imported");
  const auto bytesOf = [&](const Images& images) {
    WriteFile("made.lfbundle", "Bundle", images);
    return ReadBytes(PathOf("made.lfbundle"));
  };
  const std::string valid = bytesOf({fresh, NewItemLike(performances[1], "Neither")});
  // Magic, sized header, sized record, then the sized items.
  const size_t recordAt = 8 + Le32At(valid, 4);
  const size_t itemsAt = recordAt + 4 + Le32At(valid, recordAt);
  const std::string three = bytesOf({fresh, fresh, fresh});
  const size_t secondAt = itemsAt + 4 + Le32At(three, itemsAt);
  std::string badRecord = valid;
  badRecord[badRecord.find("lumenfold", recordAt)] = '\xff';

  const std::pair<const char*, std::string> files[] = {
      {"cut short in an item", valid.substr(0, valid.size() - 10)},
      {"cut short in the header", valid.substr(0, 12)},
      {"wrong magic", "Murx" + valid.substr(4)},
      {"three items declared, two held", three.substr(0, secondAt + 4 + Le32At(three, secondAt))},
      {"invalid UTF-8 in an item's name", bytesOf({Renamed(fresh, std::string("Bad \xc3\x28 Name"))})},
      {"invalid UTF-8 in the file's record", badRecord},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    WriteBytes(PathOf("rejected.lfbundle"), bytes);
    // The refused file comes second: the first file's new item is not
    // imported either.
    WriteFile("first.lfperf", "SingleItem", {fresh});
    const auto before = Records();
    const size_t mark = ImportMark();
    AlertWatcher alerts;
    Import({"first.lfperf", "rejected.lfbundle"});
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_EQ(alerts.mSeen[0].mTitle, "Import Error");
    EXPECT_EQ(alerts.mSeen[0].mText, "Unable to read file 'rejected.lfbundle'");
    EXPECT_EQ(alerts.mSeen[0].mIcon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(ImportsThatChange(mark), 0);
    EXPECT_EQ(Records(), before);
    EXPECT_FALSE(mApp->GetUndoManager().canUndo());
    EXPECT_FALSE(mApp->IsBusy());
  }
}

TEST_F(ImportTest, FewerItemsDeclaredThanHeldImportsTheDeclaredOnes) {
  const auto performances = Performances();
  const std::string first = NewItemLike(performances[0], "Declared");
  const std::string second = NewItemLike(performances[1], "Extra");
  WriteFile("one.lfbundle", "Bundle", {first});
  // The same file with a second item after the one it declares.
  const std::string bytes = ReadBytes(PathOf("one.lfbundle"));
  std::string extra(4, '\0');
  for (int i = 0; i < 4; ++i)
    extra[static_cast<size_t>(i)] = static_cast<char>((second.size() >> (8 * i)) & 0xff);
  WriteBytes(PathOf("one.lfbundle"), bytes + extra + second);
  AlertWatcher alerts;
  Import({"one.lfbundle"});
  ASSERT_EQ(alerts.WithTitle("Import Successful").size(), 1u);
  EXPECT_EQ(alerts.WithTitle("Import Successful")[0]->mText, "Imported: Declared\n");
  EXPECT_GT(RowOfUuid(InfoIn(first).uuid()), 0);
  EXPECT_EQ(RowOfUuid(InfoIn(second).uuid()), 0);
}

TEST_F(ImportTest, CancelledChooserImportsNothing) {
  AlertWatcher alerts;
  Chooser().QueueCancel();
  const size_t mark = ImportMark();
  TheMain().DoImport();
  EXPECT_TRUE(mApp->IsBusy());
  WaitUntilDone();
  EXPECT_TRUE(ImportsSince(mark).empty());
  EXPECT_TRUE(alerts.mSeen.empty());
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
}

class ImportValidatingTest : public ImportTest {
protected:
  void ConfigureSimulator(Aldervine::Simulator::ServerOptions& options) override {
    options.instrument.validatePayloads = true;
  }
};

TEST_F(ImportValidatingTest, SetListTheInstrumentRefusesFailsItsDryRun) {
  // A set list whose name is not UTF-8: the import reads only its metadata,
  // and the instrument refuses it.
  const long long setList = Seed().setListRows.front();
  MP::SoundList list;
  list.set_name(std::string("\xff\xfe", 2));
  list.add_item()->set_uuid(UuidOf(Performances()[0]));
  Info info = InfoOf(setList);
  info.set_uuid(mUuids.Next());
  const std::string image = Aldervine::Simulator::BuildImage("SoundList", 0, list.SerializePartialAsString(), &info);
  WriteFile("Refused.lfsetlist", "SetList", {ImageOf(Performances()[0]), image});
  const auto before = Records();
  AlertWatcher alerts;
  const size_t mark = ImportMark();
  Import({"Refused.lfsetlist"});
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Import Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Import failed");
  EXPECT_EQ(ImportsThatChange(mark), 0);
  EXPECT_EQ(Records(), before);
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
}

} // namespace
