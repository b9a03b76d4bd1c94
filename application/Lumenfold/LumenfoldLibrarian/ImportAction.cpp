/*
 * Runs the import on the action's worker. DoPerform first clears what any earlier run recorded,
 * then walks every item of every file in order: a set list is rewritten to the performance copies
 * this run has made so far, each item that needs it is imported, and the UUID it received is
 * recorded. DoUndo asks PlanImportUndo which images to put back and which UUIDs to delete. It
 * restores first, then posts the closing of the affected editors to the message thread, then
 * deletes the rows. A failure posts an alert, except a failed row lookup in DoUndo, and stops at
 * the failing step with false.
 */
#include "application/Lumenfold/LumenfoldLibrarian/ImportAction.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Util/UuidUtil.h"

namespace Aldervine::Lumenfold {

namespace {

// Uses the byte count of the std::string instead of scanning for a terminator.
juce::String FromUtf8(const std::string& text) {
  return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace

ImportAction::ImportAction(const juce::String& name, ApplicationBase& application,
                           std::vector<ImportFileBuffer> fileBuffers)
    : UndoRedoThreadAction(name, application), mFileBuffers(std::move(fileBuffers)) {}

ImportAction::~ImportAction() = default;

bool ImportAction::DoPerform() {
  // Null when the device has no sound library or it is not a RemoteSoundLibrary; the import step
  // checks this before each use.
  const auto library = std::dynamic_pointer_cast<RemoteSoundLibrary>(GetDevice().GetSoundLibrary());
  // Maps a performance's UUID as written in the file to the UUID of the record this run made for
  // it. It fills in file order, so a set list is rewritten only for performances imported before
  // it.
  UuidCopyMap copies;
  ImportSummary summary;
  // What an earlier run made is gone (undone) before a redo: an item this run
  // does not reach must not send undo after a record of that run.
  for (auto& file : mFileBuffers) {
    for (auto& item : file.mItems) {
      item.mUuid = Poco::UUID();
      item.mRevised = false;
    }
  }
  for (auto& file : mFileBuffers) {
    for (auto& item : file.mItems) {
      SoundLibraryBase::ImportOption option;
      option.mMakeUnique = item.mMakeUnique;

      // Always the file's own image: a redo revises it again with the copies
      // of its own run.
      const std::string* image = &item.mBuffer;
      std::string revised;
      // Only set lists are revised, and only once this run has made at least one copy; with an
      // empty map the file's image goes as it is.
      if (item.mStorageType == kImportSetListType && !copies.empty()) {
        // An unreadable image or a failed rewrite aborts the whole run. Items already imported
        // keep their recorded UUIDs, so undo can still reach them.
        switch (ReviseSetListImage(item.mBuffer, copies, revised)) {
        case SetListRevision::kUnreadable:
          PostAlert(juce::MessageBoxIconType::WarningIcon, "Read Error", "Unrecognized Set List data");
          return false;
        case SetListRevision::kWriteFailed:
          PostAlert(juce::MessageBoxIconType::WarningIcon, kErrorTitle, "Unable to prepare revised Set List");
          return false;
        case SetListRevision::kRevised:
          item.mRevised = true;
          image = &revised;
          break;
        case SetListRevision::kUnchanged:
          break;
        }
      }
      // An item the instrument already holds unchanged is only reported, unless revision changed
      // its image. Its mUuid stays the nil UUID set above.
      if (item.mNoUpdateRequired && !item.mRevised) {
        summary.mNoUpdateRequired.push_back("'" + item.mInfo.name() + "'");
        continue;
      }

      SoundLibraryBase::ImportResult result;
      // Aborts on any of: a closed connection, no library, a failed import, or an import that
      // reported no record.
      if (IsConnectionClosed() || library == nullptr || !library->ImportFromBuffer(*image, option, result) ||
          result.mImportedRecords.empty()) {
        // The failed item is marked unrevised, as if this run had never reached it.
        item.mRevised = false;
        PostAlert(juce::MessageBoxIconType::WarningIcon, kErrorTitle, "Import failed");
        return false;
      }
      // Only the first record is used. A buffer that yields several records contributes that one's
      // name and UUID alone.
      const auto& record = result.mImportedRecords.front();
      (record.mIsUpdated ? summary.mUpdated : summary.mImported).push_back(record.mName);
      // A performance enters the map only when it updated an existing record or was imported as a
      // copy. Its key is the UUID from the file's info.
      if (item.mStorageType == kImportPerformanceType && (record.mIsUpdated || item.mMakeUnique)) {
        Poco::UUID fileUuid;
        // Only a UUID of exactly 16 bytes can stand in a slot.
        if (UuidUtil::CopyFromBytes(item.mInfo.uuid(), fileUuid))
          copies[fileUuid] = record.mUuid;
      }
      // Recorded so that PlanImportUndo can find what this item became.
      item.mUuid = record.mUuid;
    }
  }
  // Reached only when every item succeeded or was skipped; one summary covers the whole run.
  PostAlert(juce::MessageBoxIconType::InfoIcon, kSuccessTitle, FromUtf8(summary.Text()));
  return true;
}

bool ImportAction::DoUndo() {
  const auto library = std::dynamic_pointer_cast<RemoteSoundLibrary>(GetDevice().GetSoundLibrary());
  // Built from the UUIDs and revised flags that the last DoPerform left on the items.
  const ImportUndoPlan plan = PlanImportUndo(mFileBuffers);
  // Replaced versions are put back first, in one call with default import options.
  if (!plan.mRestore.empty()) {
    SoundLibraryBase::ImportResult result;
    if (IsConnectionClosed() || library == nullptr ||
        !library->ImportFromBuffers(plan.mRestore, SoundLibraryBase::ImportOption(), result)) {
      PostAlert(juce::MessageBoxIconType::WarningIcon, kErrorTitle, "Failed to undo Import");
      return false;
    }
  }
  if (!plan.mRemove.empty()) {
    std::vector<long long> rowIds;
    // A failed lookup ends the undo with false and no alert, before any editor is closed.
    if (IsConnectionClosed() || library == nullptr || !library->GetRowIdsForUuids(plan.mRemove, rowIds))
      return false;
    SparseSet<long long> remove;
    // Row ids of zero or below are left out of the delete set. Each kept id is a one-wide range:
    // id 12 adds {12, 13}.
    for (long long rowId : rowIds)
      if (rowId > 0)
        remove.AddRange({rowId, rowId + 1});
    // The editors of set lists about to go close without writing: only the
    // message thread knows the windows.
    PostToMessageThread([rowIds] {
      auto* application = LibrarianApplication::GetInstance();
      auto* windows = application != nullptr ? application->GetSetListWindowManager() : nullptr;
      if (windows == nullptr)
        return;
      for (long long rowId : rowIds)
        if (auto* window = windows->FindWindowForSetList(rowId))
          windows->CloseWindow(window, SetListWindowManager::CloseReason::kRemoved);
    });
    // Reuses the library checked above; only the connection is tested again.
    if (IsConnectionClosed() || !library->DeleteSound(remove)) {
      PostAlert(juce::MessageBoxIconType::WarningIcon, kErrorTitle, "Undo import failed");
      return false;
    }
  }
  return true;
}

} // namespace Aldervine::Lumenfold
