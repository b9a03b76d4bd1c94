#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"

#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/Object/Object.h"

namespace Aldervine::Lumenfold {

namespace {

namespace SD = MirxProtocolMessage::SoundDatabase;
using Model = LibrarianDatabaseListModel;

constexpr juce::uint32 kTableBackgroundColour = 0xff1b1b1b;
constexpr juce::uint32 kScrollBarBackgroundColour = 0xff1d1d1d;
constexpr juce::uint32 kScrollBarThumbColour = 0xff484848;
constexpr juce::uint32 kScrollBarTrackColour = 0xff1d1d1d;
constexpr juce::uint32 kSortArrowColour = 0x99000000;
constexpr int kLockSize = 16;
// Set with the instrument's values, reaching it as an internal change.
constexpr auto kChangeType = static_cast<Object::ChangeType>(2);

// Flags of the columns: visible, resizable, draggable, listed in the menu,
// and sortable for 31.
constexpr int kFixedColumn = 15;
constexpr int kSortableColumn = 31;
constexpr int kHiddenColumn = 14;

struct Column {
  int mId;
  const char* mTitle;
  int mWidth;
  int mMinimumWidth;
  int mMaximumWidth;
  int mFlags;
};
constexpr std::array<Column, 9> kColumns = {{
    {Model::RowNumberColumn, "", 64, 40, -1, kFixedColumn},
    {Model::WriteProtectedColumn, "Write Protected", 40, 30, -1, kSortableColumn},
    {Model::TypeColumn, "Type", 130, 30, -1, kSortableColumn},
    {Model::NameColumn, "Name", 200, 30, -1, kSortableColumn},
    {Model::CollectionColumn, "Collection", 130, 30, -1, kSortableColumn},
    {Model::CategoryColumn, "Category", 90, 30, -1, kSortableColumn},
    {Model::AuthorColumn, "Author", 100, 30, -1, kSortableColumn},
    {Model::NoteColumn, "Note", 200, 20, 800, kFixedColumn},
    {Model::RowIdColumn, "rowid", 64, -1, -1, kHiddenColumn},
}};

ApplicationBase* GetApplication() {
  return ApplicationBase::GetInstance();
}

juce::PropertiesFile* GetUserSettings() {
  auto* application = GetApplication();
  return application != nullptr ? application->GetUserSettings() : nullptr;
}

boost::intrusive_ptr<Object> GetDeviceObject(const std::string& path) {
  auto* application = GetApplication();
  auto* device = application != nullptr ? application->GetDeviceConnection() : nullptr;
  return device != nullptr ? device->GetObject(path) : nullptr;
}

// The preference queries; without the preferences their defaults.
bool ShouldDoubleClickSelectPerformanceOnSynth() {
  auto* application = LibrarianApplication::GetInstance();
  auto* preferences = application != nullptr ? application->GetPreferencesComponent() : nullptr;
  return preferences == nullptr || preferences->ShouldDoubleClickSelectPerformanceOnSynth();
}

bool ShouldSelectInListSelectPerformanceOnSynth() {
  auto* application = LibrarianApplication::GetInstance();
  auto* preferences = application != nullptr ? application->GetPreferencesComponent() : nullptr;
  return preferences != nullptr && preferences->ShouldSelectInListSelectPerformanceOnSynth();
}

} // namespace

const std::array<LibrarianMainComponent::ListComponent::ViewType, LibrarianMainComponent::ListComponent::kNumViewTypes>
    LibrarianMainComponent::ListComponent::ViewTypes = {{
        {"All Data", -1},
        {"Performances", SD::DATA_TYPE_PERFORMANCE},
        {"Programs", SD::DATA_TYPE_PROGRAM},
        {"Wave Seqs", SD::DATA_TYPE_WAVE_SEQUENCER},
        {"WSeq Lanes", -1},
        {"Scales", SD::DATA_TYPE_SCALE},
        {"Set Lists", SD::DATA_TYPE_SOUND_LIST},
    }};

// ---------------------------------------------------------------------------
// Look and feel

LibrarianMainComponent::ListComponent::LookAndFeel::LookAndFeel() {
  setColour(juce::ScrollBar::backgroundColourId, juce::Colour(kScrollBarBackgroundColour));
  setColour(juce::ScrollBar::thumbColourId, juce::Colour(kScrollBarThumbColour));
  setColour(juce::ScrollBar::trackColourId, juce::Colour(kScrollBarTrackColour));
}

LibrarianMainComponent::ListComponent::LookAndFeel::~LookAndFeel() = default;

void LibrarianMainComponent::ListComponent::LookAndFeel::drawTableHeaderColumn(
    juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName, int, int width, int height,
    bool isMouseOver, bool isMouseDown, int columnFlags) {
  const auto highlight = header.findColour(juce::TableHeaderComponent::highlightColourId);
  if (isMouseDown)
    g.fillAll(highlight);
  else if (isMouseOver)
    g.fillAll(highlight.withMultipliedAlpha(0.625f));

  juce::Rectangle<int> area(4, 0, std::max(0, width - 8), height);
  const auto arrowStrip = area.removeFromRight(std::min(height / 2, area.getWidth()));

  const bool sortedForwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
  const bool sortedBackwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
  if (sortedForwards || sortedBackwards) {
    juce::Path arrow;
    arrow.addTriangle(0.0f, 0.0f, 0.5f, sortedForwards ? -0.8f : 0.8f, 1.0f, 0.0f);
    g.setColour(juce::Colour(kSortArrowColour));
    g.fillPath(arrow, arrow.getTransformToScaleToFit(arrowStrip.reduced(2).toFloat(), true));
  }

  if (columnName == "Write Protected") {
    const int x = 4 + (area.getWidth() - kLockSize) / 2;
    const int y = (height - kLockSize) / 2;
    g.drawImage(LibrarianImages::GetLock(), juce::Rectangle<float>(static_cast<float>(x), static_cast<float>(y),
                                                                  static_cast<float>(kLockSize),
                                                                  static_cast<float>(kLockSize)),
                juce::RectanglePlacement::centred);
    return;
  }
  g.setColour(header.findColour(juce::TableHeaderComponent::textColourId));
  g.setFont(juce::Font(juce::jlimit(0.1f, 10000.0f, static_cast<float>(height) * 0.5f), juce::Font::bold));
  g.drawFittedText(columnName, area, juce::Justification::centredLeft, 1);
}

// ---------------------------------------------------------------------------
// Table setup and teardown

LibrarianMainComponent::ListComponent::ListComponent(std::unique_ptr<SoundDatabaseViewBase> view)
    : juce::Component("List") {
  mTableListBox = std::make_unique<juce::TableListBox>();
  addAndMakeVisible(*mTableListBox);
  mListModel = std::make_unique<LibrarianDatabaseListModel>(mTableListBox.get(), this, std::move(view));

  auto& header = mTableListBox->getHeader();
  for (const Column& column : kColumns)
    header.addColumn(column.mTitle, column.mId, column.mWidth, column.mMinimumWidth, column.mMaximumWidth,
                     column.mFlags);
  header.setSortColumnId(Model::NameColumn, true);
  header.setPopupMenuActive(false);
  header.addListener(this);
  if (auto* settings = GetUserSettings()) {
    const juce::String layout = settings->getValue(kTableLayoutKey, {});
    if (layout.isNotEmpty())
      header.restoreFromString(layout);
  }

  mTableListBox->setModel(mListModel.get());
  mTableListBox->setMultipleSelectionEnabled(true);
  mTableListBox->setRowHeight(kRowHeight);

  mHeaderLookAndFeel = std::make_unique<LookAndFeel>();
  mTableListBox->setLookAndFeel(mHeaderLookAndFeel.get());
  mTableListBox->setColour(juce::ListBox::backgroundColourId, juce::Colour(kTableBackgroundColour));
}

LibrarianMainComponent::ListComponent::~ListComponent() {
  stopTimer();
  mTableListBox->getHeader().removeListener(this);
  mTableListBox->setLookAndFeel(nullptr);
  mHeaderLookAndFeel.reset();
  // The table must not ask a model that is gone.
  mTableListBox->setModel(nullptr);
  mListModel.reset();
  mTableListBox.reset();
}

void LibrarianMainComponent::ListComponent::resized() {
  mTableListBox->setBounds(getLocalBounds());
}

// ---------------------------------------------------------------------------
// Layout saving

void LibrarianMainComponent::ListComponent::tableColumnsChanged(juce::TableHeaderComponent*) {
  startTimer(kLayoutSaveDelayMs);
}

void LibrarianMainComponent::ListComponent::tableColumnsResized(juce::TableHeaderComponent*) {
  startTimer(kLayoutSaveDelayMs);
}

void LibrarianMainComponent::ListComponent::tableSortOrderChanged(juce::TableHeaderComponent*) {
  startTimer(kLayoutSaveDelayMs);
}

void LibrarianMainComponent::ListComponent::timerCallback() {
  stopTimer();
  if (auto* settings = GetUserSettings())
    settings->setValue(kTableLayoutKey, mTableListBox->getHeader().toString());
}

// ---------------------------------------------------------------------------
// The main window's parts

LibrarianMainComponent* LibrarianMainComponent::ListComponent::GetOwner() const {
  return findParentComponentOfClass<LibrarianMainComponent>();
}

void LibrarianMainComponent::ListComponent::InspectCurrentSelection() const {
  if (auto* owner = GetOwner())
    if (auto* inspector = owner->GetInspector())
      inspector->InspectCurrentSelection();
}

void LibrarianMainComponent::ListComponent::ClearSearch() const {
  if (auto* owner = GetOwner())
    if (auto* header = owner->GetHeaderComponent())
      header->ClearSearch();
}

// ---------------------------------------------------------------------------
// Filter

void LibrarianMainComponent::ListComponent::SelectViewType(int viewTypeIndex) {
  mViewDataTypes.clearQuick();
  if (viewTypeIndex == 0 || viewTypeIndex == 4)
    mViewDataTypes.addArray({SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL,
                             SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE,
                             SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE});
  if (viewTypeIndex == 0) {
    for (const int row : {1, 2, 3, 5, 6})
      mViewDataTypes.add(ViewTypes[static_cast<size_t>(row)].mDataType);
  } else if (viewTypeIndex != 4 && viewTypeIndex >= 0 && viewTypeIndex < kNumViewTypes) {
    mViewDataTypes.add(ViewTypes[static_cast<size_t>(viewTypeIndex)].mDataType);
  }

  SoundDatabaseViewBase* view = mListModel->GetView();
  if (view == nullptr) {
    ClearSearch();
    return;
  }
  auto search = view->GetSearchCondition();
  search.clear_data_type();
  for (const int type : mViewDataTypes)
    search.add_data_type(static_cast<SD::DataType>(type));
  if (mViewDataTypes.contains(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE)) {
    const auto& excluded = search.exclude_additional_type();
    if (std::find(excluded.begin(), excluded.end(), kExcludedValueLaneType) == excluded.end())
      search.add_exclude_additional_type(kExcludedValueLaneType);
  }

  // The selection stays when every selected record is of a listed type.
  SparseSet<long long> ids;
  mListModel->GetSelectedDatabaseIds(ids);
  bool stays = true;
  if (!ids.IsEmpty()) {
    stays = !mViewDataTypes.isEmpty();
    SparseSet<int> indices;
    // One request for all ids; an id the view no longer holds cannot be read
    // and so does not stay.
    if (stays && (!view->GetIndexOfRowID(ids, indices) || indices.GetNumMembers() != ids.GetNumMembers()))
      stays = false;
    auto* cache = mListModel->GetCache();
    for (auto it = indices.begin(); stays && it != indices.end(); ++it) {
      const auto* record = cache != nullptr ? cache->ReadRecord(*it) : nullptr;
      const int type = record != nullptr ? static_cast<int>(record->data_type()) : SD::DATA_TYPE_UNKNOWN;
      stays = mViewDataTypes.contains(type);
    }
  }

  view->SetSearchCondition(search);
  if (stays)
    mListModel->RefreshAndSelectDatabaseIds(ids);
  else
    mTableListBox->updateContent(); // the row count follows the new condition
  ClearSearch();
}

// ---------------------------------------------------------------------------
// Selection and double-click

const LibrarianDatabaseListModel::Record* LibrarianMainComponent::ListComponent::ReadRecordOfRowId(long long rowId) {
  SoundDatabaseViewBase* view = mListModel->GetView();
  auto* cache = mListModel->GetCache();
  if (view == nullptr || cache == nullptr || rowId == 0)
    return nullptr;
  const int index = view->GetIndexOfRowID(rowId);
  return index >= 0 ? cache->ReadRecord(index) : nullptr;
}

void LibrarianMainComponent::ListComponent::DatabaseSelectedRowsChanged(int) {
  InspectCurrentSelection();
  if (auto* application = GetApplication())
    application->CommandStatusChanged();
  if (!ShouldSelectInListSelectPerformanceOnSynth())
    return;
  std::vector<long long> ids;
  mListModel->GetSelectedDatabaseIds(ids);
  if (ids.size() != 1)
    return;
  const auto* record = ReadRecordOfRowId(ids.front());
  if (record != nullptr && record->data_type() == SD::DATA_TYPE_PERFORMANCE)
    AuditionItem(ids.front(), SD::DATA_TYPE_PERFORMANCE);
}

void LibrarianMainComponent::ListComponent::DatabaseCellDoubleClicked(int row, int, const juce::MouseEvent&) {
  auto* cache = mListModel->GetCache();
  const auto* clicked = cache != nullptr && row >= 0 ? cache->ReadRecord(row) : nullptr;
  const long long rowId = clicked != nullptr ? clicked->id() : 0;
  const auto* record = ReadRecordOfRowId(rowId);
  if (record == nullptr)
    return;
  const int type = static_cast<int>(record->data_type());
  if (type == SD::DATA_TYPE_SOUND_LIST) {
    const juce::String choice =
        GetUserSettings() != nullptr ? GetUserSettings()->getValue(kSetListSelectionKey, SetListSelectionChoices[0])
                                     : SetListSelectionChoices[0];
    if (choice == SetListSelectionChoices[1]) {
      AuditionItem(rowId, SD::DATA_TYPE_SOUND_LIST);
      OpenSetListEditor(rowId);
    } else if (choice == SetListSelectionChoices[0]) {
      OpenSetListEditor(rowId);
    }
    return;
  }
  if (type == SD::DATA_TYPE_PERFORMANCE && ShouldDoubleClickSelectPerformanceOnSynth())
    AuditionItem(rowId, SD::DATA_TYPE_PERFORMANCE);
}

void LibrarianMainComponent::ListComponent::OpenSetListEditor(long long rowId) {
  auto* application = LibrarianApplication::GetInstance();
  auto* manager = application != nullptr ? application->GetSetListWindowManager() : nullptr;
  if (manager == nullptr)
    return;
  if (auto* window = manager->FindWindowForSetList(rowId)) {
    window->toFront(true);
    return;
  }
  manager->CreateSetListWindow(rowId);
}

void LibrarianMainComponent::ListComponent::AuditionItem(long long databaseRowId, int dataType) {
  if (dataType == SD::DATA_TYPE_PERFORMANCE) {
    auto select = GetDeviceObject("|Current Performance|Select");
    if (auto slot = GetDeviceObject("|lumenfold|Set List Slot"))
      slot->SetValue(ParameterValue(int32_t{-1}), kChangeType);
    if (select)
      select->SetValue(ParameterValue(static_cast<int64_t>(databaseRowId)), kChangeType);
  } else if (dataType == SD::DATA_TYPE_SOUND_LIST) {
    if (auto setListSelect = GetDeviceObject("|lumenfold|Set List Select"))
      setListSelect->SetValue(ParameterValue(static_cast<int64_t>(databaseRowId)), kChangeType);
  }
}

} // namespace Aldervine::Lumenfold
