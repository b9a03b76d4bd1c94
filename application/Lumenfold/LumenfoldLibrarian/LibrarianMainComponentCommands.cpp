// The main window as command target: its twelve commands' information for
// the menus, keys and the table's context menu, and what each one does. The
// texts, keys and enablement rules are MainWindowCommands'; this adapts them
// to the toolkit and starts the flows. Message thread only.
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/BusyHold.h"
#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/MainWindowCommands.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"

#include <memory>
#include <utility>

namespace Aldervine::Lumenfold {

namespace {

namespace StandardIDs = juce::StandardApplicationCommandIDs;
// perform switches on the standard IDs while MainWindowCommands lists its own constants; these
// asserts keep the two sets of values equal so the case labels match.
static_assert(MainWindowCommands::kDelete == StandardIDs::del);
static_assert(MainWindowCommands::kSelectAll == StandardIDs::selectAll);
static_assert(MainWindowCommands::kDeselectAll == StandardIDs::deselectAll);

constexpr const char* kLastUsedBackupFileKey = "LastUsedBackupFile";
// The pattern limits both the save chooser and the open chooser to backup files.
constexpr const char* kBackupExtensionPattern = "*.lfbackup";

// What the commands ask of the table, read from the list view.
class ListFacts : public MainWindowCommands::Table {
public:
  explicit ListFacts(LibrarianMainComponent::ListComponent& list) : mList(list) {}

  int GetNumSelectedRows() override { return mList.GetTable().getNumSelectedRows(); }
  bool IsAnySelectedRowWriteProtected() override {
    return mList.GetListModel().GetModel().IsAnySelectedRowWriteProtected();
  }
  bool AreSelectedRowsAllOfType(int dataType) override {
    return mList.GetListModel().AreSelectedRowsAllSameType(static_cast<LibrarianDatabaseListModel::DataType>(dataType));
  }
  bool DoesViewShowType(int dataType) override { return mList.GetViewDataTypes().contains(dataType); }

private:
  LibrarianMainComponent::ListComponent& mList;
};

juce::PropertiesFile* Settings() {
  auto* application = ApplicationBase::GetInstance();
  return application != nullptr ? application->GetUserSettings() : nullptr;
}

// Falls back to the user's documents folder. After a file has been chosen, the stored value is
// that file's full path, so the chooser opens on it.
juce::File LastUsedBackupFile() {
  const juce::String documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName();
  auto* settings = Settings();
  return juce::File(settings != nullptr ? settings->getValue(kLastUsedBackupFileKey, documents) : documents);
}

} // namespace

juce::ApplicationCommandTarget* LibrarianMainComponent::getNextCommandTarget() {
  // Commands this target does not handle are passed on to the application object.
  return juce::JUCEApplication::getInstance();
}

void LibrarianMainComponent::getAllCommands(juce::Array<juce::CommandID>& commands) {
  for (const auto& command : MainWindowCommands::GetCommands())
    commands.add(command.mId);
}

bool LibrarianMainComponent::IsCommandEnabled(int commandID) {
  LF_CHECK_MESSAGE_THREAD();
  const auto* application = ApplicationBase::GetInstance();
  const bool connected = application != nullptr && application->IsConnected();
  const bool busy = application != nullptr && application->IsBusy();
  // While the list view is down, MainWindowCommands is given no table facts, so it decides
  // enablement from the connection and busy state alone.
  if (mList == nullptr)
    return MainWindowCommands::IsEnabled(commandID, connected, busy, nullptr);
  ListFacts facts(*mList);
  return MainWindowCommands::IsEnabled(commandID, connected, busy, &facts);
}

void LibrarianMainComponent::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) {
  LF_CHECK_MESSAGE_THREAD();
  const auto* command = MainWindowCommands::Find(commandID);
  if (command == nullptr)
    return;
  // Each command's names are translated only when its entry is marked for translation.
  const auto text = [command](const char* s) { return command->mTranslated ? juce::translate(s) : juce::String(s); };
  result.setInfo(text(command->mShortName), text(command->mDescription), command->mCategory, 0);
  // A key of 0 means the command has no default keypress. Otherwise the keypress uses the command
  // modifier, plus shift when the entry asks for it.
  if (command->mKey != 0)
    result.addDefaultKeypress(command->mKey, juce::ModifierKeys::commandModifier |
                                                 (command->mShift ? juce::ModifierKeys::shiftModifier : 0));
  result.setActive(IsCommandEnabled(commandID));
}

bool LibrarianMainComponent::perform(const InvocationInfo& info) {
  LF_CHECK_MESSAGE_THREAD();
  // Returning false for unknown IDs lets the command manager try the next target, which is the
  // application.
  if (MainWindowCommands::Find(info.commandID) == nullptr)
    return false;
  // The command manager asks first; this covers a call that did not, and a
  // command that arrives while the list view is being rebuilt after the
  // backup/restore panel: it is taken and does nothing.
  if (!IsCommandEnabled(info.commandID))
    return true;
  switch (info.commandID) {
  case CommandIDs::Import:
    DoImport();
    break;
  case CommandIDs::Export:
    DoExport();
    break;
  case CommandIDs::ExportBundle:
    DoExportBundle();
    break;
  case CommandIDs::Backup:
    DoBackup();
    break;
  case CommandIDs::Restore:
    DoRestore();
    break;
  case CommandIDs::OpenSetListEditor:
    OpenSelectedSetListEditors();
    break;
  case CommandIDs::Duplicate:
    DoDuplicate();
    break;
  case CommandIDs::NewSetList:
    DoNewSetList();
    break;
  case CommandIDs::SelectOnSynth:
    SelectOnSynth();
    break;
  case StandardIDs::del:
    DoDelete();
    break;
  case StandardIDs::selectAll:
    SelectAllRows();
    break;
  case StandardIDs::deselectAll:
    DeselectAllRows();
    break;
  default:
    break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Backup and restore

void LibrarianMainComponent::DoBackup() {
  ChooseBackupRestoreFile(BackupRestorePanel::Mode::Backup);
}

void LibrarianMainComponent::DoRestore() {
  ChooseBackupRestoreFile(BackupRestorePanel::Mode::Restore);
}

void LibrarianMainComponent::ChooseBackupRestoreFile(BackupRestorePanel::Mode mode) {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = ApplicationBase::GetInstance();
  if (application == nullptr)
    return;
  // Busy while the chooser is open, as a modal dialog would keep the
  // commands away.
  auto busy = std::make_shared<BusyHold>();
  // SafePointer becomes null if this component is deleted while the chooser is open, and the
  // callback then only ends the hold.
  juce::Component::SafePointer<LibrarianMainComponent> self(this);
  const auto request =
      mode == BackupRestorePanel::Mode::Backup
          ? FileChooserRequest::SaveFile("Select File Name for Backup", LastUsedBackupFile(), kBackupExtensionPattern)
          : FileChooserRequest::OpenFile("Select File To Restore", LastUsedBackupFile(), kBackupExtensionPattern);
  application->GetFileChooser().Choose(request, [self, busy, mode](const FileChooserResult& result) {
    busy->End();
    if (!result.IsCancelled() && self != nullptr)
      self->BackupRestoreFileChosen(mode, result.mFiles.getFirst());
  });
}

void LibrarianMainComponent::BackupRestoreFileChosen(BackupRestorePanel::Mode mode, const juce::File& file) {
  LF_CHECK_MESSAGE_THREAD();
  // Only a restore needs an existing file; a backup may name a new file.
  if (mode == BackupRestorePanel::Mode::Restore && !file.existsAsFile()) {
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Restore Error",
                                           "Unable to read file");
    return;
  }
  const juce::String path = file.getFullPathName();
  // The path is remembered even when the connection checks below then stop the operation.
  if (auto* settings = Settings())
    settings->setValue(kLastUsedBackupFileKey, path);
  // The instrument may have gone while the chooser was open: nothing to back
  // up or restore, and no list view to leave.
  const auto* application = ApplicationBase::GetInstance();
  // mList is required because StartBackupRestore tears down the list view; a busy application
  // means another operation is already running.
  if (application == nullptr || !application->IsConnected() || application->IsBusy() || mList == nullptr)
    return;
  StartBackupRestore(mode, path);
}

// ---------------------------------------------------------------------------
// Set lists, selection on the instrument, selection in the table

void LibrarianMainComponent::OpenSelectedSetListEditors() {
  LF_CHECK_MESSAGE_THREAD();
  auto* application = LibrarianApplication::GetInstance();
  auto* manager = application != nullptr ? application->GetSetListWindowManager() : nullptr;
  if (manager == nullptr || mList == nullptr)
    return;
  // Keeps the application busy for the whole loop, so commands stay disabled while the windows
  // open.
  const BusyHold busy;
  std::vector<long long> rowIds;
  mList->GetListModel().GetSelectedDatabaseIds(rowIds);
  for (const long long rowId : rowIds)
    manager->OpenSetListWindow(rowId); // an open one comes to the front
}

void LibrarianMainComponent::SelectOnSynth() {
  LF_CHECK_MESSAGE_THREAD();
  if (mList == nullptr)
    return;
  const BusyHold busy;
  std::vector<long long> rowIds;
  mList->GetListModel().GetSelectedDatabaseIds(rowIds);
  // Only the first selected row is used, and a row id of 0 is skipped.
  if (rowIds.empty() || rowIds.front() == 0)
    return;
  const auto* record = mList->GetListModel().GetModel().ReadRecordOfRowId(rowIds.front());
  // A row that cannot be read passes data type 0, which AuditionItem ignores.
  mList->AuditionItem(rowIds.front(), record != nullptr ? static_cast<int>(record->data_type()) : 0);
}

void LibrarianMainComponent::SelectAllRows() {
  LF_CHECK_MESSAGE_THREAD();
  if (mList == nullptr)
    return;
  const BusyHold busy;
  auto& table = mList->GetTable();
  // An empty table is skipped because the range 0 to rows - 1 would then be 0 to -1; the final
  // true keeps the table from scrolling to the range.
  if (const int rows = table.getNumRows(); rows > 0)
    table.selectRangeOfRows(0, rows - 1, true);
}

void LibrarianMainComponent::DeselectAllRows() {
  LF_CHECK_MESSAGE_THREAD();
  if (mList == nullptr)
    return;
  const BusyHold busy;
  mList->GetTable().deselectAllRows();
}

} // namespace Aldervine::Lumenfold
