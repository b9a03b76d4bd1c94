// The application's own commands and the menu bar.
#include "application/Lumenfold/Common/AboutComponent.h"
#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "core/Util/Logger.h"

namespace Aldervine::Lumenfold {

namespace {
namespace StandardIDs = juce::StandardApplicationCommandIDs;
} // namespace

// With no ApplicationBase running, the bar gets no menus instead of reaching through a null
// instance.
juce::StringArray ApplicationBase::MainMenuModel::getMenuBarNames() {
  LF_CHECK_MESSAGE_THREAD();
  if (auto* application = ApplicationBase::GetInstance())
    return application->GetMenuNames();
  return {};
}

juce::PopupMenu ApplicationBase::MainMenuModel::getMenuForIndex(int, const juce::String& menuName) {
  LF_CHECK_MESSAGE_THREAD();
  juce::PopupMenu menu;
  // The derived class's items come first; the application items (Quit, Preferences, About) are
  // then appended after a separator in the matching menu.
  if (auto* application = ApplicationBase::GetInstance()) {
    application->CreateMenu(menu, menuName);
    application->AddApplicationMenuItems(menu, menuName);
  }
  return menu;
}

void ApplicationBase::MainMenuModel::menuItemSelected(int menuItemID, int) {
  LF_CHECK_MESSAGE_THREAD();
  if (auto* application = ApplicationBase::GetInstance())
    application->HandleMainMenuCommand(menuItemID);
}

void ApplicationBase::getAllCommands(juce::Array<juce::CommandID>& commands) {
  LF_CHECK_MESSAGE_THREAD();
  // getCommandInfo and perform also answer the reset, undo and redo IDs, which this list leaves
  // out.
  commands.add(StandardIDs::quit, CommandIDs::OpenPDFManual, CommandIDs::About);
}

void ApplicationBase::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) {
  LF_CHECK_MESSAGE_THREAD();
  // Commands that change the device or undo history are active only while connected and while no
  // action holds the busy flag.
  const bool ready = mConnected && !mBusy;
  switch (commandID) {
  case CommandIDs::ResetGlobalUtilitySettings:
    result.setInfo("Reset Global Utility Settings...", "Resets all global Utility settings to defaults", "General", 0);
    result.setActive(ready);
    break;
  case CommandIDs::OpenPDFManual:
    result.setInfo("Open PDF Manual", "Shows the application documentation", "General", 0);
    break;
  case CommandIDs::About:
    result.setInfo("About " + getApplicationName(), "Shows information about this application", "General", 0);
    break;
  case StandardIDs::undo: {
    const auto description = mUndoManager.getUndoDescription();
    // With an undo description "Set Volume" the item reads "Undo Set Volume"; with none it is just
    // "Undo".
    result.setInfo(description.isEmpty() ? juce::String("Undo") : "Undo " + description, "Undo the last operation",
                   "Editing", 0);
    result.addDefaultKeypress('z', juce::ModifierKeys::commandModifier);
    result.setActive(ready && mUndoManager.canUndo());
    break;
  }
  case StandardIDs::redo: {
    const auto description = mUndoManager.getRedoDescription();
    result.setInfo(description.isEmpty() ? juce::String("Redo") : "Redo " + description, "Redo the last operation",
                   "Editing", 0);
    result.addDefaultKeypress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
    result.setActive(ready && mUndoManager.canRedo());
    break;
  }
  default:
    // Other IDs, including the standard quit, get their name and keys from JUCEApplication.
    juce::JUCEApplication::getCommandInfo(commandID, result);
    break;
  }
}

bool ApplicationBase::perform(const InvocationInfo& info) {
  LF_CHECK_MESSAGE_THREAD();
  switch (info.commandID) {
  case CommandIDs::ResetGlobalUtilitySettings:
    ResetGlobalUtilitySettings();
    return true;
  case CommandIDs::OpenPDFManual:
    OpenPdfManual();
    return true;
  case CommandIDs::About:
    // About counts as handled even when the About component has not been made.
    if (mAboutComponent != nullptr)
      mAboutComponent->ShowInDialog();
    return true;
  case StandardIDs::quit:
    systemRequestedQuit();
    return true;
  case StandardIDs::undo:
    mUndoManager.undo();
    return true;
  case StandardIDs::redo:
    mUndoManager.redo();
    return true;
  default:
    return false;
  }
}

void ApplicationBase::ResetGlobalUtilitySettings() {
  LF_CHECK_MESSAGE_THREAD();
  // No callback is given, so the box runs modally and blocks the message thread until answered;
  // confirmed is the user's choice.
  const bool confirmed = juce::AlertWindow::showOkCancelBox(
      juce::MessageBoxIconType::QuestionIcon, "Reset Global Utility Settings",
      "This will reset all the global lumenfold settings (listed under Utility) to factory defaults. Continue?", {}, {},
      nullptr, nullptr);
  // A cancelled box or a missing connection ends here before anything is sent.
  if (!confirmed || mDeviceConnection == nullptr)
    return;
  // An object the instrument does not have is passed over; the other steps
  // still run. The results are not examined: the client logs failures.
  for (const char* path : {"|System Preferences", "|lumenfold"}) {
    if (auto object = mDeviceConnection->GetObject(path))
      object->RecallDefaultSettings();
    else
      LF_LOG("Reset Global Utility Settings: the device has no object '%s'\n", path);
  }
  // The global settings are written once after both paths, whether or not either object was found.
  mDeviceConnection->WriteGlobalSettings();
}

void ApplicationBase::OpenPdfManual() {
  LF_CHECK_MESSAGE_THREAD();
  // An empty documentation name makes getChildFile return the program's folder itself, which
  // existsAsFile rejects, so the warning is shown.
  const juce::File manual = juce::File::getSpecialLocation(juce::File::currentApplicationFile)
                                .getParentDirectory()
                                .getChildFile(GetDocumentationFileName());
  if (manual.existsAsFile()) {
    // The full path goes to the desktop's default opener as a file: URL.
    OpenDocument("file:" + manual.getFullPathName());
    return;
  }
  juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Warning",
                                    "Missing help file:\n'" + manual.getFullPathName() + "'");
}

void ApplicationBase::OpenDocument(const juce::String& url) {
  LF_CHECK_MESSAGE_THREAD();
  juce::Process::openDocument(url, {});
}

void ApplicationBase::CreateMenu(juce::PopupMenu& menu, const juce::String& menuName) {
  LF_CHECK_MESSAGE_THREAD();
  if (menuName == "Device") {
    AddDeviceItems(menu);
  } else if (menuName == "Help") {
    // The manual item appears only when a derived class names a documentation file.
    if (GetDocumentationFileName().isNotEmpty())
      menu.addCommandItem(mCommandManager.get(), CommandIDs::OpenPDFManual);
  }
}

void ApplicationBase::AddApplicationMenuItems(juce::PopupMenu& menu, const juce::String& menuName) {
  LF_CHECK_MESSAGE_THREAD();
  // Before start-up has made the command manager, or after shutdown has freed it, no application
  // items are added.
  if (mCommandManager == nullptr)
    return;
  if (menuName == "File") {
    menu.addSeparator();
    menu.addCommandItem(mCommandManager.get(), StandardIDs::quit);
  } else if (menuName == "Edit") {
    if (HasPreferencesMenu()) {
      menu.addSeparator();
      menu.addCommandItem(mCommandManager.get(), CommandIDs::Preferences);
    }
  } else if (menuName == "Help") {
    menu.addSeparator();
    menu.addCommandItem(mCommandManager.get(), CommandIDs::About);
  }
}

void ApplicationBase::HandleMainMenuCommand(int itemId) {
  LF_CHECK_MESSAGE_THREAD();
  // Every selected menu item that is not a command goes to the device item handler; a derived
  // class may override this to handle its own IDs first.
  HandleDeviceItem(itemId);
}

} // namespace Aldervine::Lumenfold
