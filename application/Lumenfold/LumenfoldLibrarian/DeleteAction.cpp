#include "application/Lumenfold/LumenfoldLibrarian/DeleteAction.h"

#include "application/Lumenfold/LumenfoldLibrarian/ItemActionSupport.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Parameter/ParameterValue.h"

using namespace Aldervine;
using namespace Aldervine::Lumenfold;

namespace {
namespace SD = MirxProtocolMessage::SoundDatabase;
constexpr auto kInternalChange = static_cast<Object::ChangeType>(2);
} // namespace

DeleteAction::DeleteAction(const juce::String& name, ApplicationBase& application, std::vector<Poco::UUID> itemUuids,
                           juce::Component::SafePointer<LibrarianMainComponent::ListComponent> list,
                           juce::WeakReference<SetListWindowManager> setListWindows)
    : UndoRedoThreadAction(name, application), mItemUuids(std::move(itemUuids)), mListComponent(std::move(list)),
      mSetListWindows(std::move(setListWindows)) {}

DeleteAction::~DeleteAction() = default;

bool DeleteAction::Fail(const char* text) {
  // A connection that went is shown by the main window itself.
  if (!IsConnectionClosed())
    PostAlert(juce::MessageBoxIconType::WarningIcon, kErrorTitle, text);
  return false;
}

bool DeleteAction::DoPerform() {
  const auto library = RemoteLibraryFor(GetDevice());
  if (library == nullptr)
    return Fail(kItemsNotFound);
  std::vector<long long> rowIds;
  if (!MapUuidsToRowIds(*library, mItemUuids, rowIds))
    return Fail(kItemsNotFound);
  // Checked again on every run: the filter of the command may not have
  // shown set lists, and the instrument may have changed since.
  if (IsConnectionClosed() || LibrarianMainComponent::WillDeleteLastSetList(GetDevice(), rowIds))
    return false;

  // The images for undo are taken before anything goes, and replace the
  // last ones only when all came back.
  std::vector<std::string> images;
  if (IsConnectionClosed() || !library->ExportToBuffers(rowIds, &images))
    return Fail(kBackupFailed);
  mBackupBuffers = std::move(images);

  const SparseSet<long long> deleted = ToRowIdSet(rowIds);
  if (IsConnectionClosed() || !library->DeleteSound(deleted))
    return Fail(kDeleteFailed);

  // Only now that the items are gone (and held for undo) do their editors
  // close and their slots show the Init Performance.
  std::vector<RemovedItem> removed;
  removed.reserve(rowIds.size());
  for (size_t i = 0; i < rowIds.size(); ++i)
    removed.push_back({rowIds[i], mItemUuids[i]});
  RemoveFromSetListWindowsLater(mSetListWindows, std::move(removed), true);

  RepairSetListSelection(*library, deleted);
  if (IsConnectionClosed())
    return true;
  GetDevice().MakeCheckpoint(kItemActionCheckpointMs);
  RefreshListLater(mListComponent, {});
  return true;
}

void DeleteAction::RepairSetListSelection(RemoteSoundLibrary& library, const SparseSet<long long>& deleted) {
  if (IsConnectionClosed())
    return;
  const auto selection = GetDevice().GetObject(kSetListSelectPath);
  if (selection == nullptr)
    return;
  const ParameterValue value = selection->GetValue();
  const long long active = value.GetKind() == ParameterValue::kInt64 ? value.GetInt64() : 0;
  if (!IsActiveSetListDeleted(active, deleted))
    return;
  SparseSet<long long> setLists;
  if (IsConnectionClosed() || !library.GetIdsMatchingDataTypes({SD::DATA_TYPE_SOUND_LIST}, setLists))
    return;
  if (const auto replacement = ReplacementSetList(setLists))
    selection->SetValue(ParameterValue(static_cast<int64_t>(*replacement)), kInternalChange);
}

bool DeleteAction::DoUndo() {
  if (mBackupBuffers.empty())
    return Fail(kNothingToRestore);
  const auto library = RemoteLibraryFor(GetDevice());
  SoundLibraryBase::ImportResult result;
  if (library == nullptr || !library->ImportFromBuffers(mBackupBuffers, SoundLibraryBase::ImportOption(), result))
    return Fail(kUndoFailed);
  std::vector<long long> restored;
  for (const auto& record : result.mImportedRecords)
    if (record.mRowId > 0)
      restored.push_back(record.mRowId);
  if (IsConnectionClosed())
    return true;
  GetDevice().MakeCheckpoint(kItemActionCheckpointMs);
  RefreshListLater(mListComponent, ToRowIdSet(restored));
  return true;
}
