// Delete, duplicate and new set list in the running librarian under Xvfb,
// through the real device client to the simulator over loopback: what the
// instrument holds after each perform, undo and redo (record by record and
// image by image), the last-set-list guard, the set-list editors that close
// or blank their slots, the repair of the active set list, the names of new
// set lists, a failure of each instrument call, a disconnection during each
// action and each undo or redo, editors opened or closed and the table
// rebuilt while an action runs, and both ways the table's refresh reaches it.
#include "librarian/LibrarianWindowFixture.h"

#include "application/Lumenfold/LumenfoldLibrarian/DeleteAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/DuplicateAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"
#include "application/Lumenfold/LumenfoldLibrarian/NewSetListAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/Util/UuidUtil.h"
#include "support/AlertWatcher.h"
#include "support/Eventually.h"

#include "ProductMessages.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace SD = MirxProtocolMessage::SoundDatabase;

constexpr int32_t kFailure = 7; // RESULT_GENERIC_FAILURE

// One record as the instrument holds it.
struct Stored {
  // The record's data type; the image and the info are kept as bytes, so the defaulted equality
  // compares records byte for byte.
  int type = 0;
  std::string image;
  std::string info;
  bool operator==(const Stored&) const = default;
};
// The whole database by UUID: row ids change when items come back.
using Contents = std::map<std::string, Stored>;

// The UUID in the byte form that a record's info carries, so slot UUIDs can be compared with
// UuidOf.
std::string Bytes(const Poco::UUID& uuid) {
  std::string bytes;
  Aldervine::UuidUtil::CopyToBytes(uuid, bytes);
  return bytes;
}

// Fixture for the item actions: it reads the simulator's database directly, drives commands
// through the main window, and collects every alert of the whole test in mAlerts.
class ItemEdits : public lftest::LibrarianWindowTest {
protected:
  int64_t Items() const override { return 300; }

  Contents Everything() {
    // Read inside WithDatabase and keyed by UUID; two records with one UUID would collapse into
    // one entry.
    return Instrument().WithDatabase([](const Aldervine::Simulator::SoundDatabase& db) {
      Contents contents;
      for (const auto& [id, record] : db.Records())
        contents[record->info.uuid()] = {record->dataType, record->image, record->info.SerializeAsString()};
      return contents;
    });
  }
  std::string UuidOf(long long rowId) { return InfoOf(rowId).uuid(); }
  // 0 when no record has the UUID; the tests read 0 as "gone".
  long long RowOf(const std::string& uuid) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      const auto* record = db.FindByUuid(uuid);
      return record != nullptr ? static_cast<long long>(record->rowId) : 0LL;
    });
  }
  // Works on a copy; a UUID that is not present is ignored.
  Contents Without(Contents contents, const std::vector<std::string>& uuids) {
    for (const auto& uuid : uuids)
      contents.erase(uuid);
    return contents;
  }

  // The first item of that type that the table shows and may be deleted.
  long long Deletable(int type, size_t skip = 0) {
    // Write-protected items and "Volume Lane" value lanes are left out.
    const auto rows = RowsOfType(type, [](const Info& info) {
      return !info.write_protected() &&
             (info.additional_type_size() == 0 || info.additional_type(0) != "Volume Lane");
    });
    // 0 when fewer than skip + 1 items qualify; callers check with ASSERT_NE.
    return rows.size() > skip ? rows[skip] : 0;
  }
  // All set lists, write-protected ones included.
  std::vector<long long> SetLists() { return RowsOfType(SD::DATA_TYPE_SOUND_LIST); }
  std::vector<long long> DeletableSetLists() {
    return RowsOfType(SD::DATA_TYPE_SOUND_LIST, [](const Info& info) { return !info.write_protected(); });
  }
  long long ActiveSetList() {
    // The row id of the active set list, as the instrument holds it in the selection object.
    return Instrument().ObjectValue(kSetListSelectPath).int_64_value();
  }

  // Selects exactly these rows and checks that the table did.
  void Select(const std::vector<long long>& rowIds) {
    // Both sides are sorted, so only the set of rows is compared, not the table's order.
    SelectIds(rowIds);
    auto selected = SelectedIds();
    std::sort(selected.begin(), selected.end());
    auto wanted = rowIds;
    std::sort(wanted.begin(), wanted.end());
    ASSERT_EQ(selected, wanted);
  }
  std::vector<long long> SortedSelection() {
    auto ids = SelectedIds();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  juce::UndoManager& History() { return mApp->GetUndoManager(); }
  void Undo() {
    // UndoManager::undo returns false when there is nothing to undo, which fails the step at once.
    ASSERT_TRUE(History().undo());
    WaitUntilIdle();
  }
  void Redo() {
    ASSERT_TRUE(History().redo());
    WaitUntilIdle();
  }

  // The alerts that the user had to answer, as "title / text".
  std::vector<std::string> Errors() {
    // Alerts without buttons are left out, so only those the user had to answer count.
    std::vector<std::string> errors;
    for (const auto& alert : mAlerts.mSeen)
      if (!alert.mButtons.isEmpty())
        errors.push_back((alert.mTitle + " / " + alert.mText).toStdString());
    return errors;
  }
  std::vector<std::string> TakeErrors() {
    auto errors = Errors();
    // Cleared so that the next step's check sees only its own alerts.
    mAlerts.mSeen.clear();
    return errors;
  }

  SetListWindowManager& Windows() { return *mApp->GetSetListWindowManager(); }
  LibrarianSetListComponent& OpenEditor(long long rowId) {
    // Drained so the window has its editor before it is returned; the reference assumes that the
    // open succeeded.
    auto* window = Windows().OpenSetListWindow(rowId);
    Drain();
    return *window->GetEditor();
  }
  static std::string Shown(LibrarianSetListComponent& editor, int slot) {
    return editor.GetCell(slot).GetSlotNameLabel().getText().toStdString();
  }
  // The slots of a set list that hold this performance.
  std::vector<int> SlotsHolding(long long setList, const std::string& performanceUuid) {
    // The slots are read from the stored image rather than from an editor, so they hold what the
    // instrument has.
    const std::string image = Instrument().WithDatabase(
        [&](const Aldervine::Simulator::SoundDatabase& db) { return db.Find(setList)->image; });
    Info info;
    SetListUuids uuids;
    // A failed parse is reported, and the loop still runs over uuids.
    EXPECT_TRUE(ParseSetListImage(image, info, uuids));
    std::vector<int> slots;
    for (int slot = 0; slot < kNumSetListSlots; ++slot)
      if (Bytes(uuids[static_cast<size_t>(slot)]) == performanceUuid)
        slots.push_back(slot);
    return slots;
  }
  // A performance other than the Init Performance that sits in slots of the
  // set list.
  long long PerformanceInSlotsOf(long long setList) {
    // The Init Performance is skipped because slots of a deleted performance show it, so a slot
    // already holding it could not show the change; protected ones are skipped as Deletable also
    // leaves them out. Returns 0 when none qualifies.
    for (long long row : RowsOfType(SD::DATA_TYPE_PERFORMANCE))
      if (row != Instrument().Seed().initPerformanceRow && !InfoOf(row).write_protected() &&
          !SlotsHolding(setList, UuidOf(row)).empty())
        return row;
    return 0;
  }

  int CallCount(const std::string& method) { return Instrument().CallCount(method); }
  // Counts the PreventActivity calls that lift the lock (prevent false); a rise marks the end of
  // an action's work on the instrument.
  int Unlocks() {
    int unlocks = 0;
    for (const auto& call : Instrument().Calls("ProductService.PreventActivity")) {
      MirxProtocolMessage::Orlune::PreventActivityRequest request;
      request.ParseFromString(call.request);
      unlocks += request.prevent() ? 0 : 1;
    }
    return unlocks;
  }

  // A call held while the message thread works meanwhile must not reach its
  // deadline on a loaded machine: the held reply, not the clock, decides.
  void OutlastDeadlines() { mDevice->SetRpcTimeouts(60000, 60000); }

  // Waits until no action runs and every alert it raised has been answered.
  void WaitUntilIdle() {
    // Up to 15 seconds for the action to end; then drained until no modal window is left.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }, 15000));
    ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
  }

  // Watches from the fixture's construction to the end of the test.
  lftest::AlertWatcher mAlerts;
};

// --- Delete ---

TEST_F(ItemEdits, DeleteOfEveryKindIsUndoneAndRedoneRecordByRecord) {
  std::vector<long long> rows;
  // One item of each of these types; for set lists the second deletable one is taken and the first
  // is kept.
  for (int type : {4, 5, 8, 9, 13, 14, 15, 16}) {
    const long long row = Deletable(type, type == SD::DATA_TYPE_SOUND_LIST ? 1 : 0);
    ASSERT_NE(row, 0) << "no item of type " << type;
    rows.push_back(row);
  }
  const Contents before = Everything();
  std::vector<std::string> uuids;
  for (long long row : rows)
    uuids.push_back(UuidOf(row));
  Select(rows);

  TheMain().DoDelete();
  WaitUntilIdle();
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(History().getUndoDescription(), "Delete Items");
  // Compared by UUID: exactly the selected records are gone and every other one is unchanged byte
  // for byte.
  EXPECT_EQ(Everything(), Without(before, uuids)) << "exactly the selected items went";
  EXPECT_THAT(SelectedIds(), IsEmpty());
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.ExportToBuffer"), 1) << "one export of all images";

  // Undo imports the images back; the restored items get new row ids and are found by UUID.
  Undo();
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(Everything(), before) << "every item back with its UUID, data and image";
  std::vector<long long> restored;
  for (const auto& uuid : uuids)
    restored.push_back(RowOf(uuid));
  std::sort(restored.begin(), restored.end());
  EXPECT_EQ(SortedSelection(), restored) << "the restored items are selected";

  Redo();
  // Redo deletes the same items again.
  EXPECT_EQ(Everything(), Without(before, uuids));
  Undo();
  EXPECT_EQ(Everything(), before) << "the redo backed the items up afresh";
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_TRUE(lftest::NoModalWindows());
}

TEST_F(ItemEdits, OneItemIsDeletedUnderTheSingularName) {
  const long long row = Deletable(SD::DATA_TYPE_PROGRAM);
  Select({row});
  TheMain().DoDelete();
  WaitUntilIdle();
  EXPECT_EQ(History().getUndoDescription(), "Delete Item");
  EXPECT_EQ(TypeOf(row), -1);
}

TEST_F(ItemEdits, DeletingEverySetListIsRefusedAndOneLessGoesAhead) {
  const auto setLists = SetLists();
  ASSERT_GE(setLists.size(), 2u);
  const Contents before = Everything();
  // Selecting every set list, protected ones included, is refused before any action starts.
  Select(setLists);
  TheMain().DoDelete();
  WaitUntilIdle();
  EXPECT_THAT(TakeErrors(),
              ElementsAre("Delete Error / Cannot delete. There must be at least one set list remaining after deletion."));
  // Refused in the command, so the history stays empty.
  EXPECT_FALSE(History().canUndo()) << "no action was made";
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_EQ(Everything(), before);

  // All but the first goes ahead, leaving exactly the first.
  const std::vector<long long> allButOne(setLists.begin() + 1, setLists.end());
  Select(allButOne);
  TheMain().DoDelete();
  WaitUntilIdle();
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(SetLists(), std::vector<long long>{setLists.front()});
}

TEST_F(ItemEdits, ThePerformChecksForTheLastSetListAgainWhateverTheFilter) {
  // As if the command's check had passed (a filter without set lists): the
  // action itself refuses, and its undo has nothing to restore.
  const auto setLists = SetLists();
  std::vector<Poco::UUID> uuids;
  for (long long row : setLists) {
    Poco::UUID uuid;
    // DeleteAction takes Poco UUIDs, so the stored byte form is converted back.
    ASSERT_TRUE(Aldervine::UuidUtil::CopyFromBytes(UuidOf(row), uuid));
    uuids.push_back(uuid);
  }
  const Contents before = Everything();
  // Performed directly, so the command's own check is passed by; the list is given through a
  // SafePointer and the window manager by pointer.
  ASSERT_TRUE(UndoRedoThreadAction::Perform(
      History(), std::make_shared<DeleteAction>("Delete Items", *mApp, uuids,
                                                juce::Component::SafePointer<Main::ListComponent>(&TheList()),
                                                &Windows())));
  WaitUntilIdle();
  EXPECT_THAT(TakeErrors(),
              ElementsAre("Delete Error / Cannot delete. There must be at least one set list remaining after deletion."));
  EXPECT_EQ(Everything(), before);
  // The action stays in the history although its perform refused; its undo finds nothing to
  // restore.
  ASSERT_TRUE(History().canUndo());
  Undo();
  EXPECT_THAT(TakeErrors(), ElementsAre("Delete Error / Nothing to restore: the items were not deleted"));
  EXPECT_EQ(Everything(), before);
}

TEST_F(ItemEdits, AFailedSetListQueryDeletesNothing) {
  // The command's own check, then the perform's.
  const long long row = Deletable(SD::DATA_TYPE_PERFORMANCE);
  const Contents before = Everything();
  Select({row});
  // A fault's count starts when it is armed: the first call after this is the command's own check.
  Instrument().FailNthCall("SoundLibraryService.GetIdsMatchingDataTypes", 1, kFailure);
  TheMain().DoDelete();
  WaitUntilIdle();
  EXPECT_THAT(TakeErrors(), ElementsAre("Delete Error / Failed to retrieve set list info"));
  EXPECT_FALSE(History().canUndo());
  EXPECT_EQ(Everything(), before);

  // The second call after arming is the perform's check, the command's having passed.
  Instrument().FailNthCall("SoundLibraryService.GetIdsMatchingDataTypes", 2, kFailure);
  TheMain().DoDelete();
  WaitUntilIdle();
  EXPECT_THAT(TakeErrors(), ElementsAre("Delete Error / Failed to retrieve set list info"));
  EXPECT_EQ(Everything(), before);
}

TEST_F(ItemEdits, AFailureOfEachCallOfADeleteLeavesNothingThatCannotBeUndone) {
  struct Case {
    std::string method;
    int nth;
    std::string alert;
    // What undo then says (empty: it restores the fresh images silently).
    std::string undoAlert;
  };
  // Each case fails one call of the delete; the alert names the step that failed.
  const std::vector<Case> cases = {
      {"SoundLibraryService.GetRowIdsForUuids", 1, "Delete Error / Unable to find the items to delete",
       "Delete Error / Nothing to restore: the items were not deleted"},
      {"SoundLibraryService.ExportToBuffer", 1, "Delete Error / Failed to backup objects before delete",
       "Delete Error / Nothing to restore: the items were not deleted"},
      {"SoundLibraryService.DeleteSound", 1, "Delete Error / Delete failed", ""},
  };
  // A performance in slots of an open editor, and an open set list: neither
  // is touched before the images are held and the items gone.
  const long long setList = Deletable(SD::DATA_TYPE_SOUND_LIST, 1);
  const auto setLists = SetLists();
  // A set list other than the one to delete, taken from either end.
  const long long viewed = setLists.back() != setList ? setLists.back() : setLists.front();
  const long long performance = PerformanceInSlotsOf(viewed);
  ASSERT_NE(performance, 0);
  // Two editors: one on a list whose slot holds the performance, one on the set list to delete.
  auto& viewer = OpenEditor(viewed);
  OpenEditor(setList);
  const int slot = SlotsHolding(viewed, UuidOf(performance)).front();
  const std::string name = Shown(viewer, slot);
  const Contents before = Everything();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    Select({setList, performance});
    Instrument().FailNthCall(c.method, c.nth, kFailure);
    TheMain().DoDelete();
    WaitUntilIdle();
    EXPECT_THAT(TakeErrors(), ElementsAre(c.alert));
    EXPECT_EQ(Everything(), before);
    EXPECT_NE(Windows().FindWindowForSetList(setList), nullptr) << "the editor stays open";
    // Neither the editor on the set list nor the slot's name changes when the delete fails.
    EXPECT_EQ(Shown(viewer, slot), name) << "the slot keeps its name";
    // Whichever call failed, undo leaves the contents as they were before the delete.
    Undo();
    EXPECT_EQ(TakeErrors(), c.undoAlert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.undoAlert});
    EXPECT_EQ(Everything(), before);
    // Cleared so each case's undo meets only its own action.
    History().clearUndoHistory();
  }
}

TEST_F(ItemEdits, ASelectionWhoseImagesOutlastTheExportsDeadlineIsNotDeleted) {
  // What the user sees when the images do not come within the long
  // deadline: the wait window, then the backup's alert; nothing is deleted.
  const long long row = Deletable(SD::DATA_TYPE_PERFORMANCE);
  const Contents before = Everything();
  Select({row});
  // Half a second beyond the long deadline, so the export times out; the delay is reset right
  // after, so later calls are not slowed.
  mServer->SetDelay("SoundLibraryService.ExportToBuffer", ApplicationBase::kLongRpcTimeoutMs + 500);
  TheMain().DoDelete();
  WaitUntilIdle();
  mServer->SetDelay("SoundLibraryService.ExportToBuffer", 0);
  EXPECT_THAT(TakeErrors(), ElementsAre("Delete Error / Failed to backup objects before delete"));
  EXPECT_EQ(Everything(), before);
}

TEST_F(ItemEdits, AFailedUndoOfADeleteKeepsTheImagesForTheNextUndo) {
  const std::vector<long long> rows = {Deletable(SD::DATA_TYPE_PERFORMANCE), Deletable(SD::DATA_TYPE_SCALE)};
  const Contents before = Everything();
  Select(rows);
  TheMain().DoDelete();
  WaitUntilIdle();
  const Contents deleted = Everything();

  // Only the first import fails; the next undo's import goes through.
  Instrument().FailNthCall("SoundLibraryService.ImportFromBuffer", 1, kFailure);
  Undo();
  EXPECT_THAT(TakeErrors(), ElementsAre("Delete Error / Failed to undo delete"));
  // The failed undo leaves the items deleted.
  EXPECT_EQ(Everything(), deleted);
  // The items are gone: a redo cannot find them and says so...
  Redo();
  EXPECT_THAT(TakeErrors(), ElementsAre("Delete Error / Unable to find the items to delete"));
  EXPECT_EQ(Everything(), deleted);
  // ... and the images taken before the deletion still bring them back.
  Undo();
  EXPECT_THAT(TakeErrors(), IsEmpty());
  EXPECT_EQ(Everything(), before);
}

TEST_F(ItemEdits, DeletingAnOpenSetListClosesItsEditorForGood) {
  const long long setList = Deletable(SD::DATA_TYPE_SOUND_LIST, 1);
  OpenEditor(setList);
  const auto uuid = UuidOf(setList);
  Select({setList});
  TheMain().DoDelete();
  WaitUntilIdle();
  // The editor on the deleted set list is closed and no window remains.
  EXPECT_EQ(Windows().FindWindowForSetList(setList), nullptr);
  EXPECT_EQ(Windows().GetNumWindows(), 0);
  Undo();
  EXPECT_NE(RowOf(uuid), 0);
  EXPECT_EQ(Windows().GetNumWindows(), 0) << "undo reopens no editor";
  Redo();
  // Redo deletes it again: no record has its UUID.
  EXPECT_EQ(RowOf(uuid), 0);
}

TEST_F(ItemEdits, SlotsOfADeletedPerformanceShowTheInitPerformanceUntilUndo) {
  const long long setList = Deletable(SD::DATA_TYPE_SOUND_LIST, 1);
  const long long performance = PerformanceInSlotsOf(setList);
  ASSERT_NE(performance, 0);
  const auto uuid = UuidOf(performance);
  const auto slots = SlotsHolding(setList, uuid);
  auto& editor = OpenEditor(setList);
  // Before the delete the slot shows the stored name.
  const std::string name = Shown(editor, slots.front());
  ASSERT_EQ(name, InfoOf(performance).name());

  Select({performance});
  TheMain().DoDelete();
  WaitUntilIdle();
  for (int slot : slots) {
    // The blanked slot shows the Init Performance with a leading space but keeps its UUID, so undo
    // can bring the name back.
    EXPECT_EQ(Shown(editor, slot), " Init Performance") << slot;
    EXPECT_EQ(Bytes(editor.GetSlots()[static_cast<size_t>(slot)].mUuid), uuid) << "the slot keeps its UUID";
  }
  EXPECT_EQ(Windows().GetNumWindows(), 1);

  Undo();
  // The name comes back asynchronously after undo, hence the wait.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(editor, slots.front()) == name; }));
  for (int slot : slots)
    EXPECT_EQ(Shown(editor, slot), name) << slot;
}

TEST_F(ItemEdits, DeletingTheActiveSetListSelectsTheLowestRemainingOne) {
  const long long active = ActiveSetList();
  ASSERT_NE(active, 0);
  auto setLists = SetLists();
  ASSERT_GE(setLists.size(), 3u);
  // Delete the active one and the lowest other, so that the new one is the
  // lowest of those that remain.
  const long long lowestOther = setLists.front() == active ? setLists[1] : setLists.front();
  Select({active, lowestOther});
  TheMain().DoDelete();
  WaitUntilIdle();
  std::vector<long long> remaining = SetLists();
  ASSERT_FALSE(remaining.empty());
  // The active set list moves to the lowest remaining row.
  EXPECT_EQ(ActiveSetList(), remaining.front());
  Undo();
  EXPECT_EQ(ActiveSetList(), remaining.front()) << "undo does not change the selection back";
}

TEST_F(ItemEdits, DeletingAnotherSetListLeavesTheSelectionAlone) {
  const long long active = ActiveSetList();
  const auto setLists = SetLists();
  const long long other = setLists.back() == active ? setLists.front() : setLists.back();
  // Writes of object values before the delete; none may follow when another set list goes.
  const int writes = CallCount("ObjectService.SetValue");
  Select({other});
  TheMain().DoDelete();
  WaitUntilIdle();
  EXPECT_EQ(ActiveSetList(), active);
  EXPECT_EQ(CallCount("ObjectService.SetValue"), writes);
}

TEST_F(ItemEdits, AFailureAfterTheItemsAreGoneLeavesTheDeletionDoneAndUndoable) {
  // The calls after the deletion: the repair's query of the set lists, its
  // write of the selection, the checkpoint. None undoes the deletion or
  // stands in the way of its undo; a failed repair leaves the selection.
  struct Case {
    std::string method;
    int nth;
    bool repaired;
  };
  const std::vector<Case> cases = {
      {"SoundLibraryService.GetIdsMatchingDataTypes", 3, false}, // the command's check, the perform's, the repair's
      {"ObjectService.SetValue", 1, false},
      {"ClientService.Checkpoint", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto setLists = DeletableSetLists();
    ASSERT_GE(setLists.size(), 2u);
    // The second deletable set list is made active on the instrument.
    const long long active = setLists[1];
    ASSERT_TRUE(Instrument().SelectSetList(active));
    // Waits until the device client's copy of the selection reports it, so the action starts from
    // that selection.
    ASSERT_TRUE(PumpMessagesUntil([&] {
      const auto selection = mDevice->GetObject(kSetListSelectPath);
      return selection != nullptr && selection->GetValue().GetInt64() == active;
    }));
    const long long performance = Deletable(SD::DATA_TYPE_PERFORMANCE);
    const std::vector<std::string> uuids = {UuidOf(active), UuidOf(performance)};
    const Contents before = Everything();
    Select({active, performance});
    // Counted before arming, so the check below proves that the nth call was reached.
    const int calls = CallCount(c.method);
    Instrument().FailNthCall(c.method, c.nth, kFailure);
    TheMain().DoDelete();
    WaitUntilIdle();
    ASSERT_GE(CallCount(c.method), calls + c.nth) << "the failing call was made";
    EXPECT_THAT(TakeErrors(), IsEmpty());
    EXPECT_EQ(Everything(), Without(before, uuids));
    // When the repair's query and write succeed, the selection moves to the lowest remaining set
    // list, and a failed checkpoint leaves that done; in the other two cases the deleted row stays
    // selected.
    EXPECT_EQ(ActiveSetList(), c.repaired ? SetLists().front() : active);
    Undo();
    EXPECT_THAT(TakeErrors(), IsEmpty());
    // Undo brings back every record, whichever call failed.
    EXPECT_EQ(Everything(), before);
    History().clearUndoHistory();
  }
}

TEST_F(ItemEdits, EditorsOpenedAndClosedWhileADeleteRunsAreThoseItReaches) {
  // The editors are looked at once the items are gone, not when the action
  // started: one opened meanwhile on a deleted set list closes, one opened
  // meanwhile with a deleted performance in its slots blanks them, and one
  // closed meanwhile is not reached.
  const auto setLists = DeletableSetLists();
  ASSERT_GE(setLists.size(), 2u);
  const long long deletedList = setLists[0];
  const long long viewed = setLists[1];
  // The first set list, opened before the action and closed while it is held.
  const long long closed = SetLists().front();
  ASSERT_NE(closed, deletedList);
  ASSERT_NE(closed, viewed);
  const long long performance = PerformanceInSlotsOf(viewed);
  ASSERT_NE(performance, 0);
  const std::vector<std::string> uuids = {UuidOf(deletedList), UuidOf(performance)};
  const std::string name = InfoOf(performance).name();
  // Slots read from the stored image before anything is deleted.
  const auto slots = SlotsHolding(viewed, uuids[1]);
  OpenEditor(closed);
  const Contents before = Everything();
  OutlastDeadlines();

  // Held at the perform's last-set-list check, before anything is read for
  // the deletion (an editor that opens reads its list through the export).
  std::vector<Poco::UUID> items(2);
  for (size_t i = 0; i < uuids.size(); ++i)
    ASSERT_TRUE(Aldervine::UuidUtil::CopyFromBytes(uuids[i], items[i]));
  // Armed before the perform, so the action waits at its last-set-list check.
  mServer->HoldReplies("SoundLibraryService.GetIdsMatchingDataTypes", true);
  ASSERT_TRUE(UndoRedoThreadAction::Perform(
      History(), std::make_shared<DeleteAction>("Delete Items", *mApp, items,
                                                juce::Component::SafePointer<Main::ListComponent>(&TheList()),
                                                &Windows())));
  // Waits until the held call is pending, so the editor changes below happen in the middle of the
  // action.
  ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
  Windows().CloseWindow(Windows().FindWindowForSetList(closed), SetListWindowManager::CloseReason::kUser);
  // Closing goes through the message loop; the test waits for it.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Windows().GetNumWindows() == 0; }));
  auto& viewer = OpenEditor(viewed);
  OpenEditor(deletedList);
  // The viewer opened meanwhile shows the performance's name before the deletion.
  ASSERT_EQ(Shown(viewer, slots.front()), name);
  // Stops holding new calls, then lets the held reply through.
  mServer->HoldReplies("SoundLibraryService.GetIdsMatchingDataTypes", false);
  mServer->Endpoint().ReleaseHeldReplies(false);
  WaitUntilIdle();

  EXPECT_THAT(TakeErrors(), IsEmpty());
  EXPECT_EQ(Everything(), Without(before, uuids));
  // Only the viewer remains: the editor on the deleted set list was closed, and the one closed
  // meanwhile was not reopened.
  ASSERT_EQ(Windows().GetNumWindows(), 1);
  // The same editor component, blanked in place rather than rebuilt.
  EXPECT_EQ(Windows().FindWindowForSetList(viewed)->GetEditor(), &viewer);
  for (int slot : slots)
    EXPECT_EQ(Shown(viewer, slot), " Init Performance") << slot;
  Undo();
  EXPECT_EQ(Everything(), before);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(viewer, slots.front()) == name; }));
  for (int slot : slots)
    EXPECT_EQ(Shown(viewer, slot), name) << slot;
}

// --- Duplicate ---

TEST_F(ItemEdits, DuplicateUndoAndRedoBringBackTheSameCopies) {
  const auto protectedPerformances =
      RowsOfType(SD::DATA_TYPE_PERFORMANCE, [](const Info& info) { return info.write_protected(); });
  ASSERT_FALSE(protectedPerformances.empty());
  // A protected performance can be duplicated; the set list taken is the second deletable one.
  const std::vector<long long> sources = {protectedPerformances.front(), Deletable(SD::DATA_TYPE_PROGRAM),
                                          Deletable(SD::DATA_TYPE_SOUND_LIST, 1)};
  const Contents before = Everything();
  Select(sources);
  TheMain().DoDuplicate();
  WaitUntilIdle();
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(History().getUndoDescription(), "Duplicate Items");

  const Contents duplicated = Everything();
  // One copy per source.
  ASSERT_EQ(duplicated.size(), before.size() + 3);
  std::vector<long long> copies;
  // The copies are the UUIDs not present before, looked up by row.
  for (const auto& [uuid, stored] : duplicated)
    if (before.count(uuid) == 0)
      copies.push_back(RowOf(uuid));
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(SortedSelection(), copies) << "the copies are selected";
  // Types are compared as multisets, since copies sorted by row need not follow the order of the
  // sources.
  std::multiset<int> sourceTypes, copyTypes;
  long long copiedSetList = 0;
  for (size_t i = 0; i < copies.size(); ++i) {
    sourceTypes.insert(TypeOf(sources[i]));
    copyTypes.insert(TypeOf(copies[i]));
    // No copy is write-protected, here not even the copy of a protected source.
    EXPECT_FALSE(InfoOf(copies[i]).write_protected());
    if (TypeOf(copies[i]) == SD::DATA_TYPE_SOUND_LIST)
      copiedSetList = copies[i];
  }
  EXPECT_EQ(copyTypes, sourceTypes);
  // An editor open on the copied set list closes when the copy goes.
  ASSERT_NE(copiedSetList, 0);
  OpenEditor(copiedSetList);

  Undo();
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(Windows().GetNumWindows(), 0);

  Redo();
  EXPECT_EQ(Everything(), duplicated) << "the copies come back with the same UUIDs and images";
  Undo();
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.DuplicateSound"), 1) << "redo imports, it does not duplicate";
}

TEST_F(ItemEdits, AFailureOfEachCallOfADuplicateLeavesNothingThatCannotBeUndone) {
  const std::vector<long long> sources = {Deletable(SD::DATA_TYPE_PERFORMANCE), Deletable(SD::DATA_TYPE_SCALE)};
  const Contents before = Everything();

  // The first perform.
  for (const std::string method : {"SoundLibraryService.GetRowIdsForUuids", "SoundLibraryService.DuplicateSound"}) {
    SCOPED_TRACE(method);
    Select(sources);
    Instrument().FailNthCall(method, 1, kFailure);
    TheMain().DoDuplicate();
    WaitUntilIdle();
    EXPECT_THAT(TakeErrors(), ElementsAre(method == "SoundLibraryService.DuplicateSound"
                                              ? "Duplicate Error / Duplicate failed"
                                              : "Duplicate Error / Unable to find the items to duplicate"));
    EXPECT_EQ(Everything(), before);
    Undo();
    // The action stays in the history; its undo finds no copies.
    EXPECT_THAT(TakeErrors(), ElementsAre("Duplicate Error / Nothing to undo: no copies were made"));
    EXPECT_EQ(Everything(), before);
    // Still the first perform: its redo duplicates.
    Redo();
    EXPECT_THAT(TakeErrors(), IsEmpty());
    // Redo of a perform that made no copies duplicates now: two more records.
    EXPECT_EQ(Everything().size(), before.size() + 2);
    Undo();
    EXPECT_EQ(Everything(), before);
    History().clearUndoHistory();
  }

  // The undo, and the redo that follows it.
  struct Case {
    std::string method;
    std::string alert;
    std::string redoAlert;
  };
  // Each case fails one call of the undo; the copies stay, and the following redo either reports
  // nothing to redo or passes silently.
  const std::vector<Case> undoCases = {
      {"SoundLibraryService.GetRowIdsForUuids", "Duplicate Error / Unable to find the copies to remove",
       "Duplicate Error / Nothing to redo: the copies were not removed"},
      {"SoundLibraryService.ExportToBuffer", "Duplicate Error / Failed to restore in undo duplicate",
       "Duplicate Error / Nothing to redo: the copies were not removed"},
      {"SoundLibraryService.DeleteSound", "Duplicate Error / Failed to undo duplicate", ""},
  };
  for (const auto& c : undoCases) {
    SCOPED_TRACE(c.method);
    Select(sources);
    TheMain().DoDuplicate();
    WaitUntilIdle();
    const Contents duplicated = Everything();
    Instrument().FailNthCall(c.method, 1, kFailure);
    Undo();
    EXPECT_THAT(TakeErrors(), ElementsAre(c.alert));
    EXPECT_EQ(Everything(), duplicated) << "the copies stay";
    Redo();
    EXPECT_EQ(TakeErrors(), c.redoAlert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.redoAlert});
    // The redo leaves the same copies, whichever undo call failed.
    EXPECT_EQ(Everything(), duplicated) << "never a second set of copies";
    Undo();
    EXPECT_THAT(TakeErrors(), IsEmpty());
    EXPECT_EQ(Everything(), before);
    History().clearUndoHistory();
  }

  // A redo whose import fails.
  Select(sources);
  TheMain().DoDuplicate();
  WaitUntilIdle();
  const Contents duplicated = Everything();
  Undo();
  Instrument().FailNthCall("SoundLibraryService.ImportFromBuffer", 1, kFailure);
  Redo();
  EXPECT_THAT(TakeErrors(), ElementsAre("Duplicate Error / Failed to redo duplicate"));
  EXPECT_EQ(Everything(), before);
  // Nothing to remove now; the images of the last undo are kept.
  Undo();
  EXPECT_THAT(TakeErrors(), ElementsAre("Duplicate Error / Unable to find the copies to remove"));
  EXPECT_EQ(Everything(), before);
  // The images kept from the last undo bring the copies back with the same UUIDs.
  Redo();
  EXPECT_THAT(TakeErrors(), IsEmpty());
  EXPECT_EQ(Everything(), duplicated);
}

// --- New set list ---

TEST_F(ItemEdits, NewSetListsAreNamedAfterTheHighestNumber) {
  const auto setLists = SetLists();
  ASSERT_GE(setLists.size(), 3u);
  struct Case {
    std::vector<std::string> names; // given to the first set lists
    std::string expected;
  };
  // Expected names: no such name gives the plain one; the plain name counts as 1, so next is _2;
  // highest 3 gives _4; "_1,500" reads as 1500, giving _1501; a negative suffix gives _2; digits
  // before other text count, 12 giving 13; at the largest 64-bit value the number is not raised.
  const std::vector<Case> cases = {
      {{}, "New Set List"},
      {{"New Set List"}, "New Set List_2"},
      {{"New Set List", "New Set List_3"}, "New Set List_4"},
      {{"New Set List_1"}, "New Set List_2"},
      {{"New Set List_1,500"}, "New Set List_1501"},
      {{"New Set List_-4"}, "New Set List_2"},
      {{"New Set List_12 Live"}, "New Set List_13"},
      {{"New Set List_9223372036854775807"}, "New Set List_9223372036854775807"},
  };
  std::vector<std::string> original;
  for (long long row : setLists)
    original.push_back(InfoOf(row).name());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    for (size_t i = 0; i < setLists.size(); ++i)
      ASSERT_TRUE(Instrument().RenameItem(setLists[i], i < c.names.size() ? c.names[i] : original[i]));
    const auto before = SetLists();
    TheMain().DoNewSetList();
    WaitUntilIdle();
    EXPECT_THAT(Errors(), IsEmpty());
    const auto after = SetLists();
    ASSERT_EQ(after.size(), before.size() + 1);
    // The new set list has the highest row id and is the only row selected.
    EXPECT_EQ(InfoOf(after.back()).name(), c.expected);
    EXPECT_THAT(SelectedIds(), ElementsAre(after.back()));
    Undo();
    // Undo removes exactly that set list.
    EXPECT_EQ(SetLists(), before);
  }
}

TEST_F(ItemEdits, ANewSetListHoldsTheInitPerformanceInEverySlot) {
  TheMain().DoNewSetList();
  WaitUntilIdle();
  EXPECT_EQ(History().getUndoDescription(), "Create New Set List");
  const long long created = SetLists().back();
  const std::string image = Instrument().WithDatabase(
      [&](const Aldervine::Simulator::SoundDatabase& db) { return db.Find(created)->image; });
  Info info;
  SetListUuids uuids;
  ASSERT_TRUE(ParseSetListImage(image, info, uuids));
  // Every slot holds the Init Performance's UUID.
  for (const auto& uuid : uuids)
    EXPECT_EQ(uuid, LibrarianSetListComponent::InitPerformanceUuid);
  EXPECT_EQ(info.name(), "New Set List");
  EXPECT_THAT(info.instrument_main_category(), ElementsAre("User"));
  // The product code is that of the connected device, and it is not empty.
  EXPECT_EQ(info.product(), mDevice->GetProductNameCode());
  EXPECT_FALSE(info.product().empty());
  // A 16-byte UUID in the record's info.
  EXPECT_EQ(InfoOf(created).uuid().size(), 16u);
}

TEST_F(ItemEdits, NewSetListUndoAndRedoKeepItsNameAndUuid) {
  TheMain().DoNewSetList();
  WaitUntilIdle();
  const long long created = SetLists().back();
  const Info first = InfoOf(created);
  // Name search views created so far; the redo must add none.
  const int views = Instrument().CallCount("SoundLibraryService.CreateView");
  OpenEditor(created);
  Undo();
  EXPECT_EQ(RowOf(first.uuid()), 0);
  EXPECT_EQ(Windows().GetNumWindows(), 0) << "its editor closed";
  // A set list named like it meanwhile changes nothing of the redo.
  ASSERT_TRUE(Instrument().RenameItem(SetLists().front(), "New Set List_40"));
  Redo();
  const long long again = RowOf(first.uuid());
  ASSERT_NE(again, 0);
  // Redo brings back the same UUID and name, and selects the set list.
  EXPECT_EQ(InfoOf(again).name(), first.name());
  EXPECT_THAT(SelectedIds(), ElementsAre(again));
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.CreateView"), views) << "the name is not searched again";
}

TEST_F(ItemEdits, AFailureOfEachCallOfANewSetListLeavesNothingThatCannotBeUndone) {
  const auto before = Everything();
  Instrument().FailNthCall("SoundLibraryService.ImportFromBuffer", 1, kFailure);
  TheMain().DoNewSetList();
  WaitUntilIdle();
  // A failed import in the perform has its own alert title, and undo has nothing to remove.
  EXPECT_THAT(TakeErrors(), ElementsAre("Write Error / Unable to create new Set List"));
  EXPECT_EQ(Everything(), before);
  Undo();
  EXPECT_THAT(TakeErrors(), ElementsAre("New Set List Error / Nothing to undo: no Set List was created"));
  EXPECT_EQ(Everything(), before);
  History().clearUndoHistory();

  // Each case fails one call of the undo: the lookup of the new set list, or its deletion.
  for (const auto& [method, alert] : std::vector<std::pair<std::string, std::string>>{
           {"SoundLibraryService.GetRowIdsForUuids", "New Set List Error / Unable to find the new Set List"},
           {"SoundLibraryService.DeleteSound", "New Set List Error / Failed to undo New Set List"}}) {
    SCOPED_TRACE(method);
    TheMain().DoNewSetList();
    WaitUntilIdle();
    const auto withIt = Everything();
    ASSERT_EQ(withIt.size(), before.size() + 1);
    Instrument().FailNthCall(method, 1, kFailure);
    Undo();
    EXPECT_THAT(TakeErrors(), ElementsAre(alert));
    // The set list stays after the failed undo.
    EXPECT_EQ(Everything(), withIt);
    // The redo writes the same set list again, in place.
    Redo();
    EXPECT_THAT(TakeErrors(), IsEmpty());
    EXPECT_EQ(Everything(), withIt);
    Undo();
    EXPECT_EQ(Everything(), before);
    History().clearUndoHistory();
  }
}

TEST_F(ItemEdits, ANewSetListIsCreatedWhenItsNameSearchFails) {
  // A search that cannot be made reads no name ("New Set List" then, at
  // worst a duplicate name); a search view that cannot be removed afterwards
  // changes nothing of the name.
  const auto setLists = DeletableSetLists();
  ASSERT_FALSE(setLists.empty());
  ASSERT_TRUE(Instrument().RenameItem(setLists.front(), "New Set List_5"));
  struct Case {
    std::string name;
    std::function<void()> fail;
    std::string expected;
  };
  // With the view fault no name is read, so the plain name is used; with the removal fault the
  // name is still derived, "_5" giving "_6".
  const std::vector<Case> cases = {
      {"view", [&] { Instrument().FailKindQuery(SD::DATA_TYPE_SOUND_LIST, Aldervine::Simulator::KindQuery::CreateView, kFailure); },
       "New Set List"},
      {"removal", [&] { Instrument().FailNthCall("SoundLibraryService.DeleteView", 1, kFailure); }, "New Set List_6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Contents before = Everything();
    // Arms this case's fault.
    c.fail();
    TheMain().DoNewSetList();
    WaitUntilIdle();
    // The faults are cleared so that the checks, the undo and the redo run without them.
    Instrument().ClearFaults();
    EXPECT_THAT(TakeErrors(), IsEmpty());
    const Contents created = Everything();
    ASSERT_EQ(created.size(), before.size() + 1);
    const long long row = SetLists().back();
    EXPECT_EQ(InfoOf(row).name(), c.expected);
    Undo();
    EXPECT_EQ(Everything(), before);
    Redo();
    EXPECT_EQ(Everything(), created) << "the same set list again";
    Undo();
    History().clearUndoHistory();
  }
}

// --- Disconnection and refresh ---

TEST_F(ItemEdits, ADisconnectionDuringEachActionLeavesTheApplicationUsable) {
  struct Case {
    std::string name;
    std::string heldMethod;
    std::function<void()> start;
  };
  // Two different performances, one for the delete and one for the duplicate.
  const long long deleted = Deletable(SD::DATA_TYPE_PERFORMANCE);
  const long long duplicated = Deletable(SD::DATA_TYPE_PERFORMANCE, 1);
  const std::vector<Case> cases = {
      {"delete", "SoundLibraryService.DeleteSound",
       [&] {
         Select({deleted});
         TheMain().DoDelete();
       }},
      {"duplicate", "SoundLibraryService.DuplicateSound",
       [&] {
         Select({duplicated});
         TheMain().DoDuplicate();
       }},
      {"new set list", "SoundLibraryService.ImportFromBuffer", [&] { TheMain().DoNewSetList(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The method's reply is held, so the disconnection falls in the middle of the action.
    mServer->HoldReplies(c.heldMethod, true);
    c.start();
    ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
    // Closing the device client drops the connection while the action waits.
    mDevice->Close();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
    // Losing the connection ends the action and empties the undo history.
    EXPECT_FALSE(mApp->IsBusy());
    EXPECT_FALSE(History().canUndo());
    // Holding ends and the held reply is released, so the next case starts with nothing held.
    mServer->HoldReplies(c.heldMethod, false);
    mServer->Endpoint().ReleaseHeldReplies(false);
    // Reconnects over loopback and waits until the table is rebuilt.
    mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected() && TheMain().GetList() != nullptr; }, 15000));
    Drain();
    EXPECT_FALSE(mApp->IsBusy());
    EXPECT_TRUE(lftest::NoModalWindows());
    EXPECT_THAT(TakeErrors(), IsEmpty()) << "the lost connection is shown by the window, not by alerts";
  }
  // Usable: an action runs to its end.
  const auto before = SetLists();
  TheMain().DoNewSetList();
  WaitUntilIdle();
  EXPECT_EQ(SetLists().size(), before.size() + 1);
  EXPECT_TRUE(History().canUndo());
}

TEST_F(ItemEdits, TheRefreshSelectsTheRestoredItemsAlsoWhenTheTableHasARefreshQueued) {
  // Two programs; their row ids change on restore, so they are tracked by UUID.
  const std::vector<long long> rows = {Deletable(SD::DATA_TYPE_PROGRAM), Deletable(SD::DATA_TYPE_PROGRAM, 1)};
  std::vector<std::string> uuids = {UuidOf(rows[0]), UuidOf(rows[1])};
  Select(rows);
  TheMain().DoDelete();
  WaitUntilIdle();

  // The undo's work ends (its refresh posted) while the message thread is
  // held; a table refresh is then queued behind it, so that the action's
  // refresh finds one pending and hands its selection to it.
  const int unlocks = Unlocks();
  ASSERT_TRUE(History().undo());
  // A rise in unlocks marks the end of the undo's work while its refresh is still queued.
  ASSERT_TRUE(lftest::Eventually([&] { return Unlocks() > unlocks; }));
  // Cancelling, then triggering, puts a fresh table update behind the action's posted refresh.
  TheModel().cancelPendingUpdate();
  TheModel().triggerAsyncUpdate();
  WaitUntilIdle();
  std::vector<long long> restored = {RowOf(uuids[0]), RowOf(uuids[1])};
  std::sort(restored.begin(), restored.end());
  // The restored items end up selected although the action's refresh found an update pending.
  EXPECT_EQ(SortedSelection(), restored);
  // The queued update has run.
  EXPECT_FALSE(TheModel().isUpdatePending());
}

TEST_F(ItemEdits, ADisconnectionDuringEachUndoAndRedoLeavesTheApplicationUsable) {
  // The instrument has served the held call: after the reconnection it holds
  // the state of that step, whole.
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string heldMethod;
    std::function<void()> start;
  };
  // Set by each case's prepare; changed is what the instrument must hold after the reconnection.
  Contents before, changed;
  const auto duplicate = [&] {
    before = Everything();
    Select({Deletable(SD::DATA_TYPE_PERFORMANCE)});
    TheMain().DoDuplicate();
    WaitUntilIdle();
    changed = Everything();
  };
  const std::vector<Case> cases = {
      {"undo of a delete",
       [&] {
         before = Everything();
         Select({Deletable(SD::DATA_TYPE_PERFORMANCE)});
         TheMain().DoDelete();
         WaitUntilIdle();
         // The held import is served, so the state is the one before the delete.
         changed = before;
       },
       "SoundLibraryService.ImportFromBuffer", [&] { History().undo(); }},
      {"undo of a duplicate",
       [&] {
         duplicate();
         // The held DeleteSound is served: the copies are gone.
         changed = before;
       },
       "SoundLibraryService.DeleteSound", [&] { History().undo(); }},
      {"redo of a duplicate",
       [&] {
         duplicate();
         // The held import of the redo is served, so changed keeps the duplicated contents.
         Undo();
       },
       "SoundLibraryService.ImportFromBuffer", [&] { History().redo(); }},
      {"undo of a new set list",
       [&] {
         before = Everything();
         TheMain().DoNewSetList();
         WaitUntilIdle();
         changed = before;
       },
       "SoundLibraryService.DeleteSound", [&] { History().undo(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Each prepare leaves a step to undo or redo.
    ASSERT_TRUE(History().canUndo() || History().canRedo());
    mServer->HoldReplies(c.heldMethod, true);
    c.start();
    ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
    mDevice->Close();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
    EXPECT_FALSE(mApp->IsBusy());
    // The disconnection clears both the undo and the redo side.
    EXPECT_FALSE(History().canUndo());
    EXPECT_FALSE(History().canRedo());
    mServer->HoldReplies(c.heldMethod, false);
    mServer->Endpoint().ReleaseHeldReplies(false);
    mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected() && TheMain().GetList() != nullptr; }, 15000));
    Drain();
    EXPECT_FALSE(mApp->IsBusy());
    EXPECT_TRUE(lftest::NoModalWindows());
    EXPECT_THAT(TakeErrors(), IsEmpty());
    // The instrument holds the whole state of the interrupted step.
    EXPECT_EQ(Everything(), changed);
  }
  // Usable: an action runs to its end and undoes.
  const Contents before2 = Everything();
  TheMain().DoNewSetList();
  WaitUntilIdle();
  EXPECT_EQ(Everything().size(), before2.size() + 1);
  Undo();
  EXPECT_EQ(Everything(), before2);
}

TEST_F(ItemEdits, ATableRebuiltWhileAnActionRunsIsLeftOutOfItsRefresh) {
  // The table that the action was given goes while its work runs (the list
  // view is rebuilt as on leaving the backup panel): its refresh is left
  // out, and the change and its undo are whole.
  struct Case {
    std::string name;
    std::string heldMethod;
    std::function<void()> start;
  };
  const std::vector<Case> cases = {
      {"delete", "SoundLibraryService.DeleteSound",
       [&] {
         Select({Deletable(SD::DATA_TYPE_PROGRAM)});
         TheMain().DoDelete();
       }},
      {"duplicate", "SoundLibraryService.DuplicateSound",
       [&] {
         Select({Deletable(SD::DATA_TYPE_PROGRAM)});
         TheMain().DoDuplicate();
       }},
      {"new set list", "SoundLibraryService.ImportFromBuffer", [&] { TheMain().DoNewSetList(); }},
  };
  OutlastDeadlines();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Contents before = Everything();
    mServer->HoldReplies(c.heldMethod, true);
    c.start();
    ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
    // Tracked through a SafePointer, so the wait below can see it deleted.
    juce::Component::SafePointer<Main::ListComponent> oldList(TheMain().GetList());
    // Rebuilds the list view, as on leaving the backup panel, while the action is held.
    TheMain().ReturnFromBackupRestore();
    // The old table is gone and a new one is in place.
    ASSERT_TRUE(PumpMessagesUntil([&] { return oldList == nullptr && TheMain().GetList() != nullptr; }));
    mServer->HoldReplies(c.heldMethod, false);
    mServer->Endpoint().ReleaseHeldReplies(false);
    WaitUntilIdle();
    EXPECT_THAT(TakeErrors(), IsEmpty());
    const Contents changed = Everything();
    // The action completed although its table went.
    EXPECT_NE(changed, before);
    Undo();
    EXPECT_THAT(TakeErrors(), IsEmpty());
    EXPECT_EQ(Everything(), before);
    Redo();
    // Redo reapplies the same change.
    EXPECT_EQ(Everything(), changed);
    History().clearUndoHistory();
  }
}

} // namespace
