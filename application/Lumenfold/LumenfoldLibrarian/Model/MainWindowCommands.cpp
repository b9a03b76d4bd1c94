/*
 * Holds the main window's twelve commands in one constant table and decides whether a command may
 * run. The decision uses the connection, the busy state and a Table interface that the window
 * supplies. Find gates IsEnabled, so an id missing from the table is disabled before any Table
 * method is called.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/MainWindowCommands.h"

#include "application/Lumenfold/Common/CommandIDs.h"

#include "Database/SoundDatabase.pb.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

namespace {
namespace SD = MirxProtocolMessage::SoundDatabase;

// Import and Export share the key 'i' and differ only by the shift flag; the last three use
// toolkit ids and go through translation.
const std::array<MainWindowCommands::Command, MainWindowCommands::kNumCommands> kCommands{{
    {CommandIDs::Backup, "Backup...", "Backup the system", "General", 0, false, false},
    {CommandIDs::Restore, "Restore...", "Restore from a saved backup", "General", 0, false, false},
    {CommandIDs::Import, "Import...", "Import object into database", "General", 'i', false, false},
    {CommandIDs::Export, "Export...", "Export selected objects", "General", 'i', true, false},
    {CommandIDs::ExportBundle, "Export Bundle...", "Export selected objects in a single bundle file", "General", 0,
     false, false},
    {CommandIDs::Duplicate, "Duplicate", "Duplicate selected items", "Editing", 0, false, false},
    {CommandIDs::NewSetList, "New Set List", "Create a new empty set list", "Editing", 0, false, false},
    {CommandIDs::OpenSetListEditor, "Open Set List Editor", "Open set list edit window for selected set list",
     "Editing", 0, false, false},
    {CommandIDs::SelectOnSynth, "Select On Synth", "Select performance on synth", "General", 0, false, false},
    {MainWindowCommands::kDelete, "Delete", "Delete selected objects", "Editing", 0, false, true},
    {MainWindowCommands::kSelectAll, "Select All", "Select all objects", "Editing", 'a', false, true},
    {MainWindowCommands::kDeselectAll, "Deselect All", "Clears selection", "Editing", 0, false, true},
}};

} // namespace

const std::array<MainWindowCommands::Command, MainWindowCommands::kNumCommands>& MainWindowCommands::GetCommands() {
  return kCommands;
}

const MainWindowCommands::Command* MainWindowCommands::Find(int id) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(), [id](const Command& c) { return c.mId == id; });
  return it != kCommands.end() ? &*it : nullptr;
}

bool MainWindowCommands::IsEnabled(int id, bool connected, bool busy, Table* table) {
  // A null table is rejected before the switch, so no case calls through a null pointer.
  if (!connected || busy || table == nullptr || Find(id) == nullptr)
    return false;
  switch (id) {
  case CommandIDs::Import:
  case CommandIDs::Backup:
  case CommandIDs::Restore:
  case kSelectAll:
    return true;
  case CommandIDs::Export:
  case CommandIDs::Duplicate:
  case kDeselectAll:
    return table->GetNumSelectedRows() >= 1;
  case CommandIDs::ExportBundle:
    return table->GetNumSelectedRows() >= 2;
  case CommandIDs::OpenSetListEditor: {
    const int n = table->GetNumSelectedRows();
    // n >= 1 is needed because AreSelectedRowsAllOfType is true for an empty selection; eight
    // selected set lists exceed the limit of 7 and disable the command.
    return n >= 1 && n <= kMaxSetListEditors && table->AreSelectedRowsAllOfType(SD::DATA_TYPE_SOUND_LIST);
  }
  case CommandIDs::NewSetList:
    return table->DoesViewShowType(SD::DATA_TYPE_SOUND_LIST);
  case CommandIDs::SelectOnSynth:
    // The count test runs first, so the type scans happen only for a single selected row.
    return table->GetNumSelectedRows() == 1 && (table->AreSelectedRowsAllOfType(SD::DATA_TYPE_PERFORMANCE) ||
                                                table->AreSelectedRowsAllOfType(SD::DATA_TYPE_SOUND_LIST));
  case kDelete:
    // Short-circuit: the write-protection scan, which reads every selected record, runs only when
    // at least one row is selected.
    return table->GetNumSelectedRows() >= 1 && !table->IsAnySelectedRowWriteProtected();
  default:
    return false;
  }
}

} // namespace Aldervine::Lumenfold
