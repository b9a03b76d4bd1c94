// Reading and writing set lists through the real device client against the
// simulator over loopback: what the instrument's database and its live
// set-list objects hold afterwards, and the popup and activity lock around
// every write.
#include "librarian/LibrarianTestSupport.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"
#include "core/Database/SoundLibraryBase.h"
#include "core/Util/UuidUtil.h"
#include "simulator/SimulatorServer.h"

#include "API/Message/QueryResult.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
using Aldervine::Simulator::Instrument;
using Aldervine::Simulator::ServerOptions;
using Aldervine::Simulator::SimulatorServer;
using ::testing::ElementsAre;
using ::testing::Pair;
namespace MP = MirxProtocolMessage;

// Each test gets its own simulator on a free port, a client connected to it and a SetListDevice
// over that client; tests check the simulator's database and call log directly rather than
// trusting what the client reports.
class SetListStorage : public ::testing::Test {
protected:
  void SetUp() override {
    ServerOptions options;
    options.port = 0;
    // Seeds 300 items; the tests index performanceRows up to 63, so the seed must hold at least 64
    // performances.
    options.instrument.items = 300;
    mServer = std::make_unique<SimulatorServer>(options);
    mServer->Start();
    // Port 0 lets the server choose; Port() reads back the one it bound, so parallel test runs do
    // not collide.
    mConnection = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), mServer->Port());
    mConnection->SetRpcTimeouts(1000, 4000);
    // Connect must return 0 before the device is built on the connection.
    ASSERT_EQ(mConnection->Connect("SetListStorageTest", "ignored", 0, ""), 0);
    // SetListDevice is given the connection by reference, which is why TearDown resets it before
    // closing and freeing the connection.
    mDevice = std::make_unique<SetListDevice>(*mConnection);
  }
  void TearDown() override {
    // The reverse of SetUp: device, then connection, then server.
    mDevice.reset();
    mConnection->Close();
    mConnection.reset();
    mServer->Stop(false);
  }

  Instrument& Sim() { return mServer->GetInstrument(); }
  const Aldervine::Simulator::SeedSummary& Seed() { return Sim().Seed(); }
  // The active set list is the first; these tests edit the second unless
  // they say otherwise.
  long long OtherSetList() { return Seed().setListRows.at(1); }

  // A set list decoded straight from the simulator's stored image, bypassing the client, so tests
  // can compare it with what ReadSetList returns or WriteSetList stored.
  struct Stored {
    MP::ObjectInfo info;
    SetListUuids uuids;
  };
  Stored StoredSetList(long long rowId) {
    Stored stored;
    // rowId must name an existing record, since Find's result is dereferenced without a check.
    const std::string image = Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->image; });
    EXPECT_TRUE(ParseSetListImage(image, stored.info, stored.uuids));
    return stored;
  }
  std::string NameOfRow(long long rowId) {
    return Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->info.name(); });
  }
  Poco::UUID UuidOfRow(long long rowId) {
    // The record keeps its uuid as raw bytes; CopyFromBytes turns them into a Poco::UUID.
    const std::string bytes = Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->info.uuid(); });
    Poco::UUID uuid;
    Aldervine::UuidUtil::CopyFromBytes(bytes, uuid);
    return uuid;
  }
  // A slot value as the set list holds it: the row's name paired with its uuid.
  DatabaseIdAndName SlotOfRow(long long rowId) { return {NameOfRow(rowId), UuidOfRow(rowId)}; }
  // As the instrument's panel would, and waits until the mirror follows.
  void SelectSlot(int slot) {
    Aldervine::Simulator::Instrument& sim = Sim();
    (void)sim;
    mConnection->GetObject("|lumenfold|Set List Slot")
        ->SetValue(Aldervine::ParameterValue(int32_t{slot}), static_cast<Aldervine::Object::ChangeType>(2));
    // Fails the test unless the client's mirror catches up within 1000 ms, so a following
    // WriteSetList sees the new selection.
    ASSERT_TRUE(mConnection->MakeCheckpoint(1000));
  }

  std::unique_ptr<SimulatorServer> mServer;
  std::unique_ptr<lftest::SimulatorDeviceConnection> mConnection;
  std::unique_ptr<SetListDevice> mDevice;
};

TEST_F(SetListStorage, ReadsTheSixtyFourSlotsWithTheirPerformancesNames) {
  const long long rowId = OtherSetList();
  const Stored stored = StoredSetList(rowId);
  MP::ObjectInfo info;
  SetListSlots slots;
  // A read costs one ExportToBuffer for the list and then one ReadRecord per slot, as the call
  // counts at the end check.
  ASSERT_EQ(ReadSetList(*mDevice, rowId, info, slots), SetListReadResult::kOk);
  EXPECT_EQ(info.name(), NameOfRow(rowId));
  EXPECT_EQ(info.uuid(), stored.info.uuid());
  int inits = 0;
  for (int i = 0; i < kNumSetListSlots; ++i) {
    const auto& slot = slots[static_cast<size_t>(i)];
    EXPECT_EQ(slot.mUuid, stored.uuids[static_cast<size_t>(i)]) << i;
    long long row = 0;
    // Each stored uuid must resolve to a row on the instrument, and the slot's name must be that
    // row's name.
    ASSERT_TRUE(mDevice->GetRowIdForUuid(slot.mUuid, row)) << i;
    EXPECT_EQ(slot.mName, NameOfRow(row)) << i;
    inits += slot.mUuid == InitPerformanceUuid() ? 1 : 0;
  }
  EXPECT_GT(inits, 0) << "the seeded lists leave slots on the Init Performance";
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.ExportToBuffer"), 1);
  // 64 reads for 64 slots: Init Performance slots are read one by one like any other.
  EXPECT_EQ(Sim().CallCount("SoundLibraryService.ReadRecord"), 64);
}

TEST_F(SetListStorage, ASlotWhosePerformanceIsGoneKeepsItsUuidAndShowsTheInitPerformance) {
  const long long rowId = OtherSetList();
  SetListSlots slots;
  MP::ObjectInfo info;
  ASSERT_EQ(ReadSetList(*mDevice, rowId, info, slots), SetListReadResult::kOk);
  const long long performance = Seed().performanceRows.at(3);
  // Slot 5 (A6) is pointed at a real performance, stored, and that performance is then deleted, so
  // the next read meets a uuid with no row.
  slots[5] = SlotOfRow(performance);
  const Poco::UUID uuid = slots[5].mUuid;
  ASSERT_EQ(WriteSetList(*mDevice, rowId, slots, info.name(), false), SetListWriteResult::kOk);
  Aldervine::SparseSet<long long> gone;
  gone.AddRange({performance, performance + 1});
  ASSERT_TRUE(mDevice->GetSoundLibrary()->DeleteSound(gone));

  SetListSlots read;
  ASSERT_EQ(ReadSetList(*mDevice, rowId, info, read), SetListReadResult::kOk);
  // The read falls back to the Init Performance name but keeps the stored uuid rather than
  // replacing it.
  EXPECT_EQ(read[5], (DatabaseIdAndName{" Init Performance", uuid}));
}

TEST_F(SetListStorage, UnreadableListsAreRefused) {
  MP::ObjectInfo info;
  SetListSlots slots;
  // A row id with no record fails at export; a performance row exports fine but is not a set list
  // image, so it is refused as unrecognized.
  EXPECT_EQ(ReadSetList(*mDevice, 999999, info, slots), SetListReadResult::kExportFailed);
  EXPECT_EQ(ReadSetList(*mDevice, Seed().performanceRows.at(0), info, slots), SetListReadResult::kUnrecognized);
}

TEST_F(SetListStorage, WritingStoresTheSlotsAndNameUnderTheSameRowWithinAPopup) {
  const long long rowId = OtherSetList();
  MP::ObjectInfo info;
  SetListSlots slots;
  ASSERT_EQ(ReadSetList(*mDevice, rowId, info, slots), SetListReadResult::kOk);
  // The record count is taken first to show the write replaces the image in place rather than
  // adding a record.
  const auto before = Sim().WithDatabase([](const auto& db) { return db.Records().size(); });
  slots[0] = SlotOfRow(Seed().performanceRows.at(10));
  slots[63] = SlotOfRow(Seed().performanceRows.at(11));
  slots[7] = InitPerformanceSlot();
  ASSERT_EQ(WriteSetList(*mDevice, rowId, slots, "Renamed List", false), SetListWriteResult::kOk);

  // Slots 0, 63 and 7 cover both ends of the list and a move back to the Init Performance.
  const Stored stored = StoredSetList(rowId);
  EXPECT_EQ(Sim().WithDatabase([](const auto& db) { return db.Records().size(); }), before) << "replaced in place";
  EXPECT_EQ(stored.info.name(), "Renamed List");
  EXPECT_EQ(stored.info.product(), mConnection->GetProductNameCode());
  EXPECT_EQ(stored.info.uuid(), info.uuid());
  EXPECT_EQ(stored.info.author(), info.author()) << "the rest of the metadata stays";
  for (int i = 0; i < kNumSetListSlots; ++i)
    EXPECT_EQ(stored.uuids[static_cast<size_t>(i)], slots[static_cast<size_t>(i)].mUuid) << i;
  // One popup and one lock bracket the write: shown and taken before, cleared and lifted after.
  EXPECT_THAT(Sim().Popups(), ElementsAre(Pair("Transferring data", -1), Pair("", -1)));
  EXPECT_THAT(Sim().ActivityLocks(), ElementsAre(true, false));
  // Only the active list touches live objects; this is the other list.
  EXPECT_EQ(Sim().CallCount("ObjectService.SetValue"), 0) << "not the active list";
}

TEST_F(SetListStorage, FailuresEndTheWriteAndStillLiftThePopupAndTheLock) {
  const long long rowId = OtherSetList();
  MP::ObjectInfo info;
  SetListSlots slots;
  ASSERT_EQ(ReadSetList(*mDevice, rowId, info, slots), SetListReadResult::kOk);
  const std::string before = Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->image; });
  slots[1] = SlotOfRow(Seed().performanceRows.at(2));

  // Both failures below still produce a full popup and lock bracket each, as the four-entry lists
  // show.
  EXPECT_EQ(WriteSetList(*mDevice, 999999, slots, "x", true), SetListWriteResult::kNoRecord);
  // Only the first ImportFromBuffer fails, so the failure is confined to this write.
  Sim().FailNthCall("SoundLibraryService.ImportFromBuffer", 1, MP::RESULT_GENERIC_FAILURE);
  EXPECT_EQ(WriteSetList(*mDevice, rowId, slots, "x", true), SetListWriteResult::kImportFailed);
  // A failed import leaves the stored image byte for byte as it was.
  EXPECT_EQ(Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->image; }), before);
  EXPECT_THAT(Sim().Popups(), ElementsAre(Pair("Transferring data", -1), Pair("", -1), Pair("Transferring data", -1),
                                          Pair("", -1)));
  EXPECT_THAT(Sim().ActivityLocks(), ElementsAre(true, false, true, false));
  EXPECT_EQ(Sim().CallCount("ObjectService.SetValue"), 0);
}

// The active list also sets the instrument's live objects; the selected slot
// is cleared first when it is about to play something else.
TEST_F(SetListStorage, WritingTheActiveListSetsTheLiveObjects) {
  const long long rowId = Seed().setListRows.at(0);
  // Row 0 is the active list: the live Select object holds its row id.
  ASSERT_EQ(Sim().ObjectValue("|lumenfold|Set List Select").int_64_value(), rowId);
  MP::ObjectInfo info;
  SetListSlots slots;
  ASSERT_EQ(ReadSetList(*mDevice, rowId, info, slots), SetListReadResult::kOk);
  const long long newPerformance = Seed().performanceRows.at(20);
  // Slot index 3 is item A4: letter 'A' + i / 16, number i % 16 + 1.
  slots[3] = SlotOfRow(newPerformance);

  // Slot 5 is selected and keeps its performance: it stays selected.
  SelectSlot(5);
  ASSERT_EQ(WriteSetList(*mDevice, rowId, slots, "Live Tonight", true), SetListWriteResult::kOk);
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List Slot").int_value(), 5);
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List|Name").string_value(), "Live Tonight");
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List|Items|A4").int_64_value(), newPerformance);

  // Slot 3 is selected and gets another performance: the selection goes first.
  SelectSlot(3);
  // Slot 3 is now selected and gets a different performance, which forces the selection to be
  // cleared first.
  slots[3] = SlotOfRow(Seed().performanceRows.at(21));
  // Marks the call log so only this write's SetValue calls are counted.
  const size_t callsBefore = Sim().Calls().size();
  ASSERT_EQ(WriteSetList(*mDevice, rowId, slots, "Live Tonight", true), SetListWriteResult::kOk);
  // -1 is the cleared selection the write left behind.
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List Slot").int_value(), -1);
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List|Items|A4").int_64_value(), Seed().performanceRows.at(21));
  std::vector<std::string> setValues;
  const auto calls = Sim().Calls();
  for (size_t i = callsBefore; i < calls.size(); ++i)
    if (calls[i].method == "ObjectService.SetValue")
      setValues.push_back(calls[i].method);
  // The name, still "Live Tonight", is not set again, nor are the 63 unchanged items.
  EXPECT_EQ(setValues.size(), 2u) << "the slot selection, then the one item that changed";

  for (int i = 0; i < kNumSetListSlots; ++i) {
    long long row = 0;
    ASSERT_TRUE(mDevice->GetRowIdForUuid(slots[static_cast<size_t>(i)].mUuid, row));
    // For example i = 17 gives "B2" and i = 63 gives "D16".
    const std::string path =
        std::string("|lumenfold|Set List|Items|") + static_cast<char>('A' + i / 16) + std::to_string(i % 16 + 1);
    // Every live item must hold the row that its slot's uuid resolves to, not only the one that
    // changed.
    EXPECT_EQ(Sim().ObjectValue(path).int_64_value(), row) << path;
  }
}

TEST_F(SetListStorage, WithoutASlotObjectEveryItemIsStillWritten) {
  const long long rowId = Seed().setListRows.at(0);
  // Takes away the client's Slot object; the write must then go on without clearing a selection.
  mConnection->StandIn("|lumenfold|Set List Slot", nullptr);
  MP::ObjectInfo info;
  SetListSlots slots;
  ASSERT_EQ(ReadSetList(*mDevice, rowId, info, slots), SetListReadResult::kOk);
  for (int i = 0; i < kNumSetListSlots; ++i)
    slots[static_cast<size_t>(i)] = SlotOfRow(Seed().performanceRows.at(static_cast<size_t>(i)));
  ASSERT_EQ(WriteSetList(*mDevice, rowId, slots, info.name(), true), SetListWriteResult::kOk);
  for (int i = 0; i < kNumSetListSlots; ++i) {
    const std::string path =
        std::string("|lumenfold|Set List|Items|") + static_cast<char>('A' + i / 16) + std::to_string(i % 16 + 1);
    EXPECT_EQ(Sim().ObjectValue(path).int_64_value(), Seed().performanceRows.at(static_cast<size_t>(i))) << path;
  }
  // The simulator's own slot value still reads -1.
  EXPECT_EQ(Sim().ObjectValue("|lumenfold|Set List Slot").int_value(), -1);
}

} // namespace
