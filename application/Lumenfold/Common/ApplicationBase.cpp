// Start-up, windows and shutdown of the application.
#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/ThreadChecks.h"

#include "application/Lumenfold/Common/AboutComponent.h"
#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/Common/MainWindowComponentBase.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "core/Util/DeletedAtShutdown.h"
#include "core/Util/Logger.h"

#include <google/protobuf/stubs/common.h>

#include <cstdlib>

namespace Aldervine::Lumenfold {

namespace {

// The user's configuration folder: $XDG_CONFIG_HOME when it names an absolute
// folder (JUCE reads only user-dirs.dirs), else JUCE's ~/.config.
juce::File GetUserConfigurationFolder() {
  if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
      configHome != nullptr && juce::File::isAbsolutePath(configHome))
    return juce::File(configHome);
  return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

} // namespace

ApplicationBase::ApplicationBase()
    : mUndoManager(kUndoMaxUnits, kUndoMinTransactions), mTooltipWindow(nullptr, kTooltipDelayMs),
      mFileChooser(std::make_unique<JuceFileChooserService>()) {
  // Stops the program when the protobuf runtime is older than the schemas.
  GOOGLE_PROTOBUF_VERIFY_VERSION;
}

ApplicationBase::~ApplicationBase() = default;

ApplicationBase* ApplicationBase::GetInstance() {
  return dynamic_cast<ApplicationBase*>(juce::JUCEApplication::getInstance());
}

const juce::String ApplicationBase::getApplicationVersion() {
  return "1.0.1";
}

bool ApplicationBase::moreThanOneInstanceAllowed() {
  return false;
}

void ApplicationBase::initialise(const juce::String&) {
  LF_CHECK_MESSAGE_THREAD();
  mCommandManager = std::make_unique<juce::ApplicationCommandManager>();
  mCommandManager->registerAllCommandsForTarget(this);
  mCommandManager->getKeyMappings()->resetToDefaultMappings();

  mNetworkDiscovery = std::make_unique<NetworkDiscovery>(kDeviceNamePrefix);
  mNetworkDiscovery->SetDelegate(this);

  mMainMenuModel = std::make_unique<MainMenuModel>();
  mMainMenuModel->setApplicationCommandManagerToWatch(mCommandManager.get());

  mDeviceConnection = CreateDeviceConnection();
  // The last worker of a closed connection lets a waiting connection go on;
  // the application is looked up again on the message thread.
  mDeviceWorkers->SetIdleFunction([] {
    juce::MessageManager::callAsync([] {
      if (auto* application = ApplicationBase::GetInstance())
        application->RetryDeferredConnect();
    });
  });

  mLookAndFeel = std::make_unique<LibrarianLookAndFeel>();
  juce::LookAndFeel::setDefaultLookAndFeel(mLookAndFeel.get());

  // The user's configuration folder, sub-folder MIRX/lumenfold, as an
  // absolute path: JUCE places a relative folder name under the home folder.
  juce::PropertiesFile::Options options;
  options.applicationName = getApplicationName();
  options.filenameSuffix = ".preferences";
  options.folderName = GetUserConfigurationFolder().getChildFile("MIRX/lumenfold").getFullPathName();
  options.osxLibrarySubFolder = "Application Support";
  options.commonToAllUsers = false;
  options.ignoreCaseOfKeyNames = false;
  options.doNotSave = false;
  options.millisecondsBeforeSaving = kPreferencesSaveDelayMs;
  options.storageFormat = juce::PropertiesFile::storeAsXML;
  options.processLock = nullptr;
  mProperties.setStorageParameters(options);
  mProperties.getUserSettings();

  CreateWindows();

  triggerAsyncUpdate();
}

void ApplicationBase::handleAsyncUpdate() {
  LF_CHECK_MESSAGE_THREAD();
  // No global menu bar here: the window shows the bar, and the items of the
  // system's application menu go into its menus (AddApplicationMenuItems).
  if (mMainWindow != nullptr && mMainMenuModel != nullptr)
    mMainWindow->setMenuBar(mMainMenuModel.get());
}

void ApplicationBase::shutdown() {
  LF_CHECK_MESSAGE_THREAD();
  // An open chooser's completion would reach windows that are about to go.
  mFileChooser.reset();
  mNetworkDiscovery.reset();
  mDeferredHost.clear();
  // Running actions are detached from the application first: their workers
  // end on their own and touch nothing of it.
  mUndoManager.clearUndoHistory();
  if (mMainWindow != nullptr)
    mMainWindow->setMenuBar(nullptr);
  mMainMenuModel.reset();
  mCommandManager.reset();
  DeleteWindows();
  juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
  mDeviceWorkers->SetIdleFunction({});
  if (mDeviceConnection != nullptr) {
    mDeviceConnection->RemoveConnectionListener(this);
    mDeviceConnection->Close();
    // Workers never wait for the message thread and their calls fail fast
    // or at their deadline once closed, so this wait ends. Should it not, the
    // connection is left alive rather than freed under a worker.
    if (mDeviceWorkers->WaitUntilIdle(std::chrono::milliseconds(kShutdownWorkerWaitMs))) {
      mDeviceConnection.reset();
    } else {
      LF_LOG("Shutdown: %d device worker(s) still running; the device connection is kept\n",
             mDeviceWorkers->Count());
      (void)mDeviceConnection.release();
    }
  }
  ReleaseProcessServices();
}

void ApplicationBase::ReleaseProcessServices() {
  DeletedAtShutdown::DeleteAllInstances();
  google::protobuf::ShutdownProtobufLibrary();
}

juce::PropertiesFile* ApplicationBase::GetUserSettings() {
  LF_CHECK_MESSAGE_THREAD();
  if (mProperties.getStorageParameters().applicationName.isEmpty())
    return nullptr;
  return mProperties.getUserSettings();
}

MainWindowComponentBase* ApplicationBase::GetMainComponent() const {
  LF_CHECK_MESSAGE_THREAD();
  if (mMainWindow == nullptr)
    return nullptr;
  return dynamic_cast<MainWindowComponentBase*>(mMainWindow->getContentComponent());
}

void ApplicationBase::CreateWindows() {
  LF_CHECK_MESSAGE_THREAD();
  const juce::String title = getApplicationName();
  auto* content = CreateMainComponent();
  const juce::Colour background =
      juce::LookAndFeel::getDefaultLookAndFeel().isColourSpecified(juce::ResizableWindow::backgroundColourId)
          ? juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId)
          : juce::Colours::black;
  juce::String savedState;
  if (auto* settings = GetUserSettings())
    savedState = settings->getValue(MainWindow::kWindowStateKey);
  mMainWindow = std::make_unique<MainWindow>(title, background, content, savedState);
  mAboutComponent = std::make_unique<AboutComponent>(getApplicationName(), getApplicationVersion());
}

void ApplicationBase::DeleteWindows() {
  LF_CHECK_MESSAGE_THREAD();
  mMainWindow.reset();
  mAboutComponent.reset();
}

void ApplicationBase::ConnectWindows() {
  LF_CHECK_MESSAGE_THREAD();
  if (auto* content = GetMainComponent())
    content->HandleConnected();
}

void ApplicationBase::DisconnectWindows() {
  LF_CHECK_MESSAGE_THREAD();
  if (auto* content = GetMainComponent())
    content->HandleDisconnected();
  // Deletes the actions; a running one is detached and its worker ends on
  // its own, so the busy flag it held is cleared here.
  mUndoManager.clearUndoHistory();
  SetBusy(false);
  CommandStatusChanged();
}

uint64_t ApplicationBase::BeginBusy() {
  LF_CHECK_MESSAGE_THREAD();
  SetBusy(true);
  CommandStatusChanged();
  return mBusyGeneration;
}

void ApplicationBase::EndBusy(uint64_t token) {
  LF_CHECK_MESSAGE_THREAD();
  if (token != mBusyGeneration || !mBusy)
    return;
  SetBusy(false);
  CommandStatusChanged();
}

std::string ApplicationBase::GetRequiredDeviceProductCode() const {
  return "v52637";
}

std::string ApplicationBase::GetMinimumDeviceVersion() const {
  return {};
}

bool ApplicationBase::HasPreferencesMenu() const {
  return false;
}

juce::String ApplicationBase::GetDocumentationFileName() const {
  return {};
}

void ApplicationBase::CommandStatusChanged() {
  LF_CHECK_MESSAGE_THREAD();
  if (mCommandManager != nullptr)
    mCommandManager->commandStatusChanged();
}

} // namespace Aldervine::Lumenfold
