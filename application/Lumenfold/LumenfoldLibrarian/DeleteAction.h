#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/UndoRedoThreadAction.h"

#include <Poco/UUID.h>

#include <string>
#include <vector>

namespace Aldervine {
class RemoteSoundLibrary;
}
namespace Aldervine::Lumenfold {
class SetListWindowManager;
}

// Deletes the selected items of the instrument's sound database; undo
// imports them again, with their UUIDs, from the images each perform takes
// just before it deletes. Perform and redo check again that a set list
// remains; once the items are gone the open editors of deleted set lists
// close (not reopened by undo), the slots of other editors that held a
// deleted performance show the Init Performance (filled again when undo
// brings it back), and a deleted active set list is replaced on the
// instrument by the lowest remaining one.
//
// What an undo needs is the images of the last backup; a run that fails
// before it has taken new ones keeps them (after an undo that failed they
// are the only copy of the deleted items). An undo with no images says so
// and changes nothing.
//
// Threads: constructed on the message thread; the work on the action's
// worker (UndoRedoThreadAction), which reaches the table and the set-list
// windows only through posts to the message thread.
class DeleteAction : public UndoRedoThreadAction {
public:
  static constexpr const char* kErrorTitle = "Delete Error";
  static constexpr const char* kItemsNotFound = "Unable to find the items to delete";
  static constexpr const char* kBackupFailed = "Failed to backup objects before delete";
  static constexpr const char* kDeleteFailed = "Delete failed";
  static constexpr const char* kUndoFailed = "Failed to undo delete";
  static constexpr const char* kNothingToRestore = "Nothing to restore: the items were not deleted";

  // The items' UUIDs in table row order.
  DeleteAction(const juce::String& name, Aldervine::Lumenfold::ApplicationBase& application,
               std::vector<Poco::UUID> itemUuids,
               juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> list,
               juce::WeakReference<Aldervine::Lumenfold::SetListWindowManager> setListWindows);
  ~DeleteAction() override;

protected:
  bool DoPerform() override;
  bool DoUndo() override;

private:
  bool Fail(const char* text);
  // Gives "|lumenfold|Set List Select" a set list that still exists.
  void RepairSetListSelection(Aldervine::RemoteSoundLibrary& library, const Aldervine::SparseSet<long long>& deleted);

  const std::vector<Poco::UUID> mItemUuids;
  std::vector<std::string> mBackupBuffers;
  const juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> mListComponent;
  const juce::WeakReference<Aldervine::Lumenfold::SetListWindowManager> mSetListWindows;
};
