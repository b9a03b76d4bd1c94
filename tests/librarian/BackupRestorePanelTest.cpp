// The backup/restore panel in the librarian's main window under Xvfb,
// through the real device client to the simulator over loopback: what the
// panel shows, the file it writes, what the instrument holds after a
// restore, and every cancel, refusal and disconnection on the way.
#include "librarian/LibrarianTestSupport.h"

#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "simulator/SimulatorServer.h"
#include "support/AlertWatcher.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLab.h"
#include "support/PrivateFolder.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::Simulator::ServerOptions;
using Aldervine::Simulator::SimulatorServer;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using Panel = LibrarianBackupRestoreComponent;
using Mode = Panel::Mode;
namespace MP = MirxProtocolMessage;

juce::JUCEApplicationBase* CreateNoApplication() {
  return nullptr;
}

// The kinds a backup holds.
const std::set<int> kBackedUpTypes = {5, 4, 9, 13, 14, 15, 12, 8, 16};

class BackupRestorePanel : public ::testing::Test {
protected:
  static void SetUpTestSuite() { lftest::UseNoDnsSdDaemon(); }

  void SetUp() override {
    mPrivateFolder = std::make_unique<lftest::PrivateFolder>("lf-backup");
    mFolder = juce::File(mPrivateFolder->String());
    mAlerts = std::make_unique<lftest::AlertWatcher>();
    mConfigHome = mFolder.getChildFile("config");
    ASSERT_TRUE(mConfigHome.createDirectory());
    setenv("XDG_CONFIG_HOME", mConfigHome.getFullPathName().toRawUTF8(), 1);
    ServerOptions options;
    options.port = 0;
    options.instrument = Instrument();
    mServer = std::make_unique<SimulatorServer>(options);
    mServer->Start();
    auto device = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), mServer->Port());
    mDevice = device.get();
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    mApp = std::make_unique<lftest::SimulatorLibrarianApplication>(std::move(device));
    mApp->initialise({});
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->GetMainWindow()->getMenuBarComponent() != nullptr; }));
    mApp->GetMainWindow()->setSize(1000, 700);
    mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
    ASSERT_TRUE(mApp->IsConnected());
    Drain();
    mServer->GetInstrument().SetCalibrationData(std::string("calibration\0bytes", 17));
    mLocksAtStart = mServer->GetInstrument().ActivityLocks().size();
  }

  void TearDown() override {
    if (mApp != nullptr)
      mApp->shutdown();
    mApp.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
    if (mServer != nullptr)
      mServer->Stop(false);
    mServer.reset();
    unsetenv("XDG_CONFIG_HOME");
    mPrivateFolder.reset();
  }

  // The simulated instrument's content.
  virtual Aldervine::Simulator::InstrumentOptions Instrument() const {
    Aldervine::Simulator::InstrumentOptions options;
    options.items = 300;
    return options;
  }

  // Handles everything posted so far; the alerts are answered.
  void Drain() { ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows)); }

  LibrarianMainComponent& Main() { return *dynamic_cast<LibrarianMainComponent*>(mApp->GetMainComponent()); }
  Panel& ThePanel() { return *Main().GetBackupRestoreComponent(); }
  juce::String Message() { return ThePanel().GetMessageLabel().getText(); }
  Aldervine::Simulator::Instrument& Sim() { return mServer->GetInstrument(); }

  // The Backup or Restore command once the file is chosen.
  bool Launch(Mode mode, const juce::File& file) {
    const bool launched = Main().StartBackupRestore(mode, file.getFullPathName());
    Drain();
    return launched;
  }
  void PressStart() { ThePanel().buttonClicked(&ThePanel().GetStartButton()); }
  void PressCancel() { ThePanel().buttonClicked(&ThePanel().GetCancelButton()); }
  // Until the worker has handed the panel its end and stopped.
  void WaitForTheEnd() {
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
          const auto state = ThePanel().GetState();
          return (state == Panel::StateCanceled || state == Panel::StateFailed || state == Panel::StateDone) &&
                 !ThePanel().IsWorkerAlive();
        },
        30000));
    Drain();
  }
  // Launch, Start, the end.
  void Run(Mode mode, const juce::File& file) {
    ASSERT_TRUE(Launch(mode, file));
    PressStart();
    WaitForTheEnd();
  }

  // The alerts the user saw, oldest first (each answered with its button).
  const std::vector<lftest::SeenAlert>& Alerts() const { return mAlerts->mSeen; }
  // Until an alert was seen.
  bool WaitForAnAlert() { return PumpMessagesUntil([&] { return !Alerts().empty(); }); }

  // The records of the kinds a backup holds, by UUID (row ids change with a
  // restore): data type and stored image.
  std::map<std::string, std::pair<int, std::string>> Records() {
    return Sim().WithDatabase([](const auto& db) {
      std::map<std::string, std::pair<int, std::string>> records;
      for (const auto& [id, record] : db.Records())
        if (kBackedUpTypes.count(record->dataType) > 0)
          records[record->info.uuid()] = {record->dataType, record->image};
      return records;
    });
  }
  int64_t CountOf(const std::set<int>& types) {
    return Sim().WithDatabase([&](const auto& db) {
      int64_t n = 0;
      for (const auto& [id, record] : db.Records())
        n += types.count(record->dataType) > 0 ? 1 : 0;
      return n;
    });
  }
  // The activity locks since the test's start (the connection sets one).
  std::vector<bool> ActivityLocks() {
    const auto all = Sim().ActivityLocks();
    return std::vector<bool>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mLocksAtStart, all.size())), all.end());
  }
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : mFolder.findChildFiles(juce::File::findFilesAndDirectories, false))
      if (entry.getFileName() != "config")
        names.push_back(entry.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<lftest::PrivateFolder> mPrivateFolder;
  juce::File mFolder;
  juce::File mConfigHome;
  std::unique_ptr<SimulatorServer> mServer;
  lftest::SimulatorDeviceConnection* mDevice = nullptr;
  std::unique_ptr<lftest::SimulatorLibrarianApplication> mApp;
  size_t mLocksAtStart = 0;
  std::unique_ptr<lftest::AlertWatcher> mAlerts;
};

// --- Backup, then restore ---

TEST_F(BackupRestorePanel, BackupThenRestoreBringsTheInstrumentBack) {
  const juce::File file = mFolder.getChildFile("Before the gig.lfbackup");
  const auto records = Records();
  const std::string calibration = Sim().CalibrationData();
  const std::string preferences = Sim().ObjectBuffer("|System Preferences");
  const std::string product = Sim().ObjectBuffer("|lumenfold");
  ASSERT_FALSE(preferences.empty());
  ASSERT_FALSE(product.empty());

  // What the panel shows before Start.
  ASSERT_TRUE(Launch(Mode::Backup, file));
  auto& panel = ThePanel();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_TRUE(mApp->IsBusy());
  EXPECT_EQ(Main().GetList(), nullptr);
  EXPECT_EQ(panel.GetTitleLabel().getText(), "Backup");
  EXPECT_EQ(panel.GetDeviceLabel().getText(), "From connected device: Mirx lumenfold Sim");
  EXPECT_EQ(panel.GetVersionLabel().getText(), "Current Version: 1.0.3");
  EXPECT_EQ(Message(), "Press Start to begin backup to 'Before the gig.lfbackup'");
  EXPECT_EQ(panel.GetNotesLabel().getText(), "Notes To Save With Backup");
  EXPECT_TRUE(panel.GetStartButton().isVisible());
  EXPECT_FALSE(panel.GetProgressBar().isVisible());
  EXPECT_FALSE(panel.GetNotesEditor().isReadOnly());
  EXPECT_FALSE(panel.GetItemToggle(BackupFile::Performances).isVisible());
  // Laid out as the layout says, below the header.
  EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 66, Main().getWidth(), Main().getHeight() - 66));
  const auto layout = ::Aldervine::Lumenfold::BackupRestorePanel::ComputeLayout(Mode::Backup, Panel::StateReady,
                                                                               panel.getWidth(), panel.getHeight());
  const auto& start = layout.mStart.mBounds;
  EXPECT_EQ(panel.GetStartButton().getBounds(), juce::Rectangle<int>(start.mX, start.mY, start.mWidth, start.mHeight));
  panel.GetNotesEditor().setText("New strings on the lead patch", true);

  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(panel.GetState(), Panel::StateDone);
  EXPECT_EQ(Message(), "Backup successfully written to 'Before the gig.lfbackup'");
  EXPECT_EQ(panel.GetCancelButton().getButtonText(), "Done");
  EXPECT_EQ(panel.GetProgressBar().GetProgress(), 1.0);
  EXPECT_TRUE(Alerts().empty());
  EXPECT_THAT(Sim().Popups(), ElementsAre(std::pair<std::string, int32_t>{"Backing up", -1},
                                          std::pair<std::string, int32_t>{"", -1}));
  EXPECT_THAT(ActivityLocks(), ElementsAre(true, false));
  // The file: every record, in counts per kind.
  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(file.getFullPathName().toStdString()));
  EXPECT_EQ(reader.GetContents().mInfo.mNotes, "New strings on the lead patch");
  EXPECT_EQ(reader.GetContents().mRecordCounts[BackupFile::Performances], CountOf({5}));
  EXPECT_EQ(reader.GetContents().mRecordCounts[BackupFile::WaveSequenceLanePresets], CountOf({13, 14, 15}));
  EXPECT_EQ(reader.GetContents().mNumRecords, static_cast<int64_t>(records.size()));

  // Done: back to the list view, no longer busy.
  PressCancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(mApp->IsBusy());

  // The instrument loses everything: its database, its settings, its
  // calibration.
  ASSERT_GT(Sim().WipeDatabase(), 0);
  ASSERT_TRUE(Records().empty());
  ASSERT_TRUE(Sim().SetObjectBuffer("|System Preferences", "factory preferences"));
  ASSERT_TRUE(Sim().SetObjectBuffer("|lumenfold", "factory settings"));
  Sim().SetCalibrationData("factory calibration");

  // The restore shows what the file holds.
  ASSERT_TRUE(Launch(Mode::Restore, file));
  EXPECT_EQ(panel.GetTitleLabel().getText(), "Restore");
  EXPECT_EQ(panel.GetDeviceLabel().getText(), "To connected device: Mirx lumenfold Sim");
  EXPECT_EQ(panel.GetVersionLabel().getText(), "Backup created on version: 1.0.3");
  EXPECT_TRUE(panel.GetDateLabel().getText().startsWith("Backup created on date: "));
  EXPECT_EQ(panel.GetNotesEditor().getText(), "New strings on the lead patch");
  EXPECT_TRUE(panel.GetNotesEditor().isReadOnly());
  EXPECT_EQ(panel.GetNotesLabel().getText(), "Notes Saved With Backup");
  EXPECT_EQ(Message(), "Press Start to restore selected items");
  EXPECT_TRUE(panel.GetWarningLabel().isVisible());
  for (int kind = 0; kind < BackupFile::kNumObjectTypes; ++kind) {
    auto& toggle = panel.GetItemToggle(static_cast<BackupFile::ObjectType>(kind));
    EXPECT_EQ(toggle.getButtonText(), BackupFile::ObjectTypeName[kind]);
    EXPECT_TRUE(toggle.getName().isEmpty());
    EXPECT_TRUE(toggle.isVisible());
    EXPECT_EQ(toggle.getToggleState(), kind != BackupFile::CalibrationData) << kind;
  }
  panel.GetItemToggle(BackupFile::CalibrationData).setToggleState(true, juce::sendNotification);

  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(panel.GetState(), Panel::StateDone);
  EXPECT_EQ(Message(), "Restored successfully from 'Before the gig.lfbackup'");
  EXPECT_TRUE(Alerts().empty());
  // Every record back, byte for byte (by UUID: the row ids are new), both
  // settings objects and the calibration data.
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(Sim().ObjectBuffer("|System Preferences"), preferences);
  EXPECT_EQ(Sim().ObjectBuffer("|lumenfold"), product);
  EXPECT_EQ(Sim().CalibrationData(), calibration);
}

TEST_F(BackupRestorePanel, StartClosesTheSetListEditorsWithoutWritingThem) {
  auto& windows = *mApp->GetSetListWindowManager();
  const auto& setLists = Sim().Seed().setListRows;
  ASSERT_GE(setLists.size(), 2u);
  windows.OpenSetListWindow(setLists[0]);
  auto* renamed = windows.OpenSetListWindow(setLists[1]);
  ASSERT_EQ(windows.GetNumWindows(), 2);
  Drain();
  const auto records = Records();
  ASSERT_TRUE(Launch(Mode::Backup, mFolder.getChildFile("editors.lfbackup")));
  EXPECT_EQ(windows.GetNumWindows(), 2); // still there while the panel waits
  // An edit whose write is still to come when Start is pressed (the write
  // waits for the message loop, which has not run since).
  auto& editor = *renamed->GetEditor();
  editor.GetNameEditor().setText("Renamed just before", juce::dontSendNotification);
  editor.textEditorReturnKeyPressed(editor.GetNameEditor());
  ASSERT_TRUE(editor.HasPendingWrite());
  PressStart();
  Drain();
  EXPECT_EQ(windows.GetNumWindows(), 0);
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.ImportFromBuffer"), 0);
  EXPECT_EQ(Records(), records);
}

// --- Cancel ---

TEST_F(BackupRestorePanel, CancelDuringABackupKeepsTheOldFile) {
  const juce::File file = mFolder.getChildFile("weekly.lfbackup");
  ASSERT_TRUE(file.replaceWithText("last week's backup"));
  mServer->SetDelay("SoundLibraryService.ExportToBuffer", 100);
  ASSERT_TRUE(Launch(Mode::Backup, file));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Sim().CallCount("SoundLibraryService.ExportToBuffer") >= 1; }));
  PressCancel();
  // A backup's Cancel keeps its text.
  EXPECT_EQ(ThePanel().GetCancelButton().getButtonText(), "Cancel");
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateCanceled);
  EXPECT_EQ(Message(), "Backup canceled");
  EXPECT_EQ(ThePanel().GetCancelButton().getButtonText(), "Done");
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(file.loadFileAsString(), "last week's backup");
  EXPECT_THAT(FolderEntries(), ElementsAre("weekly.lfbackup"));
  EXPECT_EQ(Sim().CallCount("ObjectService.WriteToBuffer"), 0);
  EXPECT_THAT(ActivityLocks(), ElementsAre(true, false));
}

TEST_F(BackupRestorePanel, CancelDuringARestoreFinishesTheKindAndSaysSo) {
  const juce::File file = mFolder.getChildFile("full.lfbackup");
  Run(Mode::Backup, file);
  PressCancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  const auto records = Records();
  // The performances are changed after the backup; the programs too.
  const auto firstOfType = [&](int type) {
    return Sim().WithDatabase([type](const auto& db) {
      for (const auto& [id, record] : db.Records())
        if (record->dataType == type)
          return id;
      return int64_t{0};
    });
  };
  ASSERT_TRUE(Sim().RenameItem(firstOfType(5), "Changed performance"));
  ASSERT_TRUE(Sim().RenameItem(firstOfType(4), "Changed program"));
  const auto changed = Records();

  mServer->SetDelay("SoundLibraryService.ImportFromBuffer", 100);
  ASSERT_TRUE(Launch(Mode::Restore, file));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Sim().CallCount("SoundLibraryService.ImportFromBuffer") >= 1; }));
  PressCancel();
  EXPECT_EQ(ThePanel().GetCancelButton().getButtonText(), "Canceling...");
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateCanceled);
  EXPECT_EQ(Message(), "Restore canceled. Data on device may be incomplete.");
  EXPECT_EQ(ThePanel().GetCancelButton().getButtonText(), "Done");
  // The performances were restored whole; the programs keep the change.
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.DeleteAllSoundsForType"), 1);
  for (const auto& [uuid, record] : Records()) {
    if (record.first == 5)
      EXPECT_EQ(record, records.at(uuid));
    else
      EXPECT_EQ(record, changed.at(uuid));
  }
  EXPECT_EQ(CountOf({5}), static_cast<int64_t>(std::count_if(records.begin(), records.end(), [](const auto& r) {
              return r.second.first == 5;
            })));
  EXPECT_THAT(ActivityLocks(), ElementsAre(true, false, true, false));
}

// --- Refusals of the instrument ---

struct Refusal {
  const char* mName;
  Mode mMode;
  const char* mMethod;
  int mNth;
  const char* mTitle;
  const char* mText;
  // The answer in place of the call's; RESULT_OK: an empty answer that claims
  // success (a buffer or export that does not come).
  int32_t mResult = MP::RESULT_MEMORY_ERROR;
};

class BackupRestoreRefusals : public BackupRestorePanel, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BackupRestoreRefusals, AreToldAndLeaveTheFileAsItWas) {
  const Refusal& r = GetParam();
  const juce::File file = mFolder.getChildFile("refusal.lfbackup");
  if (r.mMode == Mode::Restore) {
    Run(Mode::Backup, file);
    PressCancel();
    ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  } else {
    ASSERT_TRUE(file.replaceWithText("the previous backup"));
  }
  const std::string before = file.loadFileAsString().toStdString();
  Sim().FailNthCall(r.mMethod, r.mNth, r.mResult);
  ASSERT_TRUE(Launch(r.mMode, file));
  ThePanel().GetItemToggle(BackupFile::CalibrationData).setToggleState(true, juce::dontSendNotification);
  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateFailed);
  EXPECT_EQ(Message(), r.mMode == Mode::Backup ? "Backup failed" : "Restore failed. Data on device may be incomplete.");
  ASSERT_TRUE(WaitForAnAlert());
  const auto& alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].mTitle, r.mTitle);
  EXPECT_EQ(alerts[0].mIcon, juce::MessageBoxIconType::WarningIcon);
  EXPECT_EQ(alerts[0].mText, r.mText);
  EXPECT_EQ(file.loadFileAsString().toStdString(), before);
  EXPECT_THAT(FolderEntries(), ElementsAre("refusal.lfbackup"));
  const auto locks = ActivityLocks();
  ASSERT_GE(locks.size(), 2u);
  EXPECT_FALSE(locks.back());
  // Done leaves the panel; the application is usable again.
  PressCancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  EXPECT_FALSE(mApp->IsBusy());
}

INSTANTIATE_TEST_SUITE_P(
    Instrument, BackupRestoreRefusals,
    ::testing::Values(
        Refusal{"Export", Mode::Backup, "SoundLibraryService.ExportToBuffer", 1, "Backup Failed",
                "Error retrieving Performances"},
        Refusal{"ExportWithoutImages", Mode::Backup, "SoundLibraryService.ExportToBuffer", 2, "Backup Failed",
                "Error retrieving Programs", MP::RESULT_OK},
        Refusal{"SettingsBuffer", Mode::Backup, "ObjectService.WriteToBuffer", 2, "Backup Failed",
                "Error retrieving Global Settings"},
        Refusal{"SettingsBufferMissing", Mode::Backup, "ObjectService.WriteToBuffer", 1, "Backup Failed",
                "Error retrieving Global Settings", MP::RESULT_OK},
        Refusal{"CalibrationRead", Mode::Backup, "FileSystemService.GetCalibrationData", 1, "Backup Failed",
                "Error retrieving Calibration Data"},
        Refusal{"Delete", Mode::Restore, "SoundLibraryService.DeleteAllSoundsForType", 2, "Restore Failed",
                "Error deleting Programs before restore"},
        Refusal{"Import", Mode::Restore, "SoundLibraryService.ImportFromBuffer", 1, "Restore Failed",
                "Error restoring Performances"},
        Refusal{"PreferencesRefused", Mode::Restore, "ObjectService.ReadFromBuffer", 1, "Restore Failed",
                "Error restoring Global Settings"},
        Refusal{"SettingsRefused", Mode::Restore, "ObjectService.ReadFromBuffer", 2, "Restore Failed",
                "Error restoring Global Settings"},
        Refusal{"CalibrationWrite", Mode::Restore, "FileSystemService.SetCalibrationData", 1, "Restore Failed",
                "Error restoring Calibration Data"}),
    [](const auto& info) { return std::string(info.param.mName); });

TEST_F(BackupRestorePanel, AnUnwritableTargetIsTold) {
  // The folder the file should go into is a file.
  const juce::File notAFolder = mFolder.getChildFile("not a folder");
  ASSERT_TRUE(notAFolder.replaceWithText("x"));
  const juce::File file = notAFolder.getChildFile("backup.lfbackup");
  Run(Mode::Backup, file);
  EXPECT_EQ(ThePanel().GetState(), Panel::StateFailed);
  ASSERT_TRUE(WaitForAnAlert());
  EXPECT_EQ(Alerts()[0].mTitle, "Backup Failed");
  EXPECT_EQ(Alerts()[0].mText, "Failed to create backup file at\n'" + file.getFullPathName() + "'");
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.ExportToBuffer"), 0);
}

TEST_F(BackupRestorePanel, AKindThatCannotBeQueriedFailsTheBackup) {
  struct Case {
    int32_t mType;
    Aldervine::Simulator::KindQuery mQuery;
    const char* mText;
  };
  const Case cases[] = {
      {12, Aldervine::Simulator::KindQuery::CreateView, "Unable to retrieve info for Effect Presets"},
      {14, Aldervine::Simulator::KindQuery::CountResults, "Unable to retrieve info for Wave Sequence Lane Presets"},
  };
  for (const Case& c : cases) {
    const juce::File file = mFolder.getChildFile("query.lfbackup");
    Sim().ClearFaults();
    Sim().FailKindQuery(c.mType, c.mQuery, MP::RESULT_MEMORY_ERROR);
    mAlerts->mSeen.clear();
    Run(Mode::Backup, file);
    EXPECT_EQ(ThePanel().GetState(), Panel::StateFailed) << c.mText;
    ASSERT_TRUE(WaitForAnAlert());
    EXPECT_EQ(Alerts()[0].mTitle, "Backup Failed");
    EXPECT_EQ(Alerts()[0].mText, c.mText);
    EXPECT_FALSE(file.exists());
    EXPECT_THAT(FolderEntries(), ElementsAre());
    PressCancel();
    ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  }
}

// --- Files that are not good backups ---

TEST_F(BackupRestorePanel, AFileThatIsNotABackupIsRefusedAtLaunch) {
  const juce::File file = mFolder.getChildFile("letter.lfbackup");
  ASSERT_TRUE(file.replaceWithText("Dear band, the gig is at eight."));
  const auto records = Records();
  EXPECT_FALSE(Launch(Mode::Restore, file));
  ASSERT_TRUE(WaitForAnAlert());
  EXPECT_EQ(Alerts()[0].mTitle, "Restore Failed");
  EXPECT_EQ(Alerts()[0].mText, "Failed to read backup file 'letter.lfbackup'");
  // The list view is back and the commands are usable.
  EXPECT_NE(Main().GetList(), nullptr);
  EXPECT_FALSE(ThePanel().isVisible());
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.DeleteAllSoundsForType"), 0);
  EXPECT_EQ(Records(), records);
}

TEST_F(BackupRestorePanel, ADamagedBackupIsRefusedBeforeAnythingIsDeleted) {
  const juce::File file = mFolder.getChildFile("damaged.lfbackup");
  Run(Mode::Backup, file);
  PressCancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  juce::MemoryBlock good;
  ASSERT_TRUE(file.loadFileAsData(good));
  const auto records = Records();
  const std::vector<std::pair<const char*, juce::MemoryBlock>> damaged = {
      {"truncated", juce::MemoryBlock(good.getData(), good.getSize() - 100)},
      {"a record's length", [&] {
         juce::MemoryBlock bad = good;
         // The last byte of the calibration data's length, 17 bytes long.
         static_cast<char*>(bad.getData())[bad.getSize() - 21] = '\x7f';
         return bad;
       }()},
      {"grown", [&] {
         juce::MemoryBlock bad = good;
         bad.append("tail", 4);
         return bad;
       }()}};
  for (const auto& [what, bytes] : damaged) {
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    ASSERT_TRUE(Launch(Mode::Restore, file)) << what; // the file's head is sound
    PressStart();
    WaitForTheEnd();
    EXPECT_EQ(ThePanel().GetState(), Panel::StateFailed) << what;
    ASSERT_TRUE(WaitForAnAlert()) << what;
    EXPECT_EQ(Alerts()[0].mTitle, "Restore Failed") << what;
    EXPECT_EQ(Alerts()[0].mText, "Failed to read backup file at 'damaged.lfbackup'") << what;
    EXPECT_EQ(Sim().CallCount("SoundLibraryService.DeleteAllSoundsForType"), 0) << what;
    EXPECT_EQ(Records(), records) << what;
    mAlerts->mSeen.clear();
    PressCancel();
    ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  }
}

// --- Start, disconnection, destruction ---

TEST_F(BackupRestorePanel, StartPressedTwiceRunsOnce) {
  const juce::File file = mFolder.getChildFile("once.lfbackup");
  ASSERT_TRUE(Launch(Mode::Backup, file));
  PressStart();
  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_THAT(ActivityLocks(), ElementsAre(true, false));
}

TEST_F(BackupRestorePanel, StartWaitsUntilThePreviousWorkerHasEnded) {
  const juce::File file = mFolder.getChildFile("again.lfbackup");
  mServer->SetDelay("SoundLibraryService.ExportToBuffer", 300);
  ASSERT_TRUE(Launch(Mode::Backup, file));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Sim().CallCount("SoundLibraryService.ExportToBuffer") >= 1; }));
  // As a disconnection does: the panel is ready again while its worker still
  // waits for the instrument's answer.
  ThePanel().CancelForDisconnection();
  Drain();
  ASSERT_EQ(ThePanel().GetState(), Panel::StateReady);
  ASSERT_TRUE(ThePanel().IsWorkerAlive());
  EXPECT_FALSE(ThePanel().GetStartButton().isEnabled());
  PressStart();
  Drain();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateReady);
  // Once the worker has ended, Start works again and runs a whole backup.
  mServer->SetDelay("SoundLibraryService.ExportToBuffer", 0);
  ASSERT_TRUE(PumpMessagesUntil([&] { return ThePanel().GetStartButton().isEnabled(); }, 10000));
  EXPECT_FALSE(ThePanel().IsWorkerAlive());
  EXPECT_THAT(ActivityLocks(), ElementsAre(true, false));
  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_THAT(ActivityLocks(), ElementsAre(true, false, true, false));
  BackupFileReader reader;
  EXPECT_TRUE(reader.Open(file.getFullPathName().toStdString()));
}

TEST_F(BackupRestorePanel, ADisconnectionBeforeStartIsServedStartsNothing) {
  ASSERT_TRUE(Launch(Mode::Backup, mFolder.getChildFile("never.lfbackup")));
  PressStart();
  // As the main window does when the instrument goes, before the panel's
  // update has run.
  EXPECT_TRUE(ThePanel().CancelForDisconnection());
  Drain();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateReady);
  EXPECT_FALSE(ThePanel().IsWorkerAlive());
  EXPECT_TRUE(ActivityLocks().empty());
  EXPECT_THAT(FolderEntries(), ElementsAre());
}

TEST_F(BackupRestorePanel, LosingTheInstrumentDuringARestoreLeavesTheApplicationUsable) {
  const juce::File file = mFolder.getChildFile("cut.lfbackup");
  Run(Mode::Backup, file);
  PressCancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  mServer->SetDelay("SoundLibraryService.ImportFromBuffer", 100);
  ASSERT_TRUE(Launch(Mode::Restore, file));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Sim().CallCount("SoundLibraryService.ImportFromBuffer") >= 1; }));
  mDevice->Close();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
  Drain();
  EXPECT_FALSE(ThePanel().isVisible());
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_TRUE(Main().GetConnectionComponent().isVisible());
  ASSERT_TRUE(PumpMessagesUntil([&] { return !ThePanel().IsWorkerAlive(); }, 10000));
  // The user learns that the instrument may hold part of the backup.
  ASSERT_TRUE(WaitForAnAlert());
  EXPECT_EQ(Alerts()[0].mTitle, "Restore Failed");
  EXPECT_EQ(Alerts()[0].mText, "Restore canceled. Data on device may be incomplete.");

  // Connected again, the window and its commands work.
  mServer->ClearTransportFaults();
  mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
  ASSERT_TRUE(mApp->IsConnected());
  Drain();
  EXPECT_NE(Main().GetList(), nullptr);
  EXPECT_FALSE(mApp->IsBusy());
  Run(Mode::Restore, file);
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
}

TEST_F(BackupRestorePanel, ABackupCutOffByADisconnectionHoldsTheNextConnectionUntilItsWorkerHasEnded) {
  const juce::File file = mFolder.getChildFile("held.lfbackup");
  // Work begun before the launch whose end comes late (an action cut off by
  // an earlier disconnection): it must not clear the panel's busy flag.
  const auto earlier = mApp->BeginBusy();
  ASSERT_TRUE(Launch(Mode::Backup, file));
  mApp->EndBusy(earlier);
  EXPECT_TRUE(mApp->IsBusy());

  // The instrument holds its answer to the backup's first export.
  mServer->HoldReplies("SoundLibraryService.ExportToBuffer", true);
  PressStart();
  // Start is served by the message loop.
  ASSERT_TRUE(PumpMessagesUntil(
      [&] { return mServer->Endpoint().WaitForHeldReplies(1, std::chrono::milliseconds(0)); }, 10000));
  EXPECT_EQ(mApp->GetDeviceWorkers()->Count(), 1);

  // The connection goes while the worker waits: the panel closes and the
  // application is no longer busy.
  mDevice->Close();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
  Drain();
  EXPECT_FALSE(ThePanel().isVisible());
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_TRUE(Main().GetConnectionComponent().isVisible());

  // Connecting again waits for the worker of the old connection, which ends
  // on its own (the answer comes late, or its call's deadline passes).
  mServer->ClearTransportFaults();
  mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
  if (mApp->GetDeviceWorkers()->Count() > 0) { // still waiting: it was then too
    EXPECT_FALSE(mApp->IsConnected());
    EXPECT_EQ(mApp->GetDeferredHost(), "127.0.0.1");
  }
  mServer->HoldReplies("SoundLibraryService.ExportToBuffer", false);
  mServer->Endpoint().ReleaseHeldReplies(false);
  ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected(); }, 10000));
  EXPECT_EQ(mApp->GetDeviceWorkers()->Count(), 0);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !ThePanel().IsWorkerAlive(); }, 10000));
  Drain();
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_NE(Main().GetList(), nullptr);
  // The run that was cut off leaves no file, and the instrument unlocked.
  EXPECT_THAT(FolderEntries(), ElementsAre());
  EXPECT_FALSE(Sim().ActivityLocks().back());

  // The panel works on the new connection, and leaving it clears the flag.
  Run(Mode::Backup, file);
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_TRUE(mApp->IsBusy());
  PressCancel();
  EXPECT_FALSE(mApp->IsBusy());
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  BackupFileReader reader;
  EXPECT_TRUE(reader.Open(file.getFullPathName().toStdString()));
}

TEST_F(BackupRestorePanel, QuittingDuringABackupEndsWithoutAFile) {
  const juce::File file = mFolder.getChildFile("quit.lfbackup");
  mServer->SetDelay("SoundLibraryService.ExportToBuffer", 500);
  ASSERT_TRUE(Launch(Mode::Backup, file));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Sim().CallCount("SoundLibraryService.ExportToBuffer") >= 1; }));
  // The panel goes with the window while its worker waits for the instrument.
  mApp->shutdown();
  mApp.reset();
  EXPECT_FALSE(file.exists());
  EXPECT_THAT(FolderEntries(), ElementsAre());
}

// --- Exact counts per kind ---

// An instrument with exact numbers of items per kind, some kinds empty.
class BackupRestoreCounts : public BackupRestorePanel {
protected:
  Aldervine::Simulator::InstrumentOptions Instrument() const override {
    Aldervine::Simulator::InstrumentOptions options;
    // Performances (the Init Performance among them), programs, effects,
    // scales, set lists; no wave sequences and no lanes.
    options.kindCounts = {{5, 101}, {4, 100}, {12, 51}, {8, 50}, {16, 250}};
    return options;
  }
  // The number of items of each call of the method, in order.
  std::vector<int> BatchSizes(const std::string& method) {
    std::vector<int> sizes;
    for (const auto& call : Sim().Calls("SoundLibraryService." + method)) {
      if (method == "ExportToBuffer") {
        MP::ExportToBufferRequest request;
        request.ParseFromString(call.request);
        sizes.push_back(request.row_id_size());
      } else {
        MP::ImportFromBufferRequest request;
        request.ParseFromString(call.request);
        sizes.push_back(request.buffer_size());
      }
    }
    return sizes;
  }
  static std::vector<int> Repeat(int times, int size) { return std::vector<int>(static_cast<size_t>(times), size); }
  static std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

TEST_F(BackupRestoreCounts, BatchesFollowEachKindsCountAndEmptyKindsTravelAsNone) {
  const juce::File file = mFolder.getChildFile("counted.lfbackup");
  const auto records = Records();
  ASSERT_EQ(records.size(), 552u);
  ASSERT_TRUE(Launch(Mode::Backup, file));
  Sim().ResetCallLog();
  PressStart();
  WaitForTheEnd();
  ASSERT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_TRUE(Alerts().empty());
  // 101 performances one by one, 100 programs at once, 51 effects and 50
  // scales at once, 250 set lists two by two.
  EXPECT_EQ(BatchSizes("ExportToBuffer"), Join({Repeat(101, 1), {100}, {51}, {50}, Repeat(125, 2)}));
  // The whole run inside the popup and the activity lock.
  const auto trace = Sim().CallTrace();
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0], "ProductService.ShowPopupMessage(text=\"Backing up\", time_ms=-1)");
  EXPECT_EQ(trace[1], "ProductService.PreventActivity(prevent=true)");
  EXPECT_EQ(trace[trace.size() - 2], "ProductService.ShowPopupMessage(text=\"\", time_ms=-1)");
  EXPECT_EQ(trace.back(), "ProductService.PreventActivity(prevent=false)");
  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(file.getFullPathName().toStdString()));
  EXPECT_THAT(reader.GetContents().mRecordCounts, ElementsAre(101, 100, 0, 0, 51, 50, 250));
  PressCancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));

  ASSERT_GT(Sim().WipeDatabase(), 0);
  ASSERT_TRUE(Launch(Mode::Restore, file));
  Sim().ResetCallLog();
  PressStart();
  WaitForTheEnd();
  ASSERT_EQ(ThePanel().GetState(), Panel::StateDone);
  // 101 and 100 two by two (the last performance alone), 51 effects one by
  // one, 50 scales at once, 250 set lists five by five.
  EXPECT_EQ(BatchSizes("ImportFromBuffer"),
            Join({Repeat(50, 2), {1}, Repeat(50, 2), Repeat(51, 1), {50}, Repeat(50, 5)}));
  // Every kind's items were deleted first, the empty ones too.
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.DeleteAllSoundsForType"), 7);
  EXPECT_EQ(Records(), records);
}

// Not a test: under Xvfb, LF_SCREENSHOT=<file.png> captures the window
// during a restore with its progress bar.
TEST_F(BackupRestorePanel, DISABLED_ScreenshotDuringARestore) {
  const char* path = std::getenv("LF_SCREENSHOT");
  if (path == nullptr)
    GTEST_SKIP() << "set LF_SCREENSHOT to the file to write";
  const juce::File file = mFolder.getChildFile("Saturday night.lfbackup");
  ASSERT_TRUE(Launch(Mode::Backup, file));
  ThePanel().GetNotesEditor().setText("Set for Saturday night, new pads", true);
  PressStart();
  WaitForTheEnd();
  PressCancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Main().GetList() != nullptr; }));
  mServer->SetDelay("SoundLibraryService.ImportFromBuffer", 60);
  auto* window = mApp->GetMainWindow();
  window->setTopLeftPosition(0, 0);
  window->setSize(1000, 700);
  ASSERT_TRUE(Launch(Mode::Restore, file));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return ThePanel().GetProgressBar().GetProgress() > 0.3; }, 30000));
  Drain();
  juce::ChildProcess capture;
  ASSERT_TRUE(capture.start(juce::StringArray{"import", "-window", "root", path}));
  ASSERT_TRUE(PumpMessagesUntil([&] { return !capture.isRunning(); }, 20000));
  EXPECT_TRUE(juce::File(path).existsAsFile());
  WaitForTheEnd();
}

} // namespace
