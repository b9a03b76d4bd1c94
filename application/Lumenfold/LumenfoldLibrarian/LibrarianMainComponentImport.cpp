// The import, first phase: the musician chooses item, bundle and set-list
// files; every file is checked and read, every item offered to the instrument
// as a dry run, every conflict decided by the musician (the version to be
// replaced saved for undo), and everything handed to one undoable
// ImportAction. Runs on the message thread: the chooser answers
// asynchronously and the import goes on in its completion; the dry runs block
// the message thread, and the conflict question is modal.
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/BusyHold.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/ImportAction.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianFileUtility.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/ImportModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "core/API/Client/RemoteSoundLibrary.h"

#include <memory>

namespace Aldervine::Lumenfold {

namespace {

constexpr const char* kLastUsedImportFileNameKey = "LastUsedImportFileName";
constexpr const char* kImportErrorTitle = "Import Error";

void ShowWarning(const juce::String& title, const juce::String& text) {
  juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text);
}

juce::String UnreadableFileText(const juce::File& file) {
  return "Unable to read file '" + file.getFileName() + "'";
}

juce::String ImportPatterns() {
  juce::String patterns;
  for (const auto& extension : LibrarianFileFormat::GetImportExtensions())
    patterns << "*." << juce::String(extension) << ";";
  return patterns;
}

} // namespace

void LibrarianMainComponent::DoImport() {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = ApplicationBase::GetInstance();
  if (application == nullptr)
    return;
  auto busy = std::make_shared<BusyHold>();
  auto* settings = application->GetUserSettings();
  const juce::String documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName();
  const juce::File start(settings != nullptr ? settings->getValue(kLastUsedImportFileNameKey, documents) : documents);
  juce::Component::SafePointer<LibrarianMainComponent> self(this);
  application->GetFileChooser().Choose(
      FileChooserRequest::OpenFiles("Select File(s) For Import", start, ImportPatterns()),
      [self, busy](const FileChooserResult& result) {
        if (!result.IsCancelled() && self != nullptr) {
          if (auto* app = ApplicationBase::GetInstance())
            if (auto* userSettings = app->GetUserSettings())
              userSettings->setValue(kLastUsedImportFileNameKey, result.mFiles.getFirst().getFullPathName());
          self->ImportFiles(result.mFiles);
        }
        busy->End();
      });
}

void LibrarianMainComponent::ImportFiles(juce::Array<juce::File> files) {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = ApplicationBase::GetInstance();
  if (application == nullptr)
    return;
  static const juce::StringArray kKinds{LibrarianFileFormat::kKindSingleItem, LibrarianFileFormat::kKindBundle,
                                        LibrarianFileFormat::kKindSetList};
  std::vector<ImportFileBuffer> buffers(static_cast<size_t>(files.size()));
  for (int f = 0; f < files.size(); ++f) {
    const juce::File& file = files.getReference(f);
    const juce::String path = file.getFullPathName();
    juce::String version, date, notes;
    if (!LibrarianFileUtility::ValidateFile(path, kKinds, 1, version, date, notes)) {
      ShowWarning(kImportErrorTitle, UnreadableFileText(file));
      return;
    }
    std::vector<LibrarianFileItem> read;
    switch (ReadFileItems(path.toStdString(), read)) {
    case ReadItemsResult::FileUnreadable:
      continue;
    case ReadItemsResult::ItemUnreadable:
      ShowWarning(kImportErrorTitle, UnreadableFileText(file));
      return;
    case ReadItemsResult::Read:
      break;
    }
    auto& items = buffers[static_cast<size_t>(f)].mItems;
    items.resize(read.size());
    for (size_t i = 0; i < read.size(); ++i) {
      items[i].mBuffer = std::move(read[i].mBuffer);
      items[i].mStorageType = std::move(read[i].mStorageType);
      items[i].mInfo = std::move(read[i].mInfo);
    }

    // "Apply to All" holds for this file only.
    ApplyToAllAnswers answers;
    bool applyToAll = false;
    for (size_t i = 0; i < items.size(); ++i) {
      auto& item = items[i];
      // The library of the moment: a connection closed meanwhile (the
      // question runs a message loop) fails the next call.
      const auto library = std::dynamic_pointer_cast<RemoteSoundLibrary>(mDevice.GetSoundLibrary());
      SoundLibraryBase::ImportOption option;
      option.mDryRun = true;
      SoundLibraryBase::ImportResult result;
      if (library == nullptr || !library->ImportFromBuffer(item.mBuffer, option, result)) {
        ShowWarning(kImportErrorTitle, "Import failed");
        return;
      }
      const DryRunOutcome outcome = ClassifyDryRun(result.mNumRecordsImported, result.mNumRecordsUpdated);
      if (outcome == DryRunOutcome::kUnchanged) {
        item.mNoUpdateRequired = true;
        continue;
      }
      if (outcome == DryRunOutcome::kNew)
        continue;

      OverwriteAnswer answer = answers.GetAnswer();
      if (!answers.HasAnswer()) {
        const juce::String name = juce::String::fromUTF8(item.mInfo.name().data(),
                                                         static_cast<int>(item.mInfo.name().size()));
        answer = static_cast<OverwriteAnswer>(LibrarianFileUtility::ShowModalOverwriteAlert(
            "Import File", "A different or changed item already exists in the database for '" + name + "'",
            applyToAll));
        answers.Take(answer, applyToAll);
      }
      if (answer == OverwriteAnswer::kCancel)
        return;
      if (answer == OverwriteAnswer::kMakeUnique) {
        item.mMakeUnique = true;
        continue;
      }
      // Overwrite: the version it replaces is kept for undo. Without it the
      // item, and the items of this file not yet decided, are left out: the
      // musician decided nothing for them, and undo could restore nothing.
      item.mOverwrite = true;
      const long long replaced = result.mImportedRecords.empty() ? 0 : result.mImportedRecords.front().mRowId;
      if (replaced <= 0 || !library->ExportToBuffer(replaced, &item.mPreviousVersion) ||
          item.mPreviousVersion.empty()) {
        ShowWarning("Export Error", "Unable to export selected row");
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i), items.end());
        break;
      }
    }
  }

  if (!HasAnythingToImport(buffers)) {
    ShowWarning("Import Unnecessary", "No changes required in this import");
    return;
  }
  UndoRedoThreadAction::Perform(
      application->GetUndoManager(),
      std::make_shared<ImportAction>(juce::String(ImportActionName(files.size())), *application, std::move(buffers)));
}

} // namespace Aldervine::Lumenfold
