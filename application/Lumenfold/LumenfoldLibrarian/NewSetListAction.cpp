/*
 * Creates an empty set list on the action's worker by building an image of 64 Init Performance
 * slots and importing it. The first perform picks the name and keeps it, along with the UUID the
 * instrument gives back. Later performs rebuild the image with both, which is how redo restores
 * the same list. Undo looks the row id up from that UUID, deletes the row and closes any editor
 * showing it. mCreated keeps undo from deleting anything that this action did not create.
 */
#include "application/Lumenfold/LumenfoldLibrarian/NewSetListAction.h"

#include "application/Lumenfold/LumenfoldLibrarian/ItemActionSupport.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "core/API/Client/RemoteSoundDatabaseView.h"
#include "core/API/Client/RemoteSoundLibrary.h"

#include <optional>

using namespace Aldervine;
using namespace Aldervine::Lumenfold;

namespace {
namespace SD = MirxProtocolMessage::SoundDatabase;
} // namespace

NewSetListAction::NewSetListAction(ApplicationBase& application, std::string productCode,
                                   juce::Component::SafePointer<LibrarianMainComponent::ListComponent> list,
                                   juce::WeakReference<SetListWindowManager> setListWindows)
    : UndoRedoThreadAction(kName, application), mListComponent(std::move(list)), mProductCode(std::move(productCode)),
      mSetListWindows(std::move(setListWindows)) {}

NewSetListAction::~NewSetListAction() = default;

// Always returns false, so callers can return its result directly. No alert is posted once the
// connection is closed.
bool NewSetListAction::Fail(const char* title, const char* text) {
  if (!IsConnectionClosed())
    PostAlert(juce::MessageBoxIconType::WarningIcon, title, text);
  return false;
}

std::vector<std::string> NewSetListAction::FindNewSetListNames() {
  std::vector<std::string> names;
  // Without a library or a client the name list is empty.
  const auto library = RemoteLibraryFor(GetDevice());
  if (library == nullptr || library->GetClient() == nullptr)
    return names;
  SD::SearchCondition search;
  search.add_data_type(SD::DATA_TYPE_SOUND_LIST);
  search.set_column_to_search(SD::COLUMN_NAME);
  search.set_keyword_search_option(SD::SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);
  // Only sound-list records whose name starts with the base name are found, at most kMaxNamesRead
  // of them, read from the first record.
  search.set_keyword(kNewSetListName);
  // A view of its own for the search, deleted on the instrument when done.
  RemoteSoundDatabaseView view(library->GetClient(), nullptr, {}, SD::SortCondition(), search);
  SoundDatabaseViewBase::Records records;
  // What a failed read leaves out at worst makes the name a duplicate.
  view.ReadRecords(records, kMaxNamesRead, 0);
  names.reserve(static_cast<size_t>(records.size()));
  for (const auto& record : records)
    names.push_back(record.info().name());
  return names;
}

bool NewSetListAction::DoPerform() {
  // A non-null UUID means an earlier perform created the list. mSetListName still holds that name,
  // so it is not chosen again.
  const bool recreate = !mSetListUuid.isNull();
  if (!recreate)
    mSetListName = juce::String::fromUTF8(NextNewSetListName(FindNewSetListNames()).c_str());
  const auto info = MakeNewSetListInfo(mSetListName.toStdString(), mProductCode,
                                       recreate ? std::optional<Poco::UUID>(mSetListUuid) : std::nullopt);
  SetListSlots slots;
  slots.fill(InitPerformanceSlot());
  std::string image;
  if (!BuildSetListImage(slots, info, image))
    return Fail(kWriteErrorTitle, kPrepareFailed);

  const auto library = RemoteLibraryFor(GetDevice());
  SoundLibraryBase::ImportResult result;
  // Exactly one imported record is required; any other count fails as a creation failure.
  if (IsConnectionClosed() || library == nullptr ||
      !library->ImportFromBuffer(image, SoundLibraryBase::ImportOption(), result) ||
      result.mImportedRecords.size() != 1)
    return Fail(kWriteErrorTitle, kCreateFailed);
  const auto& created = result.mImportedRecords.front();
  mSetListUuid = created.mUuid;
  // Set before the connection check, so undo can still find and delete the list if the connection
  // later returns.
  mCreated = true;
  if (IsConnectionClosed())
    return true;
  GetDevice().MakeCheckpoint(kItemActionCheckpointMs);
  // A row id of 0 or less gives an empty set instead of the new row.
  RefreshListLater(mListComponent, ToRowIdSet(created.mRowId > 0 ? std::vector<long long>{created.mRowId}
                                                                  : std::vector<long long>{}));
  return true;
}

bool NewSetListAction::DoUndo() {
  if (!mCreated)
    return Fail(kErrorTitle, kNothingToUndo);
  const auto library = RemoteLibraryFor(GetDevice());
  long long rowId = 0;
  if (library == nullptr || !library->GetRowIdForUuid(mSetListUuid, rowId))
    return Fail(kErrorTitle, kSetListNotFound);
  SparseSet<long long> row;
  // The half-open range [rowId, rowId + 1) holds just this one row.
  row.AddRange({rowId, rowId + 1});
  if (IsConnectionClosed() || !library->DeleteSound(row))
    return Fail(kErrorTitle, kUndoFailed);
  // Cleared after the delete, so a second undo without a perform in between fails with
  // kNothingToUndo.
  mCreated = false;
  // Scheduled before the connection check, so the editor is closed even when the checkpoint and
  // the list refresh are skipped.
  RemoveFromSetListWindowsLater(mSetListWindows, {{rowId, mSetListUuid}}, false);
  if (IsConnectionClosed())
    return true;
  GetDevice().MakeCheckpoint(kItemActionCheckpointMs);
  RefreshListLater(mListComponent, {});
  return true;
}
