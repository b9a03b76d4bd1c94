// The sound-library service of the simulated instrument.

#include "simulator/Instrument.h"
#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/RangePairs.h"
#include "simulator/services/Handler.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include "core/Util/Logger.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <set>

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;

namespace {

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

std::vector<SortKey> ToKeys(const SD::SortCondition& c) {
  std::vector<SortKey> keys;
  for (const auto& k : c.sort_key_order())
    keys.push_back({k.key(), k.order() == SD::SortCondition::ORDER_DESCENDING});
  return keys;
}

void FillRecord(const DbRecord& record, SD::Record& out) {
  out.set_id(record.rowId);
  out.set_data_type(static_cast<SD::DataType>(record.dataType));
  *out.mutable_info() = record.info;
}

// Row ids of existing records inside pairs; walks records, never the claimed ranges.
std::vector<int64_t> ExistingRows(const SoundDatabase& db, const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  std::vector<int64_t> rows;
  for (const auto& [start, end] : ranges)
    for (auto it = db.Records().lower_bound(start); it != db.Records().end() && it->first < end; ++it)
      rows.push_back(it->first);
  return rows;
}

// The text values of a column, for the unique-value and collection queries.
std::vector<std::string> ColumnValues(const DbRecord& r, int column) {
  const auto& i = r.info;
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

bool PayloadParses(std::string_view image, const ParsedImage& parsed, const ItemKind& kind) {
  // A parsed message costs many times its wire size: refuse huge ones unparsed.
  constexpr size_t kMaxValidatedPayload = 8u << 20;
  if (parsed.payloads[0].second > kMaxValidatedPayload)
    return false;
  if (!kind.payload)
    return true; // no schema: opaque
  std::unique_ptr<google::protobuf::Message> m(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(kind.payload)->New());
  return m->ParseFromArray(image.data() + parsed.payloads[0].first, static_cast<int>(parsed.payloads[0].second));
}

} // namespace

void Instrument::RegisterSoundLibraryService() {
  // A new sort or search changes the view's result: its listeners re-read it.
  auto publishViewUpdated = [this](int64_t viewId) {
    MP::ServerPublishMessage m;
    m.set_object_id(viewId);
    m.mutable_sound_database_view_updated();
    Send(m);
  };
  auto rewrite = [](const DbRecord& record, const MP::ObjectInfo& info) {
    ParsedImage parsed;
    std::string error;
    if (!ParseImage(record.image, parsed, error))
      return record.image; // stored images are always valid; keep the bytes if not
    return ReplaceObjectInfo(record.image, parsed, info);
  };
  // Replaces a record's metadata and rebuilds its image with the new info.
  auto updateInfo = [this, rewrite](int64_t row, const MP::ObjectInfo& info, SoundDatabase::Changes& changes) {
    const DbRecord* record = mDb.Find(row);
    std::string image = rewrite(*record, info);
    mDb.Replace(row, record->dataType, info, std::move(image), changes);
  };

  // ---- Views
  SIM_HANDLER(SoundLibraryService, CreateView, MP::CreateViewRequest, MP::CreateViewResponse) {
    const int64_t id = mIds.Next();
    mDb.CreateView(id, ToQuery(q.search_condition()), ToKeys(q.sort_condition()));
    r.set_view_id(id);
  });
  SIM_HANDLER(SoundLibraryService, DeleteView, MP::DeleteViewRequest, MP::DeleteViewResponse) {
    if (!mDb.DeleteView(q.view_id()))
      r.set_result(MP::RESULT_NO_OBJECT);
  });
  SIM_HANDLER(SoundLibraryService, SetReadColumns, MP::SetReadColumnsRequest, MP::SetReadColumnsResponse) {
    // Records always carry every column.
    if (!mDb.FindView(q.view_id()))
      r.set_result(MP::RESULT_NO_OBJECT);
  });
  SIM_HANDLER(SoundLibraryService, SetSortCondition, MP::SetSortConditionRequest, MP::SetSortConditionResponse) {
    if (!mDb.SetSort(q.view_id(), ToKeys(q.sort_condition())))
      return r.set_result(MP::RESULT_NO_OBJECT);
    publishViewUpdated(q.view_id());
  });
  SIM_HANDLER(SoundLibraryService, SetSearchCondition, MP::SetSearchConditionRequest,
              MP::SetSearchConditionResponse) {
    if (!mDb.SetSearch(q.view_id(), ToQuery(q.search_condition())))
      return r.set_result(MP::RESULT_NO_OBJECT);
    publishViewUpdated(q.view_id());
  });
  SIM_HANDLER(SoundLibraryService, CountResults, MP::CountResultsRequest, MP::CountResultsResponse) {
    const DbView* view = mDb.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    r.set_count(view->Count());
  });
  SIM_HANDLER(SoundLibraryService, ReadRecords, MP::ReadRecordsRequest, MP::ReadRecordsResponse) {
    const DbView* view = mDb.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    if (q.offset() < 0 || q.limit() < 0)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    const int64_t end = q.offset() + std::min(q.limit(), view->Count());
    for (int64_t i = q.offset(); i < end && i < view->Count(); ++i)
      FillRecord(*view->At(i), *r.add_record());
  });
  SIM_HANDLER(SoundLibraryService, GetIndexOfRowID, MP::GetIndexOfRowIDRequest, MP::GetIndexOfRowIDResponse) {
    const DbView* view = mDb.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    std::vector<int32_t> indexes;
    for (int64_t row : ExistingRows(mDb, ReadRangePairs<int64_t>(q.row_id()))) {
      const int64_t index = view->IndexOf(mDb.Find(row));
      if (index >= 0 && index <= INT32_MAX - 1)
        indexes.push_back(static_cast<int32_t>(index));
    }
    std::sort(indexes.begin(), indexes.end());
    WriteRangePairs(indexes, r.mutable_index());
  });
  auto indexRows = [this](const DbView& view, const google::protobuf::RepeatedField<int32_t>& pairs) {
    std::vector<int64_t> rows; // in index order; indexes outside the view are ignored
    for (const auto& [start, end] : ReadRangePairs<int64_t>(pairs))
      for (int64_t i = std::max<int64_t>(start, 0); i < std::min(end, view.Count()); ++i)
        rows.push_back(view.At(i)->rowId);
    return rows;
  };
  SIM_HANDLER(SoundLibraryService, GetRowIDOfIndex, MP::GetRowIDOfIndexRequest, MP::GetRowIDOfIndexResponse) {
    const DbView* view = mDb.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    std::vector<int64_t> rows = indexRows(*view, q.index());
    std::sort(rows.begin(), rows.end());
    WriteRangePairs(rows, r.mutable_row_id());
  });
  SIM_HANDLER(SoundLibraryService, GetRowIDVectorOfIndex, MP::GetRowIDVectorOfIndexRequest,
              MP::GetRowIDVectorOfIndexResponse) {
    const DbView* view = mDb.FindView(q.view_id());
    if (!view)
      return r.set_result(MP::RESULT_NO_OBJECT);
    for (int64_t row : indexRows(*view, q.index()))
      r.add_row_id(row);
  });

  // ---- Records
  SIM_HANDLER(SoundLibraryService, GetRowIdsForUuids, MP::GetRowIdsForUuidsRequest, MP::GetRowIdsForUuidsResponse) {
    // One row id per UUID, 0 for an unknown one; any unknown one makes the result non-OK.
    for (const auto& uuid : q.uuid()) {
      const DbRecord* record = uuid.size() == 16 ? mDb.FindByUuid(uuid) : nullptr;
      r.add_row_id(record ? record->rowId : 0);
      if (!record)
        r.set_result(MP::RESULT_NO_OBJECT);
    }
  });
  SIM_HANDLER(SoundLibraryService, ReadRecord, MP::ReadRecordRequest, MP::ReadRecordResponse) {
    const DbRecord* record = nullptr;
    if (q.id_type_case() == MP::ReadRecordRequest::kRowId)
      record = mDb.Find(q.row_id());
    else if (q.id_type_case() == MP::ReadRecordRequest::kUuid && q.uuid().size() == 16)
      record = mDb.FindByUuid(q.uuid());
    if (!record)
      return r.set_result(MP::RESULT_NO_OBJECT);
    FillRecord(*record, *r.mutable_record());
  });
  SIM_HANDLER(SoundLibraryService, ReadMultipleRecords, MP::ReadMultipleRecordsRequest,
              MP::ReadMultipleRecordsResponse) {
    const auto ranges = ReadRangePairs<int64_t>(q.row_id());
    const std::vector<int64_t> rows = ExistingRows(mDb, ranges);
    int64_t claimed = 0;
    for (const auto& [start, end] : ranges)
      claimed += std::min<int64_t>(end - start, static_cast<int64_t>(mDb.Size()) + 1);
    if (claimed != static_cast<int64_t>(rows.size()))
      return r.set_result(MP::RESULT_NO_OBJECT); // one record per id, or none at all
    for (int64_t row : rows)
      FillRecord(*mDb.Find(row), *r.add_record());
  });
  SIM_HANDLER(SoundLibraryService, GetExampleRecord, MP::GetExampleRecordRequest, MP::GetExampleRecordResponse) {
    const std::vector<int64_t> rows = ExistingRows(mDb, ReadRangePairs<int64_t>(q.id_range()));
    if (rows.empty())
      return r.set_result(MP::RESULT_NO_OBJECT);
    // The columns whose value every record shares, with that value.
    const DbRecord* first = mDb.Find(rows.front());
    SD::Record example;
    example.set_data_type(static_cast<SD::DataType>(first->dataType));
    for (int column : q.column()) {
      const auto value = ColumnValues(*first, column);
      bool shared = true;
      for (int64_t row : rows)
        shared = shared && ColumnValues(*mDb.Find(row), column) == value;
      if (shared) {
        r.add_column(static_cast<SD::Column>(column));
        CopyColumn(first->info, *example.mutable_info(), column);
      }
    }
    *r.mutable_record() = example;
  });

  // ---- Import and export
  SIM_HANDLER(SoundLibraryService, ImportFile, MP::ImportFileRequest, MP::ImportFileResponse) {
    r.set_result(MP::RESULT_NOT_IMPLEMENTED);
  });
  SIM_HANDLER(SoundLibraryService, ImportFolder, MP::ImportFolderRequest, MP::ImportFolderResponse) {
    r.set_result(MP::RESULT_NOT_IMPLEMENTED);
  });
  SIM_HANDLER(SoundLibraryService, ImportFromBuffer, MP::ImportFromBufferRequest, MP::ImportFromBufferResponse) {
    // Every image is checked before anything changes: one bad image fails the call.
    struct Item {
      ParsedImage parsed;
      const ItemKind* kind = nullptr;
    };
    std::vector<Item> items(static_cast<size_t>(q.buffer_size()));
    for (int i = 0; i < q.buffer_size(); ++i) {
      Item& item = items[static_cast<size_t>(i)];
      std::string error;
      if (!ParseImage(q.buffer(i), item.parsed, error) || !(item.kind = FindKindByTypeText(item.parsed.TypeName())) ||
          item.parsed.objectInfoIndex < 0 ||
          (!item.parsed.info.uuid().empty() && item.parsed.info.uuid().size() != 16) ||
          (mOptions.validatePayloads && !PayloadParses(q.buffer(i), item.parsed, *item.kind))) {
        LF_LOG("ImportFromBuffer: image %d refused: %s\n", i, error.empty() ? "unsupported content" : error.c_str());
        r.set_result(MP::RESULT_FILE_CONTENT_ERROR);
        return;
      }
    }
    SoundDatabase::Changes changes;
    std::map<std::string, int64_t> addedInDryRun; // uuid -> pseudo row, so repeats in one call read alike
    int32_t imported = 0, updated = 0;
    for (int i = 0; i < q.buffer_size(); ++i) {
      const Item& item = items[static_cast<size_t>(i)];
      MP::ObjectInfo info = item.parsed.info;
      auto* out = r.add_imported_record();
      const DbRecord* existing = mDb.FindByUuid(info.uuid());
      const bool seenInCall = !existing && addedInDryRun.count(info.uuid()) > 0;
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
          out->set_row_id(0);
          continue;
        }
        out->set_row_id(existing->rowId);
        if (!q.dry_run())
          mDb.Replace(existing->rowId, item.kind->dataType, info, q.buffer(i), changes);
        continue;
      }
      // A new record: under its own UUID, or a fresh one (none given, or a copy on request).
      std::string image = q.buffer(i);
      if (info.uuid().empty() || existing || seenInCall) {
        info.set_uuid(mUuids.Next());
        image = ReplaceObjectInfo(q.buffer(i), item.parsed, info);
      }
      ++imported;
      out->set_uuid(info.uuid());
      out->set_name(info.name());
      if (q.dry_run()) {
        addedInDryRun[item.parsed.info.uuid()] = 0;
        continue;
      }
      out->set_row_id(mDb.Add(item.kind->dataType, info, std::move(image), changes));
    }
    r.set_num_records_imported(imported);
    r.set_num_records_updated(updated);
    PublishSoundChanges(changes);
  });
  SIM_HANDLER(SoundLibraryService, UpdateObjectInfo, MP::UpdateObjectInfoRequest, MP::UpdateObjectInfoResponse) {
    SoundDatabase::Changes changes;
    std::vector<int64_t> rows;
    for (const auto& info : q.object_info()) {
      const DbRecord* record = info.uuid().size() == 16 ? mDb.FindByUuid(info.uuid()) : nullptr;
      if (!record) {
        r.set_result(MP::RESULT_NO_OBJECT);
        continue;
      }
      rows.push_back(record->rowId);
      updateInfo(record->rowId, info, changes);
    }
    std::sort(rows.begin(), rows.end());
    WriteRangePairs(rows, r.mutable_updated_row_id_sparse_set());
    PublishSoundChanges(changes);
  });
  for (const char* method : {"ExportAll", "ExportLibrary", "ExportSoundList", "ExportSoundListBundle", "RebuildDatabase"}) {
    mRegistry.Add("SoundLibraryService", method, [this, method](std::string_view) {
      Reply reply;
      reply.payload = EmptyResponse("SoundLibraryService", method, MP::RESULT_NOT_IMPLEMENTED);
      return reply;
    });
  }
  SIM_HANDLER(SoundLibraryService, ExportToBuffer, MP::ExportToBufferRequest, MP::ExportToBufferResponse) {
    for (int64_t row : q.row_id()) {
      const DbRecord* record = mDb.Find(row);
      if (!record) {
        r.Clear();
        r.set_result(MP::RESULT_NO_OBJECT); // an unknown row fails the whole call
        return;
      }
      r.add_buffer(record->image);
    }
  });

  // ---- Metadata and tags
  SIM_HANDLER(SoundLibraryService, UpdateMetadata, MP::UpdateMetadataRequest, MP::UpdateMetadataResponse) {
    SoundDatabase::Changes changes;
    for (int64_t row : ExistingRows(mDb, ReadRangePairs<int64_t>(q.id_range()))) {
      MP::ObjectInfo info = mDb.Find(row)->info;
      for (int column : q.column_to_update())
        CopyColumn(q.example_record().info(), info, column);
      updateInfo(row, info, changes);
    }
    PublishSoundChanges(changes);
  });
  auto retag = [this, updateInfo](const google::protobuf::RepeatedField<int64_t>& ranges,
                                  const google::protobuf::RepeatedPtrField<std::string>& tags, bool add) {
    SoundDatabase::Changes changes;
    for (int64_t row : ExistingRows(mDb, ReadRangePairs<int64_t>(ranges))) {
      MP::ObjectInfo info = mDb.Find(row)->info;
      for (const auto& tag : tags) {
        auto* list = info.mutable_tag();
        const auto it = std::find(list->begin(), list->end(), tag);
        if (add && it == list->end())
          info.add_tag(tag);
        else if (!add && it != list->end())
          list->erase(it);
      }
      if (info.SerializeAsString() != mDb.Find(row)->info.SerializeAsString())
        updateInfo(row, info, changes);
    }
    PublishSoundChanges(changes);
  };
  SIM_HANDLER(SoundLibraryService, AddTag, MP::AddTagRequest, MP::AddTagResponse) {
    retag(q.id_range(), q.tag(), true);
  });
  SIM_HANDLER(SoundLibraryService, RemoveTag, MP::RemoveTagRequest, MP::RemoveTagResponse) {
    retag(q.id_range(), q.tag(), false);
  });

  // ---- Deletion, duplication, queries
  SIM_HANDLER(SoundLibraryService, DeleteSound, MP::DeleteSoundRequest, MP::DeleteSoundResponse) {
    SoundDatabase::Changes changes;
    for (int64_t row : ExistingRows(mDb, ReadRangePairs<int64_t>(q.id_range())))
      mDb.Remove(row, changes);
    PublishSoundChanges(changes);
  });
  SIM_HANDLER(SoundLibraryService, DeleteAllSoundsForType, MP::DeleteAllSoundsForTypeRequest,
              MP::DeleteAllSoundsForTypeResponse) {
    std::set<int32_t> types(q.data_type().begin(), q.data_type().end());
    std::vector<int64_t> doomed;
    for (const auto& [row, record] : mDb.Records())
      if (types.count(record->dataType))
        doomed.push_back(row);
    SoundDatabase::Changes changes;
    for (int64_t row : doomed)
      mDb.Remove(row, changes);
    PublishSoundChanges(changes);
  });
  SIM_HANDLER(SoundLibraryService, DuplicateSound, MP::DuplicateSoundRequest, MP::DuplicateSoundResponse) {
    SoundDatabase::Changes changes;
    for (int64_t source : q.source_id()) {
      const DbRecord* record = mDb.Find(source);
      if (!record) {
        r.add_failed_id(source);
        continue;
      }
      MP::ObjectInfo info = record->info;
      info.set_uuid(mUuids.Next());
      if (q.should_rename()) {
        std::string name = info.name();
        name = name.substr(0, std::min<size_t>(name.size(), 19)) + " Copy";
        info.set_name(name);
      }
      if (q.should_clear_write_protect())
        info.set_write_protected(false);
      std::string image = rewrite(*record, info);
      const int32_t type = record->dataType;
      const int64_t row = mDb.Add(type, info, std::move(image), changes);
      r.add_result_id(row);
      r.add_result_uuid(info.uuid());
    }
    PublishSoundChanges(changes);
  });
  SIM_HANDLER(SoundLibraryService, GetUniqueStringValues, MP::GetUniqueStringValuesRequest,
              MP::GetUniqueStringValuesResponse) {
    std::set<std::string> values;
    for (const auto& [row, record] : mDb.Records())
      if (q.data_type() == SD::DATA_TYPE_UNKNOWN || record->dataType == q.data_type())
        for (auto& v : ColumnValues(*record, q.column()))
          if (!v.empty())
            values.insert(std::move(v));
    for (const auto& v : values)
      r.add_value(v);
  });
  SIM_HANDLER(SoundLibraryService, GetIdsMatchingDataTypes, MP::GetIdsMatchingDataTypesRequest,
              MP::GetIdsMatchingDataTypesResponse) {
    std::set<int32_t> types(q.data_type().begin(), q.data_type().end());
    std::vector<int64_t> rows;
    for (const auto& [row, record] : mDb.Records())
      if (types.count(record->dataType))
        rows.push_back(row);
    WriteRangePairs(rows, r.mutable_row_id_sparse_set());
  });

  // ---- Collections and the rest
  auto findCollection = [this](auto&& match) -> CollectionInfo* {
    for (auto& c : mSeed.collections)
      if (match(c))
        return &c;
    return nullptr;
  };
  SIM_HANDLER(SoundLibraryService, GetCollectionUuid, MP::GetCollectionUuidRequest, MP::GetCollectionUuidResponse) {
    const CollectionInfo* c = findCollection([&](const CollectionInfo& x) { return x.name == q.name(); });
    if (!c)
      return r.set_result(MP::RESULT_NO_OBJECT);
    r.set_uuid(c->uuid);
  });
  SIM_HANDLER(SoundLibraryService, GetCollectionNames, MP::GetCollectionNamesRequest, MP::GetCollectionNamesResponse) {
    std::set<int32_t> types(q.data_type().begin(), q.data_type().end());
    std::set<std::string> names;
    for (const auto& [row, record] : mDb.Records())
      if ((types.empty() || types.count(record->dataType)) && !record->info.collection_name().empty())
        names.insert(record->info.collection_name());
    for (const auto& n : names)
      r.add_collection_name(n);
  });
  SIM_HANDLER(SoundLibraryService, GetAllCollectionInfo, MP::GetAllCollectionInfoRequest,
              MP::GetAllCollectionInfoResponse) {
    for (const auto& c : mSeed.collections) {
      auto* info = r.add_collection_info();
      info->set_name(c.name);
      info->set_uuid(c.uuid);
      info->set_preload(c.preload);
      info->set_storage_size_bytes(c.storageSizeBytes);
      info->set_ram_size_bytes(c.ramSizeBytes);
    }
  });
  SIM_HANDLER(SoundLibraryService, GetInstruments, MP::GetInstrumentsRequest, MP::GetInstrumentsResponse) {
    std::set<std::string> mains, subs;
    int32_t presets = 0;
    for (const auto& [row, record] : mDb.Records()) {
      if (q.data_type() != SD::DATA_TYPE_UNKNOWN && record->dataType != q.data_type())
        continue;
      ++presets;
      mains.insert(record->info.instrument_main_category().begin(), record->info.instrument_main_category().end());
      subs.insert(record->info.instrument_sub_category().begin(), record->info.instrument_sub_category().end());
    }
    for (const auto& m : mains)
      r.add_main_category(m);
    for (const auto& s : subs)
      r.add_sub_category(s);
    r.set_num_presets(presets);
  });
  SIM_HANDLER(SoundLibraryService, GetTotalWaveMotionDataSize, MP::GetTotalWaveMotionDataSizeRequest,
              MP::GetTotalWaveMotionDataSizeResponse) {
    uint64_t total = 0;
    for (const auto& c : mSeed.collections)
      total += c.preload ? c.ramSizeBytes : 0;
    r.set_size_bytes(total);
  });
  SIM_HANDLER(SoundLibraryService, SetCollectionPreload, MP::SetCollectionPreloadRequest,
              MP::SetCollectionPreloadResponse) {
    CollectionInfo* c = findCollection([&](const CollectionInfo& x) { return x.uuid == q.collection_uuid(); });
    if (!c)
      return r.set_result(MP::RESULT_NO_OBJECT);
    if (c->preload == q.preload())
      return; // a notice only on a change
    c->preload = q.preload();
    MP::ServerPublishMessage m;
    m.set_object_id(1);
    m.mutable_sound_library_collection_preload_changed()->set_uuid(c->uuid);
    m.mutable_sound_library_collection_preload_changed()->set_preload(c->preload);
    Send(m);
  });
  SIM_HANDLER(SoundLibraryService, GetCollectionMultiSampleList, MP::GetCollectionMultiSampleListRequest,
              MP::GetCollectionMultiSampleListResponse) {}); // the simulator holds no multisamples
  SIM_HANDLER(SoundLibraryService, GetMultiSampleRemapTable, MP::GetMultiSampleRemapTableRequest,
              MP::GetMultiSampleRemapTableResponse) {});
  SIM_HANDLER(SoundLibraryService, RemapMultiSampleReferences, MP::RemapMultiSampleReferencesRequest,
              MP::RemapMultiSampleReferencesResponse) {});
  SIM_HANDLER(SoundLibraryService, UpdateProgramInPerformance, MP::UpdateProgramInPerformanceRequest,
              MP::UpdateProgramInPerformanceResponse) {
    for (int64_t row : ExistingRows(mDb, ReadRangePairs<int64_t>(q.id_range())))
      if (mDb.Find(row)->dataType == DataType::kPerformance)
        r.add_record()->set_performance_row_id(row);
  });
  SIM_HANDLER(SoundLibraryService, PerformSoundConversionTasks, MP::PerformSoundConversionTasksRequest,
              MP::PerformSoundConversionTasksResponse) {});
}

} // namespace Aldervine::Simulator
