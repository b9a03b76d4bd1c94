// The inspector's failures under Xvfb against the simulator: items gone from
// the instrument before an edit is committed, a write that the instrument
// refuses, the records that cannot be read back before an edit, and a table
// that goes while an edit is written.
#include "librarian/LibrarianWindowFixture.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "support/AlertWatcher.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::AlertWatcher;
using lftest::PumpMessagesUntil;
namespace SD = MirxProtocolMessage::SoundDatabase;
using Info = MirxProtocolMessage::ObjectInfo;

class InspectorAlertsTest : public lftest::LibrarianWindowTest {
protected:
  std::vector<long long> Performances() {
    return RowsOfType(SD::DATA_TYPE_PERFORMANCE, [](const Info& info) { return !info.write_protected(); });
  }
  LibrarianMainComponent::InspectorComponent::MetadataTextEditor& NameEditor() {
    return Inspector().GetEditor(MetadataField::Name);
  }
  // Types into the name field and leaves it, as the user does.
  void Rename(const juce::String& name) {
    NameEditor().grabKeyboardFocus();
    ASSERT_TRUE(NameEditor().hasKeyboardFocus(false));
    NameEditor().selectAll();
    NameEditor().insertTextAtCaret(name);
    NameEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  }
  int Writes() { return Instrument().CallCount("SoundLibraryService.UpdateObjectInfo"); }
};

TEST_F(InspectorAlertsTest, ItemsGoneBeforeTheCommitAreReportedAndNothingIsRecorded) {
  const long long row = Performances().at(2);
  const std::string name = InfoOf(row).name();
  SelectIds({row});
  ASSERT_EQ(NameEditor().getText(), juce::String(name));
  const int writes = Writes();
  AlertWatcher alerts;
  // Another client deletes the item while the user types its new name: the
  // commit comes before the inspector has heard of the deletion.
  MirxProtocolMessage::DeleteSoundRequest request;
  request.add_id_range(row);
  request.add_id_range(row + 1);
  Instrument().Handle("SoundLibraryService", "DeleteSound", request.SerializeAsString());
  Rename("Gone");
  ASSERT_TRUE(PumpMessagesUntil([&] { return !alerts.mSeen.empty(); }));
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  const auto& alert = alerts.mSeen[0];
  EXPECT_EQ(alert.mTitle, "Update Metadata Error");
  EXPECT_EQ(alert.mIcon, juce::MessageBoxIconType::WarningIcon);
  EXPECT_TRUE(alert.mText.contains("could not be found")) << alert.mText;
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
  EXPECT_EQ(Writes(), writes);
  // The field no longer claims the typed name.
  EXPECT_NE(NameEditor().getText(), "Gone");
}

TEST_F(InspectorAlertsTest, AWriteTheInstrumentRefusesIsReportedAndTheTransactionStays) {
  const long long row = Performances().at(3);
  const auto before = InfoOf(row).SerializeAsString();
  SelectIds({row});
  Instrument().FailNthCall("SoundLibraryService.UpdateObjectInfo", 1, MirxProtocolMessage::RESULT_NO_OBJECT);
  AlertWatcher alerts;
  Rename("Refused");
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy() && !alerts.mSeen.empty(); }));
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  const auto errors = alerts.WithTitle("Update Metadata Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->mText, "Failed to update metadata");
  EXPECT_EQ(errors[0]->mIcon, juce::MessageBoxIconType::WarningIcon);
  EXPECT_EQ(InfoOf(row).SerializeAsString(), before);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Update Name");

  // Undo writes the previous records, which the instrument takes this time.
  mApp->GetUndoManager().undo();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }));
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  EXPECT_EQ(InfoOf(row).SerializeAsString(), before);
  EXPECT_EQ(alerts.WithTitle("Update Metadata Error").size(), 1u);
}

TEST_F(InspectorAlertsTest, RecordsThatCannotBeReadBeforeTheEditAreReported) {
  const long long row = Performances().at(4);
  SelectIds({row});
  const int writes = Writes();
  Instrument().FailNthCall("SoundLibraryService.ReadMultipleRecords", 1, MirxProtocolMessage::RESULT_NO_OBJECT);
  AlertWatcher alerts;
  Rename("Unread");
  ASSERT_TRUE(PumpMessagesUntil([&] { return !alerts.mSeen.empty(); }));
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Update Metadata Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Failed to backup objects before update");
  EXPECT_EQ(Writes(), writes);
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
}

TEST_F(InspectorAlertsTest, AnEditWhoseTableGoesWhileItIsWrittenEndsWithoutTheTable) {
  const long long row = Performances().at(5);
  SelectIds({row});
  mServer->HoldReplies("SoundLibraryService.UpdateObjectInfo", true);
  AlertWatcher alerts;
  Rename("Far");
  ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
  ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen.size() == 1; }));
  ASSERT_EQ(alerts.mSeen[0].mTitle, "Update Name");

  // The backup panel takes the table's place while the instrument writes.
  using Panel = LibrarianBackupRestoreComponent;
  ASSERT_TRUE(TheMain().StartBackupRestore(Panel::Mode::Backup, juce::String(mConfigHome->String()) + "/never.lfbackup"));
  ASSERT_EQ(TheMain().GetList(), nullptr);
  mServer->HoldReplies("SoundLibraryService.UpdateObjectInfo", false);
  mServer->Endpoint().ReleaseHeldReplies(false);

  // The write completes; the refresh of the table it was made from finds
  // none and does nothing.
  ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen[0].IsGone(); }, 10000));
  ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  EXPECT_EQ(InfoOf(row).name(), "Far");
  EXPECT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Update Name");
  // The action's end leaves the panel's busy flag alone; leaving the panel
  // clears it and brings the table back.
  EXPECT_TRUE(mApp->IsBusy());
  auto& panel = *TheMain().GetBackupRestoreComponent();
  panel.buttonClicked(&panel.GetCancelButton());
  EXPECT_FALSE(mApp->IsBusy());
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheMain().GetList() != nullptr; }));
  SelectIds({row});
  EXPECT_EQ(NameEditor().getText(), "Far");
}

} // namespace
