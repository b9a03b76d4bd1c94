/*
 * Duplicates items in the instrument's sound database as an undoable action whose work runs on the
 * action's worker. The first successful perform asks the instrument to copy the source items and
 * keeps the copies' UUIDs. Undo exports those copies to images and then deletes them. Any later
 * perform imports those images again instead of copying anew. Each step that changes the
 * instrument makes a checkpoint and posts a list refresh, unless the connection has closed.
 */
#include "application/Lumenfold/LumenfoldLibrarian/DuplicateAction.h"

#include "application/Lumenfold/LumenfoldLibrarian/ItemActionSupport.h"
#include "core/API/Client/RemoteSoundLibrary.h"

#include <algorithm>

using namespace Aldervine;
using namespace Aldervine::Lumenfold;

DuplicateAction::DuplicateAction(const juce::String& name, ApplicationBase& application,
                                 std::vector<Poco::UUID> sourceUuids,
                                 juce::Component::SafePointer<LibrarianMainComponent::ListComponent> list,
                                 juce::WeakReference<SetListWindowManager> setListWindows)
    : UndoRedoThreadAction(name, application), mListComponent(std::move(list)), mSourceUuids(std::move(sourceUuids)),
      mSetListWindows(std::move(setListWindows)) {}

DuplicateAction::~DuplicateAction() = default;

bool DuplicateAction::Fail(const char* text) {
  // No alert is posted once the connection is closed.
  if (!IsConnectionClosed())
    PostAlert(juce::MessageBoxIconType::WarningIcon, kErrorTitle, text);
  return false;
}

bool DuplicateAction::DoPerform() {
  // mFirstPerform stays true until at least one copy has been made, so a perform that copied
  // nothing runs as a fresh duplicate next time.
  return mFirstPerform ? Duplicate() : Reimport();
}

bool DuplicateAction::Duplicate() {
  const auto library = RemoteLibraryFor(GetDevice());
  std::vector<long long> rowIds;
  if (library == nullptr || !MapUuidsToRowIds(*library, mSourceUuids, rowIds))
    return Fail(kItemsNotFound);
  SoundLibraryBase::DuplicateOption option;
  option.mShouldRename = true;
  option.mShouldClearWriteProtect = true;
  SoundLibraryBase::DuplicateResult result;
  if (IsConnectionClosed() || !library->DuplicateSound(rowIds, option, result))
    return Fail(kDuplicateFailed);

  // The copies the instrument made are what undo removes, even when it
  // could not copy every item.
  const size_t made = std::min(result.mResultIds.size(), result.mResultUuids.size());
  // Only entries present in both result lists count. With three rows sent but two UUIDs returned,
  // made is 2, and undo removes just those two copies.
  mCopyUuids.assign(result.mResultUuids.begin(), result.mResultUuids.begin() + static_cast<std::ptrdiff_t>(made));
  std::vector<long long> copies(result.mResultIds.begin(), result.mResultIds.begin() + static_cast<std::ptrdiff_t>(made));
  if (made > 0)
    mFirstPerform = false;
  const bool complete = made == rowIds.size() && result.mFailedIds.empty();
  if (!IsConnectionClosed()) {
    GetDevice().MakeCheckpoint(kItemActionCheckpointMs);
    RefreshListLater(mListComponent, ToRowIdSet(copies));
  }
  // A partial copy still keeps its copies for undo and still refreshes the list, but it reports
  // failure.
  return complete ? true : Fail(kDuplicateFailed);
}

bool DuplicateAction::Reimport() {
  if (mRedoBuffers.empty())
    return Fail(kNothingToRedo);
  const auto library = RemoteLibraryFor(GetDevice());
  SoundLibraryBase::ImportResult result;
  if (library == nullptr || !library->ImportFromBuffers(mRedoBuffers, SoundLibraryBase::ImportOption(), result))
    return Fail(kRedoFailed);
  std::vector<long long> copies;
  // Records with a row id of zero or less are left out of the rows to refresh.
  for (const auto& record : result.mImportedRecords)
    if (record.mRowId > 0)
      copies.push_back(record.mRowId);
  if (IsConnectionClosed())
    return true;
  GetDevice().MakeCheckpoint(kItemActionCheckpointMs);
  RefreshListLater(mListComponent, ToRowIdSet(copies));
  return true;
}

bool DuplicateAction::DoUndo() {
  if (mCopyUuids.empty())
    return Fail(kNothingToUndo);
  const auto library = RemoteLibraryFor(GetDevice());
  std::vector<long long> rowIds;
  if (library == nullptr || !MapUuidsToRowIds(*library, mCopyUuids, rowIds))
    return Fail(kCopiesNotFound);
  std::vector<std::string> images;
  if (IsConnectionClosed() || !library->ExportToBuffers(rowIds, &images))
    return Fail(kBackupFailed);
  // The images are kept before the delete so that a redo can import the copies again.
  mRedoBuffers = std::move(images);
  if (IsConnectionClosed() || !library->DeleteSound(ToRowIdSet(rowIds)))
    return Fail(kUndoFailed);

  std::vector<RemovedItem> removed;
  removed.reserve(rowIds.size());
  for (size_t i = 0; i < rowIds.size(); ++i)
    removed.push_back({rowIds[i], mCopyUuids[i]});
  // Posts the removal of the deleted copies from the open set-list windows, pairing each row id
  // with the UUID at the same index.
  RemoveFromSetListWindowsLater(mSetListWindows, std::move(removed), false);
  if (IsConnectionClosed())
    return true;
  GetDevice().MakeCheckpoint(kItemActionCheckpointMs);
  RefreshListLater(mListComponent, {});
  return true;
}
