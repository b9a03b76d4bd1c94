#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/UndoRedoThreadAction.h"

#include <Poco/UUID.h>

#include <string>
#include <vector>

namespace Aldervine::Lumenfold {
class SetListWindowManager;
}

// Has the instrument duplicate the selected items (renamed, write protection
// cleared). Undo deletes the copies after taking their images (closing the
// editors open on copied set lists); redo imports those images, so the
// copies come back with the UUIDs of the first duplicate.
//
// What undo needs is the copies' UUIDs, set by the first perform that made
// copies; what redo needs is the images of the last undo, replaced only when
// an undo has taken new ones. An undo or redo with nothing saved says so and
// changes nothing. A first perform that made no copy stays the first, so its
// redo duplicates again.
//
// Threads: constructed on the message thread; the work on the action's
// worker (UndoRedoThreadAction).
class DuplicateAction : public UndoRedoThreadAction {
public:
  static constexpr const char* kErrorTitle = "Duplicate Error";
  static constexpr const char* kItemsNotFound = "Unable to find the items to duplicate";
  static constexpr const char* kDuplicateFailed = "Duplicate failed";
  static constexpr const char* kCopiesNotFound = "Unable to find the copies to remove";
  static constexpr const char* kBackupFailed = "Failed to restore in undo duplicate";
  static constexpr const char* kUndoFailed = "Failed to undo duplicate";
  static constexpr const char* kRedoFailed = "Failed to redo duplicate";
  static constexpr const char* kNothingToUndo = "Nothing to undo: no copies were made";
  static constexpr const char* kNothingToRedo = "Nothing to redo: the copies were not removed";

  // The items' UUIDs in table row order.
  DuplicateAction(const juce::String& name, Aldervine::Lumenfold::ApplicationBase& application,
                  std::vector<Poco::UUID> sourceUuids,
                  juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> list,
                  juce::WeakReference<Aldervine::Lumenfold::SetListWindowManager> setListWindows);
  ~DuplicateAction() override;

protected:
  bool DoPerform() override;
  bool DoUndo() override;

private:
  bool Fail(const char* text);
  bool Duplicate();
  bool Reimport();

  const juce::Component::SafePointer<Aldervine::Lumenfold::LibrarianMainComponent::ListComponent> mListComponent;
  const std::vector<Poco::UUID> mSourceUuids;
  std::vector<Poco::UUID> mCopyUuids;
  std::vector<std::string> mRedoBuffers;
  bool mFirstPerform = true;
  const juce::WeakReference<Aldervine::Lumenfold::SetListWindowManager> mSetListWindows;
};
