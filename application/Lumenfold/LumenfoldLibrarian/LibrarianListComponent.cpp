/*
 * Builds and runs the main window's database table: the columns from kColumns, a header look with
 * sort arrows and a lock icon, a layout saved to the user settings, and the handling of row
 * selection and double-clicks on the instrument. The constructor creates the table, then the model
 * that holds the table and this component as its delegate, then the header's columns; the
 * destructor undoes these steps in the reverse order. Any header change restarts one timer, so
 * several quick changes lead to a single write of the layout. Selection and double-click callbacks
 * from the model read the chosen record by its database row id and, depending on the preferences,
 * either write to the instrument's objects through AuditionItem or open a set-list editor window.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"

#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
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

// Null when no application instance exists; every caller then skips reading or writing settings.
juce::PropertiesFile* GetUserSettings() {
  auto* application = ApplicationBase::GetInstance();
  return application != nullptr ? application->GetUserSettings() : nullptr;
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

  // Leaves a 4-pixel margin on each side and clamps at zero for very narrow columns, then takes a
  // square strip of height / 2 from the right for the sort arrow. For example, width 130 and
  // height 20 give an area 122 wide, a 10-pixel arrow strip, and 112 pixels left for the title.
  juce::Rectangle<int> area(4, 0, std::max(0, width - 8), height);
  const auto arrowStrip = area.removeFromRight(std::min(height / 2, area.getWidth()));

  const bool sortedForwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
  const bool sortedBackwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
  if (sortedForwards || sortedBackwards) {
    juce::Path arrow;
    // A unit triangle whose apex lies above the base when sorted forwards and below it when sorted
    // backwards; it is scaled to fit the strip inset by 2 pixels.
    arrow.addTriangle(0.0f, 0.0f, 0.5f, sortedForwards ? -0.8f : 0.8f, 1.0f, 0.0f);
    g.setColour(juce::Colour(kSortArrowColour));
    g.fillPath(arrow, arrow.getTransformToScaleToFit(arrowStrip.reduced(2).toFloat(), true));
  }

  // Matched by the title text in kColumns, so renaming that column's title loses the icon. With
  // the numbers above the lock sits at x = 4 + (112 - 16) / 2 = 52 and y = (20 - 16) / 2 = 2.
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
  // The font is half the header height, so 10 for a 20-pixel header; jlimit keeps the height above
  // zero for a degenerate header.
  g.setFont(juce::Font(juce::jlimit(0.1f, 10000.0f, static_cast<float>(height) * 0.5f), juce::Font::bold));
  g.drawFittedText(columnName, area, juce::Justification::centredLeft, 1);
}

// ---------------------------------------------------------------------------
// Table setup and teardown

LibrarianMainComponent::ListComponent::ListComponent(std::unique_ptr<SoundDatabaseViewBase> view,
                                                     DeviceConnection* device,
                                                     juce::ApplicationCommandManager* commands)
    : juce::Component("List"), mDevice(device), mCommands(commands) {
  LF_CHECK_MESSAGE_THREAD();
  mTableListBox = std::make_unique<juce::TableListBox>();
  addAndMakeVisible(*mTableListBox);
  // The model is created before the columns are added, and before setModel, because it takes the
  // table and this component as its delegate.
  mListModel = std::make_unique<LibrarianDatabaseListModel>(mTableListBox.get(), this, std::move(view), mCommands);

  auto& header = mTableListBox->getHeader();
  for (const Column& column : kColumns)
    header.addColumn(column.mTitle, column.mId, column.mWidth, column.mMinimumWidth, column.mMaximumWidth,
                     column.mFlags);
  // The defaults are sort by Name ascending and no popup menu. A saved layout restored below
  // replaces the column order, widths and sort column.
  header.setSortColumnId(Model::NameColumn, true);
  header.setPopupMenuActive(false);
  header.addListener(this);
  if (auto* settings = GetUserSettings()) {
    const juce::String layout = settings->getValue(kTableLayoutKey, {});
    if (layout.isNotEmpty())
      header.restoreFromString(layout);
  }

  // The table's model, row height and multiple selection are set only after the header is
  // configured.
  mTableListBox->setModel(mListModel.get());
  mTableListBox->setMultipleSelectionEnabled(true);
  mTableListBox->setRowHeight(kRowHeight);

  mHeaderLookAndFeel = std::make_unique<LookAndFeel>();
  // The look and feel is owned here and must outlive its use by the table, which is why the
  // destructor detaches it before resetting it.
  mTableListBox->setLookAndFeel(mHeaderLookAndFeel.get());
  mTableListBox->setColour(juce::ListBox::backgroundColourId, juce::Colour(kTableBackgroundColour));
}

LibrarianMainComponent::ListComponent::~ListComponent() {
  LF_CHECK_MESSAGE_THREAD();
  // Stopping the timer first means no layout save can run against a table that is being torn down.
  stopTimer();
  mTableListBox->getHeader().removeListener(this);
  mTableListBox->setLookAndFeel(nullptr);
  mHeaderLookAndFeel.reset();
  // The table must not ask a model that is gone.
  mTableListBox->setModel(nullptr);
  // The model is reset before the table because the model holds the table's pointer.
  mListModel.reset();
  mTableListBox.reset();
}

void LibrarianMainComponent::ListComponent::resized() {
  mTableListBox->setBounds(getLocalBounds());
}

// ---------------------------------------------------------------------------
// Layout saving

void LibrarianMainComponent::ListComponent::tableColumnsChanged(juce::TableHeaderComponent*) {
  // Each of these three callbacks restarts the same delay, so a column drag that sends many resize
  // events saves once, kLayoutSaveDelayMs after the last event.
  startTimer(kLayoutSaveDelayMs);
}

void LibrarianMainComponent::ListComponent::tableColumnsResized(juce::TableHeaderComponent*) {
  startTimer(kLayoutSaveDelayMs);
}

void LibrarianMainComponent::ListComponent::tableSortOrderChanged(juce::TableHeaderComponent*) {
  startTimer(kLayoutSaveDelayMs);
}

void LibrarianMainComponent::ListComponent::timerCallback() {
  LF_CHECK_MESSAGE_THREAD();
  // Stopping the timer makes it a one-shot; the next header change starts it again.
  stopTimer();
  if (auto* settings = GetUserSettings())
    settings->setValue(kTableLayoutKey, mTableListBox->getHeader().toString());
}

// ---------------------------------------------------------------------------
// The main window's parts

LibrarianMainComponent* LibrarianMainComponent::ListComponent::GetOwner() const {
  // Null while the component is not inside a LibrarianMainComponent, and each helper below then
  // does nothing.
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
  LF_CHECK_MESSAGE_THREAD();
  // The model applies the filter and returns the data types it now shows. They are kept in
  // mViewDataTypes, which the command checks read through GetViewDataTypes.
  const std::vector<int> types = mListModel->GetModel().SelectViewType(viewTypeIndex);
  mViewDataTypes.clearQuick();
  for (const int type : types)
    mViewDataTypes.add(type);
  ClearSearch();
}

// ---------------------------------------------------------------------------
// Selection and double-click

void LibrarianMainComponent::ListComponent::DatabaseSelectedRowsChanged(int) {
  LF_CHECK_MESSAGE_THREAD();
  InspectCurrentSelection();
  // Refreshes the enablement of commands such as Delete that depend on the selection.
  if (mCommands != nullptr)
    mCommands->commandStatusChanged();
  if (!ShouldSelectInListSelectPerformanceOnSynth())
    return;
  std::vector<long long> ids;
  mListModel->GetSelectedDatabaseIds(ids);
  // Only a single selected row is acted on; a multiple selection, or a single set list, is only
  // inspected.
  if (ids.size() != 1)
    return;
  const auto* record = mListModel->GetModel().ReadRecordOfRowId(ids.front());
  if (record != nullptr && record->data_type() == SD::DATA_TYPE_PERFORMANCE)
    AuditionItem(ids.front(), SD::DATA_TYPE_PERFORMANCE);
}

void LibrarianMainComponent::ListComponent::DatabaseCellDoubleClicked(int row, int, const juce::MouseEvent&) {
  LF_CHECK_MESSAGE_THREAD();
  auto& model = mListModel->GetModel();
  const auto* clicked = model.ReadRecord(row);
  // A row with no record gives id 0, and the lookup by row id then fails, so the method returns
  // without doing anything.
  const long long rowId = clicked != nullptr ? clicked->id() : 0;
  const auto* record = model.ReadRecordOfRowId(rowId);
  if (record == nullptr)
    return;
  const int type = static_cast<int>(record->data_type());
  if (type == SD::DATA_TYPE_SOUND_LIST) {
    // The stored choice defaults to SetListSelectionChoices[0]. Choice [1] selects the set list on
    // the instrument and opens its editor, choice [0] only opens the editor, and any other stored
    // value makes a double-click do nothing.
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
  LF_CHECK_MESSAGE_THREAD();
  auto* application = LibrarianApplication::GetInstance();
  auto* manager = application != nullptr ? application->GetSetListWindowManager() : nullptr;
  if (manager == nullptr)
    return;
  // An editor that is already open for this set list is brought to the front instead of a second
  // window being opened.
  if (auto* window = manager->FindWindowForSetList(rowId)) {
    window->toFront(true);
    return;
  }
  manager->CreateSetListWindow(rowId);
}

boost::intrusive_ptr<Object> LibrarianMainComponent::ListComponent::GetDeviceObject(const std::string& path) const {
  // Null when no device connection was given, and the writes in AuditionItem are then skipped.
  return mDevice != nullptr ? mDevice->GetObject(path) : nullptr;
}

void LibrarianMainComponent::ListComponent::AuditionItem(long long databaseRowId, int dataType) {
  LF_CHECK_MESSAGE_THREAD();
  if (dataType == SD::DATA_TYPE_PERFORMANCE) {
    // Both objects are looked up before either is written. The set-list slot is set to -1 before
    // the performance is selected, and each write happens only if the object exists. Data types
    // other than performance and set list do nothing.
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
