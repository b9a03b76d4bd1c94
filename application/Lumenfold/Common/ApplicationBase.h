#pragma once

#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/Common/DeviceWorkers.h"
#include "application/Lumenfold/Common/FileChooserService.h"
#include "application/Lumenfold/Common/NetworkDiscovery.h"
#include "application/Lumenfold/Common/ThreadChecks.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Aldervine::Lumenfold {

class AboutComponent;
class LibrarianLookAndFeel;
class MainWindow;
class MainWindowComponentBase;

// The root of the desktop program: starts and stops it, owns the command
// manager, the undo history, the preferences, the discovery, the menu bar and
// the windows, and follows the connection to one instrument.
//
// Threads: everything here runs on the message thread (checked). The device
// client's listener calls may come from its own thread; they only post an
// InternalMessage. The flags and strings below are read and written on the
// message thread only, so they need no lock.
class ApplicationBase : public juce::JUCEApplication,
                        public NetworkDiscovery::Delegate,
                        public DeviceConnection::Listener,
                        public juce::MessageListener,
                        public juce::AsyncUpdater {
public:
  // The menu bar; everything is forwarded to the running application.
  class MainMenuModel : public juce::MenuBarModel {
  public:
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;
  };

  // One connection event carried to the message thread.
  class InternalMessage : public juce::Message {
  public:
    enum Type {
      DisconnectedFromServer = 0,
      ClientClosed = 1,
      ConnectFailed = 2,
      RootObjectMissing = 3,
      ProductCodeMismatch = 4,
      DeviceVersionTooOld = 5,
    };
    explicit InternalMessage(int type) : mType(type) {}
    const int mType;
  };

  static constexpr int kRpcTimeoutMs = 1000;
  static constexpr int kLongRpcTimeoutMs = 4000;
  static constexpr int kControlPort = 50000;
  static constexpr int kConnectionAttempts = 5;
  static constexpr const char* kDeviceNamePrefix = "Mirx lumenfold";
  static constexpr const char* kRootObjectPath = "|";
  static constexpr int kUndoMaxUnits = 30000;
  static constexpr int kUndoMinTransactions = 30;
  static constexpr int kTooltipDelayMs = 700;
  static constexpr int kPreferencesSaveDelayMs = 3000;
  // How long shutdown waits for device workers before it gives up on them
  // (their calls have deadlines; the longest is kLongRpcTimeoutMs).
  static constexpr int kShutdownWorkerWaitMs = 3 * kLongRpcTimeoutMs;

  ApplicationBase();
  ~ApplicationBase() override;

  // The running application, or null.
  static ApplicationBase* GetInstance();

  const juce::String getApplicationVersion() override;
  bool moreThanOneInstanceAllowed() override;
  void initialise(const juce::String& commandLine) override;
  void shutdown() override;
  void getAllCommands(juce::Array<juce::CommandID>& commands) override;
  void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
  bool perform(const InvocationInfo& info) override;

  // The main window's content; the window owns it.
  virtual MainWindowComponentBase* CreateMainComponent() = 0;
  virtual void CreateWindows();
  virtual void DeleteWindows();
  virtual void ConnectWindows();
  virtual void DisconnectWindows();
  virtual std::string GetRequiredDeviceProductCode() const;
  // Empty: no version test.
  virtual std::string GetMinimumDeviceVersion() const;
  virtual bool HasPreferencesMenu() const;
  // Relative to the folder that holds the program; empty: no manual.
  virtual juce::String GetDocumentationFileName() const;
  virtual juce::StringArray GetMenuNames() const = 0;
  virtual void CreateMenu(juce::PopupMenu& menu, const juce::String& menuName);
  virtual void HandleMainMenuCommand(int itemId);

  void HandleAvailableHostsChanged(const std::vector<Bonjour::ServiceInfo>& services, int unresolvedCount) override;
  // Installs the menu bar once start-up has returned.
  void handleAsyncUpdate() override;
  void handleMessage(const juce::Message& message) override;
  void ConnectedToServer() override;
  void DisconnectedFromServer() override;
  void ClientClosed() override;

  // Connects to the instrument and accepts or rejects it; blocks the message
  // thread while it connects. While a device worker of an earlier connection
  // still runs, the connection waits for it to end (the last one posts the
  // retry); a later request replaces a waiting one.
  void ConnectToSynth(const juce::String& host, const juce::String& deviceName);
  // The host a connection waits for, empty when none waits.
  const juce::String& GetDeferredHost() const { return mDeferredHost; }

  // Shared state, for the windows, their commands and actions.
  bool IsBusy() const {
    LF_CHECK_MESSAGE_THREAD();
    return mBusy;
  }
  // Sets or clears the flag for whoever holds it now; work begun with
  // BeginBusy no longer clears it afterwards.
  void SetBusy(bool busy) {
    LF_CHECK_MESSAGE_THREAD();
    mBusy = busy;
    ++mBusyGeneration;
  }
  // Marks the application busy on behalf of one piece of work (an undoable
  // action) and tells the commands; the answer is that work's token.
  uint64_t BeginBusy();
  // Clears the flag begun with that token and tells the commands, unless it
  // has been set or cleared since (a disconnection clears it; work that
  // outlived its connection then leaves a newer holder alone).
  void EndBusy(uint64_t token);
  // The workers that may still call the device connection (any thread).
  const std::shared_ptr<DeviceWorkers>& GetDeviceWorkers() const { return mDeviceWorkers; }
  bool IsConnected() const {
    LF_CHECK_MESSAGE_THREAD();
    return mConnected;
  }
  bool IsConnectPending() const { return mConnectPending; }
  const juce::String& GetCurrentHost() const { return mCurrentHost; }
  const juce::String& GetCurrentDeviceName() const { return mCurrentDeviceName; }
  const juce::String& GetPendingHost() const { return mPendingHost; }
  const juce::String& GetPendingDeviceName() const { return mPendingDeviceName; }
  juce::UndoManager& GetUndoManager() { return mUndoManager; }
  juce::ApplicationCommandManager* GetCommandManager() const { return mCommandManager.get(); }
  juce::ApplicationProperties& GetProperties() { return mProperties; }
  // Null before start-up has set the storage options.
  juce::PropertiesFile* GetUserSettings();
  NetworkDiscovery* GetNetworkDiscovery() const { return mNetworkDiscovery.get(); }
  // The instruments of the last discovery report.
  const std::vector<Bonjour::ServiceInfo>& GetOfferedDevices() const { return mOfferedDevices; }
  MainWindow* GetMainWindow() const { return mMainWindow.get(); }
  // The main window's content, or null.
  MainWindowComponentBase* GetMainComponent() const;
  AboutComponent* GetAboutComponent() const { return mAboutComponent.get(); }
  MainMenuModel* GetMainMenuModel() const { return mMainMenuModel.get(); }
  DeviceConnection* GetDeviceConnection() const { return mDeviceConnection.get(); }
  // The file choosers of every command (FileChooserService.h); from
  // construction until shutdown, which closes an open chooser without a result.
  FileChooserService& GetFileChooser() const { return *mFileChooser; }
  // Replaces the file choosers (tests answer them from a queue).
  void SetFileChooser(std::unique_ptr<FileChooserService> fileChooser) { mFileChooser = std::move(fileChooser); }

  // Tells the menus and key mappings that command states may have changed.
  void CommandStatusChanged();

protected:
  // The device client, made once during start-up.
  virtual std::unique_ptr<DeviceConnection> CreateDeviceConnection() = 0;
  // The last steps of shutdown: the process's singletons (device client,
  // DNS-SD thread, ZeroMQ context) and the protobuf runtime.
  virtual void ReleaseProcessServices();
  // Opens a document with the desktop's default application.
  virtual void OpenDocument(const juce::String& url);

  // Items that on a desktop without a global menu bar go into the window's
  // own menus: Quit in File, Preferences in Edit, About in Help.
  void AddApplicationMenuItems(juce::PopupMenu& menu, const juce::String& menuName);

private:
  void PostInternalMessage(int type);
  // A connection that waited for the device workers, once none is left.
  void RetryDeferredConnect();
  void ShowConnectionAlert(const juce::String& title, const juce::String& text);
  // The instrument is gone: back to the waiting display.
  void HandleConnectionGone();
  void AddDeviceItems(juce::PopupMenu& menu);
  void HandleDeviceItem(int itemId);
  void ResetGlobalUtilitySettings();
  void OpenPdfManual();

  std::unique_ptr<LibrarianLookAndFeel> mLookAndFeel;
  std::unique_ptr<MainWindow> mMainWindow;
  std::unique_ptr<AboutComponent> mAboutComponent;
  std::unique_ptr<MainMenuModel> mMainMenuModel;
  std::unique_ptr<NetworkDiscovery> mNetworkDiscovery;
  juce::UndoManager mUndoManager;
  juce::String mCurrentHost;
  juce::String mCurrentDeviceName;
  juce::String mPendingHost;
  juce::String mPendingDeviceName;
  bool mConnected = false;
  bool mConnectPending = false;
  bool mBusy = false;
  uint64_t mBusyGeneration = 0;
  juce::String mDeferredHost;
  juce::String mDeferredDeviceName;
  juce::TooltipWindow mTooltipWindow;
  juce::ApplicationProperties mProperties;
  std::unique_ptr<juce::ApplicationCommandManager> mCommandManager;
  std::unique_ptr<DeviceConnection> mDeviceConnection;
  std::shared_ptr<DeviceWorkers> mDeviceWorkers = std::make_shared<DeviceWorkers>();
  std::unique_ptr<FileChooserService> mFileChooser;
  std::vector<Bonjour::ServiceInfo> mOfferedDevices;
};

} // namespace Aldervine::Lumenfold
