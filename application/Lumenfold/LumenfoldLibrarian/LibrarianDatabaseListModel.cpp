/*
 * Adapts a DatabaseTableModel to a JUCE table list box. The table's callbacks for row count,
 * painting, tooltips, clicks, keys, drags and sorting are forwarded to the model, the command
 * manager or the delegate. In the other direction, the model drives the table through the Display
 * methods at the end: selection, content updates, scrolling, repaint and refresh posting. Cell
 * values are converted from the model's variant to juce::var, and selections are converted range
 * by range between the two sparse-set types. Refreshes go through the async updater, so they run
 * on the message thread. mModelChangesTable stops selection changes that the model made itself
 * from being reported back to it.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianDatabaseListModel.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"

#include <variant>

namespace Aldervine::Lumenfold {

namespace {

constexpr juce::uint32 kSelectedRowColour = 0xff606060;
constexpr juce::uint32 kEvenRowColour = 0xff1b1b1b;
constexpr juce::uint32 kOddRowColour = 0xff242424;
constexpr float kWriteProtectMarkSize = 13.0f;
constexpr const char* kTooltipNotesKey = "DatabaseTooltipNotes";

} // namespace

// The character list is copied using its explicit data pointer and size, so the result does not
// depend on a terminating null.
const juce::String LibrarianDatabaseListModel::ValidStringCharacters(
    DatabaseTableModel::ValidStringCharacters.data(), DatabaseTableModel::ValidStringCharacters.size());

LibrarianDatabaseListModel::LibrarianDatabaseListModel(juce::TableListBox* table, Delegate* delegate,
                                                       std::unique_ptr<SoundDatabaseViewBase> view,
                                                       juce::ApplicationCommandManager* commands)
    : mTable(table), mDelegate(delegate), mCommands(commands) {
  LF_CHECK_MESSAGE_THREAD();
  // This object is passed to the model as its Display, which is how the model reads the selection
  // and changes the table.
  mModel = std::make_unique<DatabaseTableModel>(std::move(view), static_cast<DatabaseTableModel::Display&>(*this));
}

LibrarianDatabaseListModel::~LibrarianDatabaseListModel() {
  // A notice being handled on the client's thread may still post a refresh
  // until the model has left the view: the updater is cancelled after.
  mModel.reset();
  cancelPendingUpdate();
}

// ---------------------------------------------------------------------------
// Values

juce::var LibrarianDatabaseListModel::ToVar(const DatabaseTableModel::CellValue& value) {
  // Each alternative maps to a var: an int stays an int, an int64 row id becomes juce::int64, and
  // a std::string is decoded as UTF-8 using its stored length. Anything else gives a void var,
  // which paintCell and getCellTooltip treat as no value.
  if (const auto* number = std::get_if<int>(&value))
    return *number;
  if (const auto* rowId = std::get_if<int64_t>(&value))
    return static_cast<juce::int64>(*rowId);
  if (const auto* text = std::get_if<std::string>(&value))
    return juce::String::fromUTF8(text->c_str(), static_cast<int>(text->size()));
  return {};
}

SparseSet<int> LibrarianDatabaseListModel::ToSparseSet(const juce::SparseSet<int>& rows) {
  std::vector<Range<int>> ranges;
  for (int i = 0; i < rows.getNumRanges(); ++i) {
    const auto range = rows.getRange(i);
    // The end is clamped to at least the start, so an inverted range becomes empty rather than
    // negative; for example, 5..3 becomes 5..5.
    ranges.push_back({range.getStart(), std::max(range.getStart(), range.getEnd())});
  }
  SparseSet<int> set;
  set.AddRanges(std::move(ranges));
  return set;
}

juce::String LibrarianDatabaseListModel::FilterString(const std::string& text) {
  return juce::String(DatabaseTableModel::FilterString(text));
}

juce::String LibrarianDatabaseListModel::GetTypeText(const Record& record) {
  return juce::String::fromUTF8(DatabaseTableModel::GetTypeText(record).c_str());
}

juce::var LibrarianDatabaseListModel::GetCellValue(int row, int columnId) {
  return ToVar(mModel->GetCellValue(row, columnId));
}

// ---------------------------------------------------------------------------
// Painting

int LibrarianDatabaseListModel::getNumRows() {
  return mModel->GetNumRows();
}

void LibrarianDatabaseListModel::paintRowBackground(juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected) {
  // Selected rows share one colour. Other rows alternate by parity: row 0 uses the even colour and
  // row 1 the odd colour.
  g.fillAll(juce::Colour(rowIsSelected ? kSelectedRowColour : (rowNumber % 2 == 0 ? kEvenRowColour : kOddRowColour)));
}

void LibrarianDatabaseListModel::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                                           bool rowIsSelected) {
  const juce::var value = GetCellValue(rowNumber, columnId);
  if (value.isVoid())
    return;
  // The write-protect column draws a centred 13-pixel image when the value's text is non-empty,
  // and nothing otherwise. For a 40 by 20 cell, the square starts at (13.5, 3.5).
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
  // The font height is the row height minus one, clamped to at least 0.1. A 1-pixel row gives 0,
  // which is raised to 0.1, so the font is still valid.
  g.setFont(juce::Font(juce::jlimit(0.1f, 10000.0f, static_cast<float>(height - 1))));
  // Strings are left-aligned and numbers right-aligned. The text is inset 4 pixels on each side
  // and drawn with an ellipsis when it is too wide.
  const auto justification = value.isString() ? juce::Justification::centredLeft : juce::Justification::centredRight;
  g.drawText(value.toString(), 4, 0, width - 8, height, justification, true);
}

juce::String LibrarianDatabaseListModel::getCellTooltip(int rowNumber, int) {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = ApplicationBase::GetInstance();
  auto* settings = application != nullptr ? application->GetUserSettings() : nullptr;
  // A tooltip shows the row's note only when the user setting is on. It stays empty when there is
  // no application or settings object, and when the setting is absent.
  if (settings == nullptr || !settings->getBoolValue(kTooltipNotesKey, false))
    return {};
  const juce::var note = GetCellValue(rowNumber, NoteColumn);
  return note.isVoid() ? juce::String() : note.toString();
}

// ---------------------------------------------------------------------------
// Mouse and keys

juce::PopupMenu LibrarianDatabaseListModel::CreateContextMenu() const {
  LF_CHECK_MESSAGE_THREAD();
  juce::PopupMenu menu;
  if (mCommands == nullptr)
    return menu;
  menu.addCommandItem(mCommands, CommandIDs::Export);
  menu.addCommandItem(mCommands, CommandIDs::ExportBundle);
  menu.addSeparator();
  menu.addCommandItem(mCommands, juce::StandardApplicationCommandIDs::del);
  menu.addCommandItem(mCommands, CommandIDs::Duplicate);
  menu.addSeparator();
  menu.addCommandItem(mCommands, CommandIDs::NewSetList);
  menu.addCommandItem(mCommands, CommandIDs::OpenSetListEditor);
  menu.addCommandItem(mCommands, CommandIDs::SelectOnSynth);
  return menu;
}

void LibrarianDatabaseListModel::cellClicked(int, int, const juce::MouseEvent& e) {
  LF_CHECK_MESSAGE_THREAD();
  // The right button only: on this platform Ctrl is the command key, whose
  // click extends the selection.
  if (!e.mods.isRightButtonDown())
    return;
  // Command status is refreshed before the menu is built, so its items are enabled according to
  // the current selection.
  if (mCommands != nullptr)
    mCommands->commandStatusChanged();
  juce::PopupMenu menu = CreateContextMenu();
  menu.setLookAndFeel(&juce::LookAndFeel::getDefaultLookAndFeel());
  // A chosen command item is invoked by the command manager; nothing to do
  // with the result here, so the menu need not block the message loop.
  menu.showMenuAsync(juce::PopupMenu::Options());
}

void LibrarianDatabaseListModel::cellDoubleClicked(int rowNumber, int columnId, const juce::MouseEvent& e) {
  LF_CHECK_MESSAGE_THREAD();
  if (mDelegate != nullptr)
    mDelegate->DatabaseCellDoubleClicked(rowNumber, columnId, e);
}

void LibrarianDatabaseListModel::selectedRowsChanged(int lastRowSelected) {
  LF_CHECK_MESSAGE_THREAD();
  // The flag is set while SelectRows or UpdateContent change the table. Selections the model made
  // itself therefore are not reported back to it as display changes, but the commands and the
  // delegate still hear about them.
  if (!mModelChangesTable)
    mModel->SelectionChangedOnDisplay();
  if (mCommands != nullptr)
    mCommands->commandStatusChanged();
  if (mDelegate != nullptr)
    mDelegate->DatabaseSelectedRowsChanged(lastRowSelected);
}

void LibrarianDatabaseListModel::deleteKeyPressed(int) {
  LF_CHECK_MESSAGE_THREAD();
  if (mCommands != nullptr)
    mCommands->invokeDirectly(juce::StandardApplicationCommandIDs::del, false);
}

void LibrarianDatabaseListModel::returnKeyPressed(int) {
  LF_CHECK_MESSAGE_THREAD();
  if (mDelegate != nullptr)
    mDelegate->DatabaseReturnKeyPressed();
}

juce::var LibrarianDatabaseListModel::getDragSourceDescription(const juce::SparseSet<int>& rowsToDescribe) {
  const std::vector<long long> rowIds = mModel->GetDragRowIds(ToSparseSet(rowsToDescribe));
  // An empty id list returns a void var, and the table then starts no drag.
  if (rowIds.empty())
    return {};
  juce::Array<juce::var> description;
  // The description is a tag followed by one int64 per dragged row id.
  description.add(0); // the database table's tag
  for (const long long id : rowIds)
    description.add(static_cast<juce::int64>(id));
  return description;
}

void LibrarianDatabaseListModel::sortOrderChanged(int newSortColumnId, bool isForwards) {
  mModel->SortOrderChanged(newSortColumnId, isForwards);
}

// ---------------------------------------------------------------------------
// Refresh

void LibrarianDatabaseListModel::handleAsyncUpdate() {
  // Without a table there is nothing to show, so the refresh is skipped.
  if (mTable != nullptr)
    mModel->Refresh();
}

// ---------------------------------------------------------------------------
// DatabaseTableModel::Display

SparseSet<int> LibrarianDatabaseListModel::GetSelectedRows() const {
  // Without a table, the selection is an empty set.
  return mTable != nullptr ? ToSparseSet(mTable->getSelectedRows()) : SparseSet<int>();
}

void LibrarianDatabaseListModel::SelectRows(const SparseSet<int>& rows) {
  if (mTable == nullptr)
    return;
  juce::SparseSet<int> selection;
  for (int i = 0; i < rows.GetNumRanges(); ++i) {
    const auto range = rows.GetRange(i);
    selection.addRange({range.start, range.end});
  }
  // setSelectedRows with sendNotification calls selectedRowsChanged back into this object. That
  // call runs while the flag is still set.
  const juce::ScopedValueSetter<bool> changing(mModelChangesTable, true);
  mTable->setSelectedRows(selection, juce::sendNotification);
}

void LibrarianDatabaseListModel::UpdateContent() {
  if (mTable == nullptr)
    return;
  // A selection callback triggered during updateContent also sees the flag, so it is not passed to
  // the model.
  const juce::ScopedValueSetter<bool> changing(mModelChangesTable, true);
  mTable->updateContent();
}

DatabaseTableModel::ScrollArea LibrarianDatabaseListModel::GetScrollArea() const {
  DatabaseTableModel::ScrollArea area;
  // Without a table, or later without a viewport, the area's fields keep their defaults.
  if (mTable == nullptr)
    return area;
  area.mRowHeight = mTable->getRowHeight();
  if (const auto* viewport = mTable->getViewport()) {
    area.mTop = viewport->getViewPositionY();
    area.mHeight = viewport->getViewHeight();
  }
  return area;
}

void LibrarianDatabaseListModel::ScrollToShowRow(int row) {
  if (mTable != nullptr)
    mTable->scrollToEnsureRowIsOnscreen(row);
}

void LibrarianDatabaseListModel::Repaint() {
  if (mTable != nullptr)
    mTable->repaint();
}

bool LibrarianDatabaseListModel::IsDisplayThread() const {
  // Returns false when no message manager exists, as well as on any other thread.
  return juce::MessageManager::existsAndIsCurrentThread();
}

bool LibrarianDatabaseListModel::IsRefreshPending() const {
  // The model can check this before posting, so a burst of notices costs one refresh.
  return isUpdatePending();
}

void LibrarianDatabaseListModel::PostRefresh() {
  // Several triggers made before the update runs lead to a single handleAsyncUpdate call on the
  // message thread.
  triggerAsyncUpdate();
}

} // namespace Aldervine::Lumenfold
