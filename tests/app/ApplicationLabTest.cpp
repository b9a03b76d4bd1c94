// The librarian with its real device client, on lab host b, against
// simulators announced by DNS-SD: it finds them, connects by itself, shows
// the alerts of a rejected instrument, follows a quit or a silent instrument
// back to waiting, and switches between two instruments.
#include "app/ShellTestSupport.h"
#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/API/DUV/DUVClient.h"
#include "support/GuiTestEnvironment.h"
#include "support/PrivateFolder.h"
#include "support/MdnsLab.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::AlertWatcher;
using lftest::PumpMessagesUntil;

// The librarian as shipped (real device client), except that it does not end
// the test's message loop or the process's singletons, and its file choosers
// answer from the test's queue.
class LabLibrarianApplication : public LibrarianApplication {
public:
  LabLibrarianApplication() {
    auto chooser = std::make_unique<lftest::ScriptedFileChooser>();
    mFileChooser = chooser.get();
    SetFileChooser(std::move(chooser));
  }
  void systemRequestedQuit() override {}

  // The application's file choosers, until shutdown.
  lftest::ScriptedFileChooser* mFileChooser = nullptr;

protected:
  void ReleaseProcessServices() override {}
};

juce::JUCEApplicationBase* CreateNoApplication() {
  return nullptr;
}

// A program run on a lab host; stopped with SIGTERM.
using LabProcess = lftest::ChildProcess;

struct KnobCase;

class ShellLab : public ::testing::Test {
protected:
  void RunKnobCases(const std::vector<KnobCase>& cases);

  void SetUp() override {
    if (const char* lab = std::getenv("LF_SHELL_LAB")) {
      mLabDirectory = lab;
    } else if (const char* why = std::getenv("LF_SHELL_LAB_UNAVAILABLE")) {
      GTEST_SKIP() << why;
    } else {
      FAIL() << "the private mDNS lab did not come up: " << std::getenv("LF_SHELL_LAB_PROBLEM");
    }
    mConfigFolder.emplace("lf-lab");
    mConfigHome = juce::File(mConfigFolder->String());
    setenv("XDG_CONFIG_HOME", mConfigHome.getFullPathName().toRawUTF8(), 1);
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    mApp = std::make_unique<LabLibrarianApplication>();
    mApp->initialise({});
  }

  void TearDown() override {
    if (mApp != nullptr) {
      mApp->shutdown();
      mApp.reset();
    }
    // The process's client outlives the application here: its thread, which
    // ends by itself when the instrument goes, is joined, so that no test
    // leaves a thread behind.
    if (Aldervine::DUVClient* client = Aldervine::DUVClient::sInstance) {
      client->Close();
      client->StopThread(-1);
    }
    mSimulators.clear();
    juce::JUCEApplicationBase::createInstance = nullptr;
    mConfigFolder.reset();
  }

  // A simulator on the host (a: 169.254.10.1, b: 169.254.10.2), announced as
  // "Mirx lumenfold <name>", on the application's fixed port.
  LabProcess& StartSimulator(const std::string& host, const std::string& name,
                             const std::vector<std::string>& options = {}) {
    std::vector<std::string> command = {LF_SIMULATOR_BINARY, "--bind", host == "a" ? "169.254.10.1" : "169.254.10.2",
                                        "--items", "50", "--announce", name};
    command.insert(command.end(), options.begin(), options.end());
    mSimulators.push_back(std::make_unique<LabProcess>(lftest::MdnsLab::CommandOnHost(mLabDirectory, host, command)));
    auto& simulator = *mSimulators.back();
    EXPECT_TRUE(simulator.WaitForOutput("Announced ")) << simulator.GetOutput();
    return simulator;
  }

  // Generous: discovery through avahi takes seconds, more on a busy machine,
  // and a bound only matters when something is wrong.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    return PumpMessagesUntil(done, timeoutMs);
  }

  bool PanelVisible() {
    return dynamic_cast<LibrarianMainComponent*>(mApp->GetMainComponent())->GetConnectionComponent().isVisible();
  }
  int OfferedIndexOf(const std::string& host) {
    const auto& offered = mApp->GetOfferedDevices();
    for (size_t i = 0; i < offered.size(); ++i)
      if (offered[i].GetHostName() == host)
        return static_cast<int>(i);
    return -1;
  }

  std::string mLabDirectory;
  std::optional<lftest::PrivateFolder> mConfigFolder;
  juce::File mConfigHome;
  std::unique_ptr<LabLibrarianApplication> mApp;
  std::vector<std::unique_ptr<LabProcess>> mSimulators;
};

TEST_F(ShellLab, ConnectsByItselfAndGoesBackToWaitingWhenTheInstrumentQuits) {
  AlertWatcher alerts;
  auto& simulator = StartSimulator("a", "Studio");
  ASSERT_TRUE(WaitUntil([&] { return mApp->IsConnected(); }));
  EXPECT_EQ(mApp->GetCurrentDeviceName(), "Mirx lumenfold Studio");
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-a.local.");
  EXPECT_FALSE(PanelVisible());
  EXPECT_TRUE(simulator.WaitForOutput("connected: lumenfold Sound Librarian")) << simulator.GetOutput();
  // The set-list window manager follows the instrument's selection and its
  // 64 slots.
  auto* manager = mApp->GetSetListWindowManager();
  ASSERT_NE(manager->GetObject(), nullptr);
  EXPECT_STREQ(manager->GetObject()->GetName(), "Set List Select");
  for (int slot : {0, 63}) {
    ASSERT_NE(manager->GetSlotListener(slot).GetObject(), nullptr) << slot;
    EXPECT_EQ(manager->GetSlotListener(slot).GetObject()->GetFullPath(),
              slot == 0 ? "|lumenfold|Set List|Items|A1" : "|lumenfold|Set List|Items|D16");
  }

  // Reset Global Utility Settings, confirmed, runs its calls and leaves the
  // connection as it was.
  alerts.mAnswers = {"OK"};
  EXPECT_TRUE(mApp->perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::ResetGlobalUtilitySettings)));
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Reset Global Utility Settings");
  EXPECT_TRUE(mApp->IsConnected());
  alerts.mSeen.clear();

  simulator.Stop(); // publishes its quit notice
  ASSERT_TRUE(WaitUntil([&] { return !mApp->IsConnected(); }, 15000));
  EXPECT_TRUE(PanelVisible());
  EXPECT_TRUE(alerts.mSeen.empty()) << "a lost connection shows no alert";
  EXPECT_EQ(manager->GetObject(), nullptr);
  EXPECT_EQ(manager->GetSlotListener(0).GetObject(), nullptr);
}

TEST_F(ShellLab, SilentInstrumentIsLeftAfterTheHeartbeatStops) {
  AlertWatcher alerts;
  StartSimulator("a", "Silent", {"--no-pings"});
  ASSERT_TRUE(WaitUntil([&] { return mApp->IsConnected(); }));
  // Three silent one-second passes of the client's thread.
  ASSERT_TRUE(WaitUntil([&] { return !mApp->IsConnected(); }, 10000));
  EXPECT_TRUE(PanelVisible());
  EXPECT_TRUE(alerts.mSeen.empty());
}

struct KnobCase {
  const char* name;
  std::vector<std::string> options;
  const char* title; // empty: accepted
  const char* text;
};
const char* kUnable = "Unable to communicate with device";
const char* kUpdate = "Please update the lumenfold to 1.0.3 or newer before connecting.";

// Each instrument in turn, announced alone: accepted, or rejected with its
// alert and the connection closed.
void ShellLab::RunKnobCases(const std::vector<KnobCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AlertWatcher alerts;
    auto& simulator = StartSimulator("a", c.name, c.options);
    if (std::string(c.title).empty()) {
      ASSERT_TRUE(WaitUntil([&] { return mApp->IsConnected(); }));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !alerts.mSeen.empty(); }));
      EXPECT_EQ(alerts.mSeen[0].mTitle, c.title);
      EXPECT_EQ(alerts.mSeen[0].mText, c.text);
      ASSERT_TRUE(WaitUntil([&] { return mApp->GetDeviceConnection()->IsConnectionClosed() && PanelVisible(); }));
      EXPECT_FALSE(mApp->IsConnected());
    }
    simulator.Stop();
    // The next instrument is offered alone.
    ASSERT_TRUE(WaitUntil([&] { return mApp->GetOfferedDevices().empty() && !mApp->IsConnected(); }));
    EXPECT_EQ(alerts.mSeen.size(), std::string(c.title).empty() ? 0u : 1u);
  }
}

TEST_F(ShellLab, WrongProductAndMissingRootObjectAreRejected) {
  RunKnobCases({{"Product", {"--product-code", "v52638"}, "Communication Error", kUnable},
                {"Rootless", {"--root-missing"}, "Communication Error", kUnable}});
}

TEST_F(ShellLab, FirmwareVersionsAreCheckedAgainstTheMinimum) {
  RunKnobCases({{"Old", {"--firmware", "1.0.2"}, "Communication Error", kUpdate},
                {"Short", {"--firmware", "1.0"}, "Communication Error", kUpdate},
                {"Older", {"--firmware", "0.9.9"}, "Communication Error", kUpdate},
                {"Ten", {"--firmware", "1.0.10"}, "", ""}});
}

TEST_F(ShellLab, FiveFailedAttemptsEndInOneConnectionError) {
  // Announced, but nothing answers on the instrument's port.
  AlertWatcher alerts;
  LabProcess publication(lftest::MdnsLab::CommandOnHost(
      mLabDirectory, "a", {"avahi-publish", "-s", "Mirx lumenfold Nobody", "_mirx-synth._tcp", "50000"}));
  ASSERT_TRUE(publication.WaitForOutput("Established under name")) << publication.GetOutput();
  ASSERT_TRUE(WaitUntil([&] { return !alerts.mSeen.empty(); }, 30000));
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Connection Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Unable to connect to the device");
  EXPECT_FALSE(mApp->IsConnected());
  EXPECT_TRUE(PanelVisible());
  // Handled the rest of what is queued: still exactly one alert.
  EXPECT_FALSE(WaitUntil([&] { return alerts.mSeen.size() > 1; }, 500));
}

TEST_F(ShellLab, TwoInstrumentsAreOfferedAndTheUserSwitchesBetweenThem) {
  AlertWatcher alerts;
  StartSimulator("a", "Left");
  StartSimulator("b", "Right");
  ASSERT_TRUE(WaitUntil([&] { return mApp->GetOfferedDevices().size() == 2; }));
  const int left = OfferedIndexOf("lab-a.local.");
  const int right = OfferedIndexOf("lab-b.local.");
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);

  // Discovery may have offered one instrument alone for a moment, and the
  // application rightly connected to it by itself; the user's choice wins.
  mApp->HandleMainMenuCommand(MenuItemIDs::FirstDeviceItem + left);
  ASSERT_TRUE(WaitUntil([&] { return mApp->IsConnected() && !mApp->IsBusy(); }));
  EXPECT_EQ(mApp->GetCurrentDeviceName(), "Mirx lumenfold Left");

  mApp->HandleMainMenuCommand(MenuItemIDs::FirstDeviceItem + right);
  EXPECT_TRUE(mApp->IsBusy());
  ASSERT_TRUE(WaitUntil([&] { return mApp->IsConnected() && !mApp->IsBusy(); }));
  EXPECT_EQ(mApp->GetCurrentHost(), "lab-b.local.");
  EXPECT_EQ(mApp->GetCurrentDeviceName(), "Mirx lumenfold Right");
  EXPECT_TRUE(alerts.mSeen.empty());
}

} // namespace
