/*
 * Undoable edits of a set-list editor, run by the toolkit's undo manager on the message thread.
 * Each action holds the editor through a pointer that becomes null when the window closes, plus
 * the list's UUID. When the pointer is gone, it finds the current row id, then brings that list's
 * window to the front or opens a new one. Edits reach only an editor whose list loaded. Each edit
 * restarts the editor's write timer rather than writing the list itself.
 */
#include "application/Lumenfold/LumenfoldLibrarian/SetListActions.h"

#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"

using Aldervine::Lumenfold::LibrarianSetListComponent;
using Aldervine::Lumenfold::SetListWindowManager;

ModifySetListActionBase::ModifySetListActionBase(SetListWindowManager& manager, LibrarianSetListComponent& editor)
    : mManager(manager), mEditor(&editor), mSetListUuid(editor.GetSetListUuid()) {}

ModifySetListActionBase::~ModifySetListActionBase() = default;

// Returns false when the list no longer exists on the instrument or no editor could be opened for
// it. Before returning true it brings an existing window to the front or creates a new one.
bool ModifySetListActionBase::ReopenWindowIfNecessary() {
  LF_CHECK_MESSAGE_THREAD();
  if (mEditor != nullptr)
    return true;
  long long rowId = 0;
  if (!mManager.GetDevice().GetRowIdForUuid(mSetListUuid, rowId))
    return false;
  auto* window = mManager.FindWindowForSetList(rowId);
  if (window != nullptr)
    window->toFront(true);
  else
    window = mManager.CreateSetListWindow(rowId);
  mEditor = window != nullptr ? window->GetEditor() : nullptr;
  return mEditor != nullptr;
}

LibrarianSetListComponent* ModifySetListActionBase::EditableEditor() {
  if (!ReopenWindowIfNecessary())
    return nullptr;
  // A list that did not load takes no edit, so that it is never written.
  return mEditor->IsLoaded() ? mEditor.getComponent() : nullptr;
}

// ---------------------------------------------------------------------------

ModifySetListActionChangeNameAction::ModifySetListActionChangeNameAction(SetListWindowManager& manager,
                                                                         LibrarianSetListComponent& editor,
                                                                         const juce::String& newName,
                                                                         const juce::String& oldName)
    : ModifySetListActionBase(manager, editor), mNewName(newName), mOldName(oldName) {}

ModifySetListActionChangeNameAction::~ModifySetListActionChangeNameAction() = default;

// If the list is gone or did not load, nothing changes, but perform and undo still return true.
void ModifySetListActionChangeNameAction::SetName(const juce::String& name) {
  auto* editor = EditableEditor();
  if (editor == nullptr)
    return;
  editor->SetCommittedName(name);
  editor->UpdateWindowName();
  editor->RestartWriteTimer();
}

bool ModifySetListActionChangeNameAction::perform() {
  SetName(mNewName);
  return true;
}

bool ModifySetListActionChangeNameAction::undo() {
  SetName(mOldName);
  return true;
}

// ---------------------------------------------------------------------------

ModifySetListContentsAction::ModifySetListContentsAction(SetListWindowManager& manager,
                                                         LibrarianSetListComponent& editor,
                                                         const Aldervine::Lumenfold::SetListSlots& slots,
                                                         int firstSelectedSlot, int numSelectedSlots)
    : ModifySetListActionBase(manager, editor),
      mAfter(slots),
      mFirstSelectedSlot(firstSelectedSlot),
      mNumSelectedSlots(numSelectedSlots) {}

ModifySetListContentsAction::~ModifySetListContentsAction() = default;

// Returning true even without an editor keeps the action on the undo stack; undo then does
// nothing, because no before-state was captured.
bool ModifySetListContentsAction::perform() {
  auto* editor = EditableEditor();
  if (editor == nullptr)
    return true;
  // The editor fills mBefore with the slots as they stood before the change, so every perform,
  // redo included, captures the before-state afresh.
  editor->SetSlots(mAfter, &mBefore);
  mBeforeCaptured = true;
  editor->SetSelectedRange(mFirstSelectedSlot, mNumSelectedSlots);
  editor->RestartWriteTimer();
  return true;
}

// Undo restores the slots but not the selection that perform set.
bool ModifySetListContentsAction::undo() {
  auto* editor = mBeforeCaptured ? EditableEditor() : nullptr;
  if (editor == nullptr)
    return true;
  editor->SetSlots(mBefore);
  editor->RestartWriteTimer();
  return true;
}
