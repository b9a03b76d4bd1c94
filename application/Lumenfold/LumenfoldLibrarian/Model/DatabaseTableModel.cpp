#include "application/Lumenfold/LumenfoldLibrarian/Model/DatabaseTableModel.h"

#include "core/Util/Logger.h"
#include "core/Util/UuidUtil.h"

#include <algorithm>
#include <utility>

// The calling thread must be the display thread; a breach is a fault of our
// own code, reported and trapped also in Release builds.
#define LF_CHECK_DISPLAY_THREAD() LF_BUG(mDisplay.IsDisplayThread())

namespace Aldervine::Lumenfold {

namespace {

namespace SD = MirxProtocolMessage::SoundDatabase;

// The lanes of a wave sequence, listed by "All Data" and "WSeq Lanes".
constexpr std::array<int, 3> kLaneTypes = {SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL,
                                           SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE,
                                           SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE};

SD::SortCondition::Order OrderOf(bool forwards) {
  return forwards ? SD::SortCondition::ORDER_ASCENDING : SD::SortCondition::ORDER_DESCENDING;
}

bool Contains(const std::vector<int>& types, int type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

DatabaseTableModel::DatabaseTableModel(std::unique_ptr<SoundDatabaseViewBase> view, Display& display)
    : mDisplay(display), mView(std::move(view)) {
  if (mView != nullptr) {
    // The cache first, so that a notice arriving now finds one to reset.
    mCache = mView->GetCache(kCachePageSize, kCacheNumPages);
    mView->AddListener(this);
  }
}

DatabaseTableModel::~DatabaseTableModel() {
  // Leaving the list waits for a notice being delivered on another thread,
  // so nothing calls this model once the view goes.
  if (mView != nullptr)
    mView->RemoveListener(this);
  mCache = nullptr;
  mView.reset();
}

// ---------------------------------------------------------------------------
// Texts

std::string DatabaseTableModel::FilterString(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    // Bytes of multi-byte characters are outside 7-bit ASCII and never valid;
    // neither is the terminating zero that find would match.
    if (c != '\0' && static_cast<unsigned char>(c) < 0x80 && ValidStringCharacters.find(c) != std::string_view::npos)
      kept.push_back(c);
  }
  return kept;
}

std::string DatabaseTableModel::GetTypeText(const Record& record) {
  const int type = static_cast<int>(record.data_type());
  if (type == SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE && record.info().additional_type_size() > 0)
    return "WSeq " + record.info().additional_type(0);
  // The data type comes from the instrument: one the table does not know
  // shows an empty cell rather than reading past the names.
  if (type < 0 || type >= kNumDataTypeNames)
    return {};
  return DataTypeNames[static_cast<size_t>(type)];
}

DatabaseTableModel::SortCondition DatabaseTableModel::MakeSortCondition(int columnId, bool isForwards) {
  using Key = SD::SortCondition;
  const auto direction = OrderOf(isForwards);
  SortCondition sort;
  auto add = [&sort](Key::Key key, Key::Order order) {
    auto* entry = sort.add_sort_key_order();
    entry->set_key(key);
    entry->set_order(order);
  };
  switch (columnId) {
  case TypeColumn:
    add(Key::KEY_DATA_TYPE, direction);
    add(Key::KEY_ADDITIONAL_TYPE, direction);
    add(Key::KEY_NAME, Key::ORDER_ASCENDING);
    break;
  case CollectionColumn:
  case IndexInCollectionColumn:
    add(Key::KEY_COLLECTION_AND_INDEX, direction);
    add(Key::KEY_NAME, Key::ORDER_ASCENDING);
    break;
  case CategoryColumn:
    add(Key::KEY_INSTRUMENT_CATEGORY, direction);
    add(Key::KEY_NAME, Key::ORDER_ASCENDING);
    break;
  case NameColumn:
    add(Key::KEY_NAME, direction);
    break;
  case AuthorColumn:
    add(Key::KEY_AUTHOR, direction);
    add(Key::KEY_NAME, Key::ORDER_ASCENDING);
    break;
  case WriteProtectedColumn:
    add(Key::KEY_WRITE_PROTECTED, direction);
    add(Key::KEY_NAME, Key::ORDER_ASCENDING);
    break;
  default:
    // No sort column, and the columns the user cannot sort by but a stored
    // layout may name.
    add(Key::KEY_DATA_TYPE, direction);
    add(Key::KEY_NAME, Key::ORDER_ASCENDING);
    break;
  }
  return sort;
}

std::vector<int> DatabaseTableModel::DataTypesOfViewType(int viewTypeIndex) {
  std::vector<int> types;
  if (viewTypeIndex == 0 || viewTypeIndex == 4)
    types.assign(kLaneTypes.begin(), kLaneTypes.end());
  if (viewTypeIndex == 0) {
    for (const int row : {1, 2, 3, 5, 6})
      types.push_back(ViewTypes[static_cast<size_t>(row)].mDataType);
  } else if (viewTypeIndex != 4 && viewTypeIndex >= 0 && viewTypeIndex < kNumViewTypes) {
    types.push_back(ViewTypes[static_cast<size_t>(viewTypeIndex)].mDataType);
  }
  return types;
}

bool DatabaseTableModel::IsAnyRowWhollyVisible(const SparseSet<int>& rows, const ScrollArea& area) {
  const int64_t visibleTop = area.mTop;
  const int64_t visibleBottom = visibleTop + area.mHeight;
  for (const int row : rows) {
    const int64_t top = static_cast<int64_t>(row) * area.mRowHeight;
    if (top >= visibleTop && top + area.mRowHeight <= visibleBottom)
      return true;
    if (top >= visibleBottom)
      return false; // rows are ascending: the rest lie below
  }
  return false;
}

// ---------------------------------------------------------------------------
// Rows

int DatabaseTableModel::GetNumRows() {
  LF_CHECK_DISPLAY_THREAD();
  return mCache != nullptr ? mCache->GetNumResults() : 0;
}

const DatabaseTableModel::Record* DatabaseTableModel::ReadRecord(int row) {
  LF_CHECK_DISPLAY_THREAD();
  if (mCache == nullptr || row < 0)
    return nullptr;
  return mCache->ReadRecord(row);
}

const DatabaseTableModel::Record* DatabaseTableModel::ReadRecordOfRowId(long long rowId) {
  LF_CHECK_DISPLAY_THREAD();
  if (mView == nullptr || mCache == nullptr || rowId == 0)
    return nullptr;
  const int index = mView->GetIndexOfRowID(rowId);
  return index >= 0 ? mCache->ReadRecord(index) : nullptr;
}

DatabaseTableModel::CellValue DatabaseTableModel::GetCellValue(int row, int columnId) {
  LF_CHECK_DISPLAY_THREAD();
  if (columnId == RowNumberColumn)
    return row + 1;
  const Record* record = ReadRecord(row);
  if (record == nullptr || record->id() == 0)
    return {};
  const auto& info = record->info();
  switch (columnId) {
  case TypeColumn:
    return GetTypeText(*record);
  case CollectionColumn:
    return FilterString(info.collection_name());
  case IndexInCollectionColumn:
    return static_cast<int>(info.index_in_collection()) + 1;
  case CategoryColumn:
    if (info.instrument_main_category_size() == 0)
      return {};
    return info.instrument_main_category(0);
  case NameColumn:
    return FilterString(info.name());
  case AuthorColumn:
    return FilterString(info.author());
  case NoteColumn:
    return FilterString(info.note());
  case RowIdColumn:
    return static_cast<int64_t>(record->id());
  case WriteProtectedColumn:
    return std::string(info.write_protected() ? "x" : "");
  default:
    return {};
  }
}

// ---------------------------------------------------------------------------
// Conditions

void DatabaseTableModel::SortOrderChanged(int columnId, bool isForwards) {
  LF_CHECK_DISPLAY_THREAD();
  if (mView == nullptr)
    return;
  SparseSet<long long> ids;
  GetSelectedDatabaseIds(ids);
  mView->SetSortCondition(MakeSortCondition(columnId, isForwards));
  RefreshAndSelectDatabaseIds(ids);
}

void DatabaseTableModel::SetSearchKeyword(const std::string& keyword) {
  LF_CHECK_DISPLAY_THREAD();
  if (keyword == mSearchKeyword)
    return;
  mSearchKeyword = keyword;
  if (mView == nullptr)
    return;
  // The data types of the filter, the searched column and the way of
  // matching stay as the view has them.
  SearchCondition search = mView->GetSearchCondition();
  search.set_keyword(keyword);
  SparseSet<long long> ids;
  GetSelectedDatabaseIds(ids);
  mView->SetSearchCondition(search);
  mDisplay.UpdateContent();
  RefreshAndSelectDatabaseIds(ids);
}

const std::string& DatabaseTableModel::GetSearchKeyword() const {
  LF_CHECK_DISPLAY_THREAD();
  return mSearchKeyword;
}

std::vector<int> DatabaseTableModel::SelectViewType(int viewTypeIndex) {
  LF_CHECK_DISPLAY_THREAD();
  const std::vector<int> types = DataTypesOfViewType(viewTypeIndex);
  if (mView == nullptr)
    return types;

  SearchCondition search = mView->GetSearchCondition();
  search.clear_data_type();
  for (const int type : types)
    search.add_data_type(static_cast<DataType>(type));
  if (Contains(types, SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE)) {
    const auto& excluded = search.exclude_additional_type();
    if (std::find(excluded.begin(), excluded.end(), kExcludedValueLaneType) == excluded.end())
      search.add_exclude_additional_type(kExcludedValueLaneType);
  }

  // The selection stays when every selected record is of a listed type; an
  // empty selection stays (and is still brought across, by its two calls).
  SparseSet<long long> ids;
  GetSelectedDatabaseIds(ids);
  bool stays = true;
  if (!ids.IsEmpty()) {
    stays = !types.empty();
    SparseSet<int> indices;
    // One request for all ids; an id the view no longer holds cannot be read
    // and so does not stay.
    if (stays && (!mView->GetIndexOfRowID(ids, indices) || indices.GetNumMembers() != ids.GetNumMembers()))
      stays = false;
    for (auto it = indices.begin(); stays && it != indices.end(); ++it) {
      const Record* record = ReadRecord(*it);
      stays = Contains(types, record != nullptr ? static_cast<int>(record->data_type()) : SD::DATA_TYPE_UNKNOWN);
    }
  }

  mView->SetSearchCondition(search);
  if (stays)
    RefreshAndSelectDatabaseIds(ids);
  else
    mDisplay.UpdateContent(); // the row count follows the new condition
  return types;
}

// ---------------------------------------------------------------------------
// Selection

SparseSet<int> DatabaseTableModel::GetSelectedRows() const {
  return mDisplay.GetSelectedRows();
}

void DatabaseTableModel::GetSelectedDatabaseIds(SparseSet<long long>& ids) {
  LF_CHECK_DISPLAY_THREAD();
  // A failed request leaves nothing selected rather than the caller's old ids.
  ids.Clear();
  if (mView != nullptr)
    mView->GetRowIDOfIndex(GetSelectedRows(), ids);
}

void DatabaseTableModel::GetSelectedDatabaseIds(std::vector<long long>& ids) {
  LF_CHECK_DISPLAY_THREAD();
  ids.clear();
  if (mView != nullptr)
    mView->GetRowIDOfIndex(GetSelectedRows(), ids);
}

void DatabaseTableModel::GetSelectedDatabaseUuids(std::vector<Poco::UUID>& uuids) {
  LF_CHECK_DISPLAY_THREAD();
  uuids.clear();
  const SparseSet<int> rows = GetSelectedRows();
  uuids.reserve(static_cast<size_t>(rows.GetNumMembers()));
  for (const int row : rows) {
    Poco::UUID uuid;
    if (const Record* record = ReadRecord(row))
      UuidUtil::CopyFromBytes(record->info().uuid(), uuid); // any length but 16 leaves the null UUID
    uuids.push_back(uuid);
  }
}

bool DatabaseTableModel::AreSelectedRowsAllSameType(DataType type) {
  LF_CHECK_DISPLAY_THREAD();
  for (const int row : GetSelectedRows()) {
    const Record* record = ReadRecord(row);
    if ((record != nullptr ? record->data_type() : SD::DATA_TYPE_UNKNOWN) != type)
      return false;
  }
  return true;
}

bool DatabaseTableModel::IsAnySelectedRowWriteProtected() {
  LF_CHECK_DISPLAY_THREAD();
  for (const int row : GetSelectedRows()) {
    const Record* record = ReadRecord(row);
    if (record != nullptr && record->info().write_protected())
      return true;
  }
  return false;
}

std::vector<long long> DatabaseTableModel::GetDragRowIds(const SparseSet<int>& rows) {
  LF_CHECK_DISPLAY_THREAD();
  if (rows.IsEmpty() || mView == nullptr)
    return {};
  for (const int row : rows) {
    const Record* record = ReadRecord(row);
    if (record == nullptr || record->data_type() != SD::DATA_TYPE_PERFORMANCE)
      return {};
  }
  std::vector<long long> rowIds;
  if (!mView->GetRowIDOfIndex(rows, rowIds))
    return {};
  return rowIds;
}

void DatabaseTableModel::RefreshAndSelectDatabaseIds(const SparseSet<long long>& ids) {
  Reselection reselection;
  reselection.mIds = ids;
  if (mDisplay.IsDisplayThread()) {
    // Counted before the lookup: an update that arrives while it runs makes
    // the refresh look again.
    reselection.mViewUpdatesSeen = mViewUpdates.load();
    if (mView != nullptr)
      mView->GetIndexOfRowID(ids, reselection.mRows);
    reselection.mLookedUp = true;
  }
  {
    std::lock_guard<std::mutex> lock(mReselectMutex);
    mReselection = std::move(reselection);
    mSelectAfterRefresh = true;
  }
  RefreshNowOrLater();
}

void DatabaseTableModel::SelectionChangedOnDisplay() {
  LF_CHECK_DISPLAY_THREAD();
  std::lock_guard<std::mutex> lock(mReselectMutex);
  mSelectAfterRefresh = false;
  mReselection = Reselection();
}

void DatabaseTableModel::SoundDatabaseViewUpdated(SoundDatabaseViewBase*) {
  ++mViewUpdates;
  RefreshNowOrLater();
}

void DatabaseTableModel::RefreshNowOrLater() {
  if (mDisplay.IsDisplayThread() && !mDisplay.IsRefreshPending())
    Refresh();
  else
    mDisplay.PostRefresh();
}

void DatabaseTableModel::Refresh() {
  LF_CHECK_DISPLAY_THREAD();
  mDisplay.UpdateContent();
  bool selectAfterRefresh = false;
  Reselection reselection;
  {
    std::lock_guard<std::mutex> lock(mReselectMutex);
    selectAfterRefresh = std::exchange(mSelectAfterRefresh, false);
    reselection = std::move(mReselection);
    mReselection = Reselection();
  }
  if (selectAfterRefresh) {
    // The rows of the ids as the view has them now, after the table took its
    // count: looked up here when that was left to the refresh, and again
    // when the view changed since the lookup (a new order, records added or
    // gone), which would put other records at those rows. Ids the view no
    // longer holds drop out; a failed lookup selects nothing.
    SparseSet<int>& rows = reselection.mRows;
    const bool changed = reselection.mViewUpdatesSeen != mViewUpdates.load() && !reselection.mIds.IsEmpty();
    if (!reselection.mLookedUp || changed) {
      rows.Clear();
      if (mView != nullptr)
        mView->GetIndexOfRowID(reselection.mIds, rows);
    }
    mDisplay.SelectRows(rows);
    if (rows.IsEmpty())
      mDisplay.ScrollToShowRow(0);
    else if (!IsAnyRowWhollyVisible(rows, mDisplay.GetScrollArea()))
      mDisplay.ScrollToShowRow(*rows.begin());
  }
  mDisplay.Repaint();
}

} // namespace Aldervine::Lumenfold
