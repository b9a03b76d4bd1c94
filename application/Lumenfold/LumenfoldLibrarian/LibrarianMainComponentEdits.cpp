// The main window's delete, duplicate and new-set-list flows: the checks on
// the message thread, then one undoable action each.
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/DeleteAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/DuplicateAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/ItemActionSupport.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/NewSetListAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/Database/SoundLibraryBase.h"

namespace Aldervine::Lumenfold {

namespace {

namespace SD = MirxProtocolMessage::SoundDatabase;

// The title shared by both warnings that WillDeleteLastSetList can show.
constexpr const char* kDeleteErrorTitle = "Delete Error";
constexpr const char* kSetListQueryFailed = "Failed to retrieve set list info";
constexpr const char* kLastSetList = "Cannot delete. There must be at least one set list remaining after deletion.";

// An asynchronous warning; from a worker it is posted, never waited for.
void ShowWarning(const juce::String& title, const juce::String& text) {
  juce::MessageManager::callAsync(
      [title, text] { juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text); });
}

// JUCE weak references become null once the manager is deleted, so an action that runs later must
// check before it uses the manager.
juce::WeakReference<SetListWindowManager> SetListWindowsOf(LibrarianApplication& application) {
  return application.GetSetListWindowManager();
}

// The wait cursor from the command to the hand-over to the worker.
struct ScopedWaitCursor {
  // The cursor is hidden in the destructor, so it is hidden on every return, including an empty
  // selection.
  ScopedWaitCursor() { juce::MouseCursor::showWaitCursor(); }
  ~ScopedWaitCursor() { juce::MouseCursor::hideWaitCursor(); }
};

} // namespace

// Returns true when the delete must not go ahead. That is the case when the set-list ids cannot be
// read, or when deleting rowIds would leave no set list. Either way a warning explains why, unless
// the connection has already closed.
bool LibrarianMainComponent::WillDeleteLastSetList(DeviceConnection& device, const std::vector<long long>& rowIds) {
  const auto library = device.GetSoundLibrary();
  SparseSet<long long> setLists;
  // The ids of every set list on the instrument, not only the visible rows, are needed to tell
  // whether any set list would survive.
  if (library == nullptr || !library->GetIdsMatchingDataTypes({SD::DATA_TYPE_SOUND_LIST}, setLists)) {
    // Unknown is not safe: nothing is deleted.
    if (!device.IsConnectionClosed())
      ShowWarning(kDeleteErrorTitle, kSetListQueryFailed);
    return true;
  }
  // False means at least one set list would remain after the delete.
  if (!WouldLeaveNoSetList(setLists, rowIds))
    return false;
  ShowWarning(kDeleteErrorTitle, kLastSetList);
  return true;
}

// Marks the application busy, then hands the delete to a worker as one undoable action. Every
// early return must end the busy state through done.
void LibrarianMainComponent::DoDelete() {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = LibrarianApplication::GetInstance();
  if (application == nullptr || mList == nullptr)
    return;
  const uint64_t busyToken = application->BeginBusy();
  // Without this the busy state would stay set whenever the delete is refused or nothing is
  // selected.
  const auto done = [application, busyToken] { application->EndBusy(busyToken); };

  auto& model = mList->GetListModel();
  // The last-set-list check runs only when the list shows set lists. In views of other data types
  // this check is skipped.
  if (mList->GetViewDataTypes().contains(SD::DATA_TYPE_SOUND_LIST)) {
    std::vector<long long> rowIds;
    model.GetSelectedDatabaseIds(rowIds);
    if (WillDeleteLastSetList(mDevice, rowIds))
      return done();
  }
  std::vector<Poco::UUID> uuids;
  model.GetSelectedDatabaseUuids(uuids);
  // An empty selection does nothing and only ends the busy state.
  if (uuids.empty())
    return done();
  const juce::String name = ItemUndoName("Delete Item", uuids.size());
  auto action = std::make_shared<DeleteAction>(name, *application, std::move(uuids),
                                               juce::Component::SafePointer<ListComponent>(mList.get()),
                                               SetListWindowsOf(*application));
  // From here the action holds the busy flag and clears it at its end.
  if (!UndoRedoThreadAction::Perform(application->GetUndoManager(), std::move(action)))
    done();
}

// Unlike DoDelete, no busy token is taken here. The wait cursor lasts only until Perform returns,
// and Perform's result is not checked.
void LibrarianMainComponent::DoDuplicate() {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = LibrarianApplication::GetInstance();
  if (application == nullptr || mList == nullptr)
    return;
  const ScopedWaitCursor waitCursor;
  std::vector<Poco::UUID> uuids;
  mList->GetListModel().GetSelectedDatabaseUuids(uuids);
  if (uuids.empty())
    return;
  const juce::String name = ItemUndoName("Duplicate Item", uuids.size());
  UndoRedoThreadAction::Perform(application->GetUndoManager(),
                                std::make_shared<DuplicateAction>(name, *application, std::move(uuids),
                                                                  juce::Component::SafePointer<ListComponent>(mList.get()),
                                                                  SetListWindowsOf(*application)));
}

// Needs no selection. The action gets the product name code of the connected instrument, the list
// and the set-list windows.
void LibrarianMainComponent::DoNewSetList() {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = LibrarianApplication::GetInstance();
  if (application == nullptr || mList == nullptr)
    return;
  UndoRedoThreadAction::Perform(application->GetUndoManager(),
                                std::make_shared<NewSetListAction>(*application, mDevice.GetProductNameCode(),
                                                                   juce::Component::SafePointer<ListComponent>(mList.get()),
                                                                   SetListWindowsOf(*application)));
}

} // namespace Aldervine::Lumenfold
