/*
 * Holds the import's decision rules: classifying a dry run, remembering an answer applied to all,
 * rewriting set-list slot UUIDs to the copies a run made, formatting the summary, and planning the
 * undo. ReviseSetListImage parses a stored SoundList image together with its metadata, edits the
 * slots, and stores the list again with that same metadata. PlanImportUndo and HasAnythingToImport
 * read the per-item flags that the dry run and the perform set on ImportFileBuffer.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/ImportModel.h"

#include "core/Storage/StorableObjectBase.h"
#include "core/Util/UuidUtil.h"

#include "Database/SoundList.pb.h"

namespace Aldervine::Lumenfold {

DryRunOutcome ClassifyDryRun(int numImported, int numUpdated) {
  // Updates are checked first, so any update outranks imports: (2, 1) is a conflict, (0, 0) is
  // unchanged, and (3, 0) is new.
  if (numUpdated > 0)
    return DryRunOutcome::kConflict;
  if (numImported == 0 && numUpdated == 0)
    return DryRunOutcome::kUnchanged;
  return DryRunOutcome::kNew;
}

void ApplyToAllAnswers::Take(OverwriteAnswer answer, bool applyToAll) {
  // Cancel or an unticked box leaves the state as it was; a later ticked answer replaces the
  // remembered one.
  if (answer == OverwriteAnswer::kCancel || !applyToAll)
    return;
  mApplyToAll = true;
  mAnswer = answer;
}

SetListRevision ReviseSetListImage(const std::string& image, const UuidCopyMap& copies, std::string& revised) {
  MirxProtocolMessage::SoundList list;
  MirxProtocolMessage::ObjectInfo info;
  const char* type = MirxProtocolMessage::SoundList::descriptor()->name().c_str();
  if (!StorableObjectBase::ReadFromFileBufferStatic(image, list, type, MirxProtocolMessage::SoundList::CURRENT_VERSION,
                                                    &info))
    return SetListRevision::kUnreadable;
  bool changed = false;
  for (auto& slot : *list.mutable_item()) {
    Poco::UUID uuid;
    // A slot that does not hold exactly 16 bytes names no performance.
    if (!UuidUtil::CopyFromBytes(slot.uuid(), uuid))
      continue;
    const auto copy = copies.find(uuid);
    if (copy == copies.end())
      continue;
    std::string bytes;
    UuidUtil::CopyToBytes(copy->second, bytes);
    // Comparing the bytes keeps a slot that already points at its copy from counting as a change,
    // so such a list stays kUnchanged and is not written again.
    if (bytes != slot.uuid()) {
      slot.set_uuid(bytes);
      changed = true;
    }
  }
  if (!changed)
    return SetListRevision::kUnchanged;
  std::string written;
  if (!StorableObjectBase::WriteToFileBufferStatic(written, list, type, MirxProtocolMessage::SoundList::CURRENT_VERSION,
                                                   &info))
    return SetListRevision::kWriteFailed;
  // `revised` is assigned only on success, so every other outcome leaves the caller's string as it
  // was.
  revised = std::move(written);
  return SetListRevision::kRevised;
}

namespace {

void AppendLine(std::string& text, const char* label, const std::vector<std::string>& names) {
  if (names.empty())
    return;
  text += label;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      text += ", ";
    text += names[i];
  }
  text += "\n";
}

} // namespace

std::string ImportSummary::Text() const {
  std::string text;
  AppendLine(text, "Imported: ", mImported);
  AppendLine(text, "Updated: ", mUpdated);
  AppendLine(text, "No update required: ", mNoUpdateRequired);
  return text;
}

ImportUndoPlan PlanImportUndo(const std::vector<ImportFileBuffer>& files) {
  ImportUndoPlan plan;
  for (const auto& file : files) {
    for (const auto& item : file.mItems) {
      // An overwrite restores the saved previous version; an overwrite without a saved version is
      // neither restored nor removed.
      if (item.mOverwrite) {
        if (!item.mPreviousVersion.empty())
          plan.mRestore.push_back(item.mPreviousVersion);
      } else if (item.mNoUpdateRequired) {
        // The dry run found the file's image on the instrument: that image is
        // what the revised list replaced.
        if (item.mRevised)
          plan.mRestore.push_back(item.mBuffer);
      } else if (!item.mUuid.isNull()) {
        // A null UUID: no perform reached the item, nothing to remove.
        plan.mRemove.push_back(item.mUuid);
      }
    }
  }
  return plan;
}

bool HasAnythingToImport(const std::vector<ImportFileBuffer>& files) {
  // Stops at the first item that is not marked unchanged; with no files or no items the answer is
  // false.
  for (const auto& file : files)
    for (const auto& item : file.mItems)
      if (!item.mNoUpdateRequired)
        return true;
  return false;
}

std::string ImportActionName(int numFiles) {
  return numFiles >= 2 ? "Import Files" : "Import File";
}

} // namespace Aldervine::Lumenfold
