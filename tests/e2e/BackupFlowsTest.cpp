// The whole instrument to one file and back: backup with cancel, an empty
// kind and a kind that cannot be queried; restore of a refused file and of a
// good one; and the instrument lost during an action, a backup and a
// restore, after which the librarian reconnects and works. Checked in the
// panel, the alerts, the file and on the instrument.
#include "e2e/LibrarianFlowFixture.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"

#include <gmock/gmock.h>

#include <map>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::AlertWatcher;
using lftest::Drain;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Panel = LibrarianBackupRestoreComponent;
using Mode = Panel::Mode;

class BackupFlow : public lftest::LibrarianFlow {
protected:
  // No effect presets and no wave-sequence lanes at all: kinds that are empty.
  std::vector<std::string> SimulatorOptions() const override {
    return {"--kind-counts", "performance=30,program=12,wave-sequencer=4,scale=3,setlist=2"};
  }
  Panel& ThePanel() { return *TheMain().GetBackupRestoreComponent(); }
  juce::String Message() { return ThePanel().GetMessageLabel().getText(); }
  // The Backup or Restore command, the file chosen: true when the panel is
  // up for it.
  bool Launch(Mode mode, const juce::File& file) {
    Chooser().QueueAnswer({file});
    EXPECT_TRUE(Invoke(mode == Mode::Backup ? CommandIDs::Backup : CommandIDs::Restore));
    EXPECT_TRUE(Drain(lftest::NoModalWindows));
    return TheMain().GetBackupRestoreComponent() != nullptr && TheMain().GetBackupRestoreComponent()->isVisible();
  }
  void PressStart() { ThePanel().buttonClicked(&ThePanel().GetStartButton()); }
  void PressCancel() { ThePanel().buttonClicked(&ThePanel().GetCancelButton()); }
  void WaitForTheEnd() {
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
          const auto state = ThePanel().GetState();
          return (state == Panel::StateCanceled || state == Panel::StateFailed || state == Panel::StateDone) &&
                 !ThePanel().IsWorkerAlive();
        },
        30000));
    ASSERT_TRUE(Drain(lftest::NoModalWindows));
  }
  // Done (or the end of a failure): back to the table.
  void Leave() {
    PressCancel();
    ASSERT_TRUE(PumpMessagesUntil([&] { return TheMain().GetList() != nullptr; }));
    ASSERT_TRUE(Drain());
    EXPECT_FALSE(mApp->IsBusy());
  }
  // Every record's kind and name, whatever its row.
  std::vector<std::string> Contents() {
    std::vector<std::string> all;
    for (const char* kind : {"performance", "program", "wave-sequencer", "scale", "setlist", "effect"})
      for (const auto& name : Names(kind))
        all.push_back(std::string(kind) + " " + name);
    std::sort(all.begin(), all.end());
    return all;
  }
  // Every record's stored image, by UUID.
  std::map<std::string, std::string> Images() {
    std::map<std::string, std::string> images;
    for (const auto& part : lftest::Split(SimOk("ids"), ' '))
      if (!part.empty())
        images[Record(std::atoll(part.c_str())).at(5)] = SimOk("image " + part);
    return images;
  }

  // The instrument goes silent; the librarian leaves it and is usable again
  // once the musician picks it in the Device menu.
  void LoseTheInstrument() {
    SimOk("pings off");
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }, 15000));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }, 10000)) << "the busy flag is cleared";
    ASSERT_TRUE(Drain(lftest::NoModalWindows));
    EXPECT_TRUE(OverlayShown());
    EXPECT_EQ(TheMain().GetList(), nullptr);
    EXPECT_FALSE(TheMain().GetBackupRestoreComponent() != nullptr && ThePanel().isVisible());
  }
  void PickItAgain() {
    SimOk("clear-faults");
    SimOk("pings on");
    ASSERT_EQ(mApp->GetOfferedDevices().size(), 1u);
    mApp->HandleMainMenuCommand(MenuItemIDs::FirstDeviceItem);
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected() && TheMain().GetList() != nullptr; }, 15000));
    ASSERT_TRUE(Drain());
    EXPECT_FALSE(mApp->IsBusy());
    juce::ApplicationCommandInfo info(CommandIDs::Import);
    TheMain().getCommandInfo(CommandIDs::Import, info);
    EXPECT_EQ(info.flags & juce::ApplicationCommandInfo::isDisabled, 0) << "Import is offered again";
    // And an action runs to its end.
    const long long lists = Count("setlist");
    ASSERT_TRUE(Invoke(CommandIDs::NewSetList));
    WaitUntilIdle();
    EXPECT_EQ(Count("setlist"), lists + 1);
  }
};

TEST_F(BackupFlow, BackupWritesEveryKindAndCancelAndAFailingQueryLeaveNoFile) {
  AlertWatcher alerts;
  const juce::File file = FileOf("Before the gig.lfbackup");
  ASSERT_TRUE(Launch(Mode::Backup, file));
  EXPECT_TRUE(ThePanel().isVisible());
  EXPECT_TRUE(mApp->IsBusy());
  EXPECT_EQ(TheMain().GetList(), nullptr);
  EXPECT_EQ(ThePanel().GetTitleLabel().getText(), "Backup");
  EXPECT_EQ(ThePanel().GetDeviceLabel().getText(), juce::String("From connected device: Mirx lumenfold " + InstanceName()));
  EXPECT_EQ(ThePanel().GetVersionLabel().getText(), "Current Version: 1.0.3");
  EXPECT_EQ(Message(), "Press Start to begin backup to 'Before the gig.lfbackup'");
  ThePanel().GetNotesEditor().setText("Strings retuned for the tour", true);
  ASSERT_TRUE(Drain());
  Screenshot("backup-panel");
  SimOk("reset-calls");
  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_EQ(Message(), "Backup successfully written to 'Before the gig.lfbackup'");
  EXPECT_EQ(ThePanel().GetCancelButton().getButtonText(), "Done");
  EXPECT_EQ(ThePanel().GetProgressBar().GetProgress(), 1.0);
  EXPECT_THAT(Messages(alerts), IsEmpty());
  EXPECT_THAT(Trace("ProductService.PreventActivity"), ElementsAre("ProductService.PreventActivity(prevent=true)",
                                                                   "ProductService.PreventActivity(prevent=false)"));
  const auto popups = Trace("ProductService.ShowPopupMessage");
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_NE(popups[0].find("Backing up"), std::string::npos) << popups[0];
  // The file holds every record, the empty kinds as none.
  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(file.getFullPathName().toStdString()));
  const auto& contents = reader.GetContents();
  EXPECT_EQ(contents.mInfo.mNotes, "Strings retuned for the tour");
  EXPECT_EQ(contents.mRecordCounts[BackupFile::Performances], Count("performance"));
  EXPECT_EQ(contents.mRecordCounts[BackupFile::Programs], Count("program"));
  EXPECT_EQ(contents.mRecordCounts[BackupFile::SetLists], 2);
  EXPECT_EQ(contents.mRecordCounts[BackupFile::EffectPresets], 0);
  EXPECT_EQ(contents.mRecordCounts[BackupFile::WaveSequenceLanePresets], 0);
  EXPECT_EQ(contents.mNumRecords, Count());
  Leave();

  // Cancelled while the items come over: no file.
  const juce::File cancelled = FileOf("cancelled.lfbackup");
  SimOk("delay SoundLibraryService.ExportToBuffer 300");
  ASSERT_TRUE(Launch(Mode::Backup, cancelled));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return ThePanel().GetProgressBar().GetProgress() > 0.0; }, 10000));
  PressCancel();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateCanceled);
  EXPECT_FALSE(cancelled.exists());
  EXPECT_EQ(ThePanel().GetCancelButton().getButtonText(), "Done");
  Leave();
  SimOk("clear-faults");

  // A kind whose count cannot be had fails the backup.
  const juce::File failed = FileOf("failed.lfbackup");
  SimOk("fail-kind program count");
  ASSERT_TRUE(Launch(Mode::Backup, failed));
  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateFailed);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !alerts.mSeen.empty(); }));
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Backup Failed");
  EXPECT_EQ(alerts.mSeen[0].mText, "Unable to retrieve info for Programs");
  EXPECT_FALSE(failed.exists());
  Leave();
  SimOk("clear-faults");
}

TEST_F(BackupFlow, RestoreRefusesAForeignFileAndBringsTheInstrumentBack) {
  AlertWatcher alerts;
  // Not a backup: refused at once, the table comes back.
  const juce::File letter = FileOf("letter.lfbackup");
  ASSERT_TRUE(letter.replaceWithText("Dear band, see you at eight."));
  EXPECT_FALSE(Launch(Mode::Restore, letter));
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Restore Failed");
  EXPECT_EQ(alerts.mSeen[0].mText, "Failed to read backup file 'letter.lfbackup'");
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheMain().GetList() != nullptr; }));
  EXPECT_FALSE(mApp->IsBusy());
  alerts.mSeen.clear();

  const auto before = Contents();
  const auto images = Images();
  const juce::File file = FileOf("Tour.lfbackup");
  ASSERT_TRUE(Launch(Mode::Backup, file));
  ThePanel().GetNotesEditor().setText("Tour sounds", true);
  PressStart();
  WaitForTheEnd();
  ASSERT_EQ(ThePanel().GetState(), Panel::StateDone);
  Leave();

  // The instrument loses its performances and a program is renamed.
  SimOk("wipe performance");
  SimOk("rename " + std::to_string(Ids("program").at(0)) + " Overwritten");
  ASSERT_NE(Contents(), before);
  ASSERT_TRUE(Launch(Mode::Restore, file));
  EXPECT_EQ(ThePanel().GetTitleLabel().getText(), "Restore");
  EXPECT_EQ(ThePanel().GetDeviceLabel().getText(), juce::String("To connected device: Mirx lumenfold " + InstanceName()));
  EXPECT_EQ(ThePanel().GetVersionLabel().getText(), "Backup created on version: 1.0.3");
  EXPECT_TRUE(ThePanel().GetDateLabel().getText().startsWith("Backup created on date: "));
  EXPECT_EQ(ThePanel().GetNotesEditor().getText(), "Tour sounds");
  EXPECT_TRUE(ThePanel().GetNotesEditor().isReadOnly());
  EXPECT_EQ(Message(), "Press Start to restore selected items");
  EXPECT_FALSE(ThePanel().GetItemToggle(BackupFile::CalibrationData).getToggleState()) << "off unless chosen";
  EXPECT_TRUE(ThePanel().GetItemToggle(BackupFile::Performances).getToggleState());
  Screenshot("restore-panel");
  SimOk("reset-calls");
  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_EQ(Message(), "Restored successfully from 'Tour.lfbackup'");
  EXPECT_THAT(Messages(alerts), IsEmpty());
  EXPECT_EQ(Calls("FileSystemService.SetCalibrationData"), 0);
  const auto popups = Trace("ProductService.ShowPopupMessage");
  ASSERT_FALSE(popups.empty());
  EXPECT_NE(popups[0].find("Restoring"), std::string::npos) << popups[0];
  Leave();
  EXPECT_EQ(Contents(), before) << "every record back";
  // Byte for byte: the wiped ones and the renamed one as they were backed up.
  const auto restored = Images();
  EXPECT_EQ(restored.size(), images.size());
  for (const auto& [uuid, image] : images) {
    const auto found = restored.find(uuid);
    ASSERT_NE(found, restored.end()) << uuid;
    EXPECT_TRUE(found->second == image) << "the image of " << uuid << " differs";
  }
  EXPECT_EQ(Table().getNumRows(), Count() ) << "the table shows them";

  // With the calibration data chosen, it is written back as the backup holds it.
  const std::string calibration = SimOk("calibration");
  ASSERT_TRUE(Launch(Mode::Restore, file));
  ThePanel().GetItemToggle(BackupFile::CalibrationData).setToggleState(true, juce::sendNotification);
  SimOk("reset-calls");
  PressStart();
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateDone);
  EXPECT_EQ(Calls("FileSystemService.SetCalibrationData"), 1);
  EXPECT_EQ(SimOk("calibration"), calibration);
  Leave();

  // Cancelled during the restore: the kind in progress is finished.
  SimOk("delay SoundLibraryService.ImportFromBuffer 300");
  ASSERT_TRUE(Launch(Mode::Restore, file));
  PressStart();
  ASSERT_TRUE(PumpMessagesUntil([&] { return ThePanel().GetProgressBar().GetProgress() > 0.0; }, 10000));
  PressCancel();
  EXPECT_EQ(ThePanel().GetCancelButton().getButtonText(), "Canceling...");
  WaitForTheEnd();
  EXPECT_EQ(ThePanel().GetState(), Panel::StateCanceled);
  Leave();
  SimOk("clear-faults");
}

TEST_F(BackupFlow, LosingTheInstrumentDuringAnActionABackupAndARestoreLeavesEverythingUsable) {
  AlertWatcher alerts;
  const juce::File file = FileOf("Lost.lfbackup");
  ASSERT_TRUE(Launch(Mode::Backup, file));
  PressStart();
  WaitForTheEnd();
  Leave();
  {
    SCOPED_TRACE("during an action");
    SimOk("delay SoundLibraryService.ImportFromBuffer 6000");
    ASSERT_TRUE(Invoke(CommandIDs::NewSetList));
    ASSERT_TRUE(mApp->IsBusy());
    LoseTheInstrument();
    PickItAgain();
  }
  {
    SCOPED_TRACE("during a backup");
    SimOk("delay SoundLibraryService.ExportToBuffer 2000");
    ASSERT_TRUE(Launch(Mode::Backup, FileOf("Interrupted.lfbackup")));
    PressStart();
    LoseTheInstrument();
    EXPECT_FALSE(FileOf("Interrupted.lfbackup").exists());
    PickItAgain();
  }
  {
    SCOPED_TRACE("during a restore");
    SimOk("delay SoundLibraryService.ImportFromBuffer 2000");
    ASSERT_TRUE(Launch(Mode::Restore, file));
    PressStart();
    LoseTheInstrument();
    PickItAgain();
  }
}

} // namespace
