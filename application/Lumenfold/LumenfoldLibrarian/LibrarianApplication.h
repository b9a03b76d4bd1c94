/*
 * Declares the librarian application, its fixed main-component size, and accessors to the set-list
 * window manager and preferences dialog that it owns. Both pointers are null before CreateWindows
 * and after DeleteWindows. The manager is also null when no device connection existed at
 * CreateWindows.
 */
#pragma once

#include "application/Lumenfold/Common/ApplicationBase.h"

#include <memory>

namespace Aldervine::Lumenfold {

class LibrarianPreferencesComponent;
class SetListWindowManager;

// The sound librarian: its name, main component, preferences dialog, set-list
// windows, minimum firmware, manual, and its File, Edit and Window menus.
class LibrarianApplication : public ApplicationBase {
public:
  // The size CreateMainComponent gives the main component.
  static constexpr int kMainComponentWidth = 800;
  static constexpr int kMainComponentHeight = 600;

  LibrarianApplication();
  ~LibrarianApplication() override;

  // The running application as a LibrarianApplication, or null.
  static LibrarianApplication* GetInstance();

  const juce::String getApplicationName() override;
  void initialise(const juce::String& commandLine) override;

  void getAllCommands(juce::Array<juce::CommandID>& commands) override;
  void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
  bool perform(const InvocationInfo& info) override;

  MainWindowComponentBase* CreateMainComponent() override;
  void CreateWindows() override;
  void DeleteWindows() override;
  void ConnectWindows() override;
  void DisconnectWindows() override;
  std::string GetMinimumDeviceVersion() const override;
  bool HasPreferencesMenu() const override;
  juce::String GetDocumentationFileName() const override;
  juce::StringArray GetMenuNames() const override;
  void CreateMenu(juce::PopupMenu& menu, const juce::String& menuName) override;
  void HandleMainMenuCommand(int itemId) override;

  // Not owned by the caller; null outside the span from CreateWindows to DeleteWindows, and
  // without a device.
  SetListWindowManager* GetSetListWindowManager() const { return mSetListWindowManager.get(); }
  LibrarianPreferencesComponent* GetPreferencesComponent() const { return mPreferencesComponent.get(); }

protected:
  std::unique_ptr<DeviceConnection> CreateDeviceConnection() override;

private:
  std::unique_ptr<SetListWindowManager> mSetListWindowManager;
  std::unique_ptr<LibrarianPreferencesComponent> mPreferencesComponent;
};

} // namespace Aldervine::Lumenfold
