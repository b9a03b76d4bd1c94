/*
 * Implements the simulator's SoundLibraryService request handlers over a SoundDatabase held in a
 * SoundStore, plus a few direct edits used by the panel. Register binds each protocol method name
 * to a member. Handlers run inside mStore.Read, which gives a const database, or mStore.Write,
 * which gives an Edit with the database, its change list, notifier, UUID source and collections.
 * Row ids arrive and leave as range pairs: ReadRangePairs decodes them, ExistingRows keeps only
 * rows that exist, and WriteRangePairs encodes sorted results. Any metadata change goes through
 * UpdateInfo and Rewrite, which rebuild the stored image so it carries the same info.
 */
#include "simulator/services/SoundLibraryService.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/RangePairs.h"
#include "simulator/db/Utf8Check.h"
#include "simulator/services/ServiceTable.h"

#include "core/Util/Logger.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <set>

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;

namespace {

// Converts the protocol search condition field by field. The write-protect filter is set only when
// the message carries that field, so hasWriteProtected stays false otherwise and that flag is not
// filtered on.
SearchQuery ToQuery(const SD::SearchCondition& c) {
  SearchQuery q;
  for (int t : c.data_type())
    q.dataTypes.push_back(t);
  q.column = c.column_to_search();
  q.option = c.keyword_search_option();
  q.keyword = c.keyword();
  q.additionalTypes.assign(c.additional_type().begin(), c.additional_type().end());
  q.excludeAdditionalTypes.assign(c.exclude_additional_type().begin(), c.exclude_additional_type().end());
  q.collectionNames.assign(c.collection_name().begin(), c.collection_name().end());
  if (c.has_write_protected()) {
    q.hasWriteProtected = true;
    q.writeProtected = c.write_protected().write_protected();
    q.writeProtectedOperator = c.write_protected().comparison_operator();
  }
  return q;
}

// Keeps the request's key order. Any order other than ORDER_DESCENDING becomes ascending, so an
// unset order sorts ascending.
std::vector<SortKey> ToKeys(const SD::SortCondition& c) {
  std::vector<SortKey> keys;
  for (const auto& k : c.sort_key_order())
    keys.push_back({k.key(), k.order() == SD::SortCondition::ORDER_DESCENDING});
  return keys;
}

// Sends only row id, data type and metadata; the stored image is left out of listings.
void FillRecord(const DbRecord& record, SD::Record& out) {
  out.set_id(record.rowId);
  out.set_data_type(static_cast<SD::DataType>(record.dataType));
  *out.mutable_info() = record.info;
}

// Row ids of existing records inside pairs; walks records, never the claimed ranges.
std::vector<int64_t> ExistingRows(const SoundDatabase& db, const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  // Each pair is half-open: lower_bound finds the first row at or after start, and the loop stops
  // before end. For example, pair (5, 8) over rows 4, 6, 7 and 9 yields 6 and 7. Overlapping pairs
  // yield a shared row once per pair.
  std::vector<int64_t> rows;
  for (const auto& [start, end] : ranges)
    for (auto it = db.Records().lower_bound(start); it != db.Records().end() && it->first < end; ++it)
      rows.push_back(it->first);
  return rows;
}

// The text values of a column, for the unique-value and collection queries.
std::vector<std::string> ColumnValues(const DbRecord& r, int column) {
  const auto& i = r.info;
  // Repeated fields give one string per element, in stored order; single fields give one string,
  // which may be empty. Rating, index in collection, color, write-protect and unknown columns give
  // an empty list for every record, so GetExampleRecord counts them as shared.
  switch (column) {
  case SD::COLUMN_NAME: return {i.name()};
  case SD::COLUMN_FILE_PATH: return {i.original_file_path()};
  case SD::COLUMN_GENRE: return {i.genre().begin(), i.genre().end()};
  case SD::COLUMN_INSTRUMENT_MAIN_CATEGORY: return {i.instrument_main_category().begin(), i.instrument_main_category().end()};
  case SD::COLUMN_INSTRUMENT_SUB_CATEGORY: return {i.instrument_sub_category().begin(), i.instrument_sub_category().end()};
  case SD::COLUMN_AUTHOR: return {i.author()};
  case SD::COLUMN_SONG_TITLE: return {i.song_title().begin(), i.song_title().end()};
  case SD::COLUMN_SONG_ARTIST: return {i.song_artist().begin(), i.song_artist().end()};
  case SD::COLUMN_TAG: return {i.tag().begin(), i.tag().end()};
  case SD::COLUMN_COLLECTION_NAME: return {i.collection_name()};
  case SD::COLUMN_NOTE: return {i.note()};
  case SD::COLUMN_PRODUCT: return {i.product()};
  case SD::COLUMN_ADDITIONAL_TYPE: return {i.additional_type().begin(), i.additional_type().end()};
  default: return {};
  }
}

// Copies one column of metadata from an example record.
void CopyColumn(const MP::ObjectInfo& from, MP::ObjectInfo& to, int column) {
  // Repeated fields are replaced whole, not merged. This covers the numeric and flag columns that
  // ColumnValues skips, and leaves the target untouched for an unknown column.
  switch (column) {
  case SD::COLUMN_NAME: to.set_name(from.name()); break;
  case SD::COLUMN_FILE_PATH: to.set_original_file_path(from.original_file_path()); break;
  case SD::COLUMN_GENRE: *to.mutable_genre() = from.genre(); break;
  case SD::COLUMN_INSTRUMENT_MAIN_CATEGORY: *to.mutable_instrument_main_category() = from.instrument_main_category(); break;
  case SD::COLUMN_INSTRUMENT_SUB_CATEGORY: *to.mutable_instrument_sub_category() = from.instrument_sub_category(); break;
  case SD::COLUMN_AUTHOR: to.set_author(from.author()); break;
  case SD::COLUMN_SONG_TITLE: *to.mutable_song_title() = from.song_title(); break;
  case SD::COLUMN_SONG_ARTIST: *to.mutable_song_artist() = from.song_artist(); break;
  case SD::COLUMN_TAG: *to.mutable_tag() = from.tag(); break;
  case SD::COLUMN_RATING: to.set_rating(from.rating()); break;
  case SD::COLUMN_COLLECTION_NAME: to.set_collection_name(from.collection_name()); break;
  case SD::COLUMN_INDEX_IN_COLLECTION: to.set_index_in_collection(from.index_in_collection()); break;
  case SD::COLUMN_COLOR: to.set_color_ahsv(from.color_ahsv()); break;
  case SD::COLUMN_NOTE: to.set_note(from.note()); break;
  case SD::COLUMN_PRODUCT: to.set_product(from.product()); break;
  case SD::COLUMN_ADDITIONAL_TYPE: *to.mutable_additional_type() = from.additional_type(); break;
  case SD::COLUMN_WRITE_PROTECTED: to.set_write_protected(from.write_protected()); break;
  default: break;
  }
}

// Checks only the first payload entry, an (offset, size) pair inside image. The size cap, 8 MiB,
// is checked before any parsing and also keeps the size within the int range that ParseFromArray
// takes.
bool PayloadParses(std::string_view image, const ParsedImage& parsed, const ItemKind& kind) {
  // A parsed message costs many times its wire size: refuse huge ones unparsed.
  constexpr size_t kMaxValidatedPayload = 8u << 20;
  if (parsed.payloads[0].second > kMaxValidatedPayload)
    return false;
  if (!kind.payload)
    return true; // no schema: opaque
  // kind.payload is a message descriptor; its generated prototype makes an empty message of that
  // type to parse into.
  std::unique_ptr<google::protobuf::Message> m(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(kind.payload)->New());
  return m->ParseFromArray(image.data() + parsed.payloads[0].first, static_cast<int>(parsed.payloads[0].second));
}

} // namespace

namespace {

// The record's image with new metadata; stored images always parse, and one
// that did not would be kept as it is.
std::string Rewrite(const DbRecord& record, const MP::ObjectInfo& info) {
  ParsedImage parsed;
  std::string error;
  if (!ParseImage(record.image, parsed, error))
    return record.image;
  // parsed carries the layout of the old image that ReplaceObjectInfo needs to write info into it.
  return ReplaceObjectInfo(record.image, parsed, info);
}

// Replaces a record's metadata and rebuilds its image with the new info.
void UpdateInfo(SoundStore::Edit& e, int64_t row, const MP::ObjectInfo& info) {
  // The row must exist, since Find is dereferenced unchecked; callers pass rows from ExistingRows
  // or FindByUuid. The record's data type is kept, and only its info and image change.
  const DbRecord* record = e.db.Find(row);
  std::string image = Rewrite(*record, info);
  e.db.Replace(row, record->dataType, info, std::move(image), e.changes);
}

// Rows of a view at the indexes of the pairs, in index order; indexes outside the view are ignored.
std::vector<int64_t> IndexRows(const DbView& view, const google::protobuf::RepeatedField<int32_t>& pairs) {
  // Each index pair is clamped to the view: with 10 rows, pair (-3, 2) gives indexes 0 and 1, and
  // (8, 20) gives 8 and 9. Overlapping pairs repeat rows.
  std::vector<int64_t> rows;
  for (const auto& [start, end] : ReadRangePairs<int64_t>(pairs))
    for (int64_t i = std::max<int64_t>(start, 0); i < std::min(end, view.Count()); ++i)
      rows.push_back(view.At(i)->rowId);
  return rows;
}

// Works on a copy of each record's info. Adding skips tags already present, so a tag listed twice
// is added once. Removing erases only the first matching entry per requested tag.
void Retag(SoundStore::Edit& e, const google::protobuf::RepeatedField<int64_t>& ranges,
           const google::protobuf::RepeatedPtrField<std::string>& tags, bool add) {
  for (int64_t row : ExistingRows(e.db, ReadRangePairs<int64_t>(ranges))) {
    MP::ObjectInfo info = e.db.Find(row)->info;
    for (const auto& tag : tags) {
      auto* list = info.mutable_tag();
      const auto it = std::find(list->begin(), list->end(), tag);
      if (add && it == list->end())
        info.add_tag(tag);
      else if (!add && it != list->end())
        list->erase(it);
    }
    // Comparing serialized info skips UpdateInfo when nothing changed, for example when adding a
    // tag the record already has, so no image is rebuilt and no change is recorded.
    if (info.SerializeAsString() != e.db.Find(row)->info.SerializeAsString())
      UpdateInfo(e, row, info);
  }
}

// Rows are collected before any removal so the record map is not changed while it is being
// iterated. The count goes back to Wipe and WipeKind.
int64_t RemoveWhere(SoundStore::Edit& e, const std::function<bool(const DbRecord&)>& doomed) {
  std::vector<int64_t> rows;
  for (const auto& [row, record] : e.db.Records())
    if (doomed(*record))
      rows.push_back(row);
  for (int64_t row : rows)
    e.db.Remove(row, e.changes);
  return static_cast<int64_t>(rows.size());
}

} // namespace

// The referenced objects are held by reference and must outlive the service. validatePayloads
// turns on the PayloadParses check in ImportFromBuffer.
SoundLibraryService::SoundLibraryService(IdSpace& ids, SoundStore& store, Notifier& notifier, FaultPlan& faults,
                                         bool validatePayloads)
    : mIds(ids), mStore(store), mNotify(notifier), mFaults(faults), mValidatePayloads(validatePayloads) {}

// Every listed method name maps to a member with the matching request and response types. The five
// export and rebuild names get a not-implemented binding instead; ImportFile and ImportFolder are
// bound but answer not-implemented themselves.
void SoundLibraryService::Register(ServiceTable& t) {
  const std::string s = "SoundLibraryService";
  t.Bind(s, "CreateView", this, &SoundLibraryService::CreateView);
  t.Bind(s, "DeleteView", this, &SoundLibraryService::DeleteView);
  t.Bind(s, "SetReadColumns", this, &SoundLibraryService::SetReadColumns);
  t.Bind(s, "SetSortCondition", this, &SoundLibraryService::SetSortCondition);
  t.Bind(s, "SetSearchCondition", this, &SoundLibraryService::SetSearchCondition);
  t.Bind(s, "CountResults", this, &SoundLibraryService::CountResults);
  t.Bind(s, "ReadRecords", this, &SoundLibraryService::ReadRecords);
  t.Bind(s, "GetIndexOfRowID", this, &SoundLibraryService::GetIndexOfRowID);
  t.Bind(s, "GetRowIDOfIndex", this, &SoundLibraryService::GetRowIDOfIndex);
  t.Bind(s, "GetRowIDVectorOfIndex", this, &SoundLibraryService::GetRowIDVectorOfIndex);
  t.Bind(s, "GetRowIdsForUuids", this, &SoundLibraryService::GetRowIdsForUuids);
  t.Bind(s, "ReadRecord", this, &SoundLibraryService::ReadRecord);
  t.Bind(s, "ReadMultipleRecords", this, &SoundLibraryService::ReadMultipleRecords);
  t.Bind(s, "GetExampleRecord", this, &SoundLibraryService::GetExampleRecord);
  t.Bind(s, "ImportFile", this, &SoundLibraryService::ImportFile);
  t.Bind(s, "ImportFolder", this, &SoundLibraryService::ImportFolder);
  t.Bind(s, "ImportFromBuffer", this, &SoundLibraryService::ImportFromBuffer);
  t.Bind(s, "ExportToBuffer", this, &SoundLibraryService::ExportToBuffer);
  for (const char* method : {"ExportAll", "ExportLibrary", "ExportSoundList", "ExportSoundListBundle", "RebuildDatabase"})
    t.BindNotImplemented(s, method);
  t.Bind(s, "UpdateObjectInfo", this, &SoundLibraryService::UpdateObjectInfo);
  t.Bind(s, "UpdateMetadata", this, &SoundLibraryService::UpdateMetadata);
  t.Bind(s, "AddTag", this, &SoundLibraryService::AddTag);
  t.Bind(s, "RemoveTag", this, &SoundLibraryService::RemoveTag);
  t.Bind(s, "DeleteSound", this, &SoundLibraryService::DeleteSound);
  t.Bind(s, "DeleteAllSoundsForType", this, &SoundLibraryService::DeleteAllSoundsForType);
  t.Bind(s, "DuplicateSound", this, &SoundLibraryService::DuplicateSound);
  t.Bind(s, "GetUniqueStringValues", this, &SoundLibraryService::GetUniqueStringValues);
  t.Bind(s, "GetIdsMatchingDataTypes", this, &SoundLibraryService::GetIdsMatchingDataTypes);
  t.Bind(s, "GetCollectionUuid", this, &SoundLibraryService::GetCollectionUuid);
  t.Bind(s, "GetCollectionNames", this, &SoundLibraryService::GetCollectionNames);
  t.Bind(s, "GetAllCollectionInfo", this, &SoundLibraryService::GetAllCollectionInfo);
  t.Bind(s, "GetInstruments", this, &SoundLibraryService::GetInstruments);
  t.Bind(s, "GetTotalWaveMotionDataSize", this, &SoundLibraryService::GetTotalWaveMotionDataSize);
  t.Bind(s, "SetCollectionPreload", this, &SoundLibraryService::SetCollectionPreload);
  t.Bind(s, "GetCollectionMultiSampleList", this, &SoundLibraryService::GetCollectionMultiSampleList);
  t.Bind(s, "GetMultiSampleRemapTable", this, &SoundLibraryService::GetMultiSampleRemapTable);
  t.Bind(s, "RemapMultiSampleReferences", this, &SoundLibraryService::RemapMultiSampleReferences);
  t.Bind(s, "UpdateProgramInPerformance", this, &SoundLibraryService::UpdateProgramInPerformance);
  t.Bind(s, "PerformSoundConversionTasks", this, &SoundLibraryService::PerformSoundConversionTasks);
}

// ---------------------------------------------------------------------------
// Views

void SoundLibraryService::CreateView(const MP::CreateViewRequest& q, MP::CreateViewResponse& r) {
  // The fault plan is consulted before an id is taken, so a forced result neither uses an id nor
  // creates a view. A negative value means no fault; zero or more is sent back as the result code.
  SearchQuery search = ToQuery(q.search_condition());
  if (const int32_t fault = mFaults.KindQueryResult(KindQuery::CreateView, search.dataTypes); fault >= 0)
    return r.set_result(static_cast<MP::QueryResult>(fault));
  const int64_t id = mIds.Next();
  mStore.Write([&](SoundStore::Edit& e) { e.db.CreateView(id, std::move(search), ToKeys(q.sort_condition())); });
  r.set_view_id(id);
}

void SoundLibraryService::DeleteView(const MP::DeleteViewRequest& q, MP::DeleteViewResponse& r) {
  // The Write result is the lambda's bool, so a view id that does not exist gives
  // RESULT_NO_OBJECT.
  if (!mStore.Write([&](SoundStore::Edit& e) { return e.db.DeleteView(q.view_id()); }))
    r.set_result(MP::RESULT_NO_OBJECT);
}

void SoundLibraryService::SetReadColumns(const MP::SetReadColumnsRequest& q, MP::SetReadColumnsResponse& r) {
  // Records always carry every column.
  if (!mStore.Read([&](const SoundDatabase& db) { return db.FindView(q.view_id()) != nullptr; }))
    r.set_result(MP::RESULT_NO_OBJECT);
}

// A new sort or search changes the view's result: its listeners re-read it.
void SoundLibraryService::SetSortCondition(const MP::SetSortConditionRequest& q, MP::SetSortConditionResponse& r) {
  // The listeners are notified only when the view exists and the new sort was stored.
  mStore.Write([&](SoundStore::Edit& e) {
    if (!e.db.SetSort(q.view_id(), ToKeys(q.sort_condition())))
      return r.set_result(MP::RESULT_NO_OBJECT);
    e.notify.ViewUpdated(q.view_id());
  });
}

void SoundLibraryService::SetSearchCondition(const MP::SetSearchConditionRequest& q,
                                             MP::SetSearchConditionResponse& r) {
  mStore.Write([&](SoundStore::Edit& e) {
    if (!e.db.SetSearch(q.view_id(), ToQuery(q.search_condition())))
      return r.set_result(MP::RESULT_NO_OBJECT);
    e.notify.ViewUpdated(q.view_id());
  });
}

void SoundLibraryService::CountResults(const MP::CountResultsRequest& q, MP::CountResultsResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    const DbView* view = db.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    // The fault is checked after the view lookup, so a missing view still reports
    // RESULT_NO_OBJECT. It uses the data types stored with the view's search.
    if (const int32_t fault = mFaults.KindQueryResult(KindQuery::CountResults, view->Search().dataTypes); fault >= 0)
      return r.set_result(static_cast<MP::QueryResult>(fault));
    r.set_count(view->Count());
  });
}

void SoundLibraryService::ReadRecords(const MP::ReadRecordsRequest& q, MP::ReadRecordsResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    const DbView* view = db.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    if (q.offset() < 0 || q.limit() < 0)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    // The slice ends at offset plus the limit, and the loop also stops at the view size. For
    // example, offset 8, limit 5 and 10 rows read indexes 8 and 9. An offset past the end returns
    // no records with an OK result.
    const int64_t end = q.offset() + std::min(q.limit(), view->Count());
    for (int64_t i = q.offset(); i < end && i < view->Count(); ++i)
      FillRecord(*view->At(i), *r.add_record());
  });
}

void SoundLibraryService::GetIndexOfRowID(const MP::GetIndexOfRowIDRequest& q, MP::GetIndexOfRowIDResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    const DbView* view = db.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    std::vector<int32_t> indexes;
    // Rows not in the view get a negative IndexOf and are dropped. The upper bound keeps each
    // index, and one past it, inside int32. Indexes are sorted because the order of request rows
    // does not follow view order.
    for (int64_t row : ExistingRows(db, ReadRangePairs<int64_t>(q.row_id()))) {
      const int64_t index = view->IndexOf(db.Find(row));
      if (index >= 0 && index <= INT32_MAX - 1)
        indexes.push_back(static_cast<int32_t>(index));
    }
    std::sort(indexes.begin(), indexes.end());
    WriteRangePairs(indexes, r.mutable_index());
  });
}

void SoundLibraryService::GetRowIDOfIndex(const MP::GetRowIDOfIndexRequest& q, MP::GetRowIDOfIndexResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    const DbView* view = db.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    // The row ids are sorted into a set encoding. GetRowIDVectorOfIndex below keeps index order
    // and duplicates instead.
    std::vector<int64_t> rows = IndexRows(*view, q.index());
    std::sort(rows.begin(), rows.end());
    WriteRangePairs(rows, r.mutable_row_id());
  });
}

void SoundLibraryService::GetRowIDVectorOfIndex(const MP::GetRowIDVectorOfIndexRequest& q,
                                                MP::GetRowIDVectorOfIndexResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    const DbView* view = db.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    for (int64_t row : IndexRows(*view, q.index()))
      r.add_row_id(row);
  });
}

// ---------------------------------------------------------------------------
// Records

// One row id per UUID, 0 for an unknown one; any unknown one makes the result non-OK.
void SoundLibraryService::GetRowIdsForUuids(const MP::GetRowIdsForUuidsRequest& q, MP::GetRowIdsForUuidsResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    for (const auto& uuid : q.uuid()) {
      // Only 16-byte values are looked up; any other length counts as unknown. One entry is
      // written per input, so positions line up with the request.
      const DbRecord* record = uuid.size() == 16 ? db.FindByUuid(uuid) : nullptr;
      r.add_row_id(record ? record->rowId : 0);
      if (!record)
        r.set_result(MP::RESULT_NO_OBJECT);
    }
  });
}

void SoundLibraryService::ReadRecord(const MP::ReadRecordRequest& q, MP::ReadRecordResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    const DbRecord* record = nullptr;
    // Either oneof case may select the record; an unset case or a UUID of the wrong length gives
    // RESULT_NO_OBJECT.
    if (q.id_type_case() == MP::ReadRecordRequest::kRowId)
      record = db.Find(q.row_id());
    else if (q.id_type_case() == MP::ReadRecordRequest::kUuid && q.uuid().size() == 16)
      record = db.FindByUuid(q.uuid());
    if (!record)
      return r.set_result(MP::RESULT_NO_OBJECT);
    FillRecord(*record, *r.mutable_record());
  });
}

void SoundLibraryService::ReadMultipleRecords(const MP::ReadMultipleRecordsRequest& q,
                                              MP::ReadMultipleRecordsResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    // Each pair claims end minus start ids, capped at the record count plus one. For example, with
    // rows 1 to 3, pair (1, 4) claims 3 and finds 3, so it succeeds; (1, 5) claims 4 and fails.
    // The cap keeps a pair such as (0, INT64_MAX) from dominating the sum while still exceeding
    // what can exist.
    const auto ranges = ReadRangePairs<int64_t>(q.row_id());
    const std::vector<int64_t> rows = ExistingRows(db, ranges);
    int64_t claimed = 0;
    for (const auto& [start, end] : ranges)
      claimed += std::min<int64_t>(end - start, static_cast<int64_t>(db.Size()) + 1);
    if (claimed != static_cast<int64_t>(rows.size()))
      return r.set_result(MP::RESULT_NO_OBJECT); // one record per id, or none at all
    for (int64_t row : rows)
      FillRecord(*db.Find(row), *r.add_record());
  });
}

// The columns whose value every record shares, with that value.
void SoundLibraryService::GetExampleRecord(const MP::GetExampleRecordRequest& q, MP::GetExampleRecordResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    // The first existing row gives the data type and the reference values. A column counts as
    // shared only if every row's value list matches exactly, in order, so tags ["a", "b"] and
    // ["b", "a"] differ.
    const std::vector<int64_t> rows = ExistingRows(db, ReadRangePairs<int64_t>(q.id_range()));
    if (rows.empty())
      return r.set_result(MP::RESULT_NO_OBJECT);
    const DbRecord* first = db.Find(rows.front());
    SD::Record example;
    example.set_data_type(static_cast<SD::DataType>(first->dataType));
    for (int column : q.column()) {
      const auto value = ColumnValues(*first, column);
      bool shared = true;
      for (int64_t row : rows)
        shared = shared && ColumnValues(*db.Find(row), column) == value;
      if (shared) {
        r.add_column(static_cast<SD::Column>(column));
        CopyColumn(first->info, *example.mutable_info(), column);
      }
    }
    *r.mutable_record() = example;
  });
}

// ---------------------------------------------------------------------------
// Import and export

void SoundLibraryService::ImportFile(const MP::ImportFileRequest&, MP::ImportFileResponse& r) {
  // Always answers not-implemented; the simulator does not read files.
  r.set_result(MP::RESULT_NOT_IMPLEMENTED);
}

// Always answers not-implemented, like ImportFile.
void SoundLibraryService::ImportFolder(const MP::ImportFolderRequest&, MP::ImportFolderResponse& r) {
  r.set_result(MP::RESULT_NOT_IMPLEMENTED);
}

void SoundLibraryService::ImportFromBuffer(const MP::ImportFromBufferRequest& q, MP::ImportFromBufferResponse& r) {
  // Every image is checked before anything changes: one bad image fails the call.
  struct Item {
    ParsedImage parsed;
    const ItemKind* kind = nullptr;
  };
  // Phase one rejects an image that fails to parse, has a type text with no known kind, lacks
  // object info, has a UUID that is neither empty nor 16 bytes, or, when enabled, has a payload
  // that does not parse. item.kind is assigned inside the condition, so every accepted item has a
  // kind.
  std::vector<Item> items(static_cast<size_t>(q.buffer_size()));
  for (int i = 0; i < q.buffer_size(); ++i) {
    Item& item = items[static_cast<size_t>(i)];
    std::string error;
    if (!ParseImage(q.buffer(i), item.parsed, error) || !(item.kind = FindKindByTypeText(item.parsed.TypeName())) ||
        item.parsed.objectInfoIndex < 0 ||
        (!item.parsed.info.uuid().empty() && item.parsed.info.uuid().size() != 16) ||
        (mValidatePayloads && !PayloadParses(q.buffer(i), item.parsed, *item.kind))) {
      // When ParseImage produced no message, the refusal came from one of the later checks.
      LF_LOG("ImportFromBuffer: image %d refused: %s\n", i, error.empty() ? "unsupported content" : error.c_str());
      r.set_result(MP::RESULT_FILE_CONTENT_ERROR);
      return;
    }
  }
  mStore.Write([&](SoundStore::Edit& e) {
    // Filled only in dry runs, where nothing is added, so a second image with the same UUID in one
    // call is still reported as already existing.
    std::map<std::string, int64_t> addedInDryRun; // uuid -> pseudo row, so repeats in one call read alike
    int32_t imported = 0, updated = 0;
    for (int i = 0; i < q.buffer_size(); ++i) {
      const Item& item = items[static_cast<size_t>(i)];
      MP::ObjectInfo info = item.parsed.info;
      auto* out = r.add_imported_record();
      const DbRecord* existing = e.db.FindByUuid(info.uuid());
      const bool seenInCall = !existing && addedInDryRun.count(info.uuid()) > 0;
      // With make_unique unset, a known UUID is reported as already existing. Byte-identical
      // images count as neither imported nor updated. Other images count as updated and replace
      // the record, possibly with a new data type from the new image's kind.
      if ((existing || seenInCall) && !q.make_unique()) {
        out->set_uuid(info.uuid());
        out->set_name(info.name());
        out->set_already_existed(true);
        if (existing && existing->image == q.buffer(i)) {
          out->set_row_id(existing->rowId); // unchanged
          continue;
        }
        ++updated;
        out->set_is_updated(true);
        if (seenInCall) {
          // A repeat seen earlier in this dry run has no real row yet, so 0 is reported.
          out->set_row_id(0);
          continue;
        }
        out->set_row_id(existing->rowId);
        if (!q.dry_run())
          e.db.Replace(existing->rowId, item.kind->dataType, info, q.buffer(i), e.changes);
        continue;
      }
      // A new record: under its own UUID, or a fresh one (none given, or a copy on request).
      std::string image = q.buffer(i);
      // A fresh UUID is used when none was given, or when make_unique asks for a copy of a known
      // one. The image is rewritten so its embedded info carries that UUID.
      if (info.uuid().empty() || existing || seenInCall) {
        info.set_uuid(e.uuids.Next());
        image = ReplaceObjectInfo(q.buffer(i), item.parsed, info);
      }
      ++imported;
      out->set_uuid(info.uuid());
      out->set_name(info.name());
      // A dry run still counts and names the record but adds nothing and reports no row id.
      if (q.dry_run()) {
        addedInDryRun[item.parsed.info.uuid()] = 0;
        continue;
      }
      out->set_row_id(e.db.Add(item.kind->dataType, info, std::move(image), e.changes));
    }
    r.set_num_records_imported(imported);
    r.set_num_records_updated(updated);
  });
}

void SoundLibraryService::ExportToBuffer(const MP::ExportToBufferRequest& q, MP::ExportToBufferResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    // Buffers follow request order, and repeated ids repeat their images. Clear drops buffers
    // already added, so an unknown id returns none.
    for (int64_t row : q.row_id()) {
      const DbRecord* record = db.Find(row);
      if (!record) {
        r.Clear();
        return r.set_result(MP::RESULT_NO_OBJECT); // an unknown row fails the whole call
      }
      r.add_buffer(record->image);
    }
  });
}

// ---------------------------------------------------------------------------
// Metadata and tags

void SoundLibraryService::UpdateObjectInfo(const MP::UpdateObjectInfoRequest& q, MP::UpdateObjectInfoResponse& r) {
  // Each info replaces a record's metadata whole and is matched by its own UUID. An unknown UUID
  // sets RESULT_NO_OBJECT, but the other records are still updated.
  mStore.Write([&](SoundStore::Edit& e) {
    std::vector<int64_t> rows;
    for (const auto& info : q.object_info()) {
      const DbRecord* record = info.uuid().size() == 16 ? e.db.FindByUuid(info.uuid()) : nullptr;
      if (!record) {
        r.set_result(MP::RESULT_NO_OBJECT);
        continue;
      }
      rows.push_back(record->rowId);
      UpdateInfo(e, record->rowId, info);
    }
    std::sort(rows.begin(), rows.end());
    WriteRangePairs(rows, r.mutable_updated_row_id_sparse_set());
  });
}

void SoundLibraryService::UpdateMetadata(const MP::UpdateMetadataRequest& q, MP::UpdateMetadataResponse&) {
  // Only the listed columns are taken from the example; other fields keep each record's values.
  // Every existing row in the ranges is rewritten, whether or not a value changed.
  mStore.Write([&](SoundStore::Edit& e) {
    for (int64_t row : ExistingRows(e.db, ReadRangePairs<int64_t>(q.id_range()))) {
      MP::ObjectInfo info = e.db.Find(row)->info;
      for (int column : q.column_to_update())
        CopyColumn(q.example_record().info(), info, column);
      UpdateInfo(e, row, info);
    }
  });
}

void SoundLibraryService::AddTag(const MP::AddTagRequest& q, MP::AddTagResponse&) {
  mStore.Write([&](SoundStore::Edit& e) { Retag(e, q.id_range(), q.tag(), true); });
}

void SoundLibraryService::RemoveTag(const MP::RemoveTagRequest& q, MP::RemoveTagResponse&) {
  mStore.Write([&](SoundStore::Edit& e) { Retag(e, q.id_range(), q.tag(), false); });
}

// ---------------------------------------------------------------------------
// Deletion, duplication, queries

void SoundLibraryService::DeleteSound(const MP::DeleteSoundRequest& q, MP::DeleteSoundResponse&) {
  // Row ids outside the database are ignored without a result code.
  mStore.Write([&](SoundStore::Edit& e) {
    for (int64_t row : ExistingRows(e.db, ReadRangePairs<int64_t>(q.id_range())))
      e.db.Remove(row, e.changes);
  });
}

void SoundLibraryService::DeleteAllSoundsForType(const MP::DeleteAllSoundsForTypeRequest& q,
                                                 MP::DeleteAllSoundsForTypeResponse&) {
  // An empty type list removes nothing.
  const std::set<int32_t> types(q.data_type().begin(), q.data_type().end());
  mStore.Write([&](SoundStore::Edit& e) {
    RemoveWhere(e, [&types](const DbRecord& record) { return types.count(record.dataType) > 0; });
  });
}

void SoundLibraryService::DuplicateSound(const MP::DuplicateSoundRequest& q, MP::DuplicateSoundResponse& r) {
  mStore.Write([&](SoundStore::Edit& e) {
    // Missing sources go to failed_id; result_id and result_uuid stay parallel, one pair per copy,
    // in request order.
    for (int64_t source : q.source_id()) {
      const DbRecord* record = e.db.Find(source);
      if (!record) {
        r.add_failed_id(source);
        continue;
      }
      MP::ObjectInfo info = record->info;
      info.set_uuid(e.uuids.Next());
      if (q.should_rename()) {
        std::string name = info.name();
        // Names are cut to 19 bytes before " Copy" is added: "Grand Piano Layer Bright" becomes
        // "Grand Piano Layer B Copy".
        name = name.substr(0, std::min<size_t>(name.size(), 19)) + " Copy";
        info.set_name(name);
      }
      if (q.should_clear_write_protect())
        info.set_write_protected(false);
      // The copy gets an image rebuilt with its new UUID and name, and keeps the source's data
      // type.
      std::string image = Rewrite(*record, info);
      const int32_t type = record->dataType;
      const int64_t row = e.db.Add(type, info, std::move(image), e.changes);
      r.add_result_id(row);
      r.add_result_uuid(info.uuid());
    }
  });
}

void SoundLibraryService::GetUniqueStringValues(const MP::GetUniqueStringValuesRequest& q,
                                                MP::GetUniqueStringValuesResponse& r) {
  // DATA_TYPE_UNKNOWN selects every type. Empty strings are skipped, and the set both removes
  // duplicates and sorts the output. The response is filled after the read closes.
  std::set<std::string> values;
  mStore.Read([&](const SoundDatabase& db) {
    for (const auto& [row, record] : db.Records())
      if (q.data_type() == SD::DATA_TYPE_UNKNOWN || record->dataType == q.data_type())
        for (auto& v : ColumnValues(*record, q.column()))
          if (!v.empty())
            values.insert(std::move(v));
  });
  for (const auto& v : values)
    r.add_value(v);
}

void SoundLibraryService::GetIdsMatchingDataTypes(const MP::GetIdsMatchingDataTypesRequest& q,
                                                  MP::GetIdsMatchingDataTypesResponse& r) {
  // Unlike GetCollectionNames, an empty type list matches nothing. Rows come in ascending order
  // from the record map.
  const std::set<int32_t> types(q.data_type().begin(), q.data_type().end());
  std::vector<int64_t> rows;
  mStore.Read([&](const SoundDatabase& db) {
    for (const auto& [row, record] : db.Records())
      if (types.count(record->dataType))
        rows.push_back(row);
  });
  WriteRangePairs(rows, r.mutable_row_id_sparse_set());
}

// ---------------------------------------------------------------------------
// Collections and the rest

void SoundLibraryService::GetCollectionUuid(const MP::GetCollectionUuidRequest& q, MP::GetCollectionUuidResponse& r) {
  // Reads the store's collection list directly, without Read, and returns the first collection
  // whose name matches.
  for (const auto& c : mStore.Collections())
    if (c.name == q.name())
      return r.set_uuid(c.uuid);
  r.set_result(MP::RESULT_NO_OBJECT);
}

void SoundLibraryService::GetCollectionNames(const MP::GetCollectionNamesRequest& q,
                                             MP::GetCollectionNamesResponse& r) {
  // An empty type list means every type; records with no collection name are skipped.
  const std::set<int32_t> types(q.data_type().begin(), q.data_type().end());
  std::set<std::string> names;
  mStore.Read([&](const SoundDatabase& db) {
    for (const auto& [row, record] : db.Records())
      if ((types.empty() || types.count(record->dataType)) && !record->info.collection_name().empty())
        names.insert(record->info.collection_name());
  });
  for (const auto& n : names)
    r.add_collection_name(n);
}

void SoundLibraryService::GetAllCollectionInfo(const MP::GetAllCollectionInfoRequest&,
                                               MP::GetAllCollectionInfoResponse& r) {
  // One entry per collection in store order, with no filtering.
  for (const auto& c : mStore.Collections()) {
    auto* info = r.add_collection_info();
    info->set_name(c.name);
    info->set_uuid(c.uuid);
    info->set_preload(c.preload);
    info->set_storage_size_bytes(c.storageSizeBytes);
    info->set_ram_size_bytes(c.ramSizeBytes);
  }
}

// num_presets counts every record of the selected type, or of all types for DATA_TYPE_UNKNOWN. The
// category sets remove duplicates and sort.
void SoundLibraryService::GetInstruments(const MP::GetInstrumentsRequest& q, MP::GetInstrumentsResponse& r) {
  std::set<std::string> mains, subs;
  int32_t presets = 0;
  mStore.Read([&](const SoundDatabase& db) {
    for (const auto& [row, record] : db.Records()) {
      if (q.data_type() != SD::DATA_TYPE_UNKNOWN && record->dataType != q.data_type())
        continue;
      ++presets;
      mains.insert(record->info.instrument_main_category().begin(), record->info.instrument_main_category().end());
      subs.insert(record->info.instrument_sub_category().begin(), record->info.instrument_sub_category().end());
    }
  });
  for (const auto& m : mains)
    r.add_main_category(m);
  for (const auto& s : subs)
    r.add_sub_category(s);
  r.set_num_presets(presets);
}

void SoundLibraryService::GetTotalWaveMotionDataSize(const MP::GetTotalWaveMotionDataSizeRequest&,
                                                     MP::GetTotalWaveMotionDataSizeResponse& r) {
  // Only preloaded collections count: RAM sizes 100 and 50 preloaded plus 70 not preloaded give
  // 150.
  uint64_t total = 0;
  for (const auto& c : mStore.Collections())
    total += c.preload ? c.ramSizeBytes : 0;
  r.set_size_bytes(total);
}

// A notice only on a change.
void SoundLibraryService::SetCollectionPreload(const MP::SetCollectionPreloadRequest& q,
                                               MP::SetCollectionPreloadResponse& r) {
  // Only the first collection with a matching UUID is used. Setting the current value again
  // returns early without a notice; no match gives RESULT_NO_OBJECT.
  mStore.Write([&](SoundStore::Edit& e) {
    for (auto& c : e.collections) {
      if (c.uuid != q.collection_uuid())
        continue;
      if (c.preload == q.preload())
        return;
      c.preload = q.preload();
      MP::ServerPublishMessage m;
      m.set_object_id(1);
      m.mutable_sound_library_collection_preload_changed()->set_uuid(c.uuid);
      m.mutable_sound_library_collection_preload_changed()->set_preload(c.preload);
      e.notify.Send(m);
      return;
    }
    r.set_result(MP::RESULT_NO_OBJECT);
  });
}

// The simulator holds no multisamples.
void SoundLibraryService::GetCollectionMultiSampleList(const MP::GetCollectionMultiSampleListRequest&,
                                                       MP::GetCollectionMultiSampleListResponse&) {}

// Returns an empty table, with no multisamples to remap.
void SoundLibraryService::GetMultiSampleRemapTable(const MP::GetMultiSampleRemapTableRequest&,
                                                   MP::GetMultiSampleRemapTableResponse&) {}

// Does nothing and keeps the default result.
void SoundLibraryService::RemapMultiSampleReferences(const MP::RemapMultiSampleReferencesRequest&,
                                                     MP::RemapMultiSampleReferencesResponse&) {}

// Makes no change; it lists which rows in the ranges are performances.
void SoundLibraryService::UpdateProgramInPerformance(const MP::UpdateProgramInPerformanceRequest& q,
                                                     MP::UpdateProgramInPerformanceResponse& r) {
  mStore.Read([&](const SoundDatabase& db) {
    for (int64_t row : ExistingRows(db, ReadRangePairs<int64_t>(q.id_range())))
      if (db.Find(row)->dataType == DataType::kPerformance)
        r.add_record()->set_performance_row_id(row);
  });
}

// Does nothing and keeps the default result.
void SoundLibraryService::PerformSoundConversionTasks(const MP::PerformSoundConversionTasksRequest&,
                                                      MP::PerformSoundConversionTasksResponse&) {}

// ---------------------------------------------------------------------------
// Edits from the panel

bool SoundLibraryService::RenameRecord(int64_t rowId, const std::string& name) {
  // The name is checked before the store is touched. Unlike Rewrite, an image that does not parse
  // leaves the record unchanged and returns false, as does a missing row. The result is the Write
  // lambda's bool.
  if (!IsValidUtf8(name))
    return false;
  return mStore.Write([&](SoundStore::Edit& e) {
    const DbRecord* record = e.db.Find(rowId);
    ParsedImage parsed;
    std::string error;
    if (!record || !ParseImage(record->image, parsed, error))
      return false;
    MP::ObjectInfo info = record->info;
    info.set_name(name);
    std::string image = ReplaceObjectInfo(record->image, parsed, info);
    e.db.Replace(rowId, record->dataType, std::move(info), std::move(image), e.changes);
    return true;
  });
}

// Removes every record and returns how many were removed.
int64_t SoundLibraryService::Wipe() {
  return mStore.Write([](SoundStore::Edit& e) { return RemoveWhere(e, [](const DbRecord&) { return true; }); });
}

// Removes records whose data type equals dataType and returns their count.
int64_t SoundLibraryService::WipeKind(int32_t dataType) {
  return mStore.Write([dataType](SoundStore::Edit& e) {
    return RemoveWhere(e, [dataType](const DbRecord& record) { return record.dataType == dataType; });
  });
}

} // namespace Aldervine::Simulator
