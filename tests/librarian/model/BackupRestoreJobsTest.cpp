// The backup and restore jobs against an instrument in memory: what reaches
// the file and the instrument, in which calls, and what each refusal,
// cancel and disconnection leaves behind.
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreJobs.h"
#include "librarian/model/FakeBackupDevice.h"
#include "librarian/model/FileTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Aldervine::Lumenfold;
using namespace Aldervine::Lumenfold::BackupFile;
using lftest::FakeBackupDevice;
using lftest::ReadFile;
using lftest::RecordingReport;
using lftest::TempFolder;
using lftest::WriteFile;
using ::testing::ElementsAre;
using ::testing::Each;

namespace {

// The data types of kinds 0 to 6, one per kind (lanes: the master control).
constexpr std::array<int, kNumRecordKinds> kTypeOfKind = {5, 4, 9, 13, 12, 8, 16};
// Every data type a backup touches: the seven kinds' types, with the lane kind contributing 13, 14
// and 15, as DataTypesPerKind expects.
const std::vector<int> kAllTypes = {5, 4, 9, 13, 14, 15, 12, 8, 16};

// Job results as RunBackup and RunRestore return them; GetFinalState yields the same 3, 4 and 5.
enum Final { Canceled = 3, Failed = 4, Done = 5 };

// Fills an instrument with `perType` items of every data type of the backup.
void Fill(FakeBackupDevice& device, int perType) {
  // Adds perType items of each of the nine types, so the lane kind ends up with three times
  // perType items.
  for (int type : kAllTypes)
    for (int i = 0; i < perType; ++i)
      device.Add(type, FakeBackupDevice::Image(type, i));
}

// Selects every kind and the settings, plus the calibration data unless calibration is false.
RestoreRequest All(const std::string& path, bool calibration = true) {
  RestoreRequest request;
  request.mPath = path;
  request.mSelected.fill(true);
  request.mSelected[CalibrationData] = calibration;
  return request;
}

class Jobs : public ::testing::Test {
protected:
  // Both jobs share mReport and mFlags with the test. The test reads failures, messages, progress
  // and pauses from the report, and can raise mCancelRequested from a device callback.
  int Backup(FakeBackupDevice& device, const std::string& notes = "my notes") {
    return RunBackup({mFile, notes}, device, mReport, mFlags);
  }
  int Restore(FakeBackupDevice& device, const RestoreRequest& request) {
    return RunRestore(request, device, mReport, mFlags);
  }
  // The job's bracket on the instrument closed on its way out.
  static void ExpectBracket(const FakeBackupDevice& device, const char* popup) {
    // One popup is shown and then cleared with empty text, and activity goes on and then off.
    // Fault, cancel and bad-file tests check this too, so the bracket closes on those ways out as
    // well.
    EXPECT_THAT(device.mPopups, ElementsAre(popup, ""));
    EXPECT_THAT(device.mActivity, ElementsAre(true, false));
  }
  // A backup written from a filled instrument, and a fresh report.
  FakeBackupDevice Source(int perType = 3) {
    // Fills a device and backs it up to mFile, expecting success. The report is replaced
    // afterwards so later checks see only the restore's entries; mFlags is not reset.
    FakeBackupDevice source;
    Fill(source, perType);
    EXPECT_EQ(Backup(source), Done);
    mReport = RecordingReport();
    return source;
  }

  TempFolder mFolder;
  // Inside the temporary folder, so tests can check that nothing else appears beside it.
  const std::string mFile = mFolder / "backup.lfbackup";
  RecordingReport mReport;
  BackupRestoreFlags mFlags;
};

TEST(BackupKinds, DataTypesPerKind) {
  const std::vector<std::vector<int>> expected = {{5}, {4}, {9}, {13, 14, 15}, {12}, {8}, {16}, {}, {}};
  // Kinds 0 to 6 have data types; 7, 8 and 9 return false and add nothing.
  for (int kind = 0; kind <= 9; ++kind) {
    // Seeded with one value, so the check below proves that types are appended after it rather
    // than assigned.
    std::vector<BackupDataType> types = {MirxProtocolMessage::SoundDatabase::DATA_TYPE_UNKNOWN};
    const bool has = GetDatabaseTypesForObjectType(static_cast<ObjectType>(kind), types);
    EXPECT_EQ(has, kind < kNumRecordKinds) << kind;
    // Appended to what the vector held.
    std::vector<int> got(types.begin() + 1, types.end());
    EXPECT_EQ(got, kind < 9 ? expected[static_cast<std::size_t>(kind)] : std::vector<int>()) << kind;
  }
  // A true first argument gives Canceled whatever the second is; false then true gives Failed;
  // both false gives Done.
  EXPECT_EQ(GetFinalState(true, true), 3);
  EXPECT_EQ(GetFinalState(true, false), 3);
  EXPECT_EQ(GetFinalState(false, true), 4);
  EXPECT_EQ(GetFinalState(false, false), 5);
}

// --- Backup and restore whole ---

TEST_F(Jobs, BackupThenRestoreBringsEverythingBack) {
  FakeBackupDevice source = Source();
  ExpectBracket(source, "Backing up");
  // Every kind, both objects, the calibration data, then the file closes.
  EXPECT_EQ(source.Count("GetRowIds"), kNumRecordKinds);

  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(mFile));
  EXPECT_EQ(reader.GetContents().mInfo.mNotes, "my notes");
  EXPECT_EQ(reader.GetContents().mInfo.mProductVersion, "1.0.3");
  // Three of each kind, and nine for the lane kind, which gathers three data types.
  EXPECT_THAT(reader.GetContents().mRecordCounts, ElementsAre(3, 3, 3, 9, 3, 3, 3));

  // Another instrument with other content.
  FakeBackupDevice target;
  // Two of each type plus an extra performance, and the target's own objects and calibration, all
  // of which the restore must replace.
  Fill(target, 2);
  target.Add(5, "performance only on the target");
  target.mObjects = {{"|System Preferences", "prefs-B"}, {"|lumenfold", "product-B"}};
  target.mCalibration = "cal B";
  EXPECT_EQ(Restore(target, All(mFile)), Done);
  ExpectBracket(target, "Restoring");
  EXPECT_TRUE(mReport.mFailures.empty());
  for (int type : kAllTypes)
    EXPECT_EQ(target.ImagesOfType(type), source.ImagesOfType(type)) << type;
  EXPECT_EQ(target.mObjects, source.mObjects);
  EXPECT_EQ(target.mCalibration, source.mCalibration);
  // 7 kinds, the settings and the calibration data, each followed by its pause.
  EXPECT_EQ(mReport.mPauses, 9);
  EXPECT_EQ(mReport.mProgress.back(), 1.0);
  EXPECT_THAT(mReport.mMessages,
              ElementsAre("Restoring Performances", "Restoring Programs", "Restoring Wave Sequence Presets",
                          "Restoring Wave Sequence Lane Presets", "Restoring Effect Presets", "Restoring Scales",
                          "Restoring Set Lists", "Restoring Global Settings", "Restoring Calibration Data"));
}

TEST_F(Jobs, BackupReportsEachKindAndEndsAtTheWholeBar) {
  FakeBackupDevice source;
  Fill(source, 2);
  EXPECT_EQ(Backup(source), Done);
  EXPECT_THAT(mReport.mMessages,
              ElementsAre("Backing Up Performances", "Backing Up Programs", "Backing Up Wave Sequence Presets",
                          "Backing Up Wave Sequence Lane Presets", "Backing Up Effect Presets", "Backing Up Scales",
                          "Backing Up Set Lists", "Backing Up Global Settings", "Backing Up Calibration Data"));
  // Progress starts at 0, ends at 1 and never goes back.
  EXPECT_EQ(mReport.mProgress.front(), 0.0);
  EXPECT_EQ(mReport.mProgress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(mReport.mProgress.begin(), mReport.mProgress.end()));
  EXPECT_EQ(mReport.mPauses, 9);
}

TEST_F(Jobs, RestoreSkipsWhatIsNotSelected) {
  FakeBackupDevice source = Source();
  FakeBackupDevice target;
  Fill(target, 1);
  const auto before = target.mItems;
  // Programs, the settings and the calibration data are left out.
  RestoreRequest request = All(mFile, false);
  request.mSelected[Programs] = false;
  request.mSelected[GlobalSettings] = false;
  EXPECT_EQ(Restore(target, request), Done);
  std::multiset<std::string> programsBefore;
  for (const auto& [id, item] : before)
    if (item.mType == 4)
      programsBefore.insert(item.mImage);
  // The target's programs survive as they were, while its performances are now the source's.
  EXPECT_EQ(target.ImagesOfType(4), programsBefore);
  EXPECT_EQ(target.ImagesOfType(5), source.ImagesOfType(5));
  EXPECT_EQ(target.mObjects.at("|lumenfold"), "product-A");
  EXPECT_EQ(target.mCalibration, std::string("cal\0A", 5));
  EXPECT_EQ(target.Count("ReadFromBuffer |lumenfold"), 0);
  EXPECT_EQ(target.Count("SetCalibrationData"), 0);
  // Six deletes: one per selected record kind, which is the seven kinds less programs.
  EXPECT_EQ(target.Count("Delete"), 6);
}

TEST_F(Jobs, RestoreWithNothingSelectedChangesNothing) {
  Source();
  FakeBackupDevice target;
  Fill(target, 1);
  const auto before = target.mItems;
  RestoreRequest request;
  request.mPath = mFile;
  // A default request selects nothing, and the job still ends Done.
  EXPECT_EQ(Restore(target, request), Done);
  EXPECT_EQ(target.mItems, before);
  EXPECT_EQ(target.Count("Delete") + target.Count("Import"), 0);
  // Progress never moves and no pause happens, since no kind is worked on.
  EXPECT_THAT(mReport.mProgress, Each(0.0));
  EXPECT_EQ(mReport.mPauses, 0);
}

// --- Batches ---

TEST_F(Jobs, ExportBatchesFollowTheKindsCount) {
  struct Case {
    int mCount;
    std::vector<std::size_t> mSizes;
  };
  const std::vector<Case> cases = {
      {100, {100}}, {101, std::vector<std::size_t>(101, 1)}, {250, std::vector<std::size_t>(125, 2)}, {1, {1}}};
  for (const Case& c : cases) {
    FakeBackupDevice source;
    for (int i = 0; i < c.mCount; ++i)
      source.Add(4, FakeBackupDevice::Image(4, i)); // programs only
    mReport = RecordingReport();
    ASSERT_EQ(Backup(source), Done) << c.mCount;
    EXPECT_EQ(source.Sizes("Export"), c.mSizes) << c.mCount;
  }
}

TEST_F(Jobs, ImportBatchesFollowTheKindsCount) {
  struct Case {
    int mCount;
    std::vector<std::size_t> mSizes;
  };
  // For imports the step is at 50: 50 go in one call, 51 one per call, 120 two per call.
  const std::vector<Case> cases = {{50, {50}}, {51, std::vector<std::size_t>(51, 1)}, {120, std::vector<std::size_t>(60, 2)}};
  for (const Case& c : cases) {
    FakeBackupDevice source;
    for (int i = 0; i < c.mCount; ++i)
      source.Add(16, FakeBackupDevice::Image(16, i)); // set lists only
    mReport = RecordingReport();
    ASSERT_EQ(Backup(source), Done);
    FakeBackupDevice target;
    ASSERT_EQ(Restore(target, All(mFile)), Done) << c.mCount;
    EXPECT_EQ(target.Sizes("Import"), c.mSizes) << c.mCount;
    EXPECT_EQ(target.ImagesOfType(16), source.ImagesOfType(16));
  }
}

// --- An empty kind ---

TEST_F(Jobs, AKindWithoutItemsIsBackedUpAndRestoredAsEmpty) {
  FakeBackupDevice source;
  Fill(source, 2);
  for (auto it = source.mItems.begin(); it != source.mItems.end();)
    it = it->second.mType == 12 ? source.mItems.erase(it) : std::next(it);
  ASSERT_EQ(Backup(source), Done);
  EXPECT_TRUE(mReport.mFailures.empty());
  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(mFile));
  // The empty kind is stated in the header with a count of zero.
  EXPECT_EQ(reader.GetContents().mRecordCounts[EffectPresets], 0);

  FakeBackupDevice target;
  Fill(target, 1);
  mReport = RecordingReport();
  ASSERT_EQ(Restore(target, All(mFile)), Done);
  // Deleted, and nothing imported for it.
  EXPECT_TRUE(target.ImagesOfType(12).empty());
  // Every kind is deleted on the target, but the empty kind gets no import, so six imports.
  EXPECT_EQ(target.Count("Delete"), kNumRecordKinds);
  EXPECT_EQ(target.Count("Import"), kNumRecordKinds - 1);
}

// --- Backup refusals ---

struct BackupFault {
  // One refusal: a test name, a change to the fake device, and the single alert the job must
  // report.
  const char* mName;
  std::function<void(FakeBackupDevice&)> mSet;
  std::string mAlert;
};

class BackupFaults : public Jobs, public ::testing::WithParamInterface<BackupFault> {};

TEST_P(BackupFaults, FailWithTheirAlertAndLeaveTheOldFile) {
  // An earlier backup at the path must survive the failed job unchanged.
  WriteFile(mFile, "the user's previous backup");
  FakeBackupDevice source;
  Fill(source, 3);
  GetParam().mSet(source);
  EXPECT_EQ(Backup(source), Failed);
  EXPECT_THAT(mReport.mFailures, ElementsAre(GetParam().mAlert));
  // The job also marks the shared flags as failed.
  EXPECT_TRUE(mFlags.mFailed);
  EXPECT_EQ(ReadFile(mFile), "the user's previous backup");
  EXPECT_THAT(mFolder.Entries(), ElementsAre("backup.lfbackup"));
  ExpectBracket(source, "Backing up");
}

// With three items per type each kind takes one export, so the second export is the programs'. The
// type-15 query fault is reported under the lane kind's name. Undelivered or empty objects report
// Global Settings, and the exception's text follows "Backup error: ".
INSTANTIATE_TEST_SUITE_P(
    Jobs, BackupFaults,
    ::testing::Values(
        BackupFault{"KindQueryFails", [](FakeBackupDevice& d) { d.mFailQueryForType = {12}; },
                    "Unable to retrieve info for Effect Presets"},
        BackupFault{"LaneQueryFails", [](FakeBackupDevice& d) { d.mFailQueryForType = {15}; },
                    "Unable to retrieve info for Wave Sequence Lane Presets"},
        BackupFault{"SystemPreferencesMissing", [](FakeBackupDevice& d) { d.mMissingObjects = {"|System Preferences"}; },
                    "Unable to retrieve system info"},
        BackupFault{"ProductMissing", [](FakeBackupDevice& d) { d.mMissingObjects = {"|lumenfold"}; },
                    "Unable to retrieve system info"},
        BackupFault{"SecondExportFails", [](FakeBackupDevice& d) { d.mFailExportCall = 2; }, "Error retrieving Programs"},
        BackupFault{"PreferencesUndelivered",
                    [](FakeBackupDevice& d) { d.mUndeliveredObjects = {"|System Preferences"}; },
                    "Error retrieving Global Settings"},
        BackupFault{"ProductEmpty", [](FakeBackupDevice& d) { d.mEmptyObjects = {"|lumenfold"}; },
                    "Error retrieving Global Settings"},
        BackupFault{"CalibrationMissing", [](FakeBackupDevice& d) { d.mFailGetCalibration = true; },
                    "Error retrieving Calibration Data"},
        BackupFault{"CalibrationEmpty", [](FakeBackupDevice& d) { d.mEmptyCalibration = true; },
                    "Error retrieving Calibration Data"},
        BackupFault{"Exception", [](FakeBackupDevice& d) { d.mThrowOnExport = true; }, "Backup error: out of memory"}),
    [](const auto& info) { return std::string(info.param.mName); });

TEST_F(Jobs, AnUnwritableTargetIsToldWithItsPath) {
  FakeBackupDevice source;
  Fill(source, 1);
  // A folder where the file should go.
  const std::string path = mFolder / "taken";
  // A directory at the target path makes creating the file fail before any export.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(RunBackup({path, ""}, source, mReport, mFlags), Failed);
  // The alert gives the full path after a line break.
  EXPECT_THAT(mReport.mFailures, ElementsAre("Failed to create backup file at\n'" + path + "'"));
  EXPECT_EQ(source.Count("Export"), 0);
  ExpectBracket(source, "Backing up");
}

// In a child process whose files may not grow beyond 64 KiB: a backup of
// 400 KiB of records. Exits 0 when the backup failed with the write error
// and read nothing after it.
void BackupBeyondTheFileSizeLimit(const std::string& path) {
  // Ignoring SIGXFSZ makes writes past the 64 KiB limit fail with an error instead of ending the
  // child.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {64 * 1024, 64 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  FakeBackupDevice source;
  // Performances come before programs in kind order, and the 150 performances alone hold over 1
  // MiB, far past the limit.
  for (int i = 0; i < 50; ++i)
    source.Add(4, FakeBackupDevice::Image(4, i) + std::string(8192, 'r'));
  for (int i = 0; i < 150; ++i) // 150 performances: one per export call
    source.Add(5, FakeBackupDevice::Image(5, i) + std::string(8192, 'p'));
  RecordingReport report;
  BackupRestoreFlags flags;
  const int final = RunBackup({path, ""}, source, report, flags);
  const bool told = report.mFailures == std::vector<std::string>{"Failed to write backup file at\n'" + path + "'"};
  // Exit 0 only if the job failed with the write alert alone, stopped before the 150th export and
  // never asked for calibration data. That proves nothing more was read from the device after the
  // write error.
  std::exit(final == Failed && told && source.Count("Export") < 150 && source.Count("GetCalibrationData") == 0 ? 0
                                                                                                                : 1);
}

TEST_F(Jobs, ADiskThatRefusesTheFileFailsTheBackupAndKeepsTheOldFile) {
  WriteFile(mFile, "old");
  // The child runs the backup; the parent then finds the old file and nothing else.
  EXPECT_EXIT(BackupBeyondTheFileSizeLimit(mFile), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(mFile), "old");
  EXPECT_THAT(mFolder.Entries(), ElementsAre("backup.lfbackup"));
}

// --- Cancel and disconnection of a backup ---

TEST_F(Jobs, CancelDuringTheRecordsLeavesTheOldFile) {
  WriteFile(mFile, "old");
  FakeBackupDevice source;
  Fill(source, 3);
  // With three items per type each kind is one export, so the flag goes up as the wave sequence
  // presets' export begins.
  source.mBeforeCall = [&](const std::string& call) {
    if (call == "Export" && source.Count("Export") == 3)
      mFlags.mCancelRequested = true;
  };
  EXPECT_EQ(Backup(source), Canceled);
  EXPECT_TRUE(mReport.mFailures.empty());
  EXPECT_EQ(ReadFile(mFile), "old");
  EXPECT_THAT(mFolder.Entries(), ElementsAre("backup.lfbackup"));
  // The batch under way finishes; no later one starts.
  EXPECT_EQ(source.Count("Export"), 3);
  EXPECT_EQ(source.Count("GetCalibrationData"), 0);
  ExpectBracket(source, "Backing up");
}

TEST_F(Jobs, CancelWhileCountingCreatesNoFile) {
  FakeBackupDevice source;
  Fill(source, 1);
  // Cancel arrives at the second count query, before any file is opened.
  source.mBeforeCall = [&](const std::string& call) {
    if (call == "GetRowIds" && source.Count("GetRowIds") == 2)
      mFlags.mCancelRequested = true;
  };
  EXPECT_EQ(Backup(source), Canceled);
  EXPECT_EQ(source.Count("GetRowIds"), 2);
  // No file appears, not even a partial one.
  EXPECT_FALSE(lftest::fs::exists(mFile));
  EXPECT_TRUE(mFolder.Entries().empty());
}

TEST_F(Jobs, CancelOnceTheSettingsAreUnderWayStillFinishesTheFile) {
  FakeBackupDevice source;
  Fill(source, 1);
  source.mBeforeCall = [&](const std::string& call) {
    // The records are all done by the time the settings are fetched.
    if (call == "WriteToBuffer |System Preferences")
      mFlags.mCancelRequested = true;
  };
  EXPECT_EQ(Backup(source), Canceled);
  BackupFileReader reader;
  // The result is Canceled, yet the file is complete and opens.
  EXPECT_TRUE(reader.Open(mFile));
}

TEST_F(Jobs, DisconnectionEndsABackupQuietlyWithoutAFile) {
  WriteFile(mFile, "old");
  FakeBackupDevice source;
  Fill(source, 3);
  // The device closes as the fourth export begins.
  source.mBeforeCall = [&](const std::string& call) {
    if (call == "Export" && source.Count("Export") == 4)
      source.mClosed = true;
  };
  EXPECT_EQ(Backup(source), Canceled);
  // The job turns the disconnection into a cancel request and reports no alert.
  EXPECT_TRUE(mFlags.mCancelRequested);
  EXPECT_TRUE(mReport.mFailures.empty());
  EXPECT_EQ(ReadFile(mFile), "old");
  EXPECT_THAT(mFolder.Entries(), ElementsAre("backup.lfbackup"));
}

// --- Restore refusals ---

struct RestoreFault {
  // Same shape as BackupFault: a test name, a change to the target device, and the expected alert.
  const char* mName;
  std::function<void(FakeBackupDevice&)> mSet;
  std::string mAlert;
};

class RestoreFaults : public Jobs, public ::testing::WithParamInterface<RestoreFault> {};

TEST_P(RestoreFaults, FailWithTheirAlert) {
  // The source backup is written first; only the target is faulted.
  Source();
  FakeBackupDevice target;
  Fill(target, 1);
  GetParam().mSet(target);
  EXPECT_EQ(Restore(target, All(mFile)), Failed);
  EXPECT_THAT(mReport.mFailures, ElementsAre(GetParam().mAlert));
  ExpectBracket(target, "Restoring");
}

// One import per kind at three items per type, so the third import is the wave sequence presets'.
// A short import count already fails the first kind. A refused and a missing settings object
// report Global Settings with different wording.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RestoreFaults,
    ::testing::Values(
        RestoreFault{"DeleteFails", [](FakeBackupDevice& d) { d.mFailDelete = true; },
                     "Error deleting Performances before restore"},
        RestoreFault{"ThirdImportFails", [](FakeBackupDevice& d) { d.mFailImportCall = 3; },
                     "Error restoring Wave Sequence Presets"},
        RestoreFault{"ImportCountsShort", [](FakeBackupDevice& d) { d.mImportShortBy = 1; },
                     "Error restoring Performances"},
        RestoreFault{"PreferencesRefused", [](FakeBackupDevice& d) { d.mRefusedObjects = {"|System Preferences"}; },
                     "Error restoring Global Settings"},
        RestoreFault{"ProductRefused", [](FakeBackupDevice& d) { d.mRefusedObjects = {"|lumenfold"}; },
                     "Error restoring Global Settings"},
        RestoreFault{"SettingsObjectMissing", [](FakeBackupDevice& d) { d.mMissingObjects = {"|lumenfold"}; },
                     "Unable to restore Global Settings"},
        RestoreFault{"CalibrationRefused", [](FakeBackupDevice& d) { d.mFailSetCalibration = true; },
                     "Error restoring Calibration Data"}),
    [](const auto& info) { return std::string(info.param.mName); });

TEST_F(Jobs, ARefusedSettingsObjectStopsBeforeTheCalibration) {
  Source();
  FakeBackupDevice target;
  // Since the product is never written and the calibration never set, the preferences come first
  // and their refusal ends the restore.
  target.mRefusedObjects = {"|System Preferences"};
  EXPECT_EQ(Restore(target, All(mFile)), Failed);
  EXPECT_EQ(target.Count("ReadFromBuffer |lumenfold"), 0);
  EXPECT_EQ(target.Count("SetCalibrationData"), 0);
}

TEST_F(Jobs, ABadFileIsRefusedBeforeAnythingIsDeleted) {
  Source();
  const std::string good = ReadFile(mFile);
  // Each file goes wrong in a different place: its end, the header, one extra byte, a length
  // field, foreign content, or no bytes at all.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"truncated", good.substr(0, good.size() - 3)},
      {"cut in the header", good.substr(0, 30)},
      {"one byte more", good + "x"},
      {"corrupted length", [&] {
         std::string bad = good;
         bad[bad.size() - 9] = '\x7f'; // the calibration's length
         return bad;
       }()},
      {"foreign", "PK\x03\x04 not a backup at all"},
      {"empty", ""}};
  // Each bad file is written to the same path, and the target is refilled for every case.
  for (const auto& [what, bytes] : files) {
    const std::string path = mFolder / "bad.lfbackup";
    WriteFile(path, bytes);
    FakeBackupDevice target;
    Fill(target, 1);
    const auto before = target.mItems;
    mReport = RecordingReport();
    EXPECT_EQ(Restore(target, All(path)), Failed) << what;
    // This alert names the file by its name alone, where the backup alerts give the full path.
    EXPECT_THAT(mReport.mFailures, ElementsAre("Failed to read backup file at 'bad.lfbackup'")) << what;
    // Nothing is deleted or imported, so the whole file is checked before the instrument is
    // touched.
    EXPECT_EQ(target.Count("Delete") + target.Count("Import"), 0) << what;
    EXPECT_EQ(target.mItems, before) << what;
    ExpectBracket(target, "Restoring");
  }
}

TEST_F(Jobs, CancelDuringARestoreTakesEffectAfterTheKind) {
  FakeBackupDevice source = Source(60); // 60 per kind: one record per import call
  FakeBackupDevice target;
  Fill(target, 2);
  // Sixty per type gives one import per record: imports 1 to 60 are the performances, so the 70th
  // falls within the programs.
  target.mBeforeCall = [&](const std::string& call) {
    // During the programs.
    if (call == "Import" && target.Count("Import") == 70)
      mFlags.mCancelRequested = true;
  };
  EXPECT_EQ(Restore(target, All(mFile)), Canceled);
  EXPECT_TRUE(mReport.mFailures.empty());
  // Performances and programs complete, the later kinds untouched.
  EXPECT_EQ(target.ImagesOfType(5), source.ImagesOfType(5));
  EXPECT_EQ(target.ImagesOfType(4), source.ImagesOfType(4));
  FakeBackupDevice untouched;
  Fill(untouched, 2);
  for (int type : {9, 13, 14, 15, 12, 8, 16})
    EXPECT_EQ(target.ImagesOfType(type), untouched.ImagesOfType(type)) << type;
  EXPECT_EQ(target.mObjects.at("|lumenfold"), "product-A");
  // Only performances and programs were deleted; the later kinds were never reached.
  EXPECT_EQ(target.Count("Delete"), 2);
  ExpectBracket(target, "Restoring");
}

TEST_F(Jobs, DisconnectionDuringARestoreIsToldOnceItChangedTheInstrument) {
  Source();
  FakeBackupDevice target;
  target.mBeforeCall = [&](const std::string& call) {
    // At three per type the second import is the programs', so the performances were already
    // replaced when the device closes.
    if (call == "Import" && target.Count("Import") == 2)
      target.mClosed = true;
  };
  EXPECT_EQ(Restore(target, All(mFile)), Canceled);
  EXPECT_THAT(mReport.mFailures, ElementsAre("Restore canceled. Data on device may be incomplete."));

  // Gone before anything changed: nothing to tell.
  FakeBackupDevice early;
  // Closed from the start, before anything on the instrument could change.
  early.mClosed = true;
  mReport = RecordingReport();
  EXPECT_EQ(Restore(early, All(mFile)), Canceled);
  // No alert, because nothing on the instrument was changed.
  EXPECT_TRUE(mReport.mFailures.empty());
}

} // namespace
