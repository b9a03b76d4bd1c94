// The simulated instrument's sound-library service, called without a transport.

#include "InstrumentTestSupport.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Bank/Performance.pb.h"

#include <set>

namespace {

using namespace simtest;
namespace SD = MirxProtocolMessage::SoundDatabase;
using Aldervine::Simulator::Instrument;
using Aldervine::Simulator::InstrumentOptions;

class SoundLibrary : public ::testing::Test {
protected:
  // Construction takes the sink's contents, so each test's later Take() sees only notices raised
  // by its own calls.
  SoundLibrary() : instrument(Options(), sink) { sink.Take(); }
  static InstrumentOptions Options() {
    InstrumentOptions o;
    o.items = 300;
    o.seed = 11;
    return o;
  }
  template <typename Response, typename Request> Response Sl(const char* method, const Request& q) {
    return Call<Response>(instrument, "SoundLibraryService", method, q);
  }
  int64_t NewView(const SD::SearchCondition& search, const SD::SortCondition& sort) {
    MP::CreateViewRequest q;
    *q.mutable_search_condition() = search;
    *q.mutable_sort_condition() = sort;
    // The test fails if the returned view id is 1 or less.
    const int64_t id = Sl<MP::CreateViewResponse>("CreateView", q).view_id();
    EXPECT_GT(id, 1);
    return id;
  }
  std::vector<SD::Record> ReadAll(int64_t view) {
    MP::CountResultsRequest count;
    count.set_view_id(view);
    MP::ReadRecordsRequest read;
    read.set_view_id(view);
    // The view is counted first, then read with limit equal to that count and no offset, so a
    // single page returns the whole view.
    read.set_limit(Sl<MP::CountResultsResponse>("CountResults", count).count());
    const auto records = Sl<MP::ReadRecordsResponse>("ReadRecords", read).record();
    return {records.begin(), records.end()};
  }
  std::string Export(int64_t row) {
    MP::ExportToBufferRequest q;
    q.add_row_id(row);
    const auto r = Sl<MP::ExportToBufferResponse>("ExportToBuffer", q);
    EXPECT_EQ(r.buffer_size(), 1);
    // When the buffer is missing, the EXPECT above records the failure and an empty string is
    // returned so the caller can continue.
    return r.buffer_size() ? r.buffer(0) : std::string();
  }
  MP::ImportFromBufferResponse Import(std::vector<std::string> buffers, bool dryRun, bool makeUnique = false) {
    MP::ImportFromBufferRequest q;
    for (auto& b : buffers)
      q.add_buffer(b);
    q.set_dry_run(dryRun);
    q.set_make_unique(makeUnique);
    return Sl<MP::ImportFromBufferResponse>("ImportFromBuffer", q);
  }
  std::string ImageOf(const std::string& type, const std::string& uuid, const std::string& name,
                      const std::string& payload = std::string()) {
    MP::ObjectInfo info;
    info.set_uuid(uuid);
    info.set_name(name);
    const auto* kind = Aldervine::Simulator::FindKindByTypeText(type);
    return Aldervine::Simulator::BuildImage(type, kind->version, payload, &info);
  }

  // sink is declared before instrument, so it is constructed first and already exists when the
  // constructor passes it to instrument.
  RecordingSink sink;
  Instrument instrument;
};

TEST_F(SoundLibrary, ViewsFilterSortAndTranslateAsTheLibrarianAsks) {
  SD::SearchCondition search;
  search.add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
  search.add_data_type(SD::DATA_TYPE_PROGRAM);
  search.add_exclude_additional_type("Volume Lane");
  SD::SortCondition sort;
  auto* key = sort.add_sort_key_order();
  key->set_key(SD::SortCondition::KEY_NAME);
  key->set_order(SD::SortCondition::ORDER_DESCENDING);
  const int64_t view = NewView(search, sort);
  const auto records = ReadAll(view);
  ASSERT_GT(records.size(), 10u);
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    EXPECT_TRUE(r.data_type() == SD::DATA_TYPE_PROGRAM || r.data_type() == SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
    EXPECT_TRUE(r.info().additional_type().empty() || r.info().additional_type(0) != "Volume Lane");
    EXPECT_EQ(r.info().uuid().size(), 16u);
    if (i > 0) {
      const auto& prev = records[i - 1];
      std::string a = prev.info().name(), b = r.info().name();
      for (auto* s : {&a, &b})
        for (auto& c : *s)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Names are compared after lowercasing ASCII. Descending order means each name is at least
      // the next one, and equal names must keep ascending row ids.
      EXPECT_TRUE(a > b || (a == b && prev.id() < r.id())) << a << " / " << b;
    }
  }

  // Pages come in view order, at most `limit` of them.
  MP::ReadRecordsRequest page;
  page.set_view_id(view);
  page.set_offset(5);
  page.set_limit(3);
  const auto part = Sl<MP::ReadRecordsResponse>("ReadRecords", page);
  ASSERT_EQ(part.record_size(), 3);
  // Offset 5 with limit 3 returns records 5, 6 and 7 of the full read.
  EXPECT_EQ(part.record(0).id(), records[5].id());

  // Form (a): one row id in, its index out; a row the view lacks gives nothing.
  MP::GetIndexOfRowIDRequest indexOf;
  indexOf.set_view_id(view);
  for (int64_t v : Pairs({records[7].id()}))
    indexOf.add_row_id(v);
  auto index = Sl<MP::GetIndexOfRowIDResponse>("GetIndexOfRowID", indexOf);
  // For one requested row, the response carries two entries, the first being the row's position,
  // 7, in the view.
  ASSERT_EQ(index.index_size(), 2);
  EXPECT_EQ(index.index(0), 7);
  indexOf.clear_row_id();
  // A set-list row is outside a view filtered to programs and value lanes, so the response has no
  // entries.
  for (int64_t v : Pairs({instrument.Seed().setListRows[0]}))
    indexOf.add_row_id(v);
  EXPECT_EQ(Sl<MP::GetIndexOfRowIDResponse>("GetIndexOfRowID", indexOf).index_size(), 0);

  // Form (b) and both index-to-row lookups; out-of-range indexes are ignored.
  MP::GetRowIDVectorOfIndexRequest vector;
  vector.set_view_id(view);
  for (int32_t v : {4, 6, 2, 3, 1000000, 1000002})
    vector.add_index(v);
  const auto rows = Sl<MP::GetRowIDVectorOfIndexResponse>("GetRowIDVectorOfIndex", vector);
  ASSERT_EQ(rows.row_id_size(), 3);
  // The pairs [4,6) and [2,3) give positions 4, 5 and 2, but the ids come back in position order
  // (2, 4, 5), not request order.
  EXPECT_EQ(rows.row_id(0), records[2].id());
  EXPECT_EQ(rows.row_id(2), records[5].id()); // pairs: [4,6), [2,3) and two indexes past the end
  MP::GetRowIDOfIndexRequest set;
  set.set_view_id(view);
  *set.mutable_index() = vector.index();
  const auto rowSet = Sl<MP::GetRowIDOfIndexResponse>("GetRowIDOfIndex", set);
  // The same indexes give the same three rows as a sparse set. An even length means the set is
  // sent as range pairs.
  EXPECT_EQ(Members(rowSet.row_id()).size(), 3u);
  EXPECT_EQ(rowSet.row_id_size() % 2, 0);

  // The new-set-list naming search.
  SD::SearchCondition newLists;
  newLists.add_data_type(SD::DATA_TYPE_SOUND_LIST);
  newLists.set_column_to_search(SD::COLUMN_NAME);
  newLists.set_keyword_search_option(SD::SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);
  newLists.set_keyword("New Set List");
  const int64_t naming = NewView(newLists, SD::SortCondition());
  // None of the 300 seeded items matches. The import below then shows that an existing view picks
  // up an imported row without being recreated.
  EXPECT_TRUE(ReadAll(naming).empty());
  Import({ImageOf("SoundList", "", "New Set List_3")}, false);
  const auto named = ReadAll(naming);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].info().name(), "New Set List_3");
  EXPECT_EQ(named[0].info().uuid().size(), 16u); // the server gave it a UUID
}

TEST_F(SoundLibrary, ImportsAddReplaceOrLeaveAloneWithOneRecordPerBuffer) {
  const int64_t view = NewView(SD::SearchCondition(), SD::SortCondition());
  const size_t before = ReadAll(view).size();
  const int64_t perfRow = instrument.Seed().performanceRows[3];
  const std::string original = Export(perfRow);
  const std::string uuidA(16, 'A'), uuidB(16, 'B');
  const std::string freshA = ImageOf("Program", uuidA, "Fresh A");
  Aldervine::Simulator::ParsedImage parsed;
  std::string error;
  ASSERT_TRUE(Aldervine::Simulator::ParseImage(original, parsed, error));
  MP::ObjectInfo renamed = parsed.info;
  renamed.set_name("Renamed");
  // modified is the stored image with only the name changed, so it names the same uuid as perfRow.
  const std::string modified = Aldervine::Simulator::ReplaceObjectInfo(original, parsed, renamed);

  // Dry run: nothing changes and nothing is published.
  auto dry = Import({freshA, original, modified}, true);
  // There is one entry per buffer, in request order. freshA is new and counts as imported.
  // original matches the stored record and counts as neither imported nor updated. modified
  // differs from it, so it counts as an update of perfRow.
  EXPECT_EQ(dry.num_records_imported(), 1);
  EXPECT_EQ(dry.num_records_updated(), 1); // `original` and `modified` name one record: the second differs
  ASSERT_EQ(dry.imported_record_size(), 3);
  EXPECT_EQ(dry.imported_record(1).row_id(), perfRow);
  EXPECT_FALSE(dry.imported_record(1).is_updated());
  EXPECT_TRUE(dry.imported_record(2).is_updated());
  EXPECT_EQ(dry.imported_record(2).row_id(), perfRow);
  EXPECT_TRUE(sink.Take().empty());
  EXPECT_EQ(ReadAll(view).size(), before);

  // For real: one add, one replacement in place, notices before the reply.
  const int64_t next = instrument.WithDatabase([](const auto& db) { return db.NextRowId(); });
  auto real = Import({freshA, modified}, false);
  ASSERT_EQ(real.imported_record_size(), 2);
  EXPECT_EQ(real.imported_record(0).row_id(), next);
  EXPECT_EQ(real.imported_record(0).uuid(), uuidA);
  EXPECT_EQ(real.imported_record(1).row_id(), perfRow);
  const auto notices = sink.Take();
  std::set<int> kinds;
  for (const auto& n : notices) {
    kinds.insert(n.server_message_type_case());
    if (n.server_message_type_case() == MP::ServerPublishMessage::kSoundLibrarySoundAdded) {
      // The added notice carries object_id 1 and exactly the new row's id.
      EXPECT_EQ(n.object_id(), 1);
      EXPECT_EQ(Members(n.sound_library_sound_added().id_range()), std::vector<int64_t>{next});
    }
    if (n.server_message_type_case() == MP::ServerPublishMessage::kSoundLibrarySoundChanged) {
      EXPECT_EQ(Members(n.sound_library_sound_changed().id_range()), std::vector<int64_t>{perfRow});
    }
    if (n.server_message_type_case() == MP::ServerPublishMessage::kSoundDatabaseViewUpdated) {
      EXPECT_EQ(n.object_id(), view);
    }
  }
  // The set of notice kinds must be exactly these three.
  EXPECT_EQ(kinds, (std::set<int>{300, 302, 305}));
  // The stored image is replaced by the imported bytes unchanged.
  EXPECT_EQ(Export(perfRow), modified); // byte for byte as imported
  EXPECT_EQ(Export(next), freshA);

  // make_unique on a conflict: a new record with a UUID of the server's.
  auto copy = Import({modified}, false, true);
  ASSERT_EQ(copy.imported_record_size(), 1);
  EXPECT_NE(copy.imported_record(0).uuid(), parsed.info.uuid());
  EXPECT_EQ(copy.imported_record(0).uuid().size(), 16u);
  EXPECT_GT(copy.imported_record(0).row_id(), next);

  // One bad image fails the whole call and changes nothing.
  sink.Take();
  MP::ImportFromBufferRequest bad;
  bad.add_buffer(ImageOf("Program", uuidB, "B"));
  bad.add_buffer("Mirx\x01");
  EXPECT_EQ(Sl<MP::ImportFromBufferResponse>("ImportFromBuffer", bad).result(), MP::RESULT_FILE_CONTENT_ERROR);
  // The second buffer is a valid image with bytes overwritten at a fixed offset. It must also be
  // refused.
  bad.set_buffer(1, ImageOf("Program", uuidB, "B").replace(12, 7, "Nothing"));
  EXPECT_EQ(Sl<MP::ImportFromBufferResponse>("ImportFromBuffer", bad).result(), MP::RESULT_FILE_CONTENT_ERROR);
  MP::ReadRecordRequest byUuid;
  byUuid.set_uuid(uuidB);
  // The first buffer was well formed, yet its uuid was not stored: a bad buffer anywhere fails the
  // whole call.
  EXPECT_EQ(Sl<MP::ReadRecordResponse>("ReadRecord", byUuid).result(), MP::RESULT_NO_OBJECT);
  EXPECT_TRUE(sink.Take().empty());
}

TEST_F(SoundLibrary, MetadataChangesRebuildTheImageAndReimportAsUnchanged) {
  const int64_t row = instrument.Seed().performanceRows[2];
  MP::ReadRecordRequest read;
  read.set_row_id(row);
  MP::ObjectInfo info = Sl<MP::ReadRecordResponse>("ReadRecord", read).record().info();
  info.set_name("Inspector Name");
  info.set_author("Someone");
  MP::UpdateObjectInfoRequest update;
  *update.add_object_info() = info;
  // The reply lists the updated row as a sparse set, and the first notice raised is a sound change
  // for that row.
  const auto updated = Sl<MP::UpdateObjectInfoResponse>("UpdateObjectInfo", update);
  EXPECT_EQ(Members(updated.updated_row_id_sparse_set()), std::vector<int64_t>{row});
  const auto notices = sink.Take();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0].server_message_type_case(), MP::ServerPublishMessage::kSoundLibrarySoundChanged);

  const std::string exported = Export(row);
  Aldervine::Simulator::ParsedImage parsed;
  std::string error;
  ASSERT_TRUE(Aldervine::Simulator::ParseImage(exported, parsed, error));
  EXPECT_EQ(parsed.info.name(), "Inspector Name");
  const auto again = Import({exported}, true);
  // The stored image was rebuilt with the new info, so re-importing the export finds nothing
  // different to import or update.
  EXPECT_EQ(again.num_records_imported() + again.num_records_updated(), 0);

  MP::DuplicateSoundRequest dup;
  dup.add_source_id(row);
  // Row 999999 does not exist. It lands in failed_id while the real row is still duplicated.
  dup.add_source_id(999999);
  dup.set_should_rename(true);
  dup.set_should_clear_write_protect(true);
  const auto copies = Sl<MP::DuplicateSoundResponse>("DuplicateSound", dup);
  ASSERT_EQ(copies.result_id_size(), 1);
  EXPECT_EQ(copies.failed_id_size(), 1);
  EXPECT_EQ(copies.result_uuid(0).size(), 16u);
  const std::string copyImage = Export(copies.result_id(0));
  ASSERT_TRUE(Aldervine::Simulator::ParseImage(copyImage, parsed, error));
  // The copy's image carries its new uuid and a cleared write-protect flag, so importing it as a
  // dry run matches its own record and counts no update.
  EXPECT_EQ(parsed.info.uuid(), copies.result_uuid(0));
  EXPECT_FALSE(parsed.info.write_protected());
  EXPECT_EQ(Import({copyImage}, true).num_records_updated(), 0);
}

TEST_F(SoundLibrary, DeletionsNeverReuseRowIds) {
  const auto& performances = instrument.Seed().performanceRows;
  MP::DeleteSoundRequest del;
  for (int64_t v : Pairs({performances[1], performances[2]}))
    del.add_id_range(v);
  Sl<MP::DeleteSoundResponse>("DeleteSound", del);
  auto notices = sink.Take();
  ASSERT_FALSE(notices.empty());
  // The first notice after a deletion is a sound removal, and the deleted row then reads as
  // RESULT_NO_OBJECT.
  EXPECT_EQ(notices[0].server_message_type_case(), MP::ServerPublishMessage::kSoundLibrarySoundRemoved);
  MP::ReadRecordRequest read;
  read.set_row_id(performances[1]);
  EXPECT_EQ(Sl<MP::ReadRecordResponse>("ReadRecord", read).result(), MP::RESULT_NO_OBJECT);

  MP::DeleteAllSoundsForTypeRequest all;
  all.add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL);
  all.add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE);
  all.add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
  Sl<MP::DeleteAllSoundsForTypeResponse>("DeleteAllSoundsForType", all);
  MP::GetIdsMatchingDataTypesRequest match;
  match.add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
  EXPECT_EQ(Sl<MP::GetIdsMatchingDataTypesResponse>("GetIdsMatchingDataTypes", match).row_id_sparse_set_size(), 0);

  const int64_t highest = instrument.WithDatabase([](const auto& db) { return db.NextRowId() - 1; });
  const auto again = Import({ImageOf("Program", std::string(16, 'Z'), "Z")}, false);
  // After these deletions, the next import still takes the id above the highest ever given, not a
  // freed one.
  EXPECT_EQ(again.imported_record(0).row_id(), highest + 1);
}

TEST_F(SoundLibrary, RecordLookupsAnswerOnePerRequestedId) {
  const auto& performances = instrument.Seed().performanceRows;
  MP::GetRowIdsForUuidsRequest uuids;
  const std::string known = instrument.WithDatabase([&](const auto& db) { return db.Find(performances[1])->info.uuid(); });
  uuids.add_uuid(known);
  uuids.add_uuid(std::string(16, '\x42'));
  const auto ids = Sl<MP::GetRowIdsForUuidsResponse>("GetRowIdsForUuids", uuids);
  ASSERT_EQ(ids.row_id_size(), 2);
  EXPECT_EQ(ids.row_id(0), performances[1]);
  // Each uuid gets an answer in request order, with 0 for an unknown uuid. The overall result
  // reports RESULT_NO_OBJECT even though the known row was still found.
  EXPECT_EQ(ids.row_id(1), 0);
  EXPECT_EQ(ids.result(), MP::RESULT_NO_OBJECT);

  MP::ReadMultipleRecordsRequest many;
  for (int64_t v : Pairs({performances[2], performances[1]}))
    many.add_row_id(v);
  const auto records = Sl<MP::ReadMultipleRecordsResponse>("ReadMultipleRecords", many);
  ASSERT_EQ(records.record_size(), 2);
  // Records come back in ascending id order whatever order the request named them in.
  EXPECT_LT(records.record(0).id(), records.record(1).id());
  many.add_row_id(999999);
  many.add_row_id(1000000);
  // The extra pair names rows that do not exist, so the whole call reports RESULT_NO_OBJECT.
  EXPECT_EQ(Sl<MP::ReadMultipleRecordsResponse>("ReadMultipleRecords", many).result(), MP::RESULT_NO_OBJECT);
  many.Clear();
  many.add_row_id(0);
  many.add_row_id(INT64_MAX); // one pair claiming every id: refused, not walked
  EXPECT_EQ(Sl<MP::ReadMultipleRecordsResponse>("ReadMultipleRecords", many).result(), MP::RESULT_NO_OBJECT);

  MP::ExportToBufferRequest exportRequest;
  exportRequest.add_row_id(performances[1]);
  exportRequest.add_row_id(performances[1]); // repeats allowed
  // Each requested id yields one buffer, repeats included.
  EXPECT_EQ(Sl<MP::ExportToBufferResponse>("ExportToBuffer", exportRequest).buffer_size(), 2);
  exportRequest.add_row_id(999999);
  const auto failed = Sl<MP::ExportToBufferResponse>("ExportToBuffer", exportRequest);
  EXPECT_EQ(failed.result(), MP::RESULT_NO_OBJECT);
  // One missing row fails the whole export, and no buffers are returned at all.
  EXPECT_EQ(failed.buffer_size(), 0);

  const auto collections = Sl<MP::GetAllCollectionInfoResponse>("GetAllCollectionInfo", MP::GetAllCollectionInfoRequest());
  ASSERT_EQ(collections.collection_info_size(), 6);
  MP::SetCollectionPreloadRequest preload;
  preload.set_collection_uuid(collections.collection_info(5).uuid());
  preload.set_preload(!collections.collection_info(5).preload());
  Sl<MP::SetCollectionPreloadResponse>("SetCollectionPreload", preload);
  // The second call asks for the value already set, so only the first call raises a notice.
  Sl<MP::SetCollectionPreloadResponse>("SetCollectionPreload", preload); // no change: no notice
  const auto notices = sink.Take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].sound_library_collection_preload_changed().uuid(), preload.collection_uuid());
}

TEST_F(SoundLibrary, CountSkewAndPanelEdits) {
  const int64_t row = instrument.Seed().performanceRows[1];
  // A skew of +1 makes ExportToBuffer return one buffer more than requested. A skew of -1 returns
  // none. ClearFaults restores normal counts for the rest of the test.
  instrument.SetCountSkew("SoundLibraryService.ExportToBuffer", 1);
  MP::ExportToBufferRequest q;
  q.add_row_id(row);
  EXPECT_EQ(Sl<MP::ExportToBufferResponse>("ExportToBuffer", q).buffer_size(), 2);
  instrument.SetCountSkew("SoundLibraryService.ExportToBuffer", -1);
  EXPECT_EQ(Sl<MP::ExportToBufferResponse>("ExportToBuffer", q).buffer_size(), 0);
  instrument.ClearFaults();

  // A rename made directly on the instrument publishes the same sound-changed notice as a service
  // edit, and ReadRecord reflects the new name.
  ASSERT_TRUE(instrument.RenameItem(row, "From The Panel"));
  const auto notices = sink.Take();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(Members(notices[0].sound_library_sound_changed().id_range()), std::vector<int64_t>{row});
  MP::ReadRecordRequest read;
  read.set_row_id(row);
  EXPECT_EQ(Sl<MP::ReadRecordResponse>("ReadRecord", read).record().info().name(), "From The Panel");
}

struct PayloadCase {
  const char* name;
  std::string type;
  std::string payload;
  bool validImport; // accepted when payloads are validated
};

// With validation on, a payload must parse as the message its type names;
// with it off (the default) any payload is kept and exported byte for byte,
// a string that is not UTF-8 deep inside included.
TEST(SoundLibraryValidation, PayloadsParseOrAreRefusedOnlyWhenAsked) {
  MP::Performance perf;
  // The nested string "@@" gives two findable bytes deep in the message. Swapping them for two
  // other bytes keeps every length prefix correct, so only the UTF-8 check can fail.
  perf.add_track()->mutable_instrument_track()->mutable_arpeggiator()->mutable_arpeggiator_standard()->set_name("@@");
  const std::string good = perf.SerializeAsString();
  std::string badUtf8 = good;
  badUtf8.replace(badUtf8.find("@@"), 2, "\xc3\x28");
  const std::vector<PayloadCase> cases = {
      {"valid", "Performance", good, true},
      {"empty", "Performance", "", true},
      {"not UTF-8 deep inside", "Performance", badUtf8, false},
      {"cut short", "Performance", good.substr(0, good.size() - 1), false},
      {"opaque scale", "Scale", std::string("\x05\xfb\x00", 3), true},
  };
  // Each mode gets its own 20-item instrument and sink, so imports from the first pass do not
  // carry into the second.
  for (bool validate : {false, true}) {
    RecordingSink sink;
    InstrumentOptions options;
    options.items = 20;
    options.validatePayloads = validate;
    Instrument instrument(options, sink);
    uint8_t n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (validate ? " validated" : ""));
      MP::ObjectInfo info;
      // The uuid ends in a counter byte, 1 to 5, so every case imports as a new record rather than
      // matching an earlier one.
      info.set_uuid(std::string(15, '\x42') + static_cast<char>(++n));
      info.set_name(c.name);
      const auto* kind = Aldervine::Simulator::FindKindByTypeText(c.type);
      const std::string image = Aldervine::Simulator::BuildImage(c.type, kind->version, c.payload, &info);
      MP::ImportFromBufferRequest q;
      q.add_buffer(image);
      const auto r = Call<MP::ImportFromBufferResponse>(instrument, "SoundLibraryService", "ImportFromBuffer", q);
      // A payload is refused only when validation is on and the case is marked invalid.
      const bool accepted = !validate || c.validImport;
      EXPECT_EQ(r.result(), accepted ? MP::RESULT_OK : MP::RESULT_FILE_CONTENT_ERROR);
      if (!accepted)
        continue;
      ASSERT_EQ(r.imported_record_size(), 1);
      MP::ExportToBufferRequest e;
      e.add_row_id(r.imported_record(0).row_id());
      const auto exported = Call<MP::ExportToBufferResponse>(instrument, "SoundLibraryService", "ExportToBuffer", e);
      ASSERT_EQ(exported.buffer_size(), 1);
      // Even a payload that fails validation is exported byte for byte when validation is off.
      EXPECT_EQ(exported.buffer(0), image);
    }
  }
}

} // namespace
