// The running librarian under Xvfb, with a scripted instrument behind the
// device connection: start-up and shutdown, the connection state machine and
// its alerts, the Device menu, the commands and the menus.
#include "app/ShellTestSupport.h"
#include "application/Lumenfold/Common/AboutComponent.h"
#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"
#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLab.h"
#include "support/PopupMenus.h"
#include "support/PrivateFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

using namespace Aldervine::Lumenfold;
using Bonjour::ServiceInfo;
using lftest::AlertWatcher;
using lftest::FakeDeviceConnection;
using lftest::Drain;
using lftest::NoModalWindows;
using lftest::PumpMessagesUntil;
using lftest::TestLibrarianApplication;
using lftest::TestObject;
using ::testing::ElementsAre;
namespace StandardIDs = juce::StandardApplicationCommandIDs;

// Installed as JUCE's createInstance so that no application object is made by the framework; the
// fixture constructs the librarian itself and calls initialise by hand.
juce::JUCEApplicationBase* CreateNoApplication() {
  return nullptr;
}

// A resolved DNS-SD entry in the local domain with the _mirx-synth._tcp type and port 50000. The
// expected "Connect ... 50000" calls check against that port.
ServiceInfo Device(const std::string& name, const std::string& host) {
  return ServiceInfo("local.", "_mirx-synth._tcp.", name, host, 50000, {}, true);
}

// A flat, comparable copy of one popup item, so that whole menus can be matched with ElementsAre.
// The defaulted == compares all four fields.
struct MenuEntry {
  int mId = 0;
  std::string mText;
  bool mEnabled = false;
  bool mTicked = false;
  bool operator==(const MenuEntry&) const = default;
};
// Lets gtest print mismatching entries readably. "disabled" and "ticked" appear only when the item
// differs from an enabled, unticked one.
std::ostream& operator<<(std::ostream& out, const MenuEntry& e) {
  return out << "{" << e.mId << " '" << e.mText << "'" << (e.mEnabled ? "" : " disabled") << (e.mTicked ? " ticked" : "")
             << "}";
}
// Entries records every separator as this value (id 0, enabled), so the expected lists can name it
// as one constant.
const MenuEntry kSeparator{0, "---", true, false};

class Shell : public ::testing::Test {
protected:
  // Runs once, before the first SetUp starts an application. Discovery in these tests comes only
  // from Report and direct HandleAvailableHostsChanged calls.
  static void SetUpTestSuite() { lftest::UseNoDnsSdDaemon(); }

  // Each test gets a fresh private folder as XDG_CONFIG_HOME. Saved window state and preferences
  // therefore never come from another test or from the user's own settings.
  void SetUp() override {
    mConfigFolder.emplace("lf-shell");
    mConfigHome = juce::File(mConfigFolder->String());
    setenv("XDG_CONFIG_HOME", mConfigHome.getFullPathName().toRawUTF8(), 1);

    // The instrument's set-list objects.
    mItems.mChildren.clear();
    // One TestObject per slot, owned by mSlots and linked as a child of Items. Tests compare the
    // manager's slot listeners against these exact pointers.
    for (int i = 0; i < SetListWindowManager::kNumSlots; ++i) {
      mSlots.push_back(std::make_unique<TestObject>("Slot " + std::to_string(i)));
      mItems.mChildren.push_back(mSlots.back().get());
    }
    // This builds the tree Set List → Items → slots, which the set-list manager walks to attach
    // its slot listeners. DeviceWithoutSetListItems empties Set List to cover the missing case.
    mSetList.mChildren.push_back(&mItems);
    StartApplication();
  }

  void TearDown() override {
    StopApplication();
    unsetenv("XDG_CONFIG_HOME");
    mConfigFolder.reset();
  }

  // Can be called again after StopApplication to simulate a restart against the same config
  // folder, as the shutdown and preferences tests do.
  void StartApplication() {
    auto device = std::make_unique<FakeDeviceConnection>();
    // The application takes ownership of the fake. mDevice is only a raw view of it, valid until
    // StopApplication clears it.
    mDevice = device.get();
    // Paths the fake answers GetObject with. The root "|" is set or erased per case by the
    // rejection test.
    mDevice->mObjects["|lumenfold|Set List Select"] = &mSetListSelect;
    mDevice->mObjects["|lumenfold|Set List"] = &mSetList;
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    mApp = std::make_unique<TestLibrarianApplication>(std::move(device));
    mApp->initialise({});
    // The menu bar arrives with the asynchronous update.
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->GetMainWindow()->getMenuBarComponent() != nullptr; }));
  }

  // Returns at once when no application is running, so TearDown still works after a test that shut
  // the application down and reset it itself.
  void StopApplication() {
    if (mApp == nullptr)
      return;
    mApp->shutdown();
    mApp.reset();
    // Cleared because the fake was owned by, and went away with, the application.
    mDevice = nullptr;
    // Restored so that no later test inherits this factory.
    juce::JUCEApplicationBase::createInstance = nullptr;
  }

  // Hands the discovery result straight to the application, with unresolved counting instances
  // still being resolved. It then runs the queued messages through Drain with NoModalWindows and
  // fails the test when that returns false.
  void Report(const std::vector<ServiceInfo>& services, int unresolved = 0) {
    mApp->HandleAvailableHostsChanged(services, unresolved);
    ASSERT_TRUE(Drain(NoModalWindows));
  }

  // Builds the named menu through the main menu model as the menu bar would. The index 0 is passed
  // for every name, so the lookup goes by name.
  std::vector<MenuEntry> Menu(const juce::String& name) {
    return Entries(mApp->GetMainMenuModel()->getMenuForIndex(0, name));
  }
  static std::vector<MenuEntry> Entries(const juce::PopupMenu& menu) {
    std::vector<MenuEntry> entries;
    // MenuItemIterator walks only the top level here, so the items of any submenu are not listed.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
      const auto& item = it.getItem();
      if (item.isSeparator)
        entries.push_back(kSeparator);
      else
        entries.push_back({item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked});
    }
    return entries;
  }
  // The item of the menu with that id.
  MenuEntry Item(const juce::String& menu, int id) {
    for (const auto& e : Menu(menu))
      if (e.mId == id)
        return e;
    // A default entry (id 0, empty text, disabled) stands for "not found", so a missing item fails
    // the tests' text and enabled checks.
    return {};
  }

  // As the menus and keys see the command while the main window has the
  // keyboard focus (on a display shared with other tests the focus may be
  // anywhere): its chain of targets from the main component on.
  bool CommandEnabled(int id) {
    auto* target = Main().getTargetForCommand(id);
    // No target in the chain means nobody handles the command, and that counts as disabled.
    if (target == nullptr)
      return false;
    juce::ApplicationCommandInfo info(id);
    target->getCommandInfo(id, info);
    // Only the isDisabled bit decides. Ticked and other flags filled by getCommandInfo are
    // ignored.
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
  }

  // Requires the main component to be a LibrarianMainComponent; the reference is taken from the
  // dynamic_cast without a null check.
  LibrarianMainComponent& Main() { return *dynamic_cast<LibrarianMainComponent*>(mApp->GetMainComponent()); }
  bool PanelVisible() { return Main().GetConnectionComponent().isVisible(); }
  juce::String Status() { return Main().GetConnectionComponent().GetStatusLabel().getText(); }

  // Offers exactly one resolved instrument, which the application connects to by itself. The whole
  // handshake with the fake completes inside Report's drain, which is why the assert can follow at
  // once.
  void ConnectTo(const std::string& name, const std::string& host) {
    Report({Device(name, host)});
    ASSERT_TRUE(mApp->IsConnected());
  }

  std::optional<lftest::PrivateFolder> mConfigFolder;
  juce::File mConfigHome;
  // Objects the fake hands out by path. They live in the fixture, so the application only ever
  // holds pointers to them.
  TestObject mSetListSelect{"Set List Select"};
  TestObject mSetList{"Set List"};
  TestObject mItems{"Items"};
  std::vector<std::unique_ptr<TestObject>> mSlots;
  FakeDeviceConnection* mDevice = nullptr;
  // Declared last so it is destroyed first, before the TestObjects its device connection points
  // at.
  std::unique_ptr<TestLibrarianApplication> mApp;
};

// --- Start-up and shutdown ---

TEST_F(Shell, StartsWithTheMainWindowWaitingAndTheCommandsRegistered) {
  auto* window = mApp->GetMainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getName(), "lumenfold Sound Librarian");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isUsingNativeTitleBar());
  EXPECT_TRUE(window->isResizable());
  // Without a saved state: centred at the content's 800 x 600, then raised
  // to the minimum height.
  EXPECT_EQ(window->getWidth(), 800);
  EXPECT_EQ(window->getHeight(), 630);
  ASSERT_NE(window->getConstrainer(), nullptr);
  EXPECT_EQ(window->getConstrainer()->getMinimumWidth(), 700);
  EXPECT_EQ(window->getConstrainer()->getMinimumHeight(), 630);
  EXPECT_EQ(window->getConstrainer()->getMaximumWidth(), 32000);

  EXPECT_TRUE(PanelVisible());
  EXPECT_EQ(Status(), "Waiting for device...");
  EXPECT_FALSE(Main().GetConnectionComponent().GetHintLabel().isVisible());
  // The connection panel starts directly below the 66-pixel header.
  EXPECT_EQ(Main().GetHeader().getBounds().getHeight(), 66);
  EXPECT_EQ(Main().GetConnectionComponent().getY(), 66);

  EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &window->getLookAndFeel());
  // While running, the librarian's look-and-feel is the process default. The shutdown test checks
  // that it is removed again.
  EXPECT_NE(dynamic_cast<LibrarianLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

  juce::Array<juce::CommandID> commands;
  mApp->getAllCommands(commands);
  // juce::Array equality compares element by element, so this also fixes the registration order.
  EXPECT_EQ(commands, juce::Array<juce::CommandID>({StandardIDs::quit, CommandIDs::OpenPDFManual, CommandIDs::About,
                                                    CommandIDs::Preferences, CommandIDs::MainWindow,
                                                    CommandIDs::CloseAllSetListWindows, StandardIDs::undo,
                                                    StandardIDs::redo, CommandIDs::ResetGlobalUtilitySettings}));
  // The main component's commands are registered too, in its order.
  juce::Array<juce::CommandID> mainCommands;
  Main().getAllCommands(mainCommands);
  EXPECT_EQ(mainCommands.size(), 12);
  for (auto id : mainCommands)
    EXPECT_NE(mApp->GetCommandManager()->getCommandForID(id), nullptr) << id;
  // The chain runs from the main component to the application, which CommandEnabled relies on for
  // application-level commands.
  EXPECT_EQ(Main().getNextCommandTarget(), mApp.get());
  EXPECT_FALSE(mApp->moreThanOneInstanceAllowed());
  EXPECT_EQ(mApp->getApplicationVersion(), "1.0.1");

  EXPECT_FALSE(mApp->IsConnected());
  EXPECT_EQ(mDevice->CountCalls("Connect"), 0) << "nothing connects before discovery reports";
}

TEST_F(Shell, ShutdownUnregistersClosesAndSavesTheWindowState) {
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  auto* device = mDevice;
  device->TakeCalls();
  // The size 900 x 700 is chosen so the saved "MainWindow" string can be searched for "900 700"
  // below.
  mApp->GetMainWindow()->setBounds(40, 50, 900, 700);
  auto* settings = mApp->GetUserSettings();
  mApp->shutdown();
  EXPECT_EQ(mApp->GetMainWindow(), nullptr);
  EXPECT_EQ(mApp->GetSetListWindowManager(), nullptr);
  EXPECT_EQ(mApp->GetDeviceConnection(), nullptr);
  EXPECT_FALSE(settings->getValue("MainWindow").isEmpty());
  EXPECT_TRUE(settings->getValue("MainWindow").contains("900 700")) << settings->getValue("MainWindow");
  // Shutdown takes the librarian's look-and-feel back out of the default slot.
  EXPECT_EQ(dynamic_cast<LibrarianLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
  mApp.reset();
  // Reset by hand because StartApplication follows; TearDown then stops the newly started
  // application.
  juce::JUCEApplicationBase::createInstance = nullptr;

  // The next start restores it.
  StartApplication();
  EXPECT_EQ(mApp->GetMainWindow()->getBounds(), juce::Rectangle<int>(40, 50, 900, 700));
}

TEST_F(Shell, ShutdownRemovesTheListenerBeforeClosing) {
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  // Holds on to the call log itself so it can be read after shutdown releases the connection.
  // TakeCalls empties it first, leaving only the shutdown's calls.
  const auto calls = mDevice->GetCallLog();
  mDevice->TakeCalls();
  mApp->shutdown();
  EXPECT_THAT(*calls, ElementsAre("RemoveConnectionListener", "Close"));
  EXPECT_EQ(mApp->mProcessServicesReleased, 1) << "after the client is closed";
  // The close told nobody: nothing reaches the application afterwards.
  ASSERT_TRUE(Drain(NoModalWindows));
  // Still reported connected, because the listener was removed before Close and so no
  // disconnection reached the application.
  EXPECT_TRUE(mApp->IsConnected());
  mApp.reset();
  juce::JUCEApplicationBase::createInstance = nullptr;
}

TEST_F(Shell, MainWindowCloseButtonAsksToQuit) {
  mApp->GetMainWindow()->closeButtonPressed();
  EXPECT_EQ(mApp->mQuitRequests, 1);
  // The quit command takes the same route as the close button and counts one more request.
  mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(StandardIDs::quit));
  EXPECT_EQ(mApp->mQuitRequests, 2);
}

TEST_F(Shell, PreferencesAreWrittenAfterTheDelayAndReadBack) {
  auto* settings = mApp->GetUserSettings();
  const juce::File file = settings->getFile();
  EXPECT_EQ(file, mConfigHome.getChildFile("MIRX/lumenfold/lumenfold Sound Librarian.preferences"));
  settings->setValue("SetListSelection", SetListSelectionChoices[2]);
  EXPECT_TRUE(settings->needsToBeSaved()) << "not written at once";
  // Written by the store's own timer, 3 s after the change.
  ASSERT_TRUE(PumpMessagesUntil([&] { return file.existsAsFile() && !settings->needsToBeSaved(); }, 10000));
  juce::PropertiesFile::Options options;
  // Read back as XML. A store written in another format would fail this reread.
  options.storageFormat = juce::PropertiesFile::storeAsXML;
  juce::PropertiesFile reread(file, options);
  EXPECT_EQ(reread.getValue("SetListSelection"), SetListSelectionChoices[2]);

  // A new start reads it.
  StopApplication();
  StartApplication();
  EXPECT_EQ(mApp->GetUserSettings()->getValue("SetListSelection"), SetListSelectionChoices[2]);
}

// --- Connection state machine ---

TEST_F(Shell, ConnectsByItselfToTheOneOfferedInstrumentAndAcceptsIt) {
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  // The full handshake in order: timeouts, connect to the reported host and port with this
  // application's name, root lookup, clock, activity, then the objects the shell follows.
  EXPECT_THAT(mDevice->TakeCalls(),
              ElementsAre("SetRpcTimeouts 1000 4000", "Connect lumenfold Sound Librarian lab-a.local. 50000 ''",
                          "GetObject |", "SetCurrentServerDateTime", "PreventActivity 0",
                          "GetObject |Current Performance|Select", "GetObject |lumenfold|Set List Select",
                          "GetObject |lumenfold|Set List"));
  EXPECT_TRUE(mApp->IsConnected());
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-a.local.");
  EXPECT_EQ(mApp->GetCurrentDeviceName(), "Mirx lumenfold A");
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_FALSE(PanelVisible());
  // Exactly one listener registered for this connection. The five-failure test expects none to
  // remain.
  EXPECT_EQ(mDevice->NumListeners(), 1u);

  // The set-list window manager follows the selection and the 64 slots.
  auto* manager = mApp->GetSetListWindowManager();
  EXPECT_EQ(manager->GetObject().get(), &mSetListSelect);
  for (int slot = 0; slot < SetListWindowManager::kNumSlots; ++slot)
    EXPECT_EQ(manager->GetSlotListener(slot).GetObject().get(), mSlots[static_cast<size_t>(slot)].get()) << slot;

  // Device items start at id 300 in offer order, label as "name (host)", and tick the connected
  // instrument.
  EXPECT_THAT(Menu("Device"), ElementsAre(MenuEntry{300, "Mirx lumenfold A (lab-a.local.)", true, true}));
  EXPECT_TRUE(CommandEnabled(CommandIDs::ResetGlobalUtilitySettings));
}

// Set List has no Items child here, so only the selection object is attached.
TEST_F(Shell, DeviceWithoutSetListItemsLeavesTheSlotListenersUnattached) {
  mSetList.mChildren.clear();
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  auto* manager = mApp->GetSetListWindowManager();
  EXPECT_EQ(manager->GetObject().get(), &mSetListSelect);
  for (int slot = 0; slot < SetListWindowManager::kNumSlots; ++slot)
    EXPECT_EQ(manager->GetSlotListener(slot).GetObject(), nullptr) << slot;
}

TEST_F(Shell, WaitsForTheUserWhenSeveralAreOfferedOrOneIsUnresolved) {
  Report({Device("Mirx lumenfold A", "lab-a.local."), Device("Mirx lumenfold B", "Mirxlumenfold-B.local.")});
  EXPECT_EQ(mDevice->CountCalls("Connect"), 0);
  EXPECT_EQ(Status(), "Please select a device");
  EXPECT_TRUE(Main().GetConnectionComponent().GetHintLabel().isVisible());
  EXPECT_EQ(Main().GetConnectionComponent().GetHintLabel().getText(),
            "Multiple devices detected. Please select one from the Devices menu.");
  // Both items stay unticked because nothing is connected. The second shows the name alone, unlike
  // the first.
  EXPECT_THAT(Menu("Device"), ElementsAre(MenuEntry{300, "Mirx lumenfold A (lab-a.local.)", true, false},
                                          MenuEntry{301, "Mirx lumenfold B", true, false}));

  // One left, but another instance still resolving: no connection yet.
  Report({Device("Mirx lumenfold B", "Mirxlumenfold-B.local.")}, 1);
  EXPECT_EQ(mDevice->CountCalls("Connect"), 0);
  EXPECT_EQ(Status(), "Waiting for device...");
  EXPECT_FALSE(Main().GetConnectionComponent().GetHintLabel().isVisible());

  // Resolved: it connects.
  Report({Device("Mirx lumenfold B", "Mirxlumenfold-B.local.")}, 0);
  EXPECT_TRUE(mApp->IsConnected());
  EXPECT_EQ(mApp->GetCurrentHost(), "Mirxlumenfold-B.local.");
}

// Id 299 is the placeholder: choosing it connects nothing, and it is disabled while the
// application is busy.
TEST_F(Shell, NoInstrumentOfferedShowsTheDisabledPlaceholderItem) {
  EXPECT_THAT(Menu("Device"), ElementsAre(MenuEntry{299, "No connected devices", true, false}));
  mApp->HandleMainMenuCommand(299);
  EXPECT_EQ(mDevice->CountCalls("Connect"), 0);
  mApp->SetBusy(true);
  EXPECT_THAT(Menu("Device"), ElementsAre(MenuEntry{299, "No connected devices", false, false}));
}

// One handshake outcome: the product code, the firmware string and whether "|" resolves. An empty
// title means the instrument is accepted.
struct RejectionCase {
  const char* what;
  std::string productCode;
  std::string version;
  bool hasRoot;
  const char* title; // empty: accepted
  const char* text;
};

TEST_F(Shell, RejectsTheWrongInstrumentWithAnAlertThenClosesAndWaits) {
  const char* communication = "Communication Error";
  const char* unable = "Unable to communicate with device";
  const char* update = "Please update the lumenfold to 1.0.3 or newer before connecting.";
  // The version cases show a numeric, part-by-part comparison: "1.0.10" passes while "1.0.2"
  // fails, and "1.0" without a third part fails. The product code is compared case-sensitively.
  const RejectionCase cases[] = {
      {"another product", "v52638", "1.0.3", true, communication, unable},
      {"product code differing in case only", "V52637", "1.0.3", true, communication, unable},
      {"firmware 1.0.2", "v52637", "1.0.2", true, communication, update},
      {"firmware 1.0", "v52637", "1.0", true, communication, update},
      {"firmware 0.9.9", "v52637", "0.9.9", true, communication, update},
      {"firmware 1.0.10", "v52637", "1.0.10", true, "", ""},
      {"firmware 1.0.3", "v52637", "1.0.3", true, "", ""},
      {"no root object", "v52637", "1.0.3", false, communication, unable},
  };
  // A fresh host per case, so no case meets the previous case's instrument as current or as just
  // rejected.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mDevice->mProductCode = c.productCode;
    mDevice->mVersion = c.version;
    if (c.hasRoot)
      mDevice->mObjects["|"] = &mDevice->mRoot;
    else
      mDevice->mObjects.erase("|");
    auto* device = mDevice;
    // The predicate is evaluated when an alert appears, and its answer is kept as
    // mCheckedWhenSeen.
    AlertWatcher alerts([device] { return device->IsConnectionClosed(); });
    const std::string host = "host-" + std::to_string(++run) + ".local.";
    Report({Device("Mirx lumenfold X", host)});
    if (std::string(c.title).empty()) {
      EXPECT_TRUE(mApp->IsConnected());
      EXPECT_TRUE(alerts.mSeen.empty());
      EXPECT_FALSE(PanelVisible());
      // An accepted case is disconnected and drained so that the next case starts from waiting.
      mDevice->LoseConnection();
      ASSERT_TRUE(Drain(NoModalWindows));
      continue;
    }
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_EQ(alerts.mSeen[0].mTitle, c.title);
    EXPECT_EQ(alerts.mSeen[0].mText, c.text);
    EXPECT_EQ(alerts.mSeen[0].mIcon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(alerts.mSeen[0].mButtons, juce::StringArray("Ok"));
    EXPECT_TRUE(alerts.mSeen[0].mCheckedWhenSeen) << "closed before the alert's message loop runs";
    EXPECT_FALSE(mApp->IsConnected());
    EXPECT_TRUE(mDevice->IsConnectionClosed());
    EXPECT_TRUE(PanelVisible());
    EXPECT_EQ(mApp->GetCurrentHost(), "");
    // Never connected while a previous connection was still open.
    EXPECT_EQ(mDevice->mConnectsOnLiveConnection, 0);
  }
}

TEST_F(Shell, RejectedInstrumentIsNotConnectedAgainWhileItsConnectionIsOpen) {
  mDevice->mProductCode = "v00000";
  // The report connects, and the rejection waits in the queue with the
  // connection open; a second report and a Device item come before it.
  mApp->HandleAvailableHostsChanged({Device("Mirx lumenfold A", "lab-a.local.")}, 0);
  EXPECT_FALSE(mDevice->IsConnectionClosed());
  mApp->HandleAvailableHostsChanged({Device("Mirx lumenfold B", "lab-b.local.")}, 0);
  // Item 300 is B now, the only instrument offered. Choosing it while A's connection is open
  // connects nothing.
  mApp->HandleMainMenuCommand(300);
  EXPECT_EQ(mDevice->CountCalls("Connect"), 1);
  EXPECT_EQ(mDevice->mConnectsOnLiveConnection, 0);
  AlertWatcher alerts;
  ASSERT_TRUE(Drain(NoModalWindows));
  EXPECT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_TRUE(mDevice->IsConnectionClosed());

  // Closed now: the user may choose it again.
  mDevice->mProductCode = "v52637";
  // Item 300 still stands for B, and with A's connection closed the choice goes through.
  mApp->HandleMainMenuCommand(300);
  EXPECT_TRUE(mApp->IsConnected());
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-b.local.");
}

TEST_F(Shell, FiveFailedAttemptsShowOneConnectionError) {
  // Each Connect takes the next result in turn. As these tests use it, 1 is a failed attempt worth
  // retrying and 0 is success.
  mDevice->mConnectResults = {1, 1, 1, 1, 1};
  AlertWatcher alerts;
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  EXPECT_EQ(mDevice->CountCalls("Connect"), 5);
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Connection Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Unable to connect to the device");
  EXPECT_EQ(alerts.mSeen[0].mButtons, juce::StringArray("Ok"));
  EXPECT_FALSE(mApp->IsConnected());
  EXPECT_TRUE(PanelVisible());
  EXPECT_EQ(Status(), "Waiting for device...");
  // Nothing is left listening after the given-up attempts.
  EXPECT_EQ(mDevice->NumListeners(), 0u);
}

TEST_F(Shell, ConnectsOnTheFifthAttemptAndStopsAtAnUnknownResult) {
  mDevice->mConnectResults = {1, 1, 1, 1, 0};
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  EXPECT_EQ(mDevice->CountCalls("Connect"), 5);
  EXPECT_TRUE(mApp->IsConnected());
  mDevice->LoseConnection();
  ASSERT_TRUE(Drain(NoModalWindows));

  mDevice->TakeCalls();
  // A single unknown result: the first attempt ends the series and is reported with one alert.
  mDevice->mConnectResults = {7};
  AlertWatcher alerts;
  Report({Device("Mirx lumenfold B", "lab-b.local.")});
  EXPECT_EQ(mDevice->CountCalls("Connect"), 1) << "a result other than 0 or 1 ends the attempts";
  EXPECT_EQ(alerts.mSeen.size(), 1u);
}

TEST_F(Shell, LostConnectionReturnsToWaitingWithoutAlertAndDoesNotReconnectByItself) {
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  // History and a set-list window exist before the loss so that the checks below can see both
  // cleared.
  mApp->GetUndoManager().beginNewTransaction("Rename");
  EXPECT_TRUE(mApp->GetSetListWindowManager()->GetObject() != nullptr);
  mApp->GetSetListWindowManager()->AddWindow(std::make_unique<LibrarianSetListWindow>("Set List 1"));
  mDevice->TakeCalls();
  AlertWatcher alerts;
  mDevice->LoseConnection(); // on another thread, as a heartbeat loss or a quit would
  // The loss arrives from another thread, so messages are pumped until the state changes rather
  // than drained once.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
  ASSERT_TRUE(Drain(NoModalWindows));
  EXPECT_TRUE(alerts.mSeen.empty());
  EXPECT_TRUE(PanelVisible());
  EXPECT_EQ(mApp->GetCurrentHost(), "");
  EXPECT_EQ(mApp->GetCurrentDeviceName(), "Mirx lumenfold A") << "kept until the next acceptance";
  // The undo history of the lost connection does not survive it.
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
  EXPECT_EQ(mApp->GetSetListWindowManager()->GetObject(), nullptr);
  EXPECT_EQ(mApp->GetSetListWindowManager()->GetSlotListener(0).GetObject(), nullptr);
  EXPECT_EQ(mApp->GetSetListWindowManager()->GetNumWindows(), 0);
  EXPECT_EQ(mDevice->CountCalls("Connect"), 0) << "no reconnection on a timer";
  EXPECT_FALSE(CommandEnabled(CommandIDs::ResetGlobalUtilitySettings));

  // The next report that offers exactly one connects again.
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  EXPECT_TRUE(mApp->IsConnected());
}

TEST_F(Shell, NoNewConnectionWhileAWorkerOfTheLastOneRuns) {
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  // A worker of this connection (an undoable action) outlives it.
  auto workers = mApp->GetDeviceWorkers();
  // Marks a worker of this connection as running until the matching Leave.
  workers->Enter();
  mDevice->LoseConnection();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
  Drain();
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  EXPECT_FALSE(mApp->IsConnected());
  EXPECT_EQ(mDevice->CountCalls("Connect"), 1) << "the stubs are not replaced under the worker";
  // The request is kept as deferred instead of connecting while the worker runs.
  EXPECT_EQ(mApp->GetDeferredHost(), "lab-a.local.");
  // A choice made meanwhile replaces the waiting one.
  Report({Device("Mirx lumenfold A", "lab-a.local."), Device("Mirx lumenfold B", "lab-b.local.")});
  // Id 301 is B in the two-instrument report just given.
  mApp->HandleMainMenuCommand(301);
  EXPECT_EQ(mApp->GetDeferredHost(), "lab-b.local.");
  EXPECT_EQ(mDevice->CountCalls("Connect"), 1);

  // The worker ends on its own thread; the waiting connection goes on.
  std::thread([&] { workers->Leave(); }).join();
  ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected(); }));
  // Exactly one more Connect, for the latest choice only.
  EXPECT_EQ(mDevice->CountCalls("Connect"), 2);
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-b.local.");
  EXPECT_EQ(mApp->GetDeferredHost(), "");
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_EQ(mDevice->mConnectsOnLiveConnection, 0);
}

TEST_F(Shell, BusyFlagBelongsToItsLatestHolderAndIsClearedOnDisconnection) {
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  // BeginBusy returns a holder token, and EndBusy clears the flag only for the current holder.
  const auto first = mApp->BeginBusy();
  EXPECT_TRUE(mApp->IsBusy());
  EXPECT_FALSE(CommandEnabled(CommandIDs::Import));
  mDevice->LoseConnection();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
  EXPECT_FALSE(mApp->IsBusy()) << "nothing else would clear it";
  // The lost connection may still be closing: the new one waits for that.
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected(); }));
  const auto second = mApp->BeginBusy();
  // The work of the lost connection ends late: the newer holder keeps it.
  mApp->EndBusy(first);
  EXPECT_TRUE(mApp->IsBusy());
  mApp->EndBusy(second);
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_TRUE(CommandEnabled(CommandIDs::Import));
}

TEST_F(Shell, SwitchesToAnotherInstrumentFromTheDeviceMenu) {
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  // The first report connects A alone. The second only adds B to the menu.
  Report({Device("Mirx lumenfold A", "lab-a.local."), Device("Mirx lumenfold B", "lab-b.local.")});
  ASSERT_TRUE(mApp->IsConnected());
  EXPECT_THAT(Menu("Device"), ElementsAre(MenuEntry{300, "Mirx lumenfold A (lab-a.local.)", true, true},
                                          MenuEntry{301, "Mirx lumenfold B (lab-b.local.)", true, false}));
  mDevice->TakeCalls();

  // The same instrument again: nothing.
  mApp->HandleMainMenuCommand(300);
  EXPECT_TRUE(mDevice->TakeCalls().empty());

  // Switching marks the application busy and records B as pending until the old connection has
  // gone.
  mApp->HandleMainMenuCommand(301);
  EXPECT_TRUE(mApp->IsBusy());
  EXPECT_TRUE(mApp->IsConnectPending());
  EXPECT_EQ(mApp->GetPendingHost(), "lab-b.local.");
  EXPECT_EQ(mApp->GetPendingDeviceName(), "Mirx lumenfold B");
  EXPECT_TRUE(PanelVisible());
  // Both items are disabled during the switch, and A keeps its tick until B is accepted.
  EXPECT_THAT(Menu("Device"), ElementsAre(MenuEntry{300, "Mirx lumenfold A (lab-a.local.)", false, true},
                                          MenuEntry{301, "Mirx lumenfold B (lab-b.local.)", false, false}));
  EXPECT_FALSE(CommandEnabled(CommandIDs::Preferences));

  // Once the old connection is gone but before it has closed, a report that
  // offers exactly one instrument connects nothing on its own.
  mApp->handleMessage(ApplicationBase::InternalMessage(ApplicationBase::InternalMessage::DisconnectedFromServer));
  EXPECT_FALSE(mApp->IsConnected());
  mApp->HandleAvailableHostsChanged({Device("Mirx lumenfold B", "lab-b.local.")}, 0);
  // Counted since the TakeCalls above: still no Connect.
  EXPECT_EQ(mDevice->CountCalls("Connect"), 0);

  ASSERT_TRUE(Drain(NoModalWindows));
  EXPECT_TRUE(mApp->IsConnected());
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_FALSE(mApp->IsConnectPending());
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-b.local.");
  EXPECT_EQ(mApp->GetCurrentDeviceName(), "Mirx lumenfold B");
  // Exactly one Connect, made by the pending switch once the old connection had closed.
  EXPECT_EQ(mDevice->CountCalls("Connect"), 1);
  EXPECT_EQ(mDevice->mConnectsOnLiveConnection, 0);
  EXPECT_FALSE(PanelVisible());
}

// The same switch as the user makes it: the menu bar's Device menu, opened
// and clicked.
TEST_F(Shell, DeviceMenuOfTheMenuBarTicksTheInstrumentAndSwitchesByItsItem) {
  Report({Device("Mirx lumenfold A", "lab-a.local.")});
  Report({Device("Mirx lumenfold A", "lab-a.local."), Device("Mirx lumenfold B", "lab-b.local.")});
  ASSERT_TRUE(mApp->IsConnected());
  auto* bar = dynamic_cast<juce::MenuBarComponent*>(mApp->GetMainWindow()->getMenuBarComponent());
  ASSERT_NE(bar, nullptr);
  const int device = mApp->GetMainMenuModel()->getMenuBarNames().indexOf("Device");
  ASSERT_GE(device, 0);

  // Opens the real popup of the menu bar. ShownMenuItems then reports each item's text, enabled
  // state and tick.
  bar->showMenu(device);
  EXPECT_THAT(lftest::ShownMenuItems(), ElementsAre(lftest::ShownMenuItem{"Mirx lumenfold A (lab-a.local.)", true, true},
                                                    lftest::ShownMenuItem{"Mirx lumenfold B (lab-b.local.)", true, false}));
  ASSERT_TRUE(lftest::ChooseMenuItem({"Mirx lumenfold B (lab-b.local.)"}));
  ASSERT_TRUE(Drain(NoModalWindows));
  EXPECT_TRUE(mApp->IsConnected());
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-b.local.");

  bar->showMenu(device);
  EXPECT_THAT(lftest::ShownMenuItems(), ElementsAre(lftest::ShownMenuItem{"Mirx lumenfold A (lab-a.local.)", true, false},
                                                    lftest::ShownMenuItem{"Mirx lumenfold B (lab-b.local.)", true, true}));
  // Closing the menu without a choice leaves the connection as it was.
  lftest::DismissMenus();
  ASSERT_TRUE(Drain(NoModalWindows));
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-b.local.");
}

TEST_F(Shell, DeviceItemsBeyondTheHandledRangeAreListedButDoNothing) {
  std::vector<ServiceInfo> many;
  for (int i = 0; i < 257; ++i)
    many.push_back(Device("Mirx lumenfold " + std::to_string(i), "h" + std::to_string(i) + ".local."));
  // 257 instruments get ids 300 to 556.
  Report(many);
  const auto items = Menu("Device");
  ASSERT_EQ(items.size(), 257u);
  EXPECT_EQ(items[256].mId, 556);
  // Id 554 is 300 + 254 and connects to h254. Ids 555 and 556 are listed but ignored, as is 600,
  // which was never listed.
  mApp->HandleMainMenuCommand(555);
  mApp->HandleMainMenuCommand(556);
  mApp->HandleMainMenuCommand(300 + 300);
  EXPECT_EQ(mDevice->CountCalls("Connect"), 0);
  mApp->HandleMainMenuCommand(554);
  EXPECT_EQ(mApp->GetCurrentHost(), "h254.local.");
}

// --- Commands and menus ---

TEST_F(Shell, CommandStatesFollowConnectionBusyAndWindows) {
  // Expected enabled state per command when disconnected, connected and busy.
  struct Expect {
    int id;
    bool disconnected;
    bool connected;
    bool busy;
  };
  const Expect table[] = {
      {CommandIDs::ResetGlobalUtilitySettings, false, true, false},
      {StandardIDs::undo, false, true, false}, // something to undo below
      {StandardIDs::redo, false, false, false},
      {CommandIDs::About, true, true, true},
      {CommandIDs::OpenPDFManual, true, true, true},
      {StandardIDs::quit, true, true, true},
      {CommandIDs::Preferences, true, true, false},
      {CommandIDs::MainWindow, true, true, false},
      {CommandIDs::CloseAllSetListWindows, false, false, false},
      {CommandIDs::Import, false, true, false},
      {CommandIDs::Backup, false, true, false},
      {StandardIDs::selectAll, false, true, false},
  };
  struct Act : juce::UndoableAction {
    bool perform() override { return true; }
    bool undo() override { return true; }
  };
  // Something to undo before connecting, yet undo stays disabled while disconnected.
  mApp->GetUndoManager().perform(new Act, "Rename");
  for (const auto& e : table)
    EXPECT_EQ(CommandEnabled(e.id), e.disconnected) << "disconnected, command " << e.id;
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  // Performed again after connecting so the connected column has something to undo whatever
  // connecting did to the history.
  mApp->GetUndoManager().perform(new Act, "Rename");
  for (const auto& e : table)
    EXPECT_EQ(CommandEnabled(e.id), e.connected) << "connected, command " << e.id;
  // While busy, only About, the manual and Quit stay enabled.
  mApp->SetBusy(true);
  for (const auto& e : table)
    EXPECT_EQ(CommandEnabled(e.id), e.busy) << "busy, command " << e.id;
  mApp->SetBusy(false);

  mApp->GetSetListWindowManager()->AddWindow(std::make_unique<LibrarianSetListWindow>("Set List 1"));
  // Close All is enabled only with at least one set-list window open, and it is disabled again
  // while busy.
  EXPECT_TRUE(CommandEnabled(CommandIDs::CloseAllSetListWindows));
  mApp->SetBusy(true);
  EXPECT_FALSE(CommandEnabled(CommandIDs::CloseAllSetListWindows));
}

TEST_F(Shell, UndoAndRedoNameTheirTransactions) {
  struct Act : juce::UndoableAction {
    bool perform() override { return true; }
    bool undo() override { return true; }
  };
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  auto name = [&](int id) {
    juce::ApplicationCommandInfo info(id);
    mApp->getCommandInfo(id, info);
    return info.shortName;
  };
  EXPECT_EQ(name(StandardIDs::undo), "Undo");
  EXPECT_EQ(name(StandardIDs::redo), "Redo");
  // An action performed with an empty name leaves the plain "Undo" label.
  mApp->GetUndoManager().perform(new Act, "");
  EXPECT_EQ(name(StandardIDs::undo), "Undo");
  mApp->GetUndoManager().beginNewTransaction();
  mApp->GetUndoManager().perform(new Act, "Delete Items");
  // A named transaction is added to both labels, as in "Undo Delete Items".
  EXPECT_EQ(name(StandardIDs::undo), "Undo Delete Items");
  EXPECT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(StandardIDs::undo)));
  EXPECT_EQ(name(StandardIDs::redo), "Redo Delete Items");
  // The Edit menu shows the same label as the command info.
  EXPECT_EQ(Item("Edit", StandardIDs::redo).mText, "Redo Delete Items");
  EXPECT_TRUE(Item("Edit", StandardIDs::redo).mEnabled);
  EXPECT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(StandardIDs::redo)));
  EXPECT_EQ(name(StandardIDs::undo), "Undo Delete Items");
}

TEST_F(Shell, MenusHoldTheirItemsInOrder) {
  EXPECT_EQ(mApp->GetMenuNames(), juce::StringArray({"File", "Edit", "Device", "Window", "Help"}));
  EXPECT_EQ(mApp->GetMainMenuModel()->getMenuBarNames(), mApp->GetMenuNames());

  juce::PopupMenu file;
  mApp->CreateMenu(file, "File");
  const auto fileItems = Entries(file);
  // Every item is disabled while disconnected, and the list ends in a separator.
  EXPECT_THAT(fileItems, ElementsAre(MenuEntry{5, "Import...", false, false}, MenuEntry{6, "Export...", false, false},
                                     kSeparator, MenuEntry{7, "Export Bundle...", false, false}, kSeparator,
                                     MenuEntry{10, "Backup...", false, false}, MenuEntry{11, "Restore...", false, false},
                                     kSeparator, MenuEntry{1, "Reset Global Utility Settings...", false, false},
                                     kSeparator));
  // In the bar, Quit closes the File menu.
  auto fileBar = Menu("File");
  EXPECT_EQ(fileBar.back(), (MenuEntry{StandardIDs::quit, "Quit", true, false}));
  // The bar's File menu is exactly the created items plus Quit.
  EXPECT_EQ(fileBar.size(), fileItems.size() + 1);

  // Edit: commands nobody registered yet (the set-list editor's) are absent.
  EXPECT_THAT(Menu("Edit"),
              ElementsAre(MenuEntry{StandardIDs::undo, "Undo", false, false},
                          MenuEntry{StandardIDs::redo, "Redo", false, false}, kSeparator,
                          MenuEntry{StandardIDs::del, "Delete", false, false},
                          MenuEntry{16, "Duplicate", false, false}, kSeparator,
                          MenuEntry{StandardIDs::selectAll, "Select All", false, false},
                          MenuEntry{StandardIDs::deselectAll, "Deselect All", false, false}, kSeparator,
                          MenuEntry{17, "New Set List", false, false}, MenuEntry{13, "Open Set List Editor", false, false},
                          MenuEntry{18, "Select On Synth", false, false}, kSeparator,
                          MenuEntry{2, "Preferences...", true, false}));

  EXPECT_THAT(Menu("Window"), ElementsAre(MenuEntry{19, "Main Window", true, false}, kSeparator,
                                          MenuEntry{21, "Close All Set List Windows", false, false}));
  EXPECT_THAT(Menu("Help"), ElementsAre(MenuEntry{3, "Open PDF Manual", true, false}, kSeparator,
                                        MenuEntry{4, "About lumenfold Sound Librarian", true, false}));
  // An unknown menu name gives an empty menu.
  EXPECT_TRUE(Menu("Other").empty());
}

TEST_F(Shell, WindowMenuListsAndFrontsTheSetListWindows) {
  auto* manager = mApp->GetSetListWindowManager();
  manager->AddWindow(std::make_unique<LibrarianSetListWindow>("Set List One"));
  manager->AddWindow(std::make_unique<LibrarianSetListWindow>("Set List Two"));
  // Set-list windows get ids from 1000 in the order they were added.
  EXPECT_THAT(Menu("Window"), ElementsAre(MenuEntry{19, "Main Window", true, false}, kSeparator,
                                          MenuEntry{1000, "Set List One", true, false},
                                          MenuEntry{1001, "Set List Two", true, false}, kSeparator,
                                          MenuEntry{21, "Close All Set List Windows", true, false}));
  manager->GetWindow(0)->setVisible(true);
  manager->GetWindow(1)->setVisible(true);
  auto& desktop = juce::Desktop::getInstance();
  // The desktop keeps components in z-order, so the last one is frontmost.
  auto frontmost = [&] { return desktop.getComponent(desktop.getNumComponents() - 1); };
  mApp->HandleMainMenuCommand(1000);
  EXPECT_EQ(frontmost(), manager->GetWindow(0));
  mApp->HandleMainMenuCommand(1002); // no such window
  EXPECT_EQ(frontmost(), manager->GetWindow(0));
  // Main Window brings the main window back to the front.
  EXPECT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::MainWindow)));
  EXPECT_EQ(frontmost(), mApp->GetMainWindow());
  EXPECT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::CloseAllSetListWindows)));
  EXPECT_EQ(manager->GetNumWindows(), 0);
}

TEST_F(Shell, ResetGlobalUtilitySettingsAsksFirstAndPassesOverMissingObjects) {
  struct Resettable : TestObject {
    using TestObject::TestObject;
    // Counts the recalls so that each run of the reset can be checked.
    bool RecallDefaultSettings() override {
      ++mRecalls;
      return true;
    }
    int mRecalls = 0;
  };
  Resettable preferences("System Preferences"), lumenfold("lumenfold");
  mDevice->mObjects["|System Preferences"] = &preferences;
  mDevice->mObjects["|lumenfold"] = &lumenfold;
  ConnectTo("Mirx lumenfold A", "lab-a.local.");
  mDevice->TakeCalls();
  const juce::ApplicationCommandTarget::InvocationInfo reset(CommandIDs::ResetGlobalUtilitySettings);

  {
    AlertWatcher alerts;
    // The watcher answers alerts from this queue, here pressing Cancel.
    alerts.mAnswers = {"Cancel"};
    EXPECT_TRUE(mApp->perform(reset));
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_EQ(alerts.mSeen[0].mTitle, "Reset Global Utility Settings");
    EXPECT_EQ(alerts.mSeen[0].mText, "This will reset all the global lumenfold settings (listed under Utility) to "
                                     "factory defaults. Continue?");
    EXPECT_EQ(alerts.mSeen[0].mIcon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(alerts.mSeen[0].mButtons, juce::StringArray({"OK", "Cancel"}));
    EXPECT_TRUE(mDevice->TakeCalls().empty()) << "Cancel changes nothing on the instrument";
  }
  {
    AlertWatcher alerts;
    alerts.mAnswers = {"OK"};
    EXPECT_TRUE(mApp->perform(reset));
    EXPECT_EQ(preferences.mRecalls, 1);
    EXPECT_EQ(lumenfold.mRecalls, 1);
    // Both objects are looked up and reset before one WriteGlobalSettings call.
    EXPECT_THAT(mDevice->TakeCalls(),
                ElementsAre("GetObject |System Preferences", "GetObject |lumenfold", "WriteGlobalSettings"));
  }
  {
    mDevice->mObjects.erase("|System Preferences");
    AlertWatcher alerts;
    alerts.mAnswers = {"OK"};
    EXPECT_TRUE(mApp->perform(reset));
    EXPECT_EQ(lumenfold.mRecalls, 2) << "the other steps still run";
    EXPECT_TRUE(mDevice->HasCall("WriteGlobalSettings"));
  }
  mDevice->LoseConnection();
  ASSERT_TRUE(Drain(NoModalWindows));
}

TEST_F(Shell, ManualOpensWhenPresentAndIsReportedMissingOtherwise) {
  // The manual is looked for in a Documentation folder next to the running executable.
  const juce::File folder =
      juce::File::getSpecialLocation(juce::File::currentApplicationFile).getParentDirectory().getChildFile("Documentation");
  const juce::File manual = folder.getChildFile("lumenfold_Sound_Librarian.pdf");
  ASSERT_FALSE(folder.exists()) << "the test owns this folder";
  const juce::ApplicationCommandTarget::InvocationInfo open(CommandIDs::OpenPDFManual);
  {
    AlertWatcher alerts;
    EXPECT_TRUE(mApp->perform(open));
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_EQ(alerts.mSeen[0].mTitle, "Warning");
    // The message names the full expected path in quotes.
    EXPECT_EQ(alerts.mSeen[0].mText, "Missing help file:\n'" + manual.getFullPathName() + "'");
    EXPECT_EQ(alerts.mSeen[0].mIcon, juce::MessageBoxIconType::WarningIcon);
  }
  {
    // A folder by the manual's name counts as missing.
    ASSERT_TRUE(manual.createDirectory());
    AlertWatcher alerts;
    EXPECT_TRUE(mApp->perform(open));
    EXPECT_EQ(alerts.mSeen.size(), 1u);
    EXPECT_TRUE(mApp->mOpenedDocuments.empty());
    manual.deleteRecursively();
  }
  {
    ASSERT_TRUE(manual.create());
    AlertWatcher alerts;
    EXPECT_TRUE(mApp->perform(open));
    EXPECT_TRUE(alerts.mSeen.empty());
    // A present manual opens as a file: URL and shows no alert.
    EXPECT_EQ(mApp->mOpenedDocuments, std::vector<juce::String>{"file:" + manual.getFullPathName()});
  }
  // Removes the folder so that the precondition holds on the next run.
  folder.deleteRecursively();
}

TEST_F(Shell, AboutAndPreferencesOpenAroundTheirKeptComponents) {
  auto* about = mApp->GetAboutComponent();
  EXPECT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::About)));
  ASSERT_NE(about->GetDialogWindow(), nullptr);
  EXPECT_EQ(about->GetDialogWindow()->getName(), "About lumenfold Sound Librarian");
  EXPECT_EQ(about->getWidth(), 600);
  EXPECT_EQ(about->getHeight(), 400);
  EXPECT_EQ(about->GetVersionLabel().getText(), "lumenfold Sound Librarian Version: 1.0.1");
  EXPECT_EQ(about->GetVersionLabel().getBounds(), juce::Rectangle<int>(300, 370, 290, 20));
  // Deleting the dialog leaves the kept component alive.
  delete about->GetDialogWindow();
  EXPECT_EQ(mApp->GetAboutComponent(), about) << "the dialog does not own it";

  auto* preferences = mApp->GetPreferencesComponent();
  EXPECT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::Preferences)));
  ASSERT_NE(preferences->GetDialogWindow(), nullptr);
  EXPECT_EQ(preferences->GetDialogWindow()->getName(), "Preferences");
  EXPECT_EQ(preferences->getWidth(), 400);
  // The preferences component is sized at 400 x 185.
  EXPECT_EQ(preferences->getHeight(), 185);
  // Left open: shutdown deletes the dialog with its content.
}

} // namespace
