/*
 * Implements the metadata inspector: it builds the labels, editors, category box, lock icon and
 * left-edge resizer, and lays them out in one fixed column. It inspects by reading the table's
 * selected rows from the instrument's remote sound library and showing InspectorModel's merge of
 * them. A view report on the client's thread sets mRecordsMayHaveChanged and posts
 * handleAsyncUpdate, which inspects again. A committed edit reaches UpdateMetadata, which maps the
 * inspected UUIDs back to rows, reads their current metadata as the undo state, asks
 * InspectorModel::ApplyEdit for the new state and hands both to an UndoRedoThreadAction.
 * mShownRowIds and the flag together decide whether an inspection may skip the read.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/UndoRedoThreadAction.h"
#include "core/API/Client/RemoteSoundLibrary.h"

namespace Aldervine::Lumenfold {

namespace {

using ObjectInfo = MirxProtocolMessage::ObjectInfo;
using Records = InspectorModel::Records;

// Layout sizes in pixels. The resize strip lies at the left edge, and the content starts kPadding
// to its right.
constexpr int kResizeEdgeWidth = 5;
constexpr int kPadding = 10;
constexpr int kRowHeight = 22;
constexpr int kLabelGap = 4;
constexpr int kEditorIndent = 5;
// The notes editor's height: six rows of kRowHeight.
constexpr int kNotesHeight = 132;
// How long the write waits for the device's checkpoint, in milliseconds.
constexpr int kCheckpointTimeoutMs = 1000;
constexpr float kLeftLineThickness = 2.0f;

// The table model's valid characters, in the std::string form that
// InspectorModel::RetainCharacters and ApplyEdit take.
std::string Allowed() {
  return LibrarianDatabaseListModel::ValidStringCharacters.toStdString();
}

// Passes the byte count explicitly rather than relying on the terminator.
juce::String FromUtf8(const std::string& text) {
  return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

// A null device, or a sound library that is not a RemoteSoundLibrary, yields null. Every caller
// then stops without reading or writing.
std::shared_ptr<RemoteSoundLibrary> RemoteLibraryOf(DeviceConnection* device) {
  return device != nullptr ? std::dynamic_pointer_cast<RemoteSoundLibrary>(device->GetSoundLibrary()) : nullptr;
}

// The wait cursor from the start of an edit to its hand-over to the worker.
struct ScopedWaitCursor {
  // Used as a local in UpdateMetadata, so the cursor is hidden again on every return, including
  // the early ones after an alert.
  ScopedWaitCursor() { juce::MouseCursor::showWaitCursor(); }
  ~ScopedWaitCursor() { juce::MouseCursor::hideWaitCursor(); }
};

// Takes a band of at most `height` pixels off the top of what is left.
juce::Rectangle<int> TakeRow(juce::Rectangle<int>& area, int height) {
  // Once the area is used up, each later row is zero high. For example, with 22 px left a request
  // for 132 gives a 22 px band and then nothing.
  return area.removeFromTop(std::min(height, area.getHeight()));
}

// Trims 5 px, but never more than the row has: a 3 px wide row becomes 0 wide rather than
// negative.
juce::Rectangle<int> Indented(juce::Rectangle<int> row) {
  return row.withTrimmedLeft(std::min(kEditorIndent, row.getWidth()));
}

} // namespace

// ---------------------------------------------------------------------------
// Text editors

LibrarianMainComponent::InspectorComponent::MetadataTextEditor::MetadataTextEditor(const juce::String& name,
                                                                                   InspectorComponent& owner)
    : juce::TextEditor(name), mOwner(owner) {}

// Only an unmodified Return is taken here; modified ones go on to juce::TextEditor.
bool LibrarianMainComponent::InspectorComponent::MetadataTextEditor::keyPressed(const juce::KeyPress& key) {
  if (key.getKeyCode() == juce::KeyPress::returnKey && !key.getModifiers().isAnyModifierKeyDown()) {
    // Leaving the editor commits the edit.
    mOwner.mList.grabKeyboardFocus();
    // If the table did not take the focus, the editor still gives it up, so focusLost runs and the
    // edit is committed.
    if (hasKeyboardFocus(false))
      giveAwayKeyboardFocus();
    // Consuming the key keeps the base editor from handling Return itself, for example inserting a
    // newline in the notes editor.
    return true;
  }
  return juce::TextEditor::keyPressed(key);
}

// Read-only is set by InspectCurrentSelection for write-protected selections. Such editors neither
// clear the placeholder nor commit.
bool LibrarianMainComponent::InspectorComponent::MetadataTextEditor::IsEditable() {
  return !isReadOnly() && isEnabled();
}

void LibrarianMainComponent::InspectorComponent::MetadataTextEditor::focusGained(FocusChangeType cause) {
  juce::TextEditor::focusGained(cause);
  if (!IsEditable())
    return;
  // The snapshot that focusLost compares against to decide whether anything was edited.
  mLastText = getText();
  // The user types into an empty field, not after the placeholder.
  if (mLastText == InspectorModel::kMultipleValues)
    setText({}, true);
}

void LibrarianMainComponent::InspectorComponent::MetadataTextEditor::focusLost(FocusChangeType cause) {
  juce::TextEditor::focusLost(cause);
  // The selection is cleared so that a field the user has left is not drawn highlighted.
  setHighlightedRegion({});
  if (!IsEditable())
    return;
  // A placeholder field entered and left empty gets its placeholder back and writes nothing, so
  // leaving it does not blank every item's value.
  if (mLastText == InspectorModel::kMultipleValues && isEmpty()) {
    setText(InspectorModel::kMultipleValues, true);
    return;
  }
  // Only a changed text commits: entering on "Piano" and leaving on "Piano" writes nothing.
  if (getText() != mLastText)
    mOwner.UpdateMetadata(getName());
}

// ---------------------------------------------------------------------------
// Category box

LibrarianMainComponent::InspectorComponent::MetadataComboBox::MetadataComboBox(const juce::String& name,
                                                                               InspectorComponent& owner)
    : juce::ComboBox(name), mOwner(owner) {
  // The category can only be picked from the list, never typed.
  setEditableText(false);
}

// Runs for the user's choices and also for the asynchronous notice of ShowChoices' own setText;
// the mLastText check tells them apart.
void LibrarianMainComponent::InspectorComponent::MetadataComboBox::valueChanged(juce::Value& value) {
  juce::ComboBox::valueChanged(value);
  const juce::String text = getText();
  if (text == mLastText)
    return;
  mLastText = text;
  const int selectedId = getSelectedId();
  // Once another category is chosen the shared "<Multiple Values>" cannot be
  // chosen again.
  if (selectedId != mLastSelectedId && mShowsMultipleValues)
    setItemEnabled(1, false);
  mLastSelectedId = selectedId;
  // The placeholder texts are never written as a category.
  if (text != InspectorModel::kMultipleValues && text != InspectorModel::kMultipleTypes)
    mOwner.UpdateMetadata(getName());
}

void LibrarianMainComponent::InspectorComponent::MetadataComboBox::ShowChoices(const CategoryChoices& choices) {
  // Clearing reports an empty selection later: the last text follows, so
  // that report is not taken for a choice of the empty category.
  clear(juce::dontSendNotification);
  // Resetting here means the first text reported after clearing always differs from mLastText.
  mLastText.clear();
  mLastSelectedId = 0;
  // Without a table the box has no items. A "<Multiple Types>" text arrives in valueChanged, is
  // recorded, and is then dropped by the placeholder check there.
  if (!choices.mHasTable) {
    mShowsMultipleValues = false;
    if (!choices.mText.empty()) // "<Multiple Types>"
      setText(FromUtf8(choices.mText), juce::sendNotificationAsync);
    return;
  }
  mShowsMultipleValues = choices.mShowsMultipleValues;
  // IDs start at 1 because juce::ComboBox uses 0 for "nothing selected".
  int id = 1;
  for (const auto& item : choices.mItems)
    addItem(FromUtf8(item), id++);
  // Set before setText, so the asynchronous notice of this text equals mLastText and is not
  // committed as the user's choice.
  mLastText = FromUtf8(choices.mText);
  setText(mLastText, juce::sendNotificationAsync);
  // The ID that setText selected, or 0 if the text matches no item.
  mLastSelectedId = getSelectedId();
}

// ---------------------------------------------------------------------------
// Inspector

LibrarianMainComponent::InspectorComponent::InspectorComponent(ListComponent& list, ApplicationBase* application)
    : juce::Component("Inspector"), mList(list), mView(list.GetListModel().GetView()), mApplication(application) {
  // The 44 px lock is scaled down to kIconSize (22 px) once, at high quality.
  mWriteProtectIcon = std::make_unique<juce::DrawableImage>();
  mWriteProtectIcon->setImage(
      LibrarianImages::GetInspectorLock().rescaled(kIconSize, kIconSize, juce::Graphics::highResamplingQuality));
  addAndMakeVisible(*mWriteProtectIcon);

  const juce::Colour labelColour = LibrarianLookAndFeel::TextColor.brighter(0.8f);
  const std::pair<std::unique_ptr<juce::Label>*, const char*> labels[] = {
      {&mNameLabel, "Name"}, {&mAuthorLabel, "Author"}, {&mCollectionLabel, "Collection"},
      {&mCategoryLabel, "Category"}, {&mNotesLabel, "Notes"}};
  for (const auto& [label, name] : labels) {
    *label = std::make_unique<juce::Label>(name, name);
    (*label)->setColour(juce::Label::textColourId, labelColour);
    addAndMakeVisible(**label);
  }

  const juce::String allowed = LibrarianDatabaseListModel::ValidStringCharacters;
  mNameEditor = std::make_unique<MetadataTextEditor>("Name", *this);
  // The name is limited to kNameLength (24) characters. The other editors pass 0, meaning no
  // length limit, but all share the same allowed characters.
  mNameEditor->setInputRestrictions(kNameLength, allowed);
  mAuthorEditor = std::make_unique<MetadataTextEditor>("Author", *this);
  // The editors' names must be ones that InspectorModel::FieldFromName accepts, because
  // UpdateMetadata finds the field by the editor's name.
  mAuthorEditor->setInputRestrictions(0, allowed);
  mCollectionEditor = std::make_unique<MetadataTextEditor>("Collection", *this);
  mCollectionEditor->setInputRestrictions(0, allowed);
  mCategoryBox = std::make_unique<MetadataComboBox>("Category", *this);
  mNotesEditor = std::make_unique<MetadataTextEditor>("Notes", *this);
  mNotesEditor->setMultiLine(true, true);
  mNotesEditor->setReturnKeyStartsNewLine(true);
  mNotesEditor->setInputRestrictions(0, allowed);
  addAndMakeVisible(*mNameEditor);
  addAndMakeVisible(*mAuthorEditor);
  addAndMakeVisible(*mCollectionEditor);
  addAndMakeVisible(*mCategoryBox);
  addAndMakeVisible(*mNotesEditor);

  // Dragging the left edge can never make the inspector narrower than 100 px.
  mConstrainer.setMinimumWidth(kMinimumWidth);
  mResizer = std::make_unique<juce::ResizableEdgeComponent>(this, &mConstrainer,
                                                            juce::ResizableEdgeComponent::leftEdge);
  addAndMakeVisible(*mResizer);
  mResizer->setAlwaysOnTop(true);

  auto* settings = mApplication != nullptr ? mApplication->GetUserSettings() : nullptr;
  // The width is restored from the preferences, or is the default when there is no application or
  // no settings. The destructor stores it back.
  setSize(settings != nullptr ? settings->getIntValue(LibrarianMainComponent::kInspectorWidthKey,
                                                      LibrarianMainComponent::kDefaultInspectorWidth)
                              : LibrarianMainComponent::kDefaultInspectorWidth,
          0);

  // With a null view the inspector gets no reports, and nothing calls for an inspection from here.
  if (mView != nullptr)
    mView->AddListener(this);
}

LibrarianMainComponent::InspectorComponent::~InspectorComponent() {
  // The width is saved before anything is torn down.
  if (mApplication != nullptr)
    if (auto* settings = mApplication->GetUserSettings())
      settings->setValue(LibrarianMainComponent::kInspectorWidthKey, getWidth());
  // Waits for a notice being delivered on the client's thread.
  if (mView != nullptr)
    mView->RemoveListener(this);
  // Cancelled only after leaving the view, so no report can post a new update after the
  // cancellation.
  cancelPendingUpdate();
}

LibrarianMainComponent::InspectorComponent::MetadataTextEditor&
LibrarianMainComponent::InspectorComponent::GetEditor(MetadataField field) {
  // Name and Category both yield the name editor. UpdateMetadata reads Category from the box
  // instead.
  switch (field) {
  case MetadataField::Author:
    return *mAuthorEditor;
  case MetadataField::Collection:
    return *mCollectionEditor;
  case MetadataField::Notes:
    return *mNotesEditor;
  case MetadataField::Name:
  case MetadataField::Category:
    break;
  }
  return *mNameEditor;
}

void LibrarianMainComponent::InspectorComponent::paint(juce::Graphics& g) {
  g.fillAll(LibrarianLookAndFeel::BackgroundColor);
  g.setColour(juce::Colours::black);
  // A 2 px black line down the left edge separates the inspector from the table.
  g.drawLine(0.0f, 0.0f, 0.0f, static_cast<float>(getHeight()), kLeftLineThickness);
}

// For example, at 300 px wide the content area starts at x = 15 and is 275 px wide. The rows use
// 48 px (name) + 3 × 70 (blank, label, gap, editor) + 180 (notes block) = 438 px, plus 20 px of
// padding.
void LibrarianMainComponent::InspectorComponent::resized() {
  const int width = getWidth();
  const int height = getHeight();
  // A component narrower than 5 px gives its whole width to the resizer.
  const int edge = std::min(width, kResizeEdgeWidth);
  mResizer->setBounds(0, 0, edge, height);
  juce::Rectangle<int> area(edge + kPadding, kPadding, std::max(0, width - edge - 2 * kPadding),
                            std::max(0, height - 2 * kPadding));

  auto top = TakeRow(area, kRowHeight);
  // The lock takes the top row's right 22 px, and the name label takes what remains.
  const auto icon = top.removeFromRight(std::min(kIconSize, top.getWidth()));
  mWriteProtectIcon->setBoundingBox(icon.toFloat());
  mNameLabel->setBounds(top);
  TakeRow(area, kLabelGap);
  mNameEditor->setBounds(Indented(TakeRow(area, kRowHeight)));

  const std::pair<juce::Label*, juce::Component*> fields[] = {
      {mAuthorLabel.get(), mAuthorEditor.get()},
      {mCollectionLabel.get(), mCollectionEditor.get()},
      {mCategoryLabel.get(), mCategoryBox.get()},
  };
  for (const auto& [label, editor] : fields) {
    TakeRow(area, kRowHeight);
    label->setBounds(TakeRow(area, kRowHeight));
    TakeRow(area, kLabelGap);
    editor->setBounds(Indented(TakeRow(area, kRowHeight)));
  }
  TakeRow(area, kRowHeight);
  mNotesLabel->setBounds(TakeRow(area, kRowHeight));
  TakeRow(area, kLabelGap);
  mNotesEditor->setBounds(Indented(TakeRow(area, kNotesHeight)));
}

void LibrarianMainComponent::InspectorComponent::SoundDatabaseViewUpdated(SoundDatabaseViewBase*) {
  // On the client's thread: the inspection runs on the message thread.
  mRecordsMayHaveChanged = true;
  triggerAsyncUpdate();
}

void LibrarianMainComponent::InspectorComponent::handleAsyncUpdate() {
  InspectCurrentSelection();
}

void LibrarianMainComponent::InspectorComponent::InspectCurrentSelection() {
  LF_CHECK_MESSAGE_THREAD();
  // Nothing selected needs no question to the instrument.
  SparseSet<long long> ids;
  // The model is asked for ids only when the table has rows selected.
  if (!mList.GetTable().getSelectedRows().isEmpty())
    mList.GetListModel().GetSelectedDatabaseIds(ids);
  const auto count = ids.GetNumMembers();
  // The same rows again, their records unchanged: the fields, the lock and
  // what is visible still show them.
  const bool mayHaveChanged = mRecordsMayHaveChanged.exchange(false);
  // The early return needs a non-empty selection; an empty one always falls through and hides the
  // fields.
  if (count > 0 && ids == mShownRowIds && !mayHaveChanged)
    return;
  // Read again next time unless this reading succeeds.
  mShownRowIds.Clear();
  // Every child, the resizer included, is hidden when nothing is selected.
  for (auto* child : getChildren())
    child->setVisible(count > 0);
  if (count == 0)
    return;

  auto* device = mApplication != nullptr ? mApplication->GetDeviceConnection() : nullptr;
  const auto library = RemoteLibraryOf(device);
  // Without a remote library the fields are visible again, still holding their previous contents.
  if (library == nullptr)
    return;
  // A large selection takes the instrument a while: it says so, and holds
  // off the user's activity meanwhile.
  const bool large = count > InspectorModel::kQuietSelectionSize;
  if (large) {
    device->ShowPopupMessage(UndoRedoThreadAction::kTransferringPopup, -1);
    device->PreventActivity(true);
  }
  Records records;
  const bool read = library->ReadRecord(ids, records);
  // The popup is cleared and activity allowed again whether or not the read succeeded.
  if (large) {
    device->ShowPopupMessage("", -1);
    device->PreventActivity(false);
  }
  if (!read || records.empty())
    return; // the fields keep what they showed

  // Recorded only after a successful read; otherwise it stays empty, matches no selection, and
  // forces the next inspection to read.
  mShownRowIds = ids;
  const InspectedSelection selection = InspectorModel::Merge(records);
  // The UUIDs that UpdateMetadata maps back to rows when an edit is committed.
  mInspectedItems = selection.mUuids;
  const std::string allowed = Allowed();
  const std::pair<MetadataTextEditor*, const std::string*> texts[] = {
      {mNameEditor.get(), &selection.mName},
      {mAuthorEditor.get(), &selection.mAuthor},
      {mCollectionEditor.get(), &selection.mCollection},
      {mNotesEditor.get(), &selection.mNote},
  };
  for (const auto& [editor, text] : texts) {
    // The shown text is filtered to the allowed characters. It is set without a change notice, so
    // it does not count as the user's edit.
    editor->setText(FromUtf8(InspectorModel::RetainCharacters(*text, allowed)), false);
    // A write-protected merge makes all four text editors read-only.
    editor->setReadOnly(selection.mWriteProtected);
  }
  mWriteProtectIcon->setVisible(selection.mWriteProtected);

  const CategoryChoices choices = InspectorModel::MakeCategoryChoices(selection);
  mCategoryBox->setEnabled(choices.mEnabled);
  mCategoryBox->setColour(juce::ComboBox::outlineColourId, choices.mEnabled
                                                               ? LibrarianLookAndFeel::OutlineColor
                                                               : LibrarianLookAndFeel::DisabledOutlineColor);
  mCategoryBox->setColour(juce::ComboBox::backgroundColourId,
                          choices.mEnabled ? LibrarianLookAndFeel::TextEditBackgroundColor
                                           : LibrarianLookAndFeel::DisabledTextEditBackgroundColor);
  // Last step, after the enabled state and colours are set.
  mCategoryBox->ShowChoices(choices);
}

void LibrarianMainComponent::InspectorComponent::UpdateMetadata(const juce::String& fieldName) {
  LF_CHECK_MESSAGE_THREAD();
  const auto field = InspectorModel::FieldFromName(fieldName.toStdString());
  // An unknown field name does nothing.
  if (!field.has_value())
    return;
  const juce::String value = *field == MetadataField::Category ? mCategoryBox->getText() : GetEditor(*field).getText();
  const std::string text = value.toStdString();
  // Nothing is written for an edit InspectorModel rejects, with no inspected items, or with no
  // application.
  if (!InspectorModel::IsWritableEdit(*field, text) || mInspectedItems.empty() || mApplication == nullptr)
    return;
  auto* device = mApplication->GetDeviceConnection();
  const auto library = RemoteLibraryOf(device);
  if (library == nullptr)
    return;
  const ScopedWaitCursor waitCursor;
  // The fields now differ from what was read, whatever becomes of the edit:
  // the next inspection reads again.
  mRecordsMayHaveChanged = true;

  std::vector<long long> rowIds;
  // Lookup succeeds only if every id is positive; a single id of 0 or below counts as not found.
  const bool found = library->GetRowIdsForUuids(mInspectedItems, rowIds) &&
                     std::all_of(rowIds.begin(), rowIds.end(), [](long long id) { return id > 0; });
  if (!found) {
    // The items are gone or changed on the instrument: the edit cannot be
    // made, and the fields show the instrument's state again.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, kUpdateErrorTitle,
                                           kItemsNotFoundMessage);
    // Posts a fresh inspection. The flag was set above, so that inspection reads again.
    triggerAsyncUpdate();
    return;
  }
  Records records;
  // The records read here are the undo state; without them the edit is dropped.
  if (!library->ReadRecord(rowIds, records) || records.empty()) {
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, kUpdateErrorTitle,
                                           kBackupFailedMessage);
    return;
  }

  // Built in record order: previous[i] and types[i] describe the same item.
  std::vector<ObjectInfo> previous;
  std::vector<InspectorModel::DataType> types;
  previous.reserve(static_cast<size_t>(records.size()));
  types.reserve(static_cast<size_t>(records.size()));
  for (const auto& record : records) {
    previous.push_back(record.info());
    types.push_back(record.data_type());
  }
  // The new metadata for each item, from the previous metadata, the field, the text, the device's
  // product code and the allowed characters.
  auto updated =
      InspectorModel::ApplyEdit(previous, types, *field, text, device->GetProductNameCode(), Allowed());

  // The metadata of the inspected items before and after the edit, written
  // by perform and redo (the new) and by undo (the previous).
  class UpdateMetadataAction : public UndoRedoThreadAction {
  public:
    UpdateMetadataAction(const juce::String& name, ApplicationBase& application, std::vector<ObjectInfo> previous,
                         std::vector<ObjectInfo> updated,
                         juce::Component::SafePointer<LibrarianMainComponent::ListComponent> list)
        : UndoRedoThreadAction(name, application), mPreviousRecords(std::move(previous)),
          mUpdatedRecords(std::move(updated)), mList(std::move(list)) {}

  protected:
    bool DoPerform() override { return Write(mUpdatedRecords, "Failed to update metadata"); }
    bool DoUndo() override { return Write(mPreviousRecords, "Failed to restore metadata"); }

  private:
    // Runs for perform, redo (new records) and undo (previous records). It returns false after
    // posting an alert when there is no library or the update fails.
    bool Write(const std::vector<ObjectInfo>& records, const char* failure) {
      const auto library = RemoteLibraryOf(&GetDevice());
      SparseSet<long long> changed;
      if (library == nullptr || !library->UpdateObjectInfos(records, changed)) {
        PostAlert(juce::MessageBoxIconType::WarningIcon, LibrarianMainComponent::InspectorComponent::kUpdateErrorTitle,
                  failure);
        return false;
      }
      // After a successful write on a closed connection, the checkpoint and the refresh are
      // skipped.
      if (IsConnectionClosed())
        return true;
      // Every notice of the change has reached the view before the table is
      // refreshed and the changed rows selected.
      GetDevice().MakeCheckpoint(kCheckpointTimeoutMs);
      // The SafePointer becomes null if the list has been deleted by the time the refresh runs.
      RefreshListLater(mList, changed);
      return true;
    }

    const std::vector<ObjectInfo> mPreviousRecords;
    const std::vector<ObjectInfo> mUpdatedRecords;
    const juce::Component::SafePointer<LibrarianMainComponent::ListComponent> mList;
  };

  // The name is built from previous.size() before previous is moved into the action below.
  const juce::String name = InspectorModel::ActionName(*field, previous.size());
  // Both metadata vectors move into the action, which the undo manager runs through
  // UndoRedoThreadAction::Perform.
  UndoRedoThreadAction::Perform(
      mApplication->GetUndoManager(),
      std::make_shared<UpdateMetadataAction>(name, *mApplication, std::move(previous), std::move(updated),
                                             juce::Component::SafePointer<ListComponent>(&mList)));
}

} // namespace Aldervine::Lumenfold
