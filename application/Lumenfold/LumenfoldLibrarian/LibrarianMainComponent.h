#pragma once

#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/Common/DeviceWorkers.h"
#include "application/Lumenfold/Common/MainWindowComponentBase.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestorePanelModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace Aldervine::Lumenfold {

class LibrarianBackupRestoreComponent;
class SetListDevice;

// Content of the librarian's main window: the header at the top and, below
// it, the connection overlay while no instrument is connected, the list view
// (filter bar, database table, inspector at the right) while one is, or the
// backup/restore panel during a backup or restore. It is the main window's
// command target; commands it does not list go on to the application.
//
// Invariant: the filter bar, the table and the inspector exist together,
// exactly while an instrument is connected and the panel is not in use.
// It reaches the instrument through the device connection and the commands
// through the command manager it is given, both the application's, which
// outlive it. Everything here runs on the message thread (checked).
class LibrarianMainComponent : public MainWindowComponentBase,
                               public juce::ApplicationCommandTarget,
                               private juce::AsyncUpdater {
public:
  class HeaderComponent;
  class SelectButtonsComponent;
  class ListComponent;
  class InspectorComponent;

  static constexpr int kHeaderHeight = 66;
  static constexpr int kSelectButtonsHeight = 40;
  static constexpr const char* kShowInspectorKey = "ShowInspector";
  static constexpr const char* kInspectorWidthKey = "InspectorWidth";
  static constexpr int kDefaultInspectorWidth = 200;

  // workers: the application's count of threads that may still call the
  // device connection (the backup/restore panel's runs are among them).
  LibrarianMainComponent(DeviceConnection& device, juce::ApplicationCommandManager& commands,
                         std::shared_ptr<DeviceWorkers> workers);
  ~LibrarianMainComponent() override;

  void resized() override;
  void childBoundsChanged(juce::Component* child) override;

  void HandleConnected() override;
  void HandleDisconnected() override;
  bool IsDeviceRebooting() const override;

  juce::ApplicationCommandTarget* getNextCommandTarget() override;
  void getAllCommands(juce::Array<juce::CommandID>& commands) override;
  void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
  bool perform(const InvocationInfo& info) override;

  // Shows or hides the inspector and stores the choice. Needs the list view.
  void ShowInspector(bool show);
  // What the Backup and Restore commands do once the user has chosen the
  // file: the list view goes and the backup/restore panel is launched for the
  // file and shown (the application is busy until the panel is left). A
  // launch that fails (a restore of a file that is not a backup, told by the
  // panel) clears the busy flag and rebuilds the list view; false then.
  bool StartBackupRestore(BackupRestorePanel::Mode mode, const juce::String& path);
  // The panel's way back: the list view is rebuilt once the panel's own
  // handler has returned.
  void ReturnFromBackupRestore();

  // The parts, for the filter bar, the header and the commands; the list
  // view's three are null while it is down.
  juce::Component& GetHeader();
  HeaderComponent* GetHeaderComponent() const { return mHeader.get(); }
  LibrarianBackupRestoreComponent* GetBackupRestoreComponent() const { return mBackupRestoreComponent.get(); }
  SelectButtonsComponent* GetSelectButtons() const { return mSelectButtons.get(); }
  ListComponent* GetList() const { return mList.get(); }
  InspectorComponent* GetInspector() const { return mInspector.get(); }

  // --- Import (LibrarianMainComponentImport.cpp) ---
  // The Import command: the musician chooses files, then ImportFiles.
  void DoImport();
  // Checks every file, dry-runs every item on the instrument, asks on every
  // conflict and hands the decisions to one undoable ImportAction; nothing
  // changes on the instrument when the import is abandoned.
  void ImportFiles(juce::Array<juce::File> files);

  // --- Export (LibrarianMainComponentExport.cpp) ---
  // The Export command: the musician chooses a folder, then every selected
  // item goes to a file of its own (a set list with its performances).
  void DoExport();
  // The Export Bundle command: the musician names a file, then every
  // selected item goes into it.
  void DoExportBundle();
  // Writes a bundle ("Bundle") or set-list ("SetList") file of these items
  // and the performances of the set lists among them; the number of items
  // written, 0 when nothing was (the path then keeps what it had).
  int ExportDatabaseIdsToBundleFile(const std::vector<long long>& ids, const juce::String& path,
                                    const juce::String& fileType);

  // Delete, duplicate and new set list, each one undoable step whose work
  // runs on a worker thread (the Delete, Duplicate and New Set List commands
  // call these). Message thread.
  void DoDelete();
  void DoDuplicate();
  void DoNewSetList();
  // True when deleting these rows would leave the instrument without a set
  // list, or when that cannot be told (its query failed): the deletion is
  // then refused, and this has shown an alert. Any thread.
  static bool WillDeleteLastSetList(DeviceConnection& device, const std::vector<long long>& rowIds);

  // --- Commands (LibrarianMainComponentCommands.cpp) ---
  // Whether the command may run now (MainWindowCommands decides, from the
  // connection, the busy flag and the table); false for ids not listed here.
  bool IsCommandEnabled(int commandID);
  // The Backup and Restore commands: the musician chooses the file, then
  // StartBackupRestore. A restore of a path that is no file is refused.
  void DoBackup();
  void DoRestore();
  // Opens an editor for each selected set list, or brings its open one to
  // the front.
  void OpenSelectedSetListEditors();
  // Selects the selected performance or set list on the instrument.
  void SelectOnSynth();
  void SelectAllRows();
  void DeselectAllRows();

private:
  void handleAsyncUpdate() override;
  // Destroys the filter bar, the inspector and the table, in this order.
  void DestroyListView();
  // The export's steps after the chooser.
  void ExportToFolder(const juce::File& folder);
  void ExportBundleTo(const juce::File& file);
  // The Backup or Restore file chooser, then BackupRestoreFileChosen.
  void ChooseBackupRestoreFile(BackupRestorePanel::Mode mode);
  // The chosen backup file of Backup or Restore, once the chooser is closed.
  void BackupRestoreFileChosen(BackupRestorePanel::Mode mode, const juce::File& file);
  // The rows of the performances in a set list's slots, each once, in slot
  // order; false when the set list cannot be read.
  bool ReadSetListPerformanceRows(SetListDevice& device, long long rowId, std::vector<long long>& rows);

  DeviceConnection& mDevice;
  juce::ApplicationCommandManager& mCommands;
  std::unique_ptr<HeaderComponent> mHeader;
  std::unique_ptr<LibrarianBackupRestoreComponent> mBackupRestoreComponent;
  std::unique_ptr<SelectButtonsComponent> mSelectButtons;
  std::unique_ptr<ListComponent> mList;
  std::unique_ptr<InspectorComponent> mInspector;
};

} // namespace Aldervine::Lumenfold
