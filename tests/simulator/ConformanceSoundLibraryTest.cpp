// Conformance cases of the sound-library service.

#include "ConformanceFixture.h"

#include <set>

namespace conformance {

// Builds the sound-library conformance cases, each calling one t.library method and checking the
// answer against the simulator's seeded database through t.Sim(), t.Record, t.Page and
// t.CountOfType. Cases that need a view use performancesView as setup and find that view again
// with viewOf. Row ids and indices travel as flat lists of half-open begin and end pairs that
// SetRange appends, and several cases expand such pairs back into single ids. The returned Notices
// list what each call should announce; sound-level notices carry 1, view notices carry the view
// id.
std::vector<MethodCase> SoundLibraryCases() {
  // Wraps a callable that returns a result code into a case body expecting RESULT_NOT_IMPLEMENTED
  // and no notices; ok below does the same for RESULT_OK.
  auto notImplemented = [](auto call) {
    return [call](Conformance& t) {
      EXPECT_EQ(call(t), MP::RESULT_NOT_IMPLEMENTED);
      return Notices{};
    };
  };
  auto ok = [](auto call) {
    return [call](Conformance& t) {
      EXPECT_EQ(call(t), MP::RESULT_OK);
      return Notices{};
    };
  };
  auto performancesView = [](Conformance& t) { t.NewView(DataType::kPerformance); };
  // Takes the last entry of ViewIds(), which the cases use as the view their setup just created;
  // it is looked up afresh on each call.
  auto viewOf = [](Conformance& t) {
    return t.Sim().WithDatabase([](const SoundDatabase& db) { return db.ViewIds().back(); });
  };
  return {
      {"SoundLibraryService.CreateView", nullptr,
       [](Conformance& t) {
         const int64_t view = t.NewView(DataType::kPerformance);
         // The id must be above 1 and differ from the root object's id.
         EXPECT_GT(view, 1);
         EXPECT_NE(view, t.ObjectId("|")); // one id space with the objects
         // A fresh performance view holds every performance, so its count matches the database's
         // count of that type.
         MP::CountResultsRequest q;
         q.set_view_id(view);
         MP::CountResultsResponse r;
         t.library->CountResults(q, &r, kDeadline);
         EXPECT_EQ(r.count(), t.CountOfType(DataType::kPerformance));
         return Notices{};
       }},
      {"SoundLibraryService.DeleteView", performancesView,
       [viewOf](Conformance& t) {
         MP::DeleteViewRequest q;
         q.set_view_id(viewOf(t));
         MP::DeleteViewResponse first, second;
         // The same request is sent twice with separate responses: the first delete succeeds and
         // the second finds no view.
         t.library->DeleteView(q, &first, kDeadline);
         t.library->DeleteView(q, &second, kDeadline);
         EXPECT_EQ(first.result(), MP::RESULT_OK);
         EXPECT_EQ(second.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"SoundLibraryService.SetReadColumns", performancesView,
       [viewOf](Conformance& t) {
         // The setup's view accepts the column list, while an id the case expects to be unknown
         // yields RESULT_NO_OBJECT.
         for (const auto& [view, result] : {std::pair{viewOf(t), MP::RESULT_OK}, {int64_t{0x7FFFFFFF}, MP::RESULT_NO_OBJECT}}) {
           MP::SetReadColumnsRequest q;
           q.set_view_id(view);
           q.add_read_column(SD::COLUMN_NAME);
           MP::SetReadColumnsResponse r;
           t.library->SetReadColumns(q, &r, kDeadline);
           EXPECT_EQ(r.result(), result);
         }
         return Notices{};
       }},
      {"SoundLibraryService.SetSortCondition", performancesView,
       [viewOf](Conformance& t) -> Notices {
         const int64_t view = viewOf(t);
         MP::SetSortConditionRequest q;
         q.set_view_id(view);
         auto* key = q.mutable_sort_condition()->add_sort_key_order();
         key->set_key(SD::SortCondition::KEY_CREATED_TIME);
         key->set_order(SD::SortCondition::ORDER_DESCENDING);
         MP::SetSortConditionResponse r;
         t.library->SetSortCondition(q, &r, kDeadline);
         // At least 50 performances must exist; each created time must be at least the next one's,
         // so equal times still pass.
         const auto page = t.Page(view, 0, 50);
         REQUIRE_EQ(page.size(), 50u);
         for (size_t i = 1; i < page.size(); ++i)
           EXPECT_GE(page[i - 1].info().created_unix_time(), page[i].info().created_unix_time());
         return Notices{{kViewUpdated, view}}; // its listeners re-read it
       }},
      {"SoundLibraryService.SetSearchCondition", performancesView,
       [viewOf](Conformance& t) -> Notices {
         const int64_t view = viewOf(t);
         MP::SetSearchConditionRequest q;
         q.set_view_id(view);
         q.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PERFORMANCE);
         // The keyword must match exactly one record, the seeded init performance.
         q.mutable_search_condition()->set_keyword("init perf");
         MP::SetSearchConditionResponse r;
         t.library->SetSearchCondition(q, &r, kDeadline);
         const auto page = t.Page(view, 0, 10);
         REQUIRE_EQ(page.size(), 1u);
         EXPECT_EQ(page[0].id(), t.Sim().Seed().initPerformanceRow);
         return Notices{{kViewUpdated, view}};
       }},
      {"SoundLibraryService.CountResults", nullptr,
       [](Conformance& t) {
         // A new view per type is opened inside the loop, and each must count all records of its
         // type.
         for (int32_t type : {DataType::kProgram, DataType::kSoundList}) {
           MP::CountResultsRequest q;
           q.set_view_id(t.NewView(type));
           MP::CountResultsResponse r;
           t.library->CountResults(q, &r, kDeadline);
           EXPECT_EQ(r.count(), t.CountOfType(type)) << type;
         }
         return Notices{};
       }},
      {"SoundLibraryService.ReadRecords", performancesView,
       [viewOf](Conformance& t) -> Notices {
         // A page of 1000 is expected to hold every performance, so the check assumes there are at
         // most that many.
         const auto all = t.Page(viewOf(t), 0, 1000);
         REQUIRE_EQ(static_cast<int64_t>(all.size()), t.CountOfType(DataType::kPerformance));
         auto key = [](const SD::Record& r) { // by name without regard to case, ties by row id
           std::string name = r.info().name();
           std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
           return std::make_pair(name, r.id());
         };
         // Strict ordering holds because row ids are distinct, so records with equal lowercase
         // names are still ordered by id.
         for (size_t i = 1; i < all.size(); ++i)
           EXPECT_LT(key(all[i - 1]), key(all[i]));
         // Page(view, 5, 20) must start at the sixth entry of the full list, and a page starting
         // at the end is empty.
         const auto page = t.Page(viewOf(t), 5, 20);
         REQUIRE_EQ(page.size(), 20u);
         EXPECT_EQ(page[0].id(), all[5].id());
         EXPECT_TRUE(t.Page(viewOf(t), static_cast<int64_t>(all.size()), 20).empty());
         return Notices{};
       }},
      {"SoundLibraryService.GetIndexOfRowID", performancesView,
       [viewOf](Conformance& t) {
         const int64_t view = viewOf(t);
         const auto page = t.Page(view, 0, 8);
         MP::GetIndexOfRowIDRequest q;
         q.set_view_id(view);
         // Row ids are asked for index 5 and then index 2, yet the reply lists ascending index
         // ranges: [2, 3) and [5, 6) give {2, 3, 5, 6}.
         for (int i : {5, 2})
           SetRange(q.mutable_row_id(), page[static_cast<size_t>(i)].id());
         MP::GetIndexOfRowIDResponse r;
         t.library->GetIndexOfRowID(q, &r, kDeadline);
         EXPECT_EQ(std::vector<int32_t>(r.index().begin(), r.index().end()), (std::vector<int32_t>{2, 3, 5, 6}));
         return Notices{};
       }},
      {"SoundLibraryService.GetRowIDOfIndex", performancesView,
       [viewOf](Conformance& t) {
         const int64_t view = viewOf(t);
         const auto page = t.Page(view, 0, 8);
         MP::GetRowIDOfIndexRequest q;
         q.set_view_id(view);
         // Asks for indices 3 and 4, the range [3, 5).
         SetRange(q.mutable_index(), 3, 2);
         MP::GetRowIDOfIndexResponse r;
         t.library->GetRowIDOfIndex(q, &r, kDeadline);
         std::vector<int64_t> expected = {page[3].id(), page[4].id()};
         // The reply is a set of row-id ranges, not a list in index order, so the expected ids are
         // sorted before the comparison.
         std::sort(expected.begin(), expected.end());
         std::vector<int64_t> rows;
         // Each begin and end pair expands to its ids; a trailing unpaired entry would be skipped.
         for (int i = 0; i + 1 < r.row_id_size(); i += 2)
           for (int64_t v = r.row_id(i); v < r.row_id(i + 1); ++v)
             rows.push_back(v);
         EXPECT_EQ(rows, expected);
         return Notices{};
       }},
      {"SoundLibraryService.GetRowIDVectorOfIndex", performancesView,
       [viewOf](Conformance& t) {
         const int64_t view = viewOf(t);
         const auto page = t.Page(view, 0, 8);
         MP::GetRowIDVectorOfIndexRequest q;
         q.set_view_id(view);
         // Asks for indices 4 to 6; unlike GetRowIDOfIndex, the ids are compared unsorted.
         SetRange(q.mutable_index(), 4, 3);
         MP::GetRowIDVectorOfIndexResponse r;
         t.library->GetRowIDVectorOfIndex(q, &r, kDeadline);
         EXPECT_EQ(std::vector<int64_t>(r.row_id().begin(), r.row_id().end()),
                   (std::vector<int64_t>{page[4].id(), page[5].id(), page[6].id()})); // in index order
         return Notices{};
       }},
      {"SoundLibraryService.GetCollectionMultiSampleList", nullptr, ok([](Conformance& t) {
         MP::GetCollectionMultiSampleListRequest q;
         q.add_from_bank_name("Factory");
         MP::GetCollectionMultiSampleListResponse r;
         t.library->GetCollectionMultiSampleList(q, &r, kDeadline);
         EXPECT_EQ(r.uuid_name_size(), 0); // the simulator holds no multisamples
         return r.result();
       })},
      {"SoundLibraryService.GetRowIdsForUuids", nullptr,
       [](Conformance& t) {
         MP::GetRowIdsForUuidsRequest q;
         q.add_uuid(kInitPerformanceUuid);
         // The second UUID is 16 filler bytes that the seed does not hold.
         q.add_uuid(std::string(16, '\x7f'));
         MP::GetRowIdsForUuidsResponse r;
         t.library->GetRowIdsForUuids(q, &r, kDeadline);
         // The reply keeps one slot per UUID with 0 where nothing matched, and the overall result
         // is RESULT_NO_OBJECT even though one UUID was found.
         EXPECT_EQ(std::vector<int64_t>(r.row_id().begin(), r.row_id().end()),
                   (std::vector<int64_t>{t.Sim().Seed().initPerformanceRow, 0})); // one per UUID asked
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"SoundLibraryService.GetMultiSampleRemapTable", nullptr, ok([](Conformance& t) {
         MP::GetMultiSampleRemapTableResponse r;
         // A default-constructed, empty request is enough for this call and for
         // RemapMultiSampleReferences to report RESULT_OK.
         t.library->GetMultiSampleRemapTable(MP::GetMultiSampleRemapTableRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.RemapMultiSampleReferences", nullptr, ok([](Conformance& t) {
         MP::RemapMultiSampleReferencesResponse r;
         t.library->RemapMultiSampleReferences(MP::RemapMultiSampleReferencesRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ImportFile", nullptr, notImplemented([](Conformance& t) {
         MP::ImportFileResponse r;
         // Empty requests here and in ImportFolder; only the not-implemented code is checked.
         t.library->ImportFile(MP::ImportFileRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ImportFolder", nullptr, notImplemented([](Conformance& t) {
         MP::ImportFolderResponse r;
         t.library->ImportFolder(MP::ImportFolderRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ImportFromBuffer", performancesView,
       [viewOf](Conformance& t) -> Notices {
         // Every round imports the same exported image of an existing performance.
         const std::string image = t.Export(t.SomePerformance());
         // Unchanged on a dry run and on a plain re-import; a copy with make_unique.
         for (const auto& [makeUnique, dryRun] : {std::pair{false, true}, {false, false}, {true, true}}) {
           const auto r = t.Import(image, makeUnique, dryRun);
           EXPECT_EQ(r.imported_record_size(), 1);
           // With make_unique even a dry run reports one record as imported, while without it
           // nothing counts as imported or updated.
           EXPECT_EQ(r.num_records_imported(), makeUnique ? 1 : 0);
           EXPECT_EQ(r.num_records_updated(), 0);
         }
         // The two-argument call performs a real import, as the new row and kSoundAdded show; the
         // copy gets a fresh UUID and the highest row id handed out so far.
         const auto copy = t.Import(image, true);
         REQUIRE_EQ(copy.imported_record_size(), 1);
         EXPECT_NE(copy.imported_record(0).uuid(), t.Record(t.SomePerformance()).info().uuid());
         EXPECT_EQ(copy.imported_record(0).row_id(), t.Sim().WithDatabase([](const SoundDatabase& db) {
           return db.NextRowId() - 1;
         }));
         // Only this final import adds a sound, so one kSoundAdded and one kViewUpdated on the
         // setup's view are expected.
         return Notices{{kSoundAdded, 1}, {kViewUpdated, viewOf(t)}};
       }},
      {"SoundLibraryService.UpdateObjectInfo", nullptr,
       [](Conformance& t) {
         const int64_t row = t.SomePerformance();
         MP::UpdateObjectInfoRequest q;
         *q.add_object_info() = t.Record(row).info();
         q.mutable_object_info(0)->set_name("Renamed Sound");
         MP::UpdateObjectInfoResponse r;
         t.library->UpdateObjectInfo(q, &r, kDeadline);
         // The updated set is the half-open range [row, row + 1), which covers just the renamed
         // row.
         EXPECT_EQ(std::vector<int64_t>(r.updated_row_id_sparse_set().begin(), r.updated_row_id_sparse_set().end()),
                   (std::vector<int64_t>{row, row + 1}));
         // The exported image carries the new metadata.
         ParsedImage parsed;
         std::string error;
         EXPECT_TRUE(ParseImage(t.Export(row), parsed, error));
         EXPECT_EQ(parsed.info.name(), "Renamed Sound");
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.ExportToBuffer", nullptr,
       [](Conformance& t) -> Notices {
         // An image with content the simulator does not know goes back byte for byte.
         MP::ObjectInfo info;
         info.set_uuid(std::string(16, '\x5a'));
         info.set_name("Foreign");
         const std::string payload = std::string("\x0a\x03Odd", 5) + std::string("\xf8\x3e\x07", 3); // + unknown field
         const std::string image = BuildImage("Performance", 2, payload, &info);
         const auto imported = t.Import(image, false);
         REQUIRE_EQ(imported.imported_record_size(), 1);
         // The record's export must equal the original image, foreign bytes included.
         EXPECT_EQ(t.Export(imported.imported_record(0).row_id()), image);
         // Asking for the imported row together with an id the case expects to be unknown fails as
         // a whole: RESULT_NO_OBJECT and no buffers rather than a partial answer.
         MP::ExportToBufferRequest q;
         q.add_row_id(imported.imported_record(0).row_id());
         q.add_row_id(0x7FFFFFFF);
         MP::ExportToBufferResponse r;
         t.library->ExportToBuffer(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         EXPECT_EQ(r.buffer_size(), 0);
         // The kSoundAdded comes from the import; the failed export adds nothing.
         return Notices{{kSoundAdded, 1}};
       }},
      {"SoundLibraryService.RebuildDatabase", nullptr, notImplemented([](Conformance& t) {
         MP::RebuildDatabaseResponse r;
         t.library->RebuildDatabase(MP::RebuildDatabaseRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ReadRecord", nullptr,
       [](Conformance& t) {
         MP::ReadRecordRequest q;
         q.set_uuid(kInitPerformanceUuid);
         MP::ReadRecordResponse r;
         t.library->ReadRecord(q, &r, kDeadline);
         // The seeded name begins with a space, and the returned row must agree both with the seed
         // and with t.Record.
         EXPECT_EQ(r.record().info().name(), " Init Performance");
         EXPECT_EQ(r.record().id(), t.Sim().Seed().initPerformanceRow);
         EXPECT_EQ(t.Record(r.record().id()).info().uuid(), kInitPerformanceUuid);
         // The same request and response are reused with an unknown row id.
         q.set_row_id(0x7FFFFFFF);
         t.library->ReadRecord(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"SoundLibraryService.ReadMultipleRecords", nullptr,
       [](Conformance& t) {
         MP::ReadMultipleRecordsRequest q;
         // The ranges [10, 13) and [20, 21) ask for ids 10, 11, 12 and 20, and the records must
         // come back in that order.
         SetRange(q.mutable_row_id(), 10, 3);
         SetRange(q.mutable_row_id(), 20);
         MP::ReadMultipleRecordsResponse r;
         t.library->ReadMultipleRecords(q, &r, kDeadline);
         std::vector<int64_t> ids;
         for (const auto& record : r.record())
           ids.push_back(record.id());
         EXPECT_EQ(ids, (std::vector<int64_t>{10, 11, 12, 20}));
         return Notices{};
       }},
      {"SoundLibraryService.GetExampleRecord", nullptr,
       [](Conformance& t) -> Notices {
         const auto& rows = t.Sim().Seed().performanceRows;
         MP::GetExampleRecordRequest q;
         SetRange(q.mutable_id_range(), rows[1]);
         SetRange(q.mutable_id_range(), rows[2]);
         q.add_column(SD::COLUMN_PRODUCT); // shared by every seeded item
         q.add_column(SD::COLUMN_NAME);    // differs
         MP::GetExampleRecordResponse r;
         t.library->GetExampleRecord(q, &r, kDeadline);
         // Only the column whose value is the same in both rows comes back, and the example record
         // carries that shared value.
         REQUIRE_EQ(r.column_size(), 1);
         EXPECT_EQ(r.column(0), SD::COLUMN_PRODUCT);
         EXPECT_EQ(r.record().info().product(), "v52637");
         return Notices{};
       }},
      {"SoundLibraryService.UpdateMetadata", nullptr,
       [](Conformance& t) {
         const auto& rows = t.Sim().Seed().performanceRows;
         MP::UpdateMetadataRequest q;
         SetRange(q.mutable_id_range(), rows[1]);
         SetRange(q.mutable_id_range(), rows[2]);
         // The author column is written from the example record into both rows of the two ranges.
         q.add_column_to_update(SD::COLUMN_AUTHOR);
         q.mutable_example_record()->mutable_info()->set_author("New Author");
         MP::UpdateMetadataResponse r;
         t.library->UpdateMetadata(q, &r, kDeadline);
         EXPECT_EQ(t.Record(rows[1]).info().author(), "New Author");
         EXPECT_EQ(t.Record(rows[2]).info().author(), "New Author");
         // One kSoundChanged covers the change to both rows.
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.AddTag", nullptr,
       [](Conformance& t) {
         MP::AddTagRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         q.add_tag("Live");
         MP::AddTagResponse r;
         t.library->AddTag(q, &r, kDeadline);
         t.library->AddTag(q, &r, kDeadline); // a tag already there changes nothing
         const auto tags = t.Record(t.SomePerformance()).info().tag();
         EXPECT_EQ(std::count(tags.begin(), tags.end(), "Live"), 1);
         // The single kSoundChanged also shows that the repeated add raised no notice.
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.RemoveTag",
       [](Conformance& t) {
         // The setup gives the performance the tag that the body removes.
         MP::AddTagRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         q.add_tag("Live");
         MP::AddTagResponse r;
         t.library->AddTag(q, &r, kDeadline);
       },
       [](Conformance& t) {
         MP::RemoveTagRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         q.add_tag("Live");
         MP::RemoveTagResponse r;
         t.library->RemoveTag(q, &r, kDeadline);
         // A tag count of 0 means the performance had no other tags before the setup.
         EXPECT_EQ(t.Record(t.SomePerformance()).info().tag_size(), 0);
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.DeleteSound", nullptr,
       [](Conformance& t) {
         const int64_t row = t.SomePerformance();
         MP::DeleteSoundRequest q;
         SetRange(q.mutable_id_range(), row);
         MP::DeleteSoundResponse r;
         t.library->DeleteSound(q, &r, kDeadline);
         // Reading the deleted row back must report RESULT_NO_OBJECT.
         MP::ReadRecordRequest read;
         read.set_row_id(row);
         MP::ReadRecordResponse gone;
         t.library->ReadRecord(read, &gone, kDeadline);
         EXPECT_EQ(gone.result(), MP::RESULT_NO_OBJECT);
         return Notices{{kSoundRemoved, 1}};
       }},
      {"SoundLibraryService.DeleteAllSoundsForType", nullptr,
       [](Conformance& t) {
         MP::DeleteAllSoundsForTypeRequest q;
         q.add_data_type(SD::DATA_TYPE_SCALE);
         MP::DeleteAllSoundsForTypeResponse r;
         t.library->DeleteAllSoundsForType(q, &r, kDeadline);
         // Only scales go: none remain while performances are still there.
         EXPECT_EQ(t.CountOfType(DataType::kScale), 0);
         EXPECT_GT(t.CountOfType(DataType::kPerformance), 0);
         return Notices{{kSoundRemoved, 1}};
       }},
      {"SoundLibraryService.DuplicateSound", nullptr,
       [](Conformance& t) -> Notices {
         const int64_t row = t.Sim().Seed().initPerformanceRow; // write-protected
         MP::DuplicateSoundRequest q;
         q.add_source_id(row);
         // An id the case expects to be unknown goes to failed_id while the valid source still
         // yields one copy.
         q.add_source_id(0x7FFFFFFF);
         q.set_should_rename(true);
         q.set_should_clear_write_protect(true);
         MP::DuplicateSoundResponse r;
         t.library->DuplicateSound(q, &r, kDeadline);
         REQUIRE_EQ(r.result_id_size(), 1);
         EXPECT_EQ(std::vector<int64_t>(r.failed_id().begin(), r.failed_id().end()), std::vector<int64_t>{0x7FFFFFFF});
         const auto copy = t.Record(r.result_id(0));
         // should_rename appends " Copy" to the name, and should_clear_write_protect leaves the
         // copy unprotected although the source is protected.
         EXPECT_EQ(copy.info().name(), " Init Performance Copy");
         EXPECT_FALSE(copy.info().write_protected());
         EXPECT_EQ(copy.info().uuid(), r.result_uuid(0));
         // Re-importing the copy's export is a no-op.
         const auto again = t.Import(t.Export(r.result_id(0)), false, true);
         EXPECT_EQ(again.num_records_imported() + again.num_records_updated(), 0);
         return Notices{{kSoundAdded, 1}};
       }},
      {"SoundLibraryService.GetUniqueStringValues", nullptr,
       [](Conformance& t) {
         MP::GetUniqueStringValuesRequest q;
         q.set_column(SD::COLUMN_ADDITIONAL_TYPE);
         q.set_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
         MP::GetUniqueStringValuesResponse r;
         t.library->GetUniqueStringValues(q, &r, kDeadline);
         // The expected set is built straight from the database: the first additional type of
         // every value-lane record.
         const auto expected = t.Sim().WithDatabase([](const SoundDatabase& db) {
           std::set<std::string> types;
           for (const auto& [row, record] : db.Records())
             if (record->dataType == DataType::kValueLane)
               types.insert(record->info.additional_type(0));
           return types;
         });
         // Compared as sets, so order and repeats in the reply do not matter; requiring at least
         // five values keeps the check from passing on an empty result.
         EXPECT_EQ(std::set<std::string>(r.value().begin(), r.value().end()), expected);
         EXPECT_GE(expected.size(), 5u);
         return Notices{};
       }},
      {"SoundLibraryService.GetIdsMatchingDataTypes", nullptr,
       [](Conformance& t) {
         MP::GetIdsMatchingDataTypesRequest q;
         q.add_data_type(SD::DATA_TYPE_SOUND_LIST);
         MP::GetIdsMatchingDataTypesResponse r;
         t.library->GetIdsMatchingDataTypes(q, &r, kDeadline);
         std::vector<int64_t> rows;
         // The sparse set is expanded pair by pair and compared in order with the seeded set-list
         // rows.
         for (int i = 0; i + 1 < r.row_id_sparse_set_size(); i += 2)
           for (int64_t v = r.row_id_sparse_set(i); v < r.row_id_sparse_set(i + 1); ++v)
             rows.push_back(v);
         EXPECT_EQ(rows, t.Sim().Seed().setListRows);
         return Notices{};
       }},
      {"SoundLibraryService.GetCollectionNames", nullptr,
       [](Conformance& t) {
         MP::GetCollectionNamesRequest q;
         q.add_data_type(SD::DATA_TYPE_SOUND_LIST);
         MP::GetCollectionNamesResponse r;
         t.library->GetCollectionNames(q, &r, kDeadline);
         // Sound lists are expected in the "Factory" and "User" collections, in that order.
         EXPECT_EQ(std::vector<std::string>(r.collection_name().begin(), r.collection_name().end()),
                   (std::vector<std::string>{"Factory", "User"}));
         return Notices{};
       }},
      {"SoundLibraryService.GetAllCollectionInfo", nullptr,
       [](Conformance& t) -> Notices {
         MP::GetAllCollectionInfoResponse r;
         t.library->GetAllCollectionInfo(MP::GetAllCollectionInfoRequest(), &r, kDeadline);
         // Exactly six collections must come back, each with a 16-byte UUID and "Factory" first.
         REQUIRE_EQ(r.collection_info_size(), 6);
         for (const auto& c : r.collection_info())
           EXPECT_EQ(c.uuid().size(), 16u) << c.name();
         EXPECT_EQ(r.collection_info(0).name(), "Factory");
         return Notices{};
       }},
      {"SoundLibraryService.GetTotalWaveMotionDataSize", nullptr,
       [](Conformance& t) {
         uint64_t expected = 0;
         // The expected size sums ramSizeBytes over the seeded collections marked preload;
         // requiring it above 0 keeps the check meaningful.
         for (const auto& c : t.Sim().Seed().collections)
           expected += c.preload ? c.ramSizeBytes : 0;
         MP::GetTotalWaveMotionDataSizeResponse r;
         t.library->GetTotalWaveMotionDataSize(MP::GetTotalWaveMotionDataSizeRequest(), &r, kDeadline);
         EXPECT_EQ(r.size_bytes(), expected);
         EXPECT_GT(expected, 0u);
         return Notices{};
       }},
      {"SoundLibraryService.SetCollectionPreload", nullptr,
       [](Conformance& t) {
         const auto& user = t.Sim().Seed().collections.back(); // not preloaded
         MP::SetCollectionPreloadRequest q;
         q.set_collection_uuid(user.uuid);
         q.set_preload(true);
         MP::SetCollectionPreloadResponse r;
         t.library->SetCollectionPreload(q, &r, kDeadline);
         // The identical second call must not add a notice, so only one kPreloadChanged is
         // expected; r holds the second call's result.
         t.library->SetCollectionPreload(q, &r, kDeadline); // no change, no notice
         EXPECT_EQ(r.result(), MP::RESULT_OK);
         return Notices{{kPreloadChanged, 1}};
       }},
      {"SoundLibraryService.UpdateProgramInPerformance", nullptr,
       [](Conformance& t) -> Notices {
         MP::UpdateProgramInPerformanceRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         // A performance and a set-list row are asked for, and only the performance yields a
         // record.
         SetRange(q.mutable_id_range(), t.Sim().Seed().setListRows[0]); // not a performance
         MP::UpdateProgramInPerformanceResponse r;
         t.library->UpdateProgramInPerformance(q, &r, kDeadline);
         REQUIRE_EQ(r.record_size(), 1);
         EXPECT_EQ(r.record(0).performance_row_id(), t.SomePerformance());
         return Notices{};
       }},
      {"SoundLibraryService.PerformSoundConversionTasks", nullptr, ok([](Conformance& t) {
         MP::PerformSoundConversionTasksResponse r;
         t.library->PerformSoundConversionTasks(MP::PerformSoundConversionTasksRequest(), &r, kDeadline);
         return r.result();
       })},
  };
}

} // namespace conformance
