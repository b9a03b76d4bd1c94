/*
 * Runs one set list editor: a name field over a grid of slot cells, each with a gap cell before
 * it, editing the slot contents in mSlots and the selection in mSelection. User edits are planned
 * as SlotEdit values by model helpers and committed by PerformEdit as undo actions.
 * WriteToDatabase stores the name and slots on the device when the timer fires or when
 * FlushPendingWrite is called. Changes on the device come back through the library watch, which
 * queues them in mRefresh and wakes handleAsyncUpdate on the message thread. Drags carry this
 * editor's identity, so a drop here or in another editor can find the source slots through the
 * window manager.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianDatabaseListModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDrop.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListActions.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/Util/UuidUtil.h"

#include <atomic>

namespace Aldervine::Lumenfold {

namespace {

namespace StandardIDs = juce::StandardApplicationCommandIDs;

constexpr int kNameLength = 24;
constexpr float kCellFontHeight = 13.0f;
constexpr int kLabelHeight = 15;
constexpr juce::uint32 kCellColour = 0xff4a4a4a;
constexpr auto kChangeType = static_cast<Object::ChangeType>(2);

// Shared counter giving each editor a distinct identity; drag descriptions carry it so a drop can
// find its source editor through the manager.
std::atomic<long long> sNextIdentity{1};

// Converts by byte count, so names are read as UTF-8 for exactly their stored length.
juce::String FromUtf8(const std::string& text) {
  return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

void ShowWarning(const juce::String& title, const juce::String& message) {
  juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
}

} // namespace

const Poco::UUID& LibrarianSetListComponent::InitPerformanceUuid = Aldervine::Lumenfold::InitPerformanceUuid();

// ---------------------------------------------------------------------------
// Cells

LibrarianSetListComponent::SetListCellBase::SetListCellBase(LibrarianSetListComponent& owner, int index,
                                                            bool isSpaceBefore)
    : mIsSpaceBefore(isSpaceBefore), mIndex(index), mOwner(owner) {
  setName("SetListCell");
}

bool LibrarianSetListComponent::SetListCellBase::isInterestedInDragSource(const SourceDetails& details) {
  // Which tags act is decided on drop.
  return details.description.isArray();
}

void LibrarianSetListComponent::SetListCellBase::itemDragEnter(const SourceDetails&) {
  mIsDragOver = true;
  repaint();
}

void LibrarianSetListComponent::SetListCellBase::itemDragExit(const SourceDetails&) {
  mIsDragOver = false;
  repaint();
}

void LibrarianSetListComponent::SetListCellBase::itemDropped(const SourceDetails& details) {
  mIsDragOver = false;
  HandleDrop(details.description);
  repaint();
}

// Each cell forwards drops to the editor with itself as the target, so the editor learns the slot
// index and whether the drop landed on a gap.
void LibrarianSetListComponent::SetListCellBase::HandleDrop(const juce::var& description) {
  mOwner.HandleDrop(*this, description);
}

LibrarianSetListComponent::SetListCell::SetListCell(LibrarianSetListComponent& owner, int index)
    : SetListCellBase(owner, index, false) {
  mTitleLabel.setName("CellTitle");
  mTitleLabel.setText(SlotLabel(index), juce::dontSendNotification);
  mSlotNameLabel.setName("CellName");
  for (auto* label : {&mTitleLabel, &mSlotNameLabel}) {
    label->setFont(juce::Font(kCellFontHeight));
    label->setMinimumHorizontalScale(1.0f);
    label->setBorderSize(juce::BorderSize<int>(0));
    // Clicks on the labels are the cell's.
    label->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(label);
  }
  setWantsKeyboardFocus(true);
}

void LibrarianSetListComponent::SetListCell::SetSlotName(const juce::String& name) {
  mSlotNameLabel.setText(name, juce::dontSendNotification);
  repaint();
}

void LibrarianSetListComponent::SetListCell::mouseDown(const juce::MouseEvent&) {
  // Each press starts a new gesture, so a drag left over from the previous gesture cannot swallow
  // this click.
  mIsDragging = false;
}

void LibrarianSetListComponent::SetListCell::mouseDrag(const juce::MouseEvent& e) {
  // Starts at most one drag per gesture, and never for a popup-menu drag.
  if (mIsDragging || !e.mouseWasDraggedSinceMouseDown() || e.mods.isPopupMenu())
    return;
  // Movements under 5 pixels count as a click: a 4.6-pixel wobble rounds to 5 and starts a drag,
  // while 4.4 rounds to 4 and does not.
  if (juce::roundToInt(e.getDistanceFromDragStart()) < 5)
    return;
  mIsDragging = true;
  mOwner.StartDraggingSlots(*this, e);
}

void LibrarianSetListComponent::SetListCell::mouseUp(const juce::MouseEvent& e) {
  // A gesture that became a drag ends here without being treated as a click.
  if (mIsDragging) {
    mIsDragging = false;
    return;
  }
  // The click carries the popup, shift and command flags, in the order the selection model's Click
  // takes them.
  mOwner.CellClicked(mIndex, {e.mods.isPopupMenu(), e.mods.isShiftDown(), e.mods.isCommandDown()});
}

void LibrarianSetListComponent::SetListCell::mouseDoubleClick(const juce::MouseEvent&) {
  mOwner.CellDoubleClicked(mIndex);
}

void LibrarianSetListComponent::SetListCell::paint(juce::Graphics& g) {
  g.fillAll(mIsDragOver ? LibrarianLookAndFeel::BlueHighlightColor : juce::Colour(kCellColour));
  // Selection is read from the editor on each paint, so ApplySelectionChanges only has to repaint
  // the cells it names.
  const bool selected = mOwner.GetSelection().IsSelected(mIndex);
  g.setColour(selected ? LibrarianLookAndFeel::BlueHighlightColor : juce::Colours::black);
  g.drawRect(getLocalBounds().toFloat(), selected ? 2.0f : 1.0f);
}

void LibrarianSetListComponent::SetListCell::resized() {
  const int innerWidth = std::max(getWidth() - 8, 0);
  // Centres the 15-pixel label row vertically; a cell shorter than the label gives a negative y,
  // and the labels overflow both edges.
  const int y = (std::max(getHeight(), 0) - kLabelHeight) / 2;
  // Every title is as wide as the widest label.
  const int titleWidth =
      std::min(static_cast<int>(std::ceil(mTitleLabel.getFont().getStringWidthFloat("D16:"))) + 3, innerWidth);
  mTitleLabel.setBounds(4, y, titleWidth, kLabelHeight);
  mSlotNameLabel.setBounds(4 + titleWidth, y, innerWidth - titleWidth, kLabelHeight);
}

LibrarianSetListComponent::SetListSpaceBeforeCell::SetListSpaceBeforeCell(LibrarianSetListComponent& owner,
                                                                          int index)
    : SetListCellBase(owner, index, true) {}

void LibrarianSetListComponent::SetListSpaceBeforeCell::paint(juce::Graphics& g) {
  // Gap cells paint only their inner rectangle, leaving a 2-pixel border of the parent background.
  g.setColour(mIsDragOver ? LibrarianLookAndFeel::BlueHighlightColor : LibrarianLookAndFeel::BackgroundColor);
  g.fillRect(getLocalBounds().reduced(2));
}

// ---------------------------------------------------------------------------
// The editor

LibrarianSetListComponent::LibrarianSetListComponent(SetListWindowManager& manager, LibrarianSetListWindow* window,
                                                     long long rowId)
    : mManager(manager), mRefresh(rowId), mWindow(window), mRowId(rowId), mIdentity(sNextIdentity++) {
  LF_CHECK_MESSAGE_THREAD();
  // Every slot gets a gap cell and a slot cell with the same index, so a drop on either one
  // resolves to that slot.
  for (int slot = 0; slot < kNumSetListSlots; ++slot) {
    mSpaceBeforeCells[static_cast<size_t>(slot)] = std::make_unique<SetListSpaceBeforeCell>(*this, slot);
    addAndMakeVisible(*mSpaceBeforeCells[static_cast<size_t>(slot)]);
    mCells[static_cast<size_t>(slot)] = std::make_unique<SetListCell>(*this, slot);
    addAndMakeVisible(*mCells[static_cast<size_t>(slot)]);
  }
  mNameLabel.setName("Name");
  mNameLabel.setText("Name", juce::dontSendNotification);
  mNameLabel.setJustificationType(juce::Justification::centredRight);
  addAndMakeVisible(mNameLabel);
  mNameEditor.setName("Name");
  mNameEditor.setPasswordCharacter(0);
  mNameEditor.addListener(this);
  // Limits typing to kNameLength characters drawn from the set that the database list model
  // accepts.
  mNameEditor.setInputRestrictions(kNameLength, LibrarianDatabaseListModel::ValidStringCharacters);
  addAndMakeVisible(mNameEditor);

  // Registering lets the command manager learn this editor's commands and keys; without a command
  // manager they simply stay unregistered.
  if (auto* commands = mManager.GetApplication().GetCommandManager())
    commands->registerAllCommandsForTarget(this);

  MirxProtocolMessage::ObjectInfo info;
  SetListSlots loaded;
  // Slots, UUID and name are taken only on a successful read; on failure the grid stays empty and
  // mLoaded stays false, which the edit and write paths check.
  if (ReadSetListFromDatabase(Device(), mRowId, info, loaded)) {
    SetSlots(loaded);
    UuidUtil::CopyFromBytes(info.uuid(), mSetListUuid);
    SetCommittedName(FromUtf8(info.name()));
    const auto select = Device().GetObject(kSetListSelectPath);
    const auto value = select != nullptr ? select->GetValue() : ParameterValue();
    // The list counts as active only when the set-list select parameter holds an int64 equal to
    // this row id.
    mIsActive = value.GetKind() == ParameterValue::kInt64 && value.GetInt64() == mRowId;
    mLoaded = true;
    UpdateWindowName();
  }
  // A list that did not load shows nothing and takes no edit.
  mNameEditor.setReadOnly(!mLoaded);

  // Its callback only triggers an async update, so all refresh work runs later in
  // handleAsyncUpdate on the message thread.
  mLibraryWatch = std::make_unique<SetListLibraryWatch>(Device().GetSoundLibrary(), mRefresh, Device(),
                                                        [this] { triggerAsyncUpdate(); });
  setSize(kDefaultSize, kDefaultSize);
}

LibrarianSetListComponent::~LibrarianSetListComponent() {
  LF_CHECK_MESSAGE_THREAD();
  // First of all: waits for a notice being handled on the client's thread,
  // which uses the queue and wakes this editor.
  mLibraryWatch.reset();
  // Stops any scheduled write and drops any queued refresh, so neither runs on a destroyed editor.
  stopTimer();
  cancelPendingUpdate();
  mNameEditor.removeListener(this);
}

SetListDevice& LibrarianSetListComponent::Device() {
  return mManager.GetDevice();
}

juce::UndoManager* LibrarianSetListComponent::GetUndoManager() {
  return &mManager.GetApplication().GetUndoManager();
}

// Ready means connected to the instrument and not busy with another operation.
bool LibrarianSetListComponent::IsReady() const {
  const auto& application = mManager.GetApplication();
  return application.IsConnected() && !application.IsBusy();
}

// Every busy change also refreshes command states, so menu items grey out while an operation runs.
void LibrarianSetListComponent::SetBusy(bool busy) {
  mManager.GetApplication().SetBusy(busy);
  CommandStatusChanged();
}

void LibrarianSetListComponent::CommandStatusChanged() {
  mManager.GetApplication().CommandStatusChanged();
}

void LibrarianSetListComponent::paint(juce::Graphics& g) {
  g.fillAll(LibrarianLookAndFeel::BackgroundColor);
}

void LibrarianSetListComponent::resized() {
  const int width = getWidth();
  const int height = getHeight();
  auto area = getLocalBounds();
  // Each removeFromTop and removeFromLeft is clamped to the space left, so a tiny window shrinks
  // areas to zero instead of going negative.
  area.removeFromTop(std::min(area.getHeight(), 8));
  const int headerHeight = std::min(area.getHeight(), 30);
  area.removeFromTop(headerHeight);
  const int labelWidth = std::min(width, 75);
  const int gap = std::min(width - labelWidth, 3);
  mNameLabel.setBounds(0, 8, labelWidth, headerHeight);
  // The 22-pixel editor is centred in the header row and ends 8 pixels before the right edge.
  mNameEditor.setBounds(labelWidth + gap + 8, 8 + (headerHeight - 22) / 2, width - labelWidth - gap - 16, 22);
  area.removeFromTop(std::min(area.getHeight(), 8));

  // Worked example at 500 by 500: columnWidth is max(60, 460/4) = 115 and cellHeight is (462 -
  // 144)/16 = 19, each row being an 8-pixel gap cell above a 19-pixel slot cell.
  const int columnWidth = std::max(60, (width - 40) / 4);
  const int cellHeight = std::max(0, ((height - 38) - 144) / 16);
  area.removeFromLeft(std::min(area.getWidth(), 8));
  for (int column = 0; column < 4; ++column) {
    if (column > 0)
      area.removeFromLeft(std::min(area.getWidth(), 8));
    auto columnArea = area.removeFromLeft(std::min(columnWidth, area.getWidth()));
    for (int row = 0; row < 16; ++row) {
      // Slots run down each column: column 1, row 0 is slot 16.
      const auto slot = static_cast<size_t>(column * 16 + row);
      mSpaceBeforeCells[slot]->setBounds(columnArea.removeFromTop(std::min(columnArea.getHeight(), 8)));
      mCells[slot]->setBounds(columnArea.removeFromTop(std::min(cellHeight, columnArea.getHeight())));
    }
  }
}

// ---------------------------------------------------------------------------
// Commands

juce::ApplicationCommandTarget* LibrarianSetListComponent::getNextCommandTarget() {
  return findFirstTargetParentComponent();
}

void LibrarianSetListComponent::getAllCommands(juce::Array<juce::CommandID>& commands) {
  for (const juce::CommandID id :
       {int(CommandIDs::ImportSetList), int(CommandIDs::ExportSetList), int(CommandIDs::CloseCurrentSetListWindow),
        int(CommandIDs::InsertBefore), int(CommandIDs::CutAndShiftSlots), int(CommandIDs::SelectOnSynth),
        int(StandardIDs::del), int(StandardIDs::cut), int(StandardIDs::copy), int(StandardIDs::paste),
        int(StandardIDs::selectAll), int(StandardIDs::deselectAll)})
    commands.add(id);
}

void LibrarianSetListComponent::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) {
  // Commands are enabled from three facts: whether the editor is editable, how many cells are
  // selected, and, for paste, whether the shared slot clipboard holds anything.
  const bool ready = IsEditable();
  const int selected = GetNumSelectedCells();
  const bool selection = ready && selected > 0;
  const auto command = juce::ModifierKeys::commandModifier;
  switch (commandID) {
  case CommandIDs::ImportSetList:
    result.setInfo("Import Set List...", "Import Set List", "General", 0);
    result.addDefaultKeypress('i', command);
    result.setActive(ready);
    break;
  case CommandIDs::ExportSetList:
    result.setInfo("Export Set List...", "Export Set List", "General", 0);
    result.addDefaultKeypress('i', command | juce::ModifierKeys::shiftModifier);
    result.setActive(selection);
    break;
  case CommandIDs::InsertBefore:
    result.setInfo("Insert Before", "Insert before selected slot", "Editing", 0);
    result.setActive(selection);
    break;
  case CommandIDs::CutAndShiftSlots:
    result.setInfo("Cut and Shift Slots", "Cut selected slots and shift the remaining slots into the empty space",
                   "Editing", 0);
    result.addDefaultKeypress('x', command | juce::ModifierKeys::altModifier);
    result.setActive(selection);
    break;
  case CommandIDs::SelectOnSynth:
    result.setInfo("Select On Synth", "Select performance on synth", "General", 0);
    // Auditioning needs exactly one selected slot.
    result.setActive(ready && selected == 1);
    break;
  case CommandIDs::CloseCurrentSetListWindow:
    result.setInfo("Close Current Set List Window", "Close the current Set List window", "Windows", 0);
    result.addDefaultKeypress('w', command);
    // Closing stays available even when the instrument is not ready.
    result.setActive(true);
    break;
  case StandardIDs::del:
    result.setInfo("Delete", "Delete selected slots", "Editing", 0);
    result.setActive(selection);
    break;
  case StandardIDs::cut:
    result.setInfo("Cut", "Cut selected slots", "Editing", 0);
    result.addDefaultKeypress('x', command);
    result.setActive(selection);
    break;
  case StandardIDs::copy:
    result.setInfo("Copy", "Copy selected slots", "Editing", 0);
    result.addDefaultKeypress('c', command);
    result.setActive(selection);
    break;
  case StandardIDs::paste:
    result.setInfo("Paste", "Paste selected slots", "Editing", 0);
    result.addDefaultKeypress('v', command);
    result.setActive(selection && !mManager.GetSlotClipboard().empty());
    break;
  case StandardIDs::selectAll:
    result.setInfo("Select All", "Select all slots", "Editing", 0);
    result.addDefaultKeypress('a', command);
    result.setActive(ready);
    break;
  case StandardIDs::deselectAll:
    result.setInfo("Deselect All", "Deselect all slots", "Editing", 0);
    result.setActive(selection);
    break;
  default:
    break;
  }
}

bool LibrarianSetListComponent::perform(const InvocationInfo& info) {
  LF_CHECK_MESSAGE_THREAD();
  switch (info.commandID) {
  case CommandIDs::ImportSetList:
  case CommandIDs::ExportSetList:
    // Declared and listed; they only mark the application busy and free.
    SetBusy(true);
    SetBusy(false);
    break;
  case CommandIDs::InsertBefore:
    Paste(true);
    break;
  case CommandIDs::CutAndShiftSlots:
    CutAndShift();
    break;
  case CommandIDs::SelectOnSynth:
    DoAuditionSelection();
    break;
  case CommandIDs::CloseCurrentSetListWindow:
    if (mWindow != nullptr)
      mManager.CloseWindow(mWindow, SetListWindowManager::CloseReason::kUser);
    break;
  case StandardIDs::del:
    DoDeleteCut(false);
    break;
  case StandardIDs::cut:
    DoDeleteCut(true);
    break;
  case StandardIDs::copy:
    CopySelection();
    break;
  case StandardIDs::paste:
    Paste(false);
    break;
  case StandardIDs::selectAll:
    ApplySelectionChanges(mSelection.SelectAll());
    break;
  case StandardIDs::deselectAll:
    DeselectAll();
    break;
  default:
    break;
  }
  // Reports every command as handled, including ids this target does not list.
  return true;
}

// ---------------------------------------------------------------------------
// Slot edits

void LibrarianSetListComponent::PerformEdit(const SlotEdit& edit) {
  LF_CHECK_MESSAGE_THREAD();
  // An edit that leaves the slots unchanged, or one on a list that never loaded, adds no undo
  // step.
  if (!mLoaded || edit.mSlots == mSlots)
    return;
  auto* undo = GetUndoManager();
  // perform runs the action now and records it under its undo name in this new transaction.
  undo->beginNewTransaction();
  undo->perform(new ModifySetListContentsAction(mManager, *this, edit.mSlots, edit.mFirstSelected, edit.mNumSelected),
                edit.mUndoName);
}

bool LibrarianSetListComponent::IsEchoOfOwnWrite(int slot, long long rowId) const {
  // Matches only while an earlier successful write of the active list recorded this row id for the
  // slot; row id 0 never matches, so unset entries are not taken as echoes.
  return IsSlotIndex(slot) && rowId != 0 && mWrittenItems[static_cast<size_t>(slot)] == rowId;
}

void LibrarianSetListComponent::ForgetOwnWrite(int slot) {
  if (IsSlotIndex(slot))
    mWrittenItems[static_cast<size_t>(slot)] = 0;
}

void LibrarianSetListComponent::CopySelection() {
  SetBusy(true);
  // The copy is held by the window manager rather than the editor, so a paste in another editor of
  // the same manager sees it.
  mManager.GetSlotClipboard() = CopySelectedSlots(mSlots, mSelection);
  SetBusy(false);
}

void LibrarianSetListComponent::DoDeleteCut(bool cut) {
  LF_CHECK_MESSAGE_THREAD();
  if (!mLoaded)
    return;
  SetBusy(true);
  // The planned edit is optional; when the helper returns none nothing is committed, but busy is
  // still cleared.
  if (const auto edit = DeleteOrCutSlots(mSlots, mSelection, cut, mManager.GetSlotClipboard()))
    PerformEdit(*edit);
  SetBusy(false);
}

void LibrarianSetListComponent::CutAndShift() {
  if (!mLoaded)
    return;
  SetBusy(true);
  if (const auto edit = CutAndShiftSlots(mSlots, mSelection, mManager.GetSlotClipboard()))
    PerformEdit(*edit);
  SetBusy(false);
}

void LibrarianSetListComponent::Paste(bool insert) {
  if (!mLoaded)
    return;
  SetBusy(true);
  // The first selected slot anchors the paste or insert; InsertBefore and paste differ only in
  // which helper plans the edit.
  const int first = mSelection.GetFirstSelected();
  const auto& clipboard = mManager.GetSlotClipboard();
  if (const auto edit = insert ? InsertSlotsBefore(mSlots, first, clipboard) : PasteSlots(mSlots, first, clipboard))
    PerformEdit(*edit);
  SetBusy(false);
}

void LibrarianSetListComponent::SetSlots(const SetListSlots& slots, SetListSlots* before) {
  LF_CHECK_MESSAGE_THREAD();
  // The old contents are saved before any change, so an undo action can restore them.
  if (before != nullptr)
    *before = mSlots;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Only slots that differ are copied and relabelled, so unchanged cells are not repainted.
    if (slots[i] == mSlots[i])
      continue;
    mSlots[i] = slots[i];
    mCells[i]->SetSlotName(FromUtf8(mSlots[i].mName));
  }
  // The refresh queue is given the slot UUIDs after every call, even one that changed nothing.
  mRefresh.SetSlotUuids(mSlots);
}

void LibrarianSetListComponent::SetSelectedRange(int first, int count) {
  ApplySelectionChanges(mSelection.SelectOnly(first, count));
}

void LibrarianSetListComponent::ApplySelectionChanges(const SlotSelection::Changes& changes) {
  // Only the cells whose state changed are repainted, and command states refresh only when
  // something changed.
  for (const int slot : changes)
    mCells[static_cast<size_t>(slot)]->repaint();
  if (!changes.empty())
    CommandStatusChanged();
}

void LibrarianSetListComponent::DeselectAll() {
  ApplySelectionChanges(mSelection.DeselectAll());
}

void LibrarianSetListComponent::SetCommittedName(const juce::String& name) {
  // Setting the text without notification and storing it as committed means the return-key handler
  // sees no pending rename.
  mNameEditor.setText(name, juce::dontSendNotification);
  mCommittedName = name;
}

// ---------------------------------------------------------------------------
// Mouse

void LibrarianSetListComponent::CellClicked(int slot, const SlotSelection::Click& click) {
  LF_CHECK_MESSAGE_THREAD();
  // The selection is updated before the popup menu is built, so its enabled states reflect this
  // click.
  ApplySelectionChanges(mSelection.Clicked(slot, click));
  if (click.mPopup) {
    ShowSlotMenu();
    return;
  }
  // Shift and command clicks only change the selection and never audition.
  if (click.mShift || click.mCommand)
    return;
  CommandStatusChanged();
  auto* preferences = mManager.GetApplication().GetPreferencesComponent();
  // A single click auditions only when a preferences component exists and asks for it; a double
  // click below auditions unless preferences exist and say no.
  if (preferences != nullptr && preferences->ShouldSelectInListSelectPerformanceOnSynth())
    DoAuditionSelection();
}

void LibrarianSetListComponent::CellDoubleClicked(int) {
  LF_CHECK_MESSAGE_THREAD();
  auto* preferences = mManager.GetApplication().GetPreferencesComponent();
  if (preferences == nullptr || preferences->ShouldDoubleClickSelectPerformanceOnSynth())
    DoAuditionSelection();
}

void LibrarianSetListComponent::ShowSlotMenu() {
  auto* commands = mManager.GetApplication().GetCommandManager();
  if (commands == nullptr)
    return;
  // The command items as the application's command manager names them,
  // enabled as this editor's commands are; the chosen one runs here, on
  // this editor, whichever component holds the keyboard focus.
  juce::PopupMenu menu;
  auto add = [&](juce::CommandID id) {
    juce::ApplicationCommandInfo info(id);
    getCommandInfo(id, info);
    juce::PopupMenu::Item item(commands->getNameOfCommand(id));
    // A command whose info carries the disabled flag appears greyed out.
    item.setID(id).setEnabled((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0);
    if (!info.defaultKeypresses.isEmpty())
      item.shortcutKeyDescription = info.defaultKeypresses.getReference(0).getTextDescriptionWithIcons();
    menu.addItem(std::move(item));
  };
  for (const auto id : {juce::CommandID(StandardIDs::del), juce::CommandID(StandardIDs::cut),
                        juce::CommandID(CommandIDs::CutAndShiftSlots), juce::CommandID(StandardIDs::copy),
                        juce::CommandID(StandardIDs::paste), juce::CommandID(CommandIDs::InsertBefore)})
    add(id);
  menu.addSeparator();
  add(CommandIDs::SelectOnSynth);
  menu.setLookAndFeel(&juce::LookAndFeel::getDefaultLookAndFeel());
  // The callback holds a safe pointer, so closing the editor while the menu is open turns the
  // choice into a no-op; result 0 means the menu was dismissed.
  juce::Component::SafePointer<LibrarianSetListComponent> self(this);
  menu.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
    if (self != nullptr && result != 0)
      self->invoke(juce::ApplicationCommandTarget::InvocationInfo(result), false);
  });
}

// ---------------------------------------------------------------------------
// The instrument

void LibrarianSetListComponent::DoAuditionSelection() {
  LF_CHECK_MESSAGE_THREAD();
  // A negative first slot means nothing is selected.
  const int slot = mSelection.GetFirstSelected();
  // An inactive list selects the slot's performance directly, looking up the row id for its UUID;
  // a slot whose UUID has no row selects nothing.
  if (!mIsActive) {
    const auto select = Device().GetObject("|Current Performance|Select");
    long long rowId = 0;
    if (select != nullptr && slot >= 0 && Device().GetRowIdForUuid(mSlots[static_cast<size_t>(slot)].mUuid, rowId))
      select->SetValue(ParameterValue(static_cast<int64_t>(rowId)), kChangeType);
  }
  // An active list instead points the set-list slot parameter at the slot; an inactive one writes
  // -1 there.
  if (const auto slotObject = Device().GetObject(kSetListSlotPath))
    slotObject->SetValue(ParameterValue(int32_t{mIsActive ? slot : -1}), kChangeType);
}

void LibrarianSetListComponent::UpdateWindowName() {
  LF_CHECK_MESSAGE_THREAD();
  if (mWindow == nullptr)
    return;
  // Uses the editor's current text, so an uncommitted edit also shows in the title.
  mWindow->setName("Set List: " + mNameEditor.getText() + (mIsActive ? " (Active)" : ""));
}

void LibrarianSetListComponent::textEditorReturnKeyPressed(juce::TextEditor&) {
  LF_CHECK_MESSAGE_THREAD();
  // Focus moves to the window so the editor stops editing before its text is read.
  if (mWindow != nullptr)
    mWindow->grabKeyboardFocus();
  if (mNameEditor.hasKeyboardFocus(true))
    mNameEditor.giveAwayKeyboardFocus();
  const juce::String text = mNameEditor.getText();
  // The rename is an undo action carrying the old committed name; an unchanged name, or a list
  // that never loaded, creates none.
  if (!mLoaded || text == mCommittedName)
    return;
  auto* undo = GetUndoManager();
  undo->beginNewTransaction();
  undo->perform(new ModifySetListActionChangeNameAction(mManager, *this, text, mCommittedName),
                "Change Set List Name");
}

// ---------------------------------------------------------------------------
// Storage

void LibrarianSetListComponent::timerCallback() {
  LF_CHECK_MESSAGE_THREAD();
  // The timer acts as a one-shot: it is stopped before writing, so one scheduled write happens
  // once.
  stopTimer();
  WriteToDatabase();
}

void LibrarianSetListComponent::FlushPendingWrite() {
  LF_CHECK_MESSAGE_THREAD();
  // Writes only while the timer still runs, that is, only when a write is pending; otherwise
  // nothing is written.
  if (!isTimerRunning())
    return;
  stopTimer();
  WriteToDatabase();
}

void LibrarianSetListComponent::WriteToDatabase() {
  LF_CHECK_MESSAGE_THREAD();
  // A list that did not load would replace the stored slots with empty ones.
  if (!mLoaded)
    return;
  // The name comes from the editor text, not from mCommittedName.
  const std::string name = mNameEditor.getText().toStdString();
  SetListLiveItems written{};
  const auto result = WriteSetList(Device(), mRowId, mSlots, name, mIsActive, &written);
  switch (result) {
  case SetListWriteResult::kOk:
    // Remembering the written name lets handleAsyncUpdate ignore the echo of this write.
    mWrittenName = name;
    // Written items are kept only for an active list; IsEchoOfOwnWrite compares incoming slot
    // notices against them.
    if (mIsActive)
      mWrittenItems = written;
    break;
  // Each failure only warns asynchronously; mSlots keeps the unsaved edits.
  case SetListWriteResult::kNoRecord:
    ShowWarning("Write Error", "Unable to retrieve Set List info");
    break;
  case SetListWriteResult::kPrepareFailed:
    ShowWarning("Write Error", "Unable to prepare Set List");
    break;
  case SetListWriteResult::kImportFailed:
    ShowWarning("Write Error", "Unable to write Set List");
    break;
  }
}

bool LibrarianSetListComponent::ReadSetListFromDatabase(SetListDevice& device, long long rowId,
                                                        MirxProtocolMessage::ObjectInfo& info, SetListSlots& slots) {
  LF_CHECK_MESSAGE_THREAD();
  switch (ReadSetList(device, rowId, info, slots)) {
  case SetListReadResult::kOk:
    return true;
  case SetListReadResult::kExportFailed:
    ShowWarning("Read Error", "Unable to read Set List");
    return false;
  case SetListReadResult::kUnrecognized:
    ShowWarning("Read Error", "Unrecognized Set List data");
    return false;
  }
  // Reached only for a result value outside the listed cases.
  return false;
}

// ---------------------------------------------------------------------------
// Refreshes

void LibrarianSetListComponent::ClearCellNameAsync(int slot) {
  // The clear is queued with other refresh work and applied in handleAsyncUpdate.
  mRefresh.ClearCellNameAsync(slot);
  triggerAsyncUpdate();
}

void LibrarianSetListComponent::handleAsyncUpdate() {
  LF_CHECK_MESSAGE_THREAD();
  // Take hands over everything queued since the last update, so several notices that arrived
  // before one async update are applied together.
  auto pending = mRefresh.Take();
  // The name this editor wrote itself comes back as a change of the list's
  // record: showing it then would undo a rename committed since.
  if (!pending.mName.empty() && pending.mName != mWrittenName) {
    SetCommittedName(FromUtf8(pending.mName));
    // Once a name from elsewhere is shown, the stored written name is dropped, so a later notice
    // with that same text is not mistaken for an echo.
    mWrittenName.reset();
  }
  // Only slots that the helper reports as changed get their labels refreshed.
  for (const int slot : ApplyPendingCellUpdates(mSlots, pending.mCells, Device()))
    mCells[static_cast<size_t>(slot)]->SetSlotName(FromUtf8(mSlots[static_cast<size_t>(slot)].mName));
}

// ---------------------------------------------------------------------------
// Drag and drop

void LibrarianSetListComponent::StartDraggingSlots(SetListCell& cell, const juce::MouseEvent& e) {
  LF_CHECK_MESSAGE_THREAD();
  // Dragging an unselected cell selects it alone first, so the drag always carries the cell under
  // the mouse.
  if (!mSelection.IsSelected(cell.GetIndex()))
    ApplySelectionChanges(mSelection.SelectAlone(cell.GetIndex()));
  const auto slots = mSelection.GetSelected();

  juce::Array<juce::var> description;
  // The element order is fixed by the encoder; only the identity is kept as 64-bit, since it comes
  // from an unbounded counter.
  for (const long long element : EncodeSlotDragDescription(mIdentity, slots)) {
    if (description.isEmpty())
      description.add(static_cast<int>(element)); // the tag
    else if (description.size() == 1)
      description.add(static_cast<juce::int64>(element)); // the editor
    else
      description.add(static_cast<int>(element)); // a slot
  }

  juce::Rectangle<int> box;
  for (const int slot : slots) {
    const auto bounds = mCells[static_cast<size_t>(slot)]->getBounds();
    // The drag image spans the union of the selected cells: in the 500-pixel layout, slot 0 at y
    // 54 and slot 1 at y 81, each 19 high, give a box from 54 to 100.
    box = box.isEmpty() ? bounds : box.getUnion(bounds);
  }
  box = box.getIntersection(getLocalBounds());
  // The image is at least 1 by 1 pixel, since an empty box cannot back an image.
  juce::Image image(juce::Image::ARGB, std::max(box.getWidth(), 1), std::max(box.getHeight(), 1), true);
  {
    juce::Graphics g(image);
    g.setOpacity(0.4f);
    for (const int slot : slots) {
      auto& selected = *mCells[static_cast<size_t>(slot)];
      g.drawImageAt(selected.createComponentSnapshot(selected.getLocalBounds()), selected.getX() - box.getX(),
                    selected.getY() - box.getY());
    }
  }
  const auto mouse = e.getEventRelativeTo(this).getPosition();
  // The offset places the image's corner relative to the mouse, so the ghost appears over the
  // dragged cells.
  const juce::Point<int> offset = box.getPosition() - mouse;
  startDragging(description, this, juce::ScaledImage(image), true, &offset);
}

void LibrarianSetListComponent::HandleDrop(const SetListCellBase& target, const juce::var& description) {
  LF_CHECK_MESSAGE_THREAD();
  // The selection is cleared before any check, so even a rejected drop leaves nothing selected.
  DeselectAll();
  if (!mLoaded || !description.isArray())
    return;
  std::vector<long long> elements;
  for (const auto& element : *description.getArray())
    elements.push_back(static_cast<juce::int64>(element));
  const auto decoded = DecodeSlotDragDescription(elements);

  SlotDrop drop;
  drop.mTarget = target.GetIndex();
  drop.mOnGap = target.IsSpaceBefore();
  if (decoded.mTag == SlotDragDescription::kSetListSlotsTag) {
    // The source is looked up by identity, so a drag from a closed or unloaded editor does
    // nothing.
    const auto* source = mManager.FindEditor(decoded.mSourceEditor);
    if (source == nullptr || !source->IsLoaded())
      return; // nothing that can be resolved
    // Within one editor a drop moves the slots unless Alt is held; from another editor it always
    // copies.
    drop.mMove = source == this && !juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown();
    for (const int slot : decoded.mSlots)
      drop.mDropped.push_back(source->GetSlots()[static_cast<size_t>(slot)]);
    if (drop.mMove)
      drop.mMovedSlots = decoded.mSlots;
  } else if (decoded.mTag == SlotDragDescription::kDatabaseTableTag) {
    SetListRecordReader::Record record;
    for (const long long rowId : decoded.mRowIds) {
      Poco::UUID uuid;
      // The UUID comes from the instrument: one that is not 16 bytes makes
      // the row unreadable, and the drop is abandoned as for a failed read.
      if (!Device().ReadRecord(rowId, record) || !UuidUtil::CopyFromBytes(record.info().uuid(), uuid))
        return;
      drop.mDropped.push_back({record.info().name(), uuid});
    }
  }
  // PlanSlotDrop turns the target, gap flag, dropped slots and move information into one edit,
  // which commits as a single undo step.
  if (const auto edit = PlanSlotDrop(mSlots, drop))
    PerformEdit(*edit);
}

} // namespace Aldervine::Lumenfold
