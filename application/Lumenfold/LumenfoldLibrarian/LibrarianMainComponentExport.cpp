// Export and bundle export: selected items of the instrument's sound database
// copied to the musician's disk, one file per item or all in one bundle.
// Both run on the message thread; the file chooser answers asynchronously and
// the export goes on in its completion, the overwrite question is modal.
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianFileUtility.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/ExportPlan.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/ImportModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDevice.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Storage/StorableObjectBase.h"
#include "core/Util/FileUtil.h"
#include "core/Util/Logger.h"

#include "Database/SoundDatabase.pb.h"

#include <exception>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

namespace Aldervine::Lumenfold {

namespace {

namespace SD = MirxProtocolMessage::SoundDatabase;

constexpr const char* kLastUsedExportFolderKey = "LastUsedExportFolder";
constexpr const char* kLastUsedBundleFileNameKey = "LastUsedBundleFileName";
constexpr const char* kExportErrorTitle = "Export Error";
constexpr const char* kExportSuccessfulTitle = "Export Successful";
constexpr const char* kTransferringData = "Transferring data";

juce::String FromUtf8(const std::string& text) {
  return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

void ShowExportError(const juce::String& text) {
  juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, kExportErrorTitle, text);
}

juce::String Quoted(const char* lead, const juce::String& path) {
  return juce::String(lead) + "\n'" + path + "'";
}

juce::PropertiesFile* Settings() {
  auto* application = ApplicationBase::GetInstance();
  return application != nullptr ? application->GetUserSettings() : nullptr;
}

juce::String DocumentsPath() {
  return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName();
}

std::shared_ptr<RemoteSoundLibrary> RemoteLibrary(DeviceConnection& device) {
  return std::dynamic_pointer_cast<RemoteSoundLibrary>(device.GetSoundLibrary());
}

// From the start of an export to its end, on every way out (also when the
// chooser is closed without an answer): the application is busy, and the
// instrument shows "Transferring data" and holds off the user's activity.
// Everything is looked up again at the end: the frame may outlive the window
// that began it (a chooser closed at shutdown).
class ExportFrame {
public:
  ExportFrame() {
    LF_CHECK_MESSAGE_THREAD();
    if (auto* application = ApplicationBase::GetInstance()) {
      if (auto* device = application->GetDeviceConnection()) {
        device->ShowPopupMessage(kTransferringData, -1);
        device->PreventActivity(true);
      }
      mBusyToken = application->BeginBusy();
    }
  }
  ~ExportFrame() { End(); }
  ExportFrame(const ExportFrame&) = delete;
  ExportFrame& operator=(const ExportFrame&) = delete;

  void End() {
    LF_CHECK_MESSAGE_THREAD();
    if (std::exchange(mEnded, true))
      return;
    auto* application = ApplicationBase::GetInstance();
    if (application == nullptr)
      return;
    application->EndBusy(mBusyToken);
    if (auto* device = application->GetDeviceConnection(); device != nullptr && !device->IsConnectionClosed()) {
      device->ShowPopupMessage("", -1);
      device->PreventActivity(false);
    }
  }

private:
  uint64_t mBusyToken = 0;
  bool mEnded = false;
};

// Writes one item file; false (with the alert shown) when it cannot be
// created or was not completely written. Whatever was at the path stays
// until the new file is complete.
bool WriteItemFile(const juce::String& path, const std::string& image, const std::string& productVersion) {
  LibrarianFileWriter writer;
  if (!writer.Open(path.toStdString(), LibrarianFileFormat::kKindSingleItem, LibrarianFileFormat::kItemPayload, 1,
                   productVersion, CurrentUnixTime())) {
    ShowExportError(Quoted("Failed to create file at", path));
    return false;
  }
  if (!writer.WriteItem(image) || !writer.Close()) {
    ShowExportError(Quoted("Failed to write file at", path));
    return false;
  }
  return true;
}

} // namespace

void LibrarianMainComponent::DoExport() {
  LF_CHECK_MESSAGE_THREAD();
  auto frame = std::make_shared<ExportFrame>();
  auto* application = ApplicationBase::GetInstance();
  if (application == nullptr)
    return;
  auto* settings = Settings();
  const juce::String stored =
      settings != nullptr ? settings->getValue(kLastUsedExportFolderKey, DocumentsPath()) : DocumentsPath();
  const juce::File start = stored.isEmpty() ? juce::File::getCurrentWorkingDirectory() : juce::File(stored);
  juce::Component::SafePointer<LibrarianMainComponent> self(this);
  application->GetFileChooser().Choose(FileChooserRequest::Folder("Choose folder for export...", start),
                                       [self, frame](const FileChooserResult& result) {
                                         if (!result.IsCancelled() && self != nullptr)
                                           self->ExportToFolder(result.mFiles.getFirst());
                                         frame->End();
                                       });
}

void LibrarianMainComponent::ExportToFolder(const juce::File& folder) {
  LF_CHECK_MESSAGE_THREAD();
  const juce::String folderPath = folder.getFullPathName();
  if (auto* settings = Settings())
    settings->setValue(kLastUsedExportFolderKey, folderPath);
  if (mList == nullptr)
    return;
  SparseSet<long long> rowIds;
  mList->GetListModel().GetSelectedDatabaseIds(rowIds);

  enum class Outcome { kWritten, kSkipped, kStop, kStopWithoutSummary };
  // The firmware version is asked once: each question is a round trip, and
  // the instrument cannot change it while the export holds it.
  std::optional<std::string> productVersion;
  bool applyToAll = false;
  ApplyToAllAnswers answers;
  const auto exportItem = [&](long long rowId) {
    // The library of the moment: a closed connection makes its calls fail.
    const auto library = RemoteLibrary(mDevice);
    std::string image;
    if (library == nullptr || !library->ExportToBuffer(rowId, &image)) {
      ShowExportError("Unable to export selected row");
      return Outcome::kStop;
    }
    MirxProtocolMessage::ObjectInfo info;
    std::string storageType;
    if (!StorableObjectBase::ReadObjectInfoFromBuffer(image, &info, &storageType)) {
      ShowExportError("Unrecognized file");
      return Outcome::kStop;
    }
    try {
      if (!folder.isDirectory())
        (void)folder.createDirectory(); // a failure shows when the file cannot be created
      const std::string extension = LibrarianFileFormat::GetItemFileExtension(storageType, info);
      const std::string legalName = FileUtil::CreateLegalFileName(info.name(), false);
      const juce::String fileName = FromUtf8(legalName + "." + extension);
      juce::File target = folder.getChildFile(fileName);
      if (target.exists()) {
        OverwriteAnswer answer = answers.GetAnswer();
        if (!answers.HasAnswer()) {
          answer = static_cast<OverwriteAnswer>(LibrarianFileUtility::ShowModalOverwriteAlert(
              "Export File", "File already exists with the same name '" + fileName + "'", applyToAll));
          answers.Take(answer, applyToAll);
        }
        if (answer == OverwriteAnswer::kCancel)
          return Outcome::kStopWithoutSummary;
        if (answer == OverwriteAnswer::kMakeUnique) {
          const auto unique = MakeUniqueFileName(legalName, extension, [&](const std::string& candidate) {
            return folder.getChildFile(FromUtf8(candidate)).exists();
          });
          if (!unique) {
            // Every numbered name is taken: the item is not written rather
            // than replace one of them.
            ShowExportError(Quoted("Unable to find a unique file name for", target.getFullPathName()));
            return Outcome::kSkipped;
          }
          target = folder.getChildFile(FromUtf8(*unique));
        }
      }
      const juce::String path = target.getFullPathName();
      if (storageType == LibrarianFileFormat::kSetListStorageType) {
        if (ExportDatabaseIdsToBundleFile({rowId}, path, LibrarianFileFormat::kKindSetList) == 0)
          return Outcome::kStopWithoutSummary;
      } else {
        if (!productVersion)
          productVersion = LibrarianFileUtility::ReadProductVersion();
        if (!WriteItemFile(path, image, *productVersion))
          return Outcome::kStopWithoutSummary;
      }
      return Outcome::kWritten;
    } catch (const std::exception& e) {
      // A file-system error of this item: it is skipped.
      LF_LOG("Export of row %lld skipped: %s\n", rowId, e.what());
      return Outcome::kSkipped;
    }
  };

  int written = 0;
  for (long long rowId : rowIds) {
    const Outcome outcome = exportItem(rowId);
    if (outcome == Outcome::kWritten)
      ++written;
    if (outcome == Outcome::kStopWithoutSummary)
      return;
    if (outcome == Outcome::kStop)
      break;
  }
  if (written > 0)
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, kExportSuccessfulTitle,
                                           FromUtf8(ExportedFilesText(written, folderPath.toStdString())));
}

void LibrarianMainComponent::DoExportBundle() {
  LF_CHECK_MESSAGE_THREAD();
  auto frame = std::make_shared<ExportFrame>();
  auto* application = ApplicationBase::GetInstance();
  if (application == nullptr)
    return;
  auto* settings = Settings();
  const juce::File start(settings != nullptr ? settings->getValue(kLastUsedBundleFileNameKey, DocumentsPath())
                                             : DocumentsPath());
  juce::Component::SafePointer<LibrarianMainComponent> self(this);
  application->GetFileChooser().Choose(
      FileChooserRequest::SaveFile("Select File Name for Bundle", start, "*.lfbundle"),
      [self, frame](const FileChooserResult& result) {
        if (!result.IsCancelled() && self != nullptr)
          self->ExportBundleTo(result.mFiles.getFirst());
        frame->End();
      });
}

void LibrarianMainComponent::ExportBundleTo(const juce::File& file) {
  LF_CHECK_MESSAGE_THREAD();
  const juce::String path = file.getFullPathName();
  if (auto* settings = Settings())
    settings->setValue(kLastUsedBundleFileNameKey, path);
  if (mList == nullptr)
    return;
  std::vector<long long> rowIds;
  mList->GetListModel().GetSelectedDatabaseIds(rowIds);
  const int exported = ExportDatabaseIdsToBundleFile(rowIds, path, LibrarianFileFormat::kKindBundle);
  // Nothing written leaves whatever was at the path as it was: the file
  // appears only once complete.
  if (exported > 0)
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, kExportSuccessfulTitle,
                                           FromUtf8(ExportedItemsText(exported, path.toStdString())));
}

int LibrarianMainComponent::ExportDatabaseIdsToBundleFile(const std::vector<long long>& ids, const juce::String& path,
                                                          const juce::String& fileType) {
  LF_CHECK_MESSAGE_THREAD();
  try {
    SetListDevice device(mDevice);
    SoundDatabaseViewBase* view = mList != nullptr ? mList->GetListModel().GetView() : nullptr;
    SoundDatabaseViewBase::Cache* cache = mList != nullptr ? mList->GetListModel().GetCache() : nullptr;
    BundleExportOrder order;
    for (long long rowId : ids) {
      int dataType = SD::DATA_TYPE_UNKNOWN;
      bool found = false;
      const int32_t index = view != nullptr ? view->GetIndexOfRowID(rowId) : -1;
      if (index >= 0 && cache != nullptr) {
        if (const auto* record = cache->ReadRecord(index)) {
          found = true;
          dataType = record->data_type();
        }
      }
      if (!found) {
        order.AddOther(rowId);
      } else if (dataType == SD::DATA_TYPE_PERFORMANCE) {
        order.AddPerformance(rowId);
      } else if (dataType == SD::DATA_TYPE_SOUND_LIST) {
        std::vector<long long> slotRows;
        if (!ReadSetListPerformanceRows(device, rowId, slotRows))
          return 0;
        order.AddSetList(rowId, slotRows);
      } else {
        order.AddOther(rowId);
      }
    }

    const std::vector<long long> items = order.Combined();
    if (items.empty())
      return 0;
    LibrarianFileWriter writer;
    if (!writer.Open(path.toStdString(), fileType.toStdString(), LibrarianFileFormat::kItemsPayload,
                     static_cast<int>(items.size()), LibrarianFileUtility::ReadProductVersion(), CurrentUnixTime())) {
      ShowExportError(Quoted("Failed to create bundle file at", path));
      return 0;
    }
    // The count is in the header already; the items are fetched and written
    // batch by batch, never all held at once.
    for (const auto& batch : PlanExportBatches(items.size())) {
      const std::vector<long long> batchIds(items.begin() + static_cast<std::ptrdiff_t>(batch.mFirst),
                                            items.begin() + static_cast<std::ptrdiff_t>(batch.mFirst + batch.mCount));
      const auto library = RemoteLibrary(mDevice);
      std::vector<std::string> images;
      if (mDevice.IsConnectionClosed() || library == nullptr || !library->ExportToBuffers(batchIds, &images)) {
        writer.Discard();
        ShowExportError("Error retrieving items");
        return 0;
      }
      for (const auto& image : images) {
        if (!writer.WriteItem(image)) {
          writer.Discard();
          ShowExportError(Quoted("Failed to write file at", path));
          return 0;
        }
      }
    }
    if (!writer.Close()) {
      ShowExportError(Quoted("Failed to write file at", path));
      return 0;
    }
    return static_cast<int>(items.size());
  } catch (const std::exception& e) {
    LF_LOG("Export to '%s' failed: %s\n", path.toRawUTF8(), e.what());
    return 0;
  }
}

bool LibrarianMainComponent::ReadSetListPerformanceRows(SetListDevice& device, long long rowId,
                                                        std::vector<long long>& rows) {
  rows.clear();
  std::string image;
  MirxProtocolMessage::ObjectInfo info;
  SetListUuids uuids;
  if (!device.ExportToBuffer(rowId, image) || !ParseSetListImage(image, info, uuids))
    return false;
  // Each performance once, in slot order; the rows of all of them in one
  // call, or one by one when that call fails (a slot whose performance is
  // gone makes the instrument refuse the whole call).
  std::vector<Poco::UUID> unique;
  std::unordered_set<std::string> seen;
  for (const auto& uuid : uuids)
    if (seen.insert(uuid.toString()).second)
      unique.push_back(uuid);
  std::vector<long long> found;
  const auto library = RemoteLibrary(mDevice);
  if (library != nullptr && library->GetRowIdsForUuids(unique, found) && found.size() == unique.size()) {
    for (long long row : found)
      if (row > 0)
        rows.push_back(row);
    return true;
  }
  for (const auto& uuid : unique) {
    long long row = 0;
    if (device.GetRowIdForUuid(uuid, row))
      rows.push_back(row);
  }
  return true;
}

} // namespace Aldervine::Lumenfold
