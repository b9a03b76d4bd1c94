/*
 * The librarian's application subclass. It hooks its main component, preferences dialog and
 * set-list window manager into ApplicationBase's window lifecycle: CreateWindows, then
 * ConnectWindows and DisconnectWindows, then DeleteWindows. At each step the base goes first,
 * except the flush in DeleteWindows, which runs before the base tears down. It adds its own
 * commands and menus, and each open set-list window appears in the Window menu under an item id
 * offset by its index. HandleMainMenuCommand maps that id back to the window.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"
#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LumenfoldDeviceConnection.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"

namespace Aldervine::Lumenfold {

namespace {
namespace StandardIDs = juce::StandardApplicationCommandIDs;
} // namespace

LibrarianApplication::LibrarianApplication() = default;

LibrarianApplication::~LibrarianApplication() {
  // The preferences dialog is destroyed before the set-list manager, the same order DeleteWindows
  // uses.
  mPreferencesComponent.reset();
  mSetListWindowManager.reset();
}

LibrarianApplication* LibrarianApplication::GetInstance() {
  // Null when no application runs or the running one is not a LibrarianApplication.
  return dynamic_cast<LibrarianApplication*>(juce::JUCEApplication::getInstance());
}

const juce::String LibrarianApplication::getApplicationName() {
  return "lumenfold Sound Librarian";
}

void LibrarianApplication::initialise(const juce::String& commandLine) {
  ApplicationBase::initialise(commandLine);
}

std::unique_ptr<DeviceConnection> LibrarianApplication::CreateDeviceConnection() {
  return CreateLumenfoldDeviceConnection();
}

MainWindowComponentBase* LibrarianApplication::CreateMainComponent() {
  LF_CHECK_MESSAGE_THREAD();
  // Start-up makes both before the windows.
  auto* device = GetDeviceConnection();
  auto* commandManager = GetCommandManager();
  LF_BUG(device != nullptr && commandManager != nullptr);
  // Builds the main component from the device connection, the command manager and the device
  // workers.
  auto component = std::make_unique<LibrarianMainComponent>(*device, *commandManager, GetDeviceWorkers());
  component->setSize(kMainComponentWidth, kMainComponentHeight);
  // Commands are registered before the default key mappings are installed and attached, so each
  // keypress reaches a registered command.
  commandManager->registerAllCommandsForTarget(component.get());
  commandManager->getKeyMappings()->resetToDefaultMappings();
  component->addKeyListener(commandManager->getKeyMappings());
  // Ownership goes to the caller as a raw pointer.
  return component.release();
}

void LibrarianApplication::CreateWindows() {
  ApplicationBase::CreateWindows();
  // Built from the user settings.
  mPreferencesComponent = std::make_unique<LibrarianPreferencesComponent>(*GetUserSettings());
  // Without a device connection the manager stays null; every other use in this class checks for
  // that.
  if (auto* device = GetDeviceConnection())
    mSetListWindowManager = std::make_unique<SetListWindowManager>(*this, *device);
}

void LibrarianApplication::DeleteWindows() {
  // Quitting right after an edit still stores it.
  if (mSetListWindowManager != nullptr)
    mSetListWindowManager->FlushPendingWrites();
  // The base tears its windows down first, then the preferences dialog and the manager go.
  ApplicationBase::DeleteWindows();
  mPreferencesComponent.reset();
  mSetListWindowManager.reset();
}

void LibrarianApplication::ConnectWindows() {
  // The base connects first, then the set-list windows.
  ApplicationBase::ConnectWindows();
  if (mSetListWindowManager != nullptr)
    mSetListWindowManager->Connect();
}

void LibrarianApplication::DisconnectWindows() {
  // The base disconnects first, then the set-list windows.
  ApplicationBase::DisconnectWindows();
  if (mSetListWindowManager != nullptr)
    mSetListWindowManager->Disconnect();
}

std::string LibrarianApplication::GetMinimumDeviceVersion() const {
  return "1.0.3";
}

bool LibrarianApplication::HasPreferencesMenu() const {
  return true;
}

juce::String LibrarianApplication::GetDocumentationFileName() const {
  return juce::String("Documentation") + "/" + "lumenfold_Sound_Librarian.pdf";
}

juce::StringArray LibrarianApplication::GetMenuNames() const {
  return {"File", "Edit", "Device", "Window", "Help"};
}

void LibrarianApplication::getAllCommands(juce::Array<juce::CommandID>& commands) {
  ApplicationBase::getAllCommands(commands);
  // Adds six ids to the base's list. Undo, redo and the reset command get their info from the base
  // in getCommandInfo.
  commands.add(CommandIDs::Preferences, CommandIDs::MainWindow, CommandIDs::CloseAllSetListWindows,
               StandardIDs::undo, StandardIDs::redo, CommandIDs::ResetGlobalUtilitySettings);
}

void LibrarianApplication::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) {
  switch (commandID) {
  case CommandIDs::Preferences:
    result.setInfo("Preferences...", "Edit application preferences", "General", 0);
    result.addDefaultKeypress(',', juce::ModifierKeys::commandModifier);
    // Inactive while the application is busy, like the main-window command below.
    result.setActive(!IsBusy());
    break;
  case CommandIDs::MainWindow:
    result.setInfo("Main Window", "Shows the Librarian's main window", "Windows", 0);
    result.setActive(!IsBusy());
    break;
  case CommandIDs::CloseAllSetListWindows:
    result.setInfo("Close All Set List Windows", "Closes all open Set List windows", "Windows", 0);
    // Also needs a manager with at least one open window.
    result.setActive(!IsBusy() && mSetListWindowManager != nullptr && mSetListWindowManager->GetNumWindows() > 0);
    break;
  default:
    // Every command not handled above, including undo, redo and reset, takes the base's info.
    ApplicationBase::getCommandInfo(commandID, result);
    break;
  }
}

// Each command handled here returns true even when its target is missing, so it still counts as
// handled.
bool LibrarianApplication::perform(const InvocationInfo& info) {
  switch (info.commandID) {
  case CommandIDs::Preferences:
    if (mPreferencesComponent != nullptr)
      mPreferencesComponent->ShowInDialog();
    return true;
  case CommandIDs::MainWindow:
    if (auto* window = GetMainWindow())
      window->toFront(true);
    return true;
  case CommandIDs::CloseAllSetListWindows:
    if (mSetListWindowManager != nullptr)
      mSetListWindowManager->CloseAllWindows();
    return true;
  default:
    return ApplicationBase::perform(info);
  }
}

void LibrarianApplication::CreateMenu(juce::PopupMenu& menu, const juce::String& menuName) {
  auto* commands = GetCommandManager();
  // Without a command manager every menu stays empty, including the base's menus.
  if (commands == nullptr)
    return;
  if (menuName == "File") {
    menu.addCommandItem(commands, CommandIDs::Import);
    menu.addCommandItem(commands, CommandIDs::Export);
    menu.addSeparator();
    menu.addCommandItem(commands, CommandIDs::ExportBundle);
    menu.addSeparator();
    menu.addCommandItem(commands, CommandIDs::Backup);
    menu.addCommandItem(commands, CommandIDs::Restore);
    menu.addSeparator();
    menu.addCommandItem(commands, CommandIDs::ResetGlobalUtilitySettings);
    menu.addSeparator();
  } else if (menuName == "Edit") {
    menu.addCommandItem(commands, StandardIDs::undo);
    menu.addCommandItem(commands, StandardIDs::redo);
    menu.addSeparator();
    menu.addCommandItem(commands, StandardIDs::del);
    menu.addCommandItem(commands, StandardIDs::cut);
    menu.addCommandItem(commands, CommandIDs::CutAndShiftSlots);
    menu.addCommandItem(commands, StandardIDs::copy);
    menu.addCommandItem(commands, StandardIDs::paste);
    menu.addCommandItem(commands, CommandIDs::InsertBefore);
    menu.addCommandItem(commands, CommandIDs::Duplicate);
    menu.addSeparator();
    menu.addCommandItem(commands, StandardIDs::selectAll);
    menu.addCommandItem(commands, StandardIDs::deselectAll);
    menu.addSeparator();
    menu.addCommandItem(commands, CommandIDs::NewSetList);
    menu.addCommandItem(commands, CommandIDs::OpenSetListEditor);
    menu.addCommandItem(commands, CommandIDs::SelectOnSynth);
  } else if (menuName == "Window") {
    menu.addCommandItem(commands, CommandIDs::MainWindow);
    menu.addSeparator();
    if (mSetListWindowManager != nullptr) {
      // Window k gets item id FirstSetListWindowItem + k under its window name: the third window
      // gets First + 2.
      for (int k = 0; k < mSetListWindowManager->GetNumWindows(); ++k)
        menu.addItem(MenuItemIDs::FirstSetListWindowItem + k, mSetListWindowManager->GetWindow(k)->getName(), true,
                     false);
    }
    menu.addSeparator();
    menu.addCommandItem(commands, CommandIDs::CloseAllSetListWindows);
    menu.addCommandItem(commands, CommandIDs::CloseCurrentSetListWindow);
  } else {
    ApplicationBase::CreateMenu(menu, menuName);
  }
}

void LibrarianApplication::HandleMainMenuCommand(int itemId) {
  // Ids in the set-list range map back to a window index.
  if (itemId >= MenuItemIDs::FirstSetListWindowItem && itemId <= MenuItemIDs::LastSetListWindowItem) {
    const int index = itemId - MenuItemIDs::FirstSetListWindowItem;
    // An index at or past the current window count is ignored, for example when windows have
    // closed since the menu was built.
    if (mSetListWindowManager != nullptr && index < mSetListWindowManager->GetNumWindows())
      mSetListWindowManager->GetWindow(index)->toFront(true);
    return;
  }
  ApplicationBase::HandleMainMenuCommand(itemId);
}

} // namespace Aldervine::Lumenfold
