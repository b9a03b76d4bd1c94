#include "application/Lumenfold/LumenfoldLibrarian/LibrarianDatabaseListModel.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"
#include "core/API/Client/RemoteSoundDatabaseView.h"
#include "core/API/DUV/DUVClient.h"
#include "core/Util/UuidUtil.h"

namespace Aldervine::Lumenfold {

namespace {

namespace SD = MirxProtocolMessage::SoundDatabase;

constexpr juce::uint32 kSelectedRowColour = 0xff606060;
constexpr juce::uint32 kEvenRowColour = 0xff1b1b1b;
constexpr juce::uint32 kOddRowColour = 0xff242424;
constexpr float kWriteProtectMarkSize = 13.0f;
constexpr const char* kTooltipNotesKey = "DatabaseTooltipNotes";

juce::ApplicationCommandManager* GetCommandManager() {
  auto* application = ApplicationBase::GetInstance();
  return application != nullptr ? application->GetCommandManager() : nullptr;
}

void CommandStatusChanged() {
  if (auto* commands = GetCommandManager())
    commands->commandStatusChanged();
}

SparseSet<int> ToSparseSet(const juce::SparseSet<int>& rows) {
  SparseSet<int> set;
  std::vector<Range<int>> ranges;
  for (int i = 0; i < rows.getNumRanges(); ++i) {
    const auto range = rows.getRange(i);
    ranges.push_back({range.getStart(), std::max(range.getStart(), range.getEnd())});
  }
  set.AddRanges(std::move(ranges));
  return set;
}

SD::SortCondition::Order OrderOf(bool forwards) {
  return forwards ? SD::SortCondition::ORDER_ASCENDING : SD::SortCondition::ORDER_DESCENDING;
}

} // namespace

const juce::String LibrarianDatabaseListModel::ValidStringCharacters(
    " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    ":;\"!?,-.~/&'+<=>@#$%*()_[]|");

const std::array<const char*, LibrarianDatabaseListModel::kNumDataTypeNames>
    LibrarianDatabaseListModel::DataTypeNames = {
        "Unknown",      "Sample",        "Multisample",      "Multisample Set",  "Program",
        "Performance",  "Arpeggio Pattern", "Piano Type",    "Scale",            "Wave Sequence",
        "Step Sequence", "Vector EG",    "Effect",           "WSeq Master Lane", "WSeq Timing Lane",
        "Value Lane",   "Set List",      ""};

LibrarianDatabaseListModel::LibrarianDatabaseListModel(juce::TableListBox* table, Delegate* delegate)
    : LibrarianDatabaseListModel(table, delegate, CreateDeviceDatabaseView()) {}

LibrarianDatabaseListModel::LibrarianDatabaseListModel(juce::TableListBox* table, Delegate* delegate,
                                                       std::unique_ptr<SoundDatabaseViewBase> view)
    : mTable(table), mDelegate(delegate), mView(std::move(view)) {
  if (mView != nullptr) {
    mView->AddListener(this);
    mCache = mView->GetCache(kCachePageSize, kCacheNumPages);
  }
}

LibrarianDatabaseListModel::~LibrarianDatabaseListModel() {
  // Leaving the list waits for a notice being delivered on the client's
  // thread, so nothing calls this model once the view goes.
  if (mView != nullptr)
    mView->RemoveListener(this);
  mCache = nullptr;
  mView.reset();
  cancelPendingUpdate();
}

std::unique_ptr<SoundDatabaseViewBase> LibrarianDatabaseListModel::CreateDeviceDatabaseView() {
  DUVClient* client = DUVClient::sInstance;
  if (client == nullptr || client->IsConnectionClosed() || client->GetSoundLibraryService() == nullptr)
    return nullptr;
  return std::make_unique<RemoteSoundDatabaseView>(client, nullptr);
}

// ---------------------------------------------------------------------------
// Cells

juce::String LibrarianDatabaseListModel::FilterString(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    // Bytes of multi-byte characters are outside 7-bit ASCII and never valid.
    if (static_cast<unsigned char>(c) < 0x80 && ValidStringCharacters.containsChar(static_cast<juce::juce_wchar>(c)))
      kept.push_back(c);
  }
  return juce::String(kept.c_str());
}

juce::String LibrarianDatabaseListModel::GetTypeText(const Record& record) {
  const int type = static_cast<int>(record.data_type());
  if (type == SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE && record.info().additional_type_size() > 0)
    return "WSeq " + juce::String::fromUTF8(record.info().additional_type(0).c_str());
  // The data type comes from the instrument: one the table does not know
  // shows an empty cell rather than reading past the names.
  if (type < 0 || type >= kNumDataTypeNames)
    return {};
  return DataTypeNames[static_cast<size_t>(type)];
}

const LibrarianDatabaseListModel::Record* LibrarianDatabaseListModel::ReadRecord(int row) const {
  if (mCache == nullptr || row < 0)
    return nullptr;
  return mCache->ReadRecord(row);
}

juce::var LibrarianDatabaseListModel::GetCellValue(int row, int columnId) {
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
    return juce::String::fromUTF8(info.instrument_main_category(0).c_str());
  case NameColumn:
    return FilterString(info.name());
  case AuthorColumn:
    return FilterString(info.author());
  case NoteColumn:
    return FilterString(info.note());
  case RowIdColumn:
    return static_cast<juce::int64>(record->id());
  case WriteProtectedColumn:
    return juce::String(info.write_protected() ? "x" : "");
  default:
    return {};
  }
}

int LibrarianDatabaseListModel::getNumRows() {
  return mCache != nullptr ? mCache->GetNumResults() : 0;
}

void LibrarianDatabaseListModel::paintRowBackground(juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected) {
  g.fillAll(juce::Colour(rowIsSelected ? kSelectedRowColour : (rowNumber % 2 == 0 ? kEvenRowColour : kOddRowColour)));
}

void LibrarianDatabaseListModel::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                                           bool rowIsSelected) {
  const juce::var value = GetCellValue(rowNumber, columnId);
  if (value.isVoid())
    return;
  if (columnId == WriteProtectedColumn) {
    if (value.toString().isNotEmpty()) {
      const juce::Rectangle<float> square((static_cast<float>(width) - kWriteProtectMarkSize) / 2.0f,
                                          (static_cast<float>(height) - kWriteProtectMarkSize) / 2.0f,
                                          kWriteProtectMarkSize, kWriteProtectMarkSize);
      g.drawImage(LibrarianImages::GetWriteProtectMark(), square, juce::RectanglePlacement::centred);
    }
    return;
  }
  g.setColour(rowIsSelected ? juce::Colours::white : LibrarianLookAndFeel::TextColor);
  g.setFont(juce::Font(juce::jlimit(0.1f, 10000.0f, static_cast<float>(height - 1))));
  const auto justification = value.isString() ? juce::Justification::centredLeft : juce::Justification::centredRight;
  g.drawText(value.toString(), 4, 0, width - 8, height, justification, true);
}

juce::String LibrarianDatabaseListModel::getCellTooltip(int rowNumber, int) {
  auto* application = ApplicationBase::GetInstance();
  auto* settings = application != nullptr ? application->GetUserSettings() : nullptr;
  if (settings == nullptr || !settings->getBoolValue(kTooltipNotesKey, false))
    return {};
  const juce::var note = GetCellValue(rowNumber, NoteColumn);
  return note.isVoid() ? juce::String() : note.toString();
}

// ---------------------------------------------------------------------------
// Mouse and keys

juce::PopupMenu LibrarianDatabaseListModel::CreateContextMenu() const {
  juce::PopupMenu menu;
  auto* commands = GetCommandManager();
  if (commands == nullptr)
    return menu;
  menu.addCommandItem(commands, CommandIDs::Export);
  menu.addCommandItem(commands, CommandIDs::ExportBundle);
  menu.addSeparator();
  menu.addCommandItem(commands, juce::StandardApplicationCommandIDs::del);
  menu.addCommandItem(commands, CommandIDs::Duplicate);
  menu.addSeparator();
  menu.addCommandItem(commands, CommandIDs::NewSetList);
  menu.addCommandItem(commands, CommandIDs::OpenSetListEditor);
  menu.addCommandItem(commands, CommandIDs::SelectOnSynth);
  return menu;
}

void LibrarianDatabaseListModel::cellClicked(int, int, const juce::MouseEvent& e) {
  // The right button only: on this platform Ctrl is the command key, whose
  // click extends the selection.
  if (!e.mods.isRightButtonDown())
    return;
  CommandStatusChanged();
  juce::PopupMenu menu = CreateContextMenu();
  menu.setLookAndFeel(&juce::LookAndFeel::getDefaultLookAndFeel());
  // A chosen command item is invoked by the command manager; nothing to do
  // with the result here, so the menu need not block the message loop.
  menu.showMenuAsync(juce::PopupMenu::Options());
}

void LibrarianDatabaseListModel::cellDoubleClicked(int rowNumber, int columnId, const juce::MouseEvent& e) {
  if (mDelegate != nullptr)
    mDelegate->DatabaseCellDoubleClicked(rowNumber, columnId, e);
}

void LibrarianDatabaseListModel::selectedRowsChanged(int lastRowSelected) {
  CommandStatusChanged();
  if (mDelegate != nullptr)
    mDelegate->DatabaseSelectedRowsChanged(lastRowSelected);
}

void LibrarianDatabaseListModel::deleteKeyPressed(int) {
  if (auto* commands = GetCommandManager())
    commands->invokeDirectly(juce::StandardApplicationCommandIDs::del, false);
}

void LibrarianDatabaseListModel::returnKeyPressed(int) {
  if (mDelegate != nullptr)
    mDelegate->DatabaseReturnKeyPressed();
}

juce::var LibrarianDatabaseListModel::getDragSourceDescription(const juce::SparseSet<int>& rowsToDescribe) {
  if (rowsToDescribe.isEmpty() || mView == nullptr)
    return {};
  for (int i = 0; i < rowsToDescribe.getNumRanges(); ++i) {
    const auto range = rowsToDescribe.getRange(i);
    for (int row = range.getStart(); row < range.getEnd(); ++row) {
      const Record* record = ReadRecord(row);
      if (record == nullptr || record->data_type() != SD::DATA_TYPE_PERFORMANCE)
        return {};
    }
  }
  std::vector<long long> rowIds;
  if (!mView->GetRowIDOfIndex(ToSparseSet(rowsToDescribe), rowIds) || rowIds.empty())
    return {};
  juce::Array<juce::var> description;
  description.add(0);
  for (const long long id : rowIds)
    description.add(static_cast<juce::int64>(id));
  return description;
}

// ---------------------------------------------------------------------------
// Sorting and searching

LibrarianDatabaseListModel::SortCondition LibrarianDatabaseListModel::MakeSortCondition(int columnId,
                                                                                          bool isForwards) {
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
    add(Key::KEY_DATA_TYPE, direction);
    add(Key::KEY_NAME, Key::ORDER_ASCENDING);
    break;
  }
  return sort;
}

void LibrarianDatabaseListModel::sortOrderChanged(int newSortColumnId, bool isForwards) {
  if (mView == nullptr)
    return;
  SparseSet<long long> ids;
  GetSelectedDatabaseIds(ids);
  mView->SetSortCondition(MakeSortCondition(newSortColumnId, isForwards));
  RefreshAndSelectDatabaseIds(ids);
}

void LibrarianDatabaseListModel::SetSearchKeyword(const juce::String& keyword) {
  if (keyword == mSearchKeyword)
    return;
  mSearchKeyword = keyword;
  if (mView == nullptr)
    return;
  SearchCondition search = mView->GetSearchCondition();
  search.set_keyword(keyword.toStdString());
  SparseSet<long long> ids;
  GetSelectedDatabaseIds(ids);
  mView->SetSearchCondition(search);
  if (mTable != nullptr)
    mTable->updateContent();
  RefreshAndSelectDatabaseIds(ids);
}

// ---------------------------------------------------------------------------
// Selection

SparseSet<int> LibrarianDatabaseListModel::GetSelectedRows() const {
  return mTable != nullptr ? ToSparseSet(mTable->getSelectedRows()) : SparseSet<int>();
}

void LibrarianDatabaseListModel::GetSelectedDatabaseIds(SparseSet<long long>& ids) {
  // A failed request leaves nothing selected rather than the caller's old ids.
  ids.Clear();
  const SparseSet<int> rows = GetSelectedRows();
  if (mView == nullptr || rows.IsEmpty())
    return;
  mView->GetRowIDOfIndex(rows, ids);
}

void LibrarianDatabaseListModel::GetSelectedDatabaseIds(std::vector<long long>& ids) {
  ids.clear();
  const SparseSet<int> rows = GetSelectedRows();
  if (mView == nullptr || rows.IsEmpty())
    return;
  mView->GetRowIDOfIndex(rows, ids);
}

void LibrarianDatabaseListModel::GetSelectedDatabaseUuids(std::vector<Poco::UUID>& uuids) {
  uuids.clear();
  if (mTable == nullptr)
    return;
  const juce::SparseSet<int> rows = mTable->getSelectedRows();
  uuids.reserve(static_cast<size_t>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    Poco::UUID uuid;
    if (const Record* record = ReadRecord(rows[i]))
      UuidUtil::CopyFromBytes(record->info().uuid(), uuid); // any length but 16 leaves the null UUID
    uuids.push_back(uuid);
  }
}

bool LibrarianDatabaseListModel::AreSelectedRowsAllSameType(DataType type) {
  if (mTable == nullptr)
    return true;
  const juce::SparseSet<int> rows = mTable->getSelectedRows();
  for (int i = 0; i < rows.size(); ++i) {
    const Record* record = ReadRecord(rows[i]);
    const DataType recordType = record != nullptr ? record->data_type() : SD::DATA_TYPE_UNKNOWN;
    if (recordType != type)
      return false;
  }
  return true;
}

void LibrarianDatabaseListModel::RefreshAndSelectDatabaseIds(const SparseSet<long long>& ids) {
  SparseSet<int> indices;
  if (mView != nullptr && !ids.IsEmpty())
    mView->GetIndexOfRowID(ids, indices);
  juce::SparseSet<int> rows;
  for (int i = 0; i < indices.GetNumRanges(); ++i) {
    const auto range = indices.GetRange(i);
    rows.addRange({range.start, range.end});
  }
  {
    const juce::ScopedLock lock(mReselectLock);
    mRowsToSelect = rows;
    mSelectAfterRefresh = true;
  }
  RefreshNowOrLater();
}

void LibrarianDatabaseListModel::SoundDatabaseViewUpdated(SoundDatabaseViewBase*) {
  RefreshNowOrLater();
}

void LibrarianDatabaseListModel::RefreshNowOrLater() {
  if (juce::MessageManager::existsAndIsCurrentThread() && !isUpdatePending())
    handleAsyncUpdate();
  else
    triggerAsyncUpdate();
}

void LibrarianDatabaseListModel::handleAsyncUpdate() {
  if (mTable == nullptr)
    return;
  mTable->updateContent();
  bool selectAfterRefresh = false;
  juce::SparseSet<int> rowsToSelect;
  {
    const juce::ScopedLock lock(mReselectLock);
    selectAfterRefresh = std::exchange(mSelectAfterRefresh, false);
    rowsToSelect = mRowsToSelect;
  }
  if (selectAfterRefresh) {
    mTable->setSelectedRows(rowsToSelect, juce::sendNotification);
    if (rowsToSelect.isEmpty()) {
      mTable->scrollToEnsureRowIsOnscreen(0);
    } else {
      const int rowHeight = mTable->getRowHeight();
      const auto* viewport = mTable->getViewport();
      const int visibleTop = viewport != nullptr ? viewport->getViewPositionY() : 0;
      const int visibleBottom = visibleTop + (viewport != nullptr ? viewport->getViewHeight() : 0);
      bool oneWhollyVisible = false;
      for (int i = 0; i < rowsToSelect.size() && !oneWhollyVisible; ++i) {
        const int top = rowsToSelect[i] * rowHeight;
        oneWhollyVisible = top >= visibleTop && top + rowHeight <= visibleBottom;
        if (top >= visibleBottom)
          break; // rows are ascending: the rest lie below
      }
      if (!oneWhollyVisible)
        mTable->scrollToEnsureRowIsOnscreen(rowsToSelect[0]);
    }
  }
  mTable->repaint();
}

} // namespace Aldervine::Lumenfold
