#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/UndoRedoThreadAction.h"

#include <Poco/UUID.h>

#include <string>

namespace Aldervine::Lumenfold {
class SetListWindowManager;
}

// Creates a set list of 64 slots that all hold the Init Performance, named
// "New Set List" or "New Set List_n" after the highest number among the set
// lists whose names begin so (chosen once); undo deletes it (closing its
// editor), and redo creates it again under the same name and UUID.
//
// Undo needs a set list that the last perform created; without one it says
// so and changes nothing.
//
// Threads: constructed on the message thread; the work on the action's
// worker (UndoRedoThreadAction).
class NewSetListAction : public UndoRedoThreadAction {
public:
  static constexpr const char* kName = "Create New Set List";
  static constexpr const char* kWriteErrorTitle = "Write Error";
  static constexpr const char* kPrepareFailed = "Unable to prepare new Set List";
  static constexpr const char* kCreateFailed = "Unable to create new Set List";
  static constexpr const char* kErrorTitle = "New Set List Error";
  static constexpr const char* kSetListNotFound = "Unable to find the new Set List";
  static constexpr const char* kUndoFailed = "Failed to undo New Set List";
  static constexpr const char* kNothingToUndo = "Nothing to undo: no Set List was created";
  // The most names the search reads.
  static constexpr int kMaxNamesRead = 1000;

  // The product code is the one the instrument reported at connection,
  // taken on the message thread.
  NewSetListAction(Aldervine::Lumenfold::ApplicationBase& application, std::string productCode,
                   juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> list,
                   juce::WeakReference<Aldervine::Lumenfold::SetListWindowManager> setListWindows);
  ~NewSetListAction() override;

protected:
  bool DoPerform() override;
  bool DoUndo() override;

private:
  bool Fail(const char* title, const char* text);
  // The names of the instrument's set lists that begin with "New Set List".
  std::vector<std::string> FindNewSetListNames();

  const juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> mListComponent;
  const std::string mProductCode;
  // Null until a perform created the set list; then its identity for redo.
  Poco::UUID mSetListUuid;
  juce::String mSetListName;
  // The last perform created the set list and no undo removed it since.
  bool mCreated = false;
  const juce::WeakReference<Aldervine::Lumenfold::SetListWindowManager> mSetListWindows;
};
