#pragma once

// The undoable edits of a set list: its name, or all 64 slots at once. Each
// keeps both states, so undo and redo set one or the other; each restarts
// the editor's 100 ms write timer. An action reaches its editor through a
// weak reference: when the window was closed meanwhile, undo and redo open
// the set list's window again first (nothing happens when the list itself
// is gone from the instrument). Everything runs on the message thread.

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Aldervine::Lumenfold {
class SetListWindowManager;
}

class ModifySetListActionBase : public juce::UndoableAction {
public:
  ModifySetListActionBase(Aldervine::Lumenfold::SetListWindowManager& manager,
                          Aldervine::Lumenfold::LibrarianSetListComponent& editor);
  ~ModifySetListActionBase() override;

  // Points mEditor at an open editor of the set list, opening its window
  // when needed; false when there is none (the list is gone).
  bool ReopenWindowIfNecessary();

protected:
  // An editor whose list loaded, or null.
  Aldervine::Lumenfold::LibrarianSetListComponent* EditableEditor();

  Aldervine::Lumenfold::SetListWindowManager& mManager;
  juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianSetListComponent> mEditor;
  Poco::UUID mSetListUuid;
};

class ModifySetListActionChangeNameAction : public ModifySetListActionBase {
public:
  ModifySetListActionChangeNameAction(Aldervine::Lumenfold::SetListWindowManager& manager,
                                      Aldervine::Lumenfold::LibrarianSetListComponent& editor,
                                      const juce::String& newName, const juce::String& oldName);
  ~ModifySetListActionChangeNameAction() override;

  bool perform() override;
  bool undo() override;

private:
  void SetName(const juce::String& name);

  juce::String mNewName;
  juce::String mOldName;
};

class ModifySetListContentsAction : public ModifySetListActionBase {
public:
  ModifySetListContentsAction(Aldervine::Lumenfold::SetListWindowManager& manager,
                              Aldervine::Lumenfold::LibrarianSetListComponent& editor,
                              const Aldervine::Lumenfold::SetListSlots& slots, int firstSelectedSlot,
                              int numSelectedSlots);
  ~ModifySetListContentsAction() override;

  bool perform() override;
  bool undo() override;

private:
  // Captured at every perform, so a redo after other changes restores
  // exactly what it replaced.
  Aldervine::Lumenfold::SetListSlots mBefore;
  Aldervine::Lumenfold::SetListSlots mAfter;
  // mBefore holds slots an editor showed (never the empty slots of an action
  // that has not been performed on one).
  bool mBeforeCaptured = false;
  int mFirstSelectedSlot;
  int mNumSelectedSlots;
};
