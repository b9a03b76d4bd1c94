#pragma once

namespace Aldervine::Lumenfold {

// Ids of the commands of the menus and command targets; the toolkit's
// standard ids (quit, del, cut, copy, paste, selectAll, deselectAll, undo,
// redo) are used beside them.
namespace CommandIDs {
enum : int {
  ResetGlobalUtilitySettings = 1,
  Preferences = 2,
  OpenPDFManual = 3,
  About = 4,
  Import = 5,
  Export = 6,
  ExportBundle = 7,
  ImportSetList = 8,
  ExportSetList = 9,
  Backup = 10,
  Restore = 11,
  OpenSetListEditor = 13,
  InsertBefore = 14,
  CutAndShiftSlots = 15,
  Duplicate = 16,
  NewSetList = 17,
  SelectOnSynth = 18,
  MainWindow = 19,
  CloseCurrentSetListWindow = 20,
  CloseAllSetListWindows = 21,
};
} // namespace CommandIDs

// Menu item ids that are not commands.
namespace MenuItemIDs {
enum : int {
  NoConnectedDevicesItem = 299,
  FirstDeviceItem = 300,
  LastDeviceItem = 554,
  FirstSetListWindowItem = 1000,
  LastSetListWindowItem = 1099,
};
} // namespace MenuItemIDs

} // namespace Aldervine::Lumenfold
