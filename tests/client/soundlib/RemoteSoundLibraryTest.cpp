// The remote sound library against the simulated instrument: what every
// operation sends and gives back, how it fails (result not OK, transport
// error, wrong counts), and how the instrument's notices reach listeners.
#include "SoundLibraryFixture.h"

#include "core/Util/UuidUtil.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"

#include <atomic>
#include <functional>
#include <future>

namespace {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using Aldervine::RemoteSoundLibrary;
using Aldervine::SoundLibraryBase;
using Aldervine::SparseSet;
using lftest::SoundLibraryLoopback;
using Records = SoundLibraryBase::Records;

// Builds a set from half-open row ranges; for example Rows({{7, 8}}) holds only row 7, which is
// how single rows are passed below.
SparseSet<long long> Rows(std::initializer_list<std::pair<long long, long long>> ranges) {
  SparseSet<long long> set;
  for (const auto& [start, end] : ranges)
    set.AddRange({start, end});
  return set;
}

// Reads a row's UUID straight from the simulator's database, not through the library, so library
// answers can be compared with it; it expects db.Find to find the row.
Poco::UUID UuidOfRow(lftest::SoundLibraryLoopback& t, int64_t row) {
  return t.Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
    Poco::UUID uuid;
    Aldervine::UuidUtil::CopyFromBytes(db.Find(row)->info.uuid(), uuid);
    return uuid;
  });
}

// ---------------------------------------------------------------------------
// Construction and collections

TEST_F(SoundLibraryLoopback, CollectionMirrorIsReadAtConnection) {
  // Right after connecting, every seeded collection must appear in the library's mirror under its
  // UUID with the same name, sizes and preload flag, with no call made by the test.
  const auto& seeded = Instrument().Seed().collections;
  const auto mirror = library->GetSampleCollections();
  ASSERT_FALSE(seeded.empty());
  ASSERT_EQ(mirror.size(), seeded.size());
  for (const auto& c : seeded) {
    Poco::UUID uuid;
    ASSERT_TRUE(Aldervine::UuidUtil::CopyFromBytes(c.uuid, uuid));
    const auto& info = mirror.at(uuid);
    EXPECT_EQ(info.mName, c.name);
    // The expected vendor name depends on one byte of the seeded UUID.
    EXPECT_EQ(info.mVendorName, c.uuid[4] == 0 ? "Mirx" : "Zub");
    EXPECT_EQ(info.mStorageSizeBytes, c.storageSizeBytes);
    EXPECT_EQ(info.mRamSizeBytes, c.ramSizeBytes);
    EXPECT_EQ(info.mPreload, c.preload);
  }
}

// Records every listener callback under one mutex, since callbacks come from the client while the
// test reads the vectors after Settle() and RemoveListener.
struct RecordingListener : SoundLibraryBase::Listener {
  void SoundLibrarySoundAdded(SoundLibraryBase*, const SparseSet<long long>& rows) override { Push("added", rows); }
  void SoundLibrarySoundRemoved(SoundLibraryBase*, const SparseSet<long long>& rows) override {
    Push("removed", rows);
  }
  void SoundLibrarySoundChanged(SoundLibraryBase*, const SparseSet<long long>& rows) override {
    Push("changed", rows);
  }
  void SoundLibraryCollectionAdded(SoundLibraryBase*, const SoundLibraryBase::UuidNameMap& c) override {
    std::lock_guard<std::mutex> lock(mutex);
    collectionsAdded.push_back(c);
  }
  void SoundLibraryCollectionRemoved(SoundLibraryBase*, const SoundLibraryBase::UuidNameMap& c) override {
    std::lock_guard<std::mutex> lock(mutex);
    collectionsRemoved.push_back(c);
  }
  void SoundLibraryCollectionPreloadChanged(SoundLibraryBase*, const Poco::UUID& uuid, bool preload) override {
    std::lock_guard<std::mutex> lock(mutex);
    preloads.emplace_back(uuid, preload);
  }
  // Shared by the three row-set callbacks; the kind string keeps added, removed and changed apart
  // within one ordered list.
  void Push(const char* kind, const SparseSet<long long>& rows) {
    std::lock_guard<std::mutex> lock(mutex);
    sounds.emplace_back(kind, rows);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, SparseSet<long long>>> sounds;
  std::vector<SoundLibraryBase::UuidNameMap> collectionsAdded, collectionsRemoved;
  std::vector<std::pair<Poco::UUID, bool>> preloads;
};

// SetCollectionPreload sends nothing when the value already matches the mirror, asks and is
// refused for an unknown UUID, and on a real change updates the mirror only through the notice
// that follows.
TEST_F(SoundLibraryLoopback, PreloadIsAskedOnlyForAChangeAndTheMirrorFollowsTheNotice) {
  RecordingListener listener;
  library->AddListener(&listener);
  // A copy: the simulator's own record changes with the call.
  const auto c = Instrument().Seed().collections.front();
  Poco::UUID uuid;
  Aldervine::UuidUtil::CopyFromBytes(c.uuid, uuid);

  const int before = Instrument().CallCount("SoundLibraryService.SetCollectionPreload");
  // c.preload equals the mirrored value, so the call count must stay the same.
  EXPECT_TRUE(library->SetCollectionPreload(uuid, c.preload)); // same as mirrored: no call
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.SetCollectionPreload"), before);
  EXPECT_FALSE(library->SetCollectionPreload(Poco::UUID::null(), true)); // unknown: asked, refused

  EXPECT_TRUE(library->SetCollectionPreload(uuid, !c.preload));
  // Mirror and listener are checked only after Settle(), as both follow the instrument's notice
  // rather than the call's reply.
  Settle();
  EXPECT_EQ(library->GetSampleCollections().at(uuid).mPreload, !c.preload);
  ASSERT_EQ(listener.preloads.size(), 1u);
  EXPECT_EQ(listener.preloads[0].first, uuid);
  library->RemoveListener(&listener);
}

// ---------------------------------------------------------------------------
// Notices published on the broadcast id

MP::ServerPublishMessage SoundAdded(std::initializer_list<int64_t> ids) {
  // Object id 1 is the broadcast id on which these library notices are published.
  MP::ServerPublishMessage m;
  m.set_object_id(1);
  auto* added = m.mutable_sound_library_sound_added();
  // Ids are pushed one by one; consecutive pairs form ranges, so {1, 4, 10, 11} stands for rows 1
  // to 3 and row 10.
  for (int64_t id : ids)
    added->add_id_range(id);
  return m;
}

// Three notices arrive in order: two full pairs; an odd list whose last value is dropped while the
// size assertion is logged; and an empty list that still reaches the listener as an empty set.
TEST_F(SoundLibraryLoopback, SoundNoticesPassTheirRowSets) {
  log.Clear();
  RecordingListener listener;
  library->AddListener(&listener);
  Instrument().Publish(SoundAdded({1, 4, 10, 11}));
  Instrument().Publish(SoundAdded({1, 4, 9})); // odd: the last value is dropped
  Instrument().Publish(SoundAdded({}));
  Settle();
  library->RemoveListener(&listener);
  ASSERT_EQ(listener.sounds.size(), 3u);
  EXPECT_EQ(listener.sounds[0].second, Rows({{1, 4}, {10, 11}}));
  EXPECT_EQ(listener.sounds[1].second, Rows({{1, 4}}));
  EXPECT_TRUE(log.Contains("source.size() % 2 == 0"));
  EXPECT_TRUE(listener.sounds[2].second.IsEmpty());
}

// Collection notices: name and UUID lists of different lengths are rejected as an internal error,
// unparsable UUID text is skipped, a new UUID gets an entry with zero sizes, and an already
// mirrored UUID keeps its old name.
TEST_F(SoundLibraryLoopback, CollectionNoticesUpdateTheMirrorAndSurviveBadInput) {
  log.Clear();
  RecordingListener listener;
  library->AddListener(&listener);
  const auto& existing = Instrument().Seed().collections.front();
  Poco::UUID existingUuid;
  Aldervine::UuidUtil::CopyFromBytes(existing.uuid, existingUuid);
  const auto before = library->GetSampleCollections();
  const std::string fresh = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

  // Names and UUIDs of different lengths: an internal error, nothing changes.
  Instrument().PublishCollectionChange(true, {"A", "B"}, {fresh});
  // Text that is no UUID: the entry is skipped, the thread goes on.
  Instrument().PublishCollectionChange(true, {"Bad"}, {"not-a-uuid"});
  // A new one beside one already mirrored (which keeps its entry).
  Instrument().PublishCollectionChange(true, {"Fresh", "Renamed"}, {fresh, existingUuid.toString()});
  Settle();
  EXPECT_TRUE(log.Contains("BUG: 0"));
  const auto after = library->GetSampleCollections();
  // Only Fresh adds an entry; the mismatched notice adds nothing and Renamed does not replace the
  // existing name.
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.at(Poco::UUID(fresh)).mName, "Fresh");
  EXPECT_EQ(after.at(Poco::UUID(fresh)).mStorageSizeBytes, 0u);
  EXPECT_EQ(after.at(existingUuid).mName, existing.name);
  ASSERT_EQ(listener.collectionsAdded.size(), 2u); // the bad-text notice still reports its (empty) set
  // The second added callback carries both names of the third notice, the already mirrored one
  // included.
  EXPECT_EQ(listener.collectionsAdded[1].size(), 2u);

  // Removal, also of a collection that has no entry.
  const std::string unknown = "6ba7b812-9dad-11d1-80b4-00c04fd430c8";
  // Removing fresh brings the mirror back to its earlier size; the UUID without an entry causes no
  // error, and both are reported to the listener in one callback.
  Instrument().PublishCollectionChange(false, {"Fresh", "Gone"}, {fresh, unknown});
  // A preload notice with a short UUID is ignored.
  MP::ServerPublishMessage shortPreload;
  shortPreload.set_object_id(1);
  // Eight bytes is too short for a UUID, so no preload callback may follow.
  shortPreload.mutable_sound_library_collection_preload_changed()->set_uuid(std::string(8, '\1'));
  shortPreload.mutable_sound_library_collection_preload_changed()->set_preload(true);
  Instrument().Publish(shortPreload);
  Settle();
  library->RemoveListener(&listener);
  EXPECT_EQ(library->GetSampleCollections().size(), before.size());
  ASSERT_EQ(listener.collectionsRemoved.size(), 1u);
  EXPECT_EQ(listener.collectionsRemoved[0].size(), 2u);
  EXPECT_TRUE(listener.preloads.empty());
}

// ---------------------------------------------------------------------------
// Import and export

TEST_F(SoundLibraryLoopback, DryRunChangesNothingAndImportThenExportIsByteIdentical) {
  // Export, delete, dry-run import, real import, export again: the second image must match the
  // first byte for byte.
  const int64_t row = Instrument().Seed().performanceRows.front();
  std::string image;
  ASSERT_TRUE(library->ExportToBuffer(row, &image));
  ASSERT_FALSE(image.empty());

  // Remove the item, so that importing its image makes it anew.
  ASSERT_TRUE(library->DeleteSound(Rows({{row, row + 1}})));
  const size_t count = NumRecords();

  SoundLibraryBase::ImportOption option;
  option.mDryRun = true;
  SoundLibraryBase::ImportResult dry;
  // Set to 9 first, so the expected 0 shows that the dry run writes the field.
  dry.mNumFilesImported = 9;
  ASSERT_TRUE(library->ImportFromBuffer(image, option, dry));
  // A dry run reports one record but leaves the database count unchanged.
  EXPECT_EQ(NumRecords(), count);
  ASSERT_EQ(dry.mImportedRecords.size(), 1u);
  EXPECT_EQ(dry.mNumFilesImported, 0);
  EXPECT_EQ(dry.mNumRecordsImported, 1);

  option.mDryRun = false;
  SoundLibraryBase::ImportResult imported;
  ASSERT_TRUE(library->ImportFromBuffer(image, option, imported));
  ASSERT_EQ(imported.mImportedRecords.size(), 1u);
  EXPECT_EQ(NumRecords(), count + 1);
  const auto& record = imported.mImportedRecords[0];
  // The imported record's UUID must match what the simulator stores for its new row.
  EXPECT_EQ(record.mUuid, UuidOfRow(*this, record.mRowId));

  std::string again;
  ASSERT_TRUE(library->ExportToBuffer(record.mRowId, &again));
  EXPECT_EQ(again, image);
}

// Rows are asked for out of seed order and the images must follow the request order; the five old
// entries are replaced, leaving exactly three.
TEST_F(SoundLibraryLoopback, ExportToBuffersGivesOneImagePerRowInOrder) {
  const auto& rows = Instrument().Seed().performanceRows;
  ASSERT_GE(rows.size(), 3u);
  const std::vector<long long> ids{rows[2], rows[0], rows[1]};
  std::vector<std::string> images(5, "old");
  ASSERT_TRUE(library->ExportToBuffers(ids, &images));
  ASSERT_EQ(images.size(), 3u);
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string one;
    ASSERT_TRUE(library->ExportToBuffer(ids[i], &one));
    EXPECT_EQ(images[i], one) << i;
  }
}

// With no buffers there is nothing to send, and the call succeeds with zero records.
TEST_F(SoundLibraryLoopback, ImportFromBuffersWithoutBuffersSucceedsEmpty) {
  SoundLibraryBase::ImportResult result;
  ASSERT_TRUE(library->ImportFromBuffers({}, {}, result));
  EXPECT_EQ(result.mNumRecordsImported, 0);
  EXPECT_TRUE(result.mImportedRecords.empty());
}

// All three imports fail against the simulator but treat their results differently. The folder
// result keeps its count, while file and rebuild zero theirs, and the one ImportFolder request
// still carries the path.
TEST_F(SoundLibraryLoopback, UnsupportedImportsFailAndLeaveTheirResultsAsDescribed) {
  log.Clear();
  SoundLibraryBase::ImportOption option;
  option.mPath = Poco::Path("/Internal/Sounds");
  SoundLibraryBase::ImportResult folder;
  folder.mNumFilesImported = 7;
  EXPECT_FALSE(library->ImportFilesFromFolder(option, folder));
  EXPECT_EQ(folder.mNumFilesImported, 7); // untouched
  SoundLibraryBase::ImportResult file;
  file.mNumFilesImported = 7;
  EXPECT_FALSE(library->ImportFile(option, file));
  EXPECT_EQ(file.mNumFilesImported, 0); // cleared
  SoundLibraryBase::ImportResult rebuilt;
  rebuilt.mNumRecordsImported = 3;
  EXPECT_FALSE(library->RebuildDatabase(rebuilt));
  EXPECT_EQ(rebuilt.mNumRecordsImported, 0);
  EXPECT_TRUE(log.Contains("ImportFolder failed"));
  EXPECT_TRUE(log.Contains("ImportFile failed"));
  EXPECT_TRUE(log.Contains("RebuildDatabase failed"));
  const auto calls = Instrument().Calls("SoundLibraryService.ImportFolder");
  ASSERT_EQ(calls.size(), 1u);
  MP::ImportFolderRequest sent;
  ASSERT_TRUE(sent.ParseFromString(calls[0].request));
  EXPECT_EQ(sent.path(), "/Internal/Sounds");
}

// ---------------------------------------------------------------------------
// Records, UUIDs and queries

TEST_F(SoundLibraryLoopback, RecordsByRowIdUuidSetAndList) {
  // Reads one row three ways: by row id, by UUID, and by the UUID recovered from the row id.
  const auto& rows = Instrument().Seed().performanceRows;
  const int64_t row = rows.front();
  SoundLibraryBase::Record record;
  ASSERT_TRUE(library->ReadRecord(static_cast<long long>(row), record));
  EXPECT_EQ(record.id(), row);

  const Poco::UUID uuid = UuidOfRow(*this, row);
  SoundLibraryBase::Record byUuid;
  ASSERT_TRUE(library->ReadRecord(uuid, byUuid));
  EXPECT_EQ(byUuid.id(), row);
  Poco::UUID back;
  ASSERT_TRUE(library->GetUuidForRowId(row, back));
  EXPECT_EQ(back, uuid);

  Records list;
  // The list names rows[1] twice, but the reply holds two records.
  ASSERT_TRUE(library->ReadRecord(std::vector<long long>{rows[1], rows[0], rows[1]}, list));
  ASSERT_EQ(list.size(), 2); // duplicates count once
  const auto sent = Instrument().Calls("SoundLibraryService.ReadMultipleRecords");
  MP::ReadMultipleRecordsRequest request;
  ASSERT_TRUE(request.ParseFromString(sent.back().request));
  // An even row_id count shows that the list was sent as range pairs, not as one value per row.
  EXPECT_EQ(request.row_id_size() % 2, 0);

  long long found = 0;
  ASSERT_TRUE(library->GetRowIdForUuid(uuid, found));
  EXPECT_EQ(found, row);
  // Set to 77 before asking for an unknown UUID, so the check shows a miss leaves found alone.
  found = 77;
  EXPECT_FALSE(library->GetRowIdForUuid(Poco::UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), found));
  EXPECT_EQ(found, 77);
}

// Query calls: the data-type filter matches the simulator's performance rows, unique authors and
// collection names replace whatever the outputs held, and the example record keeps the name
// column.
TEST_F(SoundLibraryLoopback, QueriesOverTheDatabase) {
  const auto performances = RowsOfType(SD::DATA_TYPE_PERFORMANCE);
  SparseSet<long long> ids;
  ASSERT_TRUE(library->GetIdsMatchingDataTypes({SD::DATA_TYPE_PERFORMANCE}, ids));
  EXPECT_EQ(ids.GetNumMembers(), performances.size());
  for (int64_t row : performances)
    EXPECT_TRUE(ids.Contains(row));

  // stale is put in first to show the output is replaced, not merged into.
  std::set<std::string> authors{"stale"};
  ASSERT_TRUE(library->GetUniqueStringValues(SD::COLUMN_AUTHOR, authors, SD::DATA_TYPE_PERFORMANCE));
  EXPECT_EQ(authors.count("stale"), 0u);
  EXPECT_FALSE(authors.empty());

  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(library->GetCollectionNames({}, names));
  EXPECT_EQ(std::count(names.begin(), names.end(), "stale"), 0);

  std::set<int> columns{SD::COLUMN_NAME, SD::COLUMN_AUTHOR};
  SoundLibraryBase::Record example;
  ASSERT_TRUE(library->GetExampleRecord(Rows({{performances[0], performances[0] + 1}}), columns, example));
  EXPECT_TRUE(columns.count(SD::COLUMN_NAME));
}

// Edits one performance in three ways and reads it back after each. The library's change notices
// arrive afterwards and are checked after Settle().
TEST_F(SoundLibraryLoopback, MetadataObjectInfoAndTags) {
  RecordingListener listener;
  library->AddListener(&listener);
  const int64_t row = Instrument().Seed().performanceRows.front();
  SoundLibraryBase::Record record;
  ASSERT_TRUE(library->ReadRecord(static_cast<long long>(row), record));

  MP::ObjectInfo info = record.info();
  info.set_note("edited");
  long long updated = 0;
  // UpdateObjectInfo reports, through updated, the row it changed.
  ASSERT_TRUE(library->UpdateObjectInfo(info, updated));
  EXPECT_EQ(updated, row);

  SoundLibraryBase::Record example;
  example.mutable_info()->set_author("Someone Else");
  ASSERT_TRUE(library->UpdateMetadata(static_cast<long long>(row), {SD::COLUMN_AUTHOR}, example));
  std::vector<std::string> tags{"warm"};
  ASSERT_TRUE(library->AddTag(Rows({{row, row + 1}}), tags));
  ASSERT_TRUE(library->ReadRecord(static_cast<long long>(row), record));
  EXPECT_EQ(record.info().note(), "edited");
  EXPECT_EQ(record.info().author(), "Someone Else");
  EXPECT_EQ(std::count(record.info().tag().begin(), record.info().tag().end(), "warm"), 1);
  ASSERT_TRUE(library->RemoveTag(Rows({{row, row + 1}}), tags));
  ASSERT_TRUE(library->ReadRecord(static_cast<long long>(row), record));
  EXPECT_EQ(std::count(record.info().tag().begin(), record.info().tag().end(), "warm"), 0);

  Settle();
  library->RemoveListener(&listener);
  ASSERT_FALSE(listener.sounds.empty());
  // Only the first row-set notice is checked: a change that includes this row.
  EXPECT_EQ(listener.sounds.front().first, "changed");
  EXPECT_TRUE(listener.sounds.front().second.Contains(row));
}

// Duplicates one real row and one missing row. The copy's id is appended after the -1 already
// there, the missing row lands in mFailedIds, and one UUID matches the copy's.
TEST_F(SoundLibraryLoopback, DuplicateAppendsAndDeleteRemoves) {
  RecordingListener listener;
  library->AddListener(&listener);
  const auto& rows = Instrument().Seed().performanceRows;
  SoundLibraryBase::DuplicateResult result;
  result.mResultIds = {-1};
  ASSERT_TRUE(library->DuplicateSound({rows[0], 999999}, {true, false}, result));
  ASSERT_EQ(result.mResultIds.size(), 2u);
  EXPECT_EQ(result.mResultIds[0], -1);
  EXPECT_EQ(result.mFailedIds, std::vector<long long>{999999});
  ASSERT_EQ(result.mResultUuids.size(), 1u);
  EXPECT_EQ(result.mResultUuids[0], UuidOfRow(*this, result.mResultIds[1]));

  const long long copy = result.mResultIds[1];
  // Deleting the copy must bring a removed notice that contains it, after which the copy can no
  // longer be read.
  ASSERT_TRUE(library->DeleteSound(Rows({{copy, copy + 1}})));
  Settle();
  library->RemoveListener(&listener);
  bool sawRemoval = false;
  for (const auto& [kind, set] : listener.sounds)
    sawRemoval = sawRemoval || (kind == "removed" && set.Contains(copy));
  EXPECT_TRUE(sawRemoval);
  SoundLibraryBase::Record gone;
  log.Clear();
  EXPECT_FALSE(library->ReadRecord(copy, gone));
}

// Success paths of the remaining calls. Outputs such as the sample list are appended to, the
// conversion set is emptied, and the total wave data size is the sum of the RAM sizes of preloaded
// seeded collections.
TEST_F(SoundLibraryLoopback, CollectionsRemapProgramUpdateAndConversionSucceed) {
  std::vector<std::pair<Poco::UUID, std::string>> samples{{Poco::UUID::null(), "kept"}};
  ASSERT_TRUE(library->GetCollectionMultiSampleList(samples, {"Factory"}));
  EXPECT_EQ(samples.size(), 1u); // appended to, never cleared
  std::map<Poco::UUID, Poco::UUID> table;
  std::string text = "old";
  ASSERT_TRUE(library->GetMultiSampleRemapTable({}, {"Factory"}, &table, &text));
  // With an empty collection map the remap reports 0.
  EXPECT_EQ(library->RemapAllMultiSampleReferences({}, {"Factory"}, &text), 0);
  SoundLibraryBase::UpdateProgramInPerformanceResult update;
  const auto& rows = Instrument().Seed().performanceRows;
  ASSERT_TRUE(library->UpdateProgramInPerformance(Rows({{rows[0], rows[0] + 1}}), {true}, update));
  ASSERT_EQ(update.mRecords.size(), 1u);
  EXPECT_EQ(update.mRecords[0].mPerformanceRowId, rows[0]);
  SparseSet<long long> converted = Rows({{1, 2}});
  // converted starts holding row 1; after a successful call it must be empty.
  ASSERT_TRUE(library->PerformSoundConversionTasks(&converted, true));
  EXPECT_TRUE(converted.IsEmpty());
  // The expected total is worked out from the seed: each preloaded collection adds its
  // ramSizeBytes, and others add 0.
  EXPECT_EQ(library->GetTotalWaveMotionDataSizeBytes(),
            [&] {
              uint64_t total = 0;
              for (const auto& c : Instrument().Seed().collections)
                total += c.preload ? c.ramSizeBytes : 0;
              return total;
            }());
}

// ---------------------------------------------------------------------------
// Failures: every wrapper answers its failure value and logs its text, both
// for a result other than RESULT_OK and for a call that does not complete.

struct FailureCase {
  const char* name;
  const char* method; // "SoundLibraryService.X"
  // Runs the operation and returns true if it wrongly reported success or changed its outputs, so
  // a handled failure yields false.
  std::function<bool(RemoteSoundLibrary&, SoundLibraryLoopback&)> call;
  // Log text expected when the reply's result is not OK.
  const char* failureText;
  // Log text expected when the call fails in transport.
  const char* transportText;
};

// Every FailureCase runs twice, once for each failure kind.
class WrapperFailures : public SoundLibraryLoopback, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WrapperFailures, ResultNotOk) {
  log.Clear();
  // Only the first call of the named method fails; calls to other methods, such as the export that
  // precedes an import, go through.
  Instrument().FailNthCall(GetParam().method, 1, MP::RESULT_GENERIC_FAILURE);
  EXPECT_FALSE(GetParam().call(*library, *this));
  EXPECT_TRUE(log.Contains(GetParam().failureText)) << log.All();
}

TEST_P(WrapperFailures, TransportError) {
  log.Clear();
  server->FailNthCallInTransport(GetParam().method, 1);
  EXPECT_FALSE(GetParam().call(*library, *this));
  EXPECT_TRUE(log.Contains(GetParam().transportText)) << log.All();
}

// First seeded performance, used wherever an existing row is needed.
long long FirstPerformance(SoundLibraryLoopback& t) { return t.Instrument().Seed().performanceRows.front(); }

INSTANTIATE_TEST_SUITE_P(
    Operations, WrapperFailures,
    ::testing::Values(
        FailureCase{"ImportFromBuffers", "SoundLibraryService.ImportFromBuffer",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      std::string image;
                      l.ExportToBuffer(FirstPerformance(t), &image);
                      SoundLibraryBase::ImportResult r;
                      const bool ok = l.ImportFromBuffers({image}, {}, r);
                      // A failure must yield false together with no imported records.
                      return ok || !r.mImportedRecords.empty();
                    },
                    "ImportFromBuffers failed", "RemoteSoundLibrary::ImportFromBuffers. MRPC Error: "},
        FailureCase{"UpdateObjectInfos", "SoundLibraryService.UpdateObjectInfo",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      SparseSet<long long> rows;
                      rows.AddRange({1, 2});
                      // rows starts holding row 1; a handled failure must leave it empty.
                      return l.UpdateObjectInfos({MP::ObjectInfo()}, rows) || !rows.IsEmpty();
                    },
                    "UpdateObjectInfos failed", "RemoteSoundLibrary::UpdateObjectInfos. MRPC Error: "},
        FailureCase{"UpdateMetadata", "SoundLibraryService.UpdateMetadata",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      return l.UpdateMetadata(FirstPerformance(t), {SD::COLUMN_NOTE}, {});
                    },
                    "UpdateMetadata failed", "RemoteSoundLibrary::UpdateMetadata. MRPC Error: "},
        FailureCase{"AddTag", "SoundLibraryService.AddTag",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      std::vector<std::string> tags{"x"};
                      return l.AddTag(Rows({{FirstPerformance(t), FirstPerformance(t) + 1}}), tags);
                    },
                    "AddTag failed", "RemoteSoundLibrary::AddTag. MRPC Error: "},
        FailureCase{"RemoveTag", "SoundLibraryService.RemoveTag",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      std::vector<std::string> tags{"x"};
                      return l.RemoveTag(Rows({{FirstPerformance(t), FirstPerformance(t) + 1}}), tags);
                    },
                    "RemoveTag failed", "RemoteSoundLibrary::RemoveTag. MRPC Error: "},
        FailureCase{"ReadRecord", "SoundLibraryService.ReadRecord",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      // For a single-record read the non-OK text is a source location and the
                      // transport text only the generic prefix; the record's id must stay -5.
                      SoundLibraryBase::Record r;
                      r.set_id(-5);
                      return l.ReadRecord(FirstPerformance(t), r) || r.id() != -5;
                    },
                    "ReadRecord()@core/API/Client/RemoteSoundLibrary", "MRPC Error: "},
        FailureCase{"ReadRecordSet", "SoundLibraryService.ReadMultipleRecords",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      Records r;
                      r.Add()->set_id(-5);
                      // The list must keep its one entry with id -5.
                      return l.ReadRecord(Rows({{FirstPerformance(t), FirstPerformance(t) + 1}}), r) ||
                             r.size() != 1 || r.Get(0).id() != -5;
                    },
                    "ReadRecord failed", "ReadRecord()@core/API/Client/RemoteSoundLibrary"},
        FailureCase{"GetExampleRecord", "SoundLibraryService.GetExampleRecord",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      std::set<int> columns{SD::COLUMN_NAME};
                      SoundLibraryBase::Record r;
                      return l.GetExampleRecord(Rows({{FirstPerformance(t), FirstPerformance(t) + 1}}), columns, r);
                    },
                    "GetExampleRecord failed", "RemoteSoundLibrary::GetExampleRecord. MRPC Error: "},
        FailureCase{"GetIdsMatchingDataTypes", "SoundLibraryService.GetIdsMatchingDataTypes",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      SparseSet<long long> rows = Rows({{5, 6}});
                      // The set must still equal {5}.
                      return l.GetIdsMatchingDataTypes({SD::DATA_TYPE_PERFORMANCE}, rows) || rows != Rows({{5, 6}});
                    },
                    "GetIdsMatchingDataTypes failed", "RemoteSoundLibrary::GetIdsMatchingDataTypes. MRPC Error: "},
        FailureCase{"GetUniqueStringValues", "SoundLibraryService.GetUniqueStringValues",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      std::set<std::string> values{"kept"};
                      // The set must keep only kept.
                      return l.GetUniqueStringValues(SD::COLUMN_AUTHOR, values, SD::DATA_TYPE_PERFORMANCE) ||
                             values != std::set<std::string>{"kept"};
                    },
                    "GetUniqueStringValues failed", "RemoteSoundLibrary::GetUniqueStringValues. MRPC Error: "},
        FailureCase{"GetRowIdsForUuids", "SoundLibraryService.GetRowIdsForUuids",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      std::vector<long long> rows{42};
                      // The vector must still hold only 42.
                      return l.GetRowIdsForUuids({UuidOfRow(t, FirstPerformance(t))}, rows) ||
                             rows != std::vector<long long>{42};
                    },
                    "GetRowIdsForUuids failed", "RemoteSoundLibrary::GetRowIdsForUuids. MRPC Error: "},
        FailureCase{"DeleteSound", "SoundLibraryService.DeleteSound",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      return l.DeleteSound(Rows({{FirstPerformance(t), FirstPerformance(t) + 1}}));
                    },
                    "DeleteSound failed", "RemoteSoundLibrary::DeleteSound. MRPC Error: "},
        FailureCase{"DeleteAllSoundsForType", "SoundLibraryService.DeleteAllSoundsForType",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      return l.DeleteAllSoundsForType({SD::DATA_TYPE_SCALE});
                    },
                    "DeleteAllSoundsForType failed", "RemoteSoundLibrary::DeleteAllSoundsForType. MRPC Error: "},
        FailureCase{"DuplicateSound", "SoundLibraryService.DuplicateSound",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      SoundLibraryBase::DuplicateResult r;
                      // No result ids may appear.
                      return l.DuplicateSound({FirstPerformance(t)}, {}, r) || !r.mResultIds.empty();
                    },
                    "DuplicateSound failed", "RemoteSoundLibrary::DuplicateSound. MRPC Error: "},
        FailureCase{"ExportToBuffer", "SoundLibraryService.ExportToBuffer",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      std::string image = "kept";
                      return l.ExportToBuffer(FirstPerformance(t), &image) || image != "kept";
                    },
                    "ExportToBuffer failed", "RemoteSoundLibrary::ExportToBuffer. MRPC Error: "},
        FailureCase{"ExportToBuffers", "SoundLibraryService.ExportToBuffer",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      // ExportToBuffers sends ExportToBuffer calls, so failing the first one fails
                      // the batch, and the five old entries must be cleared.
                      std::vector<std::string> images(5, "old");
                      return l.ExportToBuffers({FirstPerformance(t), FirstPerformance(t)}, &images) ||
                             !images.empty();
                    },
                    "ExportToBuffer failed", "RemoteSoundLibrary::ExportToBuffer. MRPC Error: "},
        FailureCase{"GetCollectionNames", "SoundLibraryService.GetCollectionNames",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      std::vector<std::string> names{"kept"};
                      // The name list must keep only kept.
                      return l.GetCollectionNames({}, names) || names != std::vector<std::string>{"kept"};
                    },
                    "GetCollectionNames failed", "RemoteSoundLibrary::GetCollectionNames. MRPC Error: "},
        FailureCase{"GetCollectionMultiSampleList", "SoundLibraryService.GetCollectionMultiSampleList",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      std::vector<std::pair<Poco::UUID, std::string>> samples;
                      return l.GetCollectionMultiSampleList(samples, {"Factory"});
                    },
                    "GetCollectionMultiSampleList failed",
                    "RemoteSoundLibrary::GetCollectionMultiSampleList. MRPC Error: "},
        FailureCase{"SetCollectionPreload", "SoundLibraryService.SetCollectionPreload",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      const auto& c = t.Instrument().Seed().collections.front();
                      Poco::UUID uuid;
                      Aldervine::UuidUtil::CopyFromBytes(c.uuid, uuid);
                      // Asks for the opposite of the mirrored value, so that a call is actually
                      // sent.
                      return l.SetCollectionPreload(uuid, !c.preload);
                    },
                    "SetCollectionPreload failed", "RemoteSoundLibrary::SetCollectionPreload. MRPC Error: "},
        FailureCase{"GetMultiSampleRemapTable", "SoundLibraryService.GetMultiSampleRemapTable",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      std::map<Poco::UUID, Poco::UUID> table;
                      std::string text = "kept";
                      // The text must remain kept.
                      return l.GetMultiSampleRemapTable({}, {"Factory"}, &table, &text) || text != "kept";
                    },
                    "GetMultiSampleRemapTable(const UuidNameMap failed",
                    "RemoteSoundLibrary::GetMultiSampleRemapTable(const UuidNameMap. MRPC Error: "},
        FailureCase{"UpdateProgramInPerformance", "SoundLibraryService.UpdateProgramInPerformance",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                      SoundLibraryBase::UpdateProgramInPerformanceResult r;
                      // An empty flag list is passed; only the false return is checked.
                      return l.UpdateProgramInPerformance(Rows({{FirstPerformance(t), FirstPerformance(t) + 1}}),
                                                          {}, r);
                    },
                    "UpdateProgramInPerformance failed",
                    "RemoteSoundLibrary::UpdateProgramInPerformance. MRPC Error: "},
        FailureCase{"PerformSoundConversionTasks", "SoundLibraryService.PerformSoundConversionTasks",
                    [](RemoteSoundLibrary& l, SoundLibraryLoopback&) {
                      SparseSet<long long> rows;
                      // Only the false return is checked, not the set.
                      return l.PerformSoundConversionTasks(&rows, false);
                    },
                    "PerformSoundConversionTasks failed",
                    "RemoteSoundLibrary::PerformSoundConversionTasks. MRPC Error: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls that return a count or size have no separate failure flag. A failed remap returns 0 and
// empties the text, and a broken size query returns 0.
TEST_F(SoundLibraryLoopback, OperationsWithoutAFailureValueReturnWhatTheReplyCarries) {
  log.Clear();
  Instrument().FailNthCall("SoundLibraryService.RemapMultiSampleReferences", 1, MP::RESULT_GENERIC_FAILURE);
  std::string text = "old";
  EXPECT_EQ(library->RemapAllMultiSampleReferences({}, {"Factory"}, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(log.Contains("RemapAllMultiSampleReferences(const UuidNameMap failed"));

  server->FailNthCallInTransport("SoundLibraryService.GetTotalWaveMotionDataSize", 1);
  EXPECT_EQ(library->GetTotalWaveMotionDataSizeBytes(), 0u);
  EXPECT_TRUE(log.Contains("RemoteSoundLibrary::GetTotalWaveMotionDataSizeBytes. MRPC Error: "));
}

// Replies whose counts do not answer the question are failures.
struct CountCase {
  const char* name;
  const char* method;
  // By how many entries the simulator's reply differs: positive adds entries, negative drops them.
  int skew;
  std::function<bool(RemoteSoundLibrary&, SoundLibraryLoopback&)> call; // true: the fault was handled
};

class WrongCounts : public SoundLibraryLoopback, public ::testing::WithParamInterface<CountCase> {};

// The case lambda makes its own checks and returns whether all of them held.
TEST_P(WrongCounts, AreFailuresThatLeaveOutputsAlone) {
  log.Clear();
  Instrument().SetCountSkew(GetParam().method, GetParam().skew);
  EXPECT_TRUE(GetParam().call(*library, *this));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WrongCounts,
    ::testing::Values(
        CountCase{"ImportRecordsForTwoBuffers", "SoundLibraryService.ImportFromBuffer", -1,
                  [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                    std::string image;
                    EXPECT_TRUE(l.ExportToBuffer(FirstPerformance(t), &image));
                    SoundLibraryBase::ImportOption option;
                    option.mDryRun = true;
                    SoundLibraryBase::ImportResult r;
                    r.mNumRecordsImported = 5;
                    // Two buffers answered with one record too few: the whole import fails and the
                    // result drops to zero records instead of keeping a partial one.
                    return !l.ImportFromBuffers({image, image}, option, r) && r.mNumRecordsImported == 0 &&
                           r.mImportedRecords.empty();
                  }},
        CountCase{"RecordsOfASet", "SoundLibraryService.ReadMultipleRecords", 1,
                  [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                    Records r;
                    const long long row = FirstPerformance(t);
                    // One row asked, an extra record answered: refused, with the list left empty.
                    return !l.ReadRecord(Rows({{row, row + 1}}), r) && r.empty();
                  }},
        CountCase{"RowIdsForUuids", "SoundLibraryService.GetRowIdsForUuids", 1,
                  [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                    std::vector<long long> rows{1, 2, 3};
                    long long one = 9;
                    const Poco::UUID uuid = UuidOfRow(t, FirstPerformance(t));
                    // The skew stays in force for both lookups, so each refuses the extra id; the
                    // vector and the single value keep their earlier contents.
                    return !l.GetRowIdsForUuids({uuid}, rows) && rows == std::vector<long long>{1, 2, 3} &&
                           !l.GetRowIdForUuid(uuid, one) && one == 9;
                  }},
        CountCase{"TwoImagesForOne", "SoundLibraryService.ExportToBuffer", 1,
                  [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                    std::string image = "kept";
                    // Two images for one request: refused, and the image remains kept.
                    return !l.ExportToBuffer(FirstPerformance(t), &image) && image == "kept";
                  }},
        CountCase{"ImagesMissing", "SoundLibraryService.ExportToBuffer", -1,
                  [](RemoteSoundLibrary& l, SoundLibraryLoopback& t) {
                    std::vector<std::string> images(5, "old");
                    const long long row = FirstPerformance(t);
                    // Three rows asked for with one image missing: the batch fails and the vector
                    // is cleared rather than filled in part.
                    return !l.ExportToBuffers({row, row, row}, &images) && images.empty();
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The asynchronous remap

std::promise<std::pair<bool, std::string>>* gRemapDone = nullptr;
// Counts completions, so tests can check the callback runs exactly once; a second set_value on the
// same promise would throw.
std::atomic<int> gRemapCalls{0};

// Completion callback: hands the outcome and a copy of the text to the waiting test. It
// dereferences text, so the library must pass a valid pointer.
void OnRemapDone(bool ok, std::string* text) {
  ++gRemapCalls;
  gRemapDone->set_value({ok, *text});
}

class AsyncRemap : public SoundLibraryLoopback {
protected:
  // A plain function pointer carries no state, so each test makes a fresh promise and points the
  // global at it before any remap starts.
  void SetUp() override {
    SoundLibraryLoopback::SetUp();
    gRemapCalls = 0;
    done = std::promise<std::pair<bool, std::string>>();
    gRemapDone = &done;
  }
  // Waits up to 20 seconds for OnRemapDone and returns what it delivered.
  std::pair<bool, std::string> Outcome() {
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }
  std::promise<std::pair<bool, std::string>> done;
  // Output text handed to the remap; the failure tests expect it to still read untouched.
  std::string text = "untouched";
};

TEST_F(AsyncRemap, CompletesOnAWorkerThread) {
  // The asynchronous call returns 0 at once; the outcome arrives later through OnRemapDone.
  EXPECT_EQ(library->RemapAllMultiSampleReferencesAsync({}, {"Factory"}, &text, &OnRemapDone), 0);
  const auto [ok, log] = Outcome();
  EXPECT_TRUE(ok);
  EXPECT_EQ(gRemapCalls.load(), 1);
}

// A reply whose result is not OK: the callback reports false and passes back the text unchanged,
// and the log names the result.
TEST_F(AsyncRemap, AFailedResultLeavesTheTextAlone) {
  log.Clear();
  Instrument().FailNthCall("SoundLibraryService.RemapMultiSampleReferences", 1, MP::RESULT_GENERIC_FAILURE);
  library->RemapAllMultiSampleReferencesAsync({}, {"Factory"}, &text, &OnRemapDone);
  const auto [ok, kept] = Outcome();
  EXPECT_FALSE(ok);
  EXPECT_EQ(kept, "untouched");
  EXPECT_TRUE(log.Contains("RemapAllMultiSampleReferenceMrpcClosure failed: response result 7"));
}

TEST_F(AsyncRemap, ASilentInstrumentEndsAtTheLongDeadline) {
  log.Clear();
  // With replies dropped and these timeouts, the call must end on its own, reporting false and
  // logging DEADLINE_EXCEEDED.
  client->SetRpcTimeouts(1000, 300);
  server->DropReplies("SoundLibraryService.RemapMultiSampleReferences", true);
  library->RemapAllMultiSampleReferencesAsync({}, {"Factory"}, &text, &OnRemapDone);
  const auto [ok, kept] = Outcome();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.Contains("DEADLINE_EXCEEDED"));
}

TEST_F(AsyncRemap, ClosingTheConnectionCompletesAnOutstandingCallOnce) {
  log.Clear();
  // With replies dropped, only the close ends the call here; the callback runs once, reports
  // false, and the log mentions the close.
  client->SetRpcTimeouts(1000, 100000);
  server->DropReplies("SoundLibraryService.RemapMultiSampleReferences", true);
  library->RemapAllMultiSampleReferencesAsync({}, {"Factory"}, &text, &OnRemapDone);
  // The fixture's reference goes first, so the Close below drops the last one while the call is
  // still outstanding.
  library.reset();
  client->Close(); // the last reference to the library goes
  const auto [ok, kept] = Outcome();
  EXPECT_FALSE(ok);
  EXPECT_EQ(gRemapCalls.load(), 1);
  EXPECT_TRUE(log.Contains("closed before the call ended"));
}

// ---------------------------------------------------------------------------
// Lifetime

TEST_F(SoundLibraryLoopback, AHolderKeepsTheLibraryUsableAfterTheClose) {
  // After Close the client hands out no library, yet the fixture's pointer keeps it alive and its
  // calls still reach the instrument; the final reset frees it.
  log.Clear();
  std::weak_ptr<RemoteSoundLibrary> weak = library;
  client->Close();
  EXPECT_EQ(client->GetSoundLibrary(), nullptr);
  ASSERT_FALSE(weak.expired()); // held by the fixture
  // Its calls still go to the instrument through the client's stub.
  SoundLibraryBase::Record record;
  EXPECT_TRUE(library->ReadRecord(static_cast<long long>(Instrument().Seed().performanceRows.front()), record));
  library.reset();
  EXPECT_TRUE(weak.expired());
}

} // namespace
