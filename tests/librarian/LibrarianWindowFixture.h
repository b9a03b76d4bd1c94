/*
 * Runs each test against a fresh simulator and a fresh librarian. SetUp gives the test its own
 * config folder through XDG_CONFIG_HOME, starts the simulator on an ephemeral port with Items()
 * records, builds the application around a SimulatorDeviceConnection aimed at that port, and
 * connects; TearDown undoes these steps in reverse order. Record helpers read the simulator's
 * database through Instrument().WithDatabase, while selection and view helpers go through the main
 * component reached from mApp. Subclasses change the record count or other server options by
 * overriding Items and ConfigureSimulator, both consulted before the server starts.
 */
#pragma once

// The running librarian under Xvfb, connected through the real device client
// to an in-process simulator over loopback, with helpers to select records by
// row id, read and change records on the instrument, and wait for work to end.

#include "librarian/LibrarianTestSupport.h"

#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "simulator/SimulatorServer.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLab.h"
#include "support/PrivateFolder.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lftest {

class LibrarianWindowTest : public ::testing::Test {
protected:
  using Model = Aldervine::Lumenfold::LibrarianDatabaseListModel;
  using Main = Aldervine::Lumenfold::LibrarianMainComponent;
  using Info = MirxProtocolMessage::ObjectInfo;

  static void SetUpTestSuite() { UseNoDnsSdDaemon(); }

  void SetUp() override {
    mConfigHome.emplace("lf-edit");
    // The third argument 1 overwrites any value inherited from the environment, so the application
    // started below sees only this test's empty folder.
    setenv("XDG_CONFIG_HOME", mConfigHome->String().c_str(), 1);
    Aldervine::Simulator::ServerOptions options;
    // Port 0 lets the server choose a free port; StartApplication reads the chosen one back
    // through mServer->Port().
    options.port = 0;
    options.instrument.items = Items();
    ConfigureSimulator(options);
    mServer = std::make_unique<Aldervine::Simulator::SimulatorServer>(options);
    mServer->Start();
    // The server must be running first: the device connection is built with its port, and Connect
    // waits on the server's call counts.
    StartApplication();
    Connect();
  }

  void TearDown() override {
    // mApp stays null when SetUp failed before StartApplication, so shutdown is only called on an
    // application that was constructed.
    if (mApp != nullptr)
      mApp->shutdown();
    mApp.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
    if (mServer != nullptr)
      mServer->Stop(false);
    mServer.reset();
    unsetenv("XDG_CONFIG_HOME");
    mConfigHome.reset();
  }

  virtual int64_t Items() const { return 300; }
  // Further options of the simulator, before it starts.
  virtual void ConfigureSimulator(Aldervine::Simulator::ServerOptions&) {}

  static juce::JUCEApplicationBase* CreateNoApplication() { return nullptr; }

  void StartApplication() {
    auto device = std::make_unique<SimulatorDeviceConnection>(ProcessClient(), mServer->Port());
    // Non-owning pointer kept for Close and MakeCheckpoint; ownership passes to the application,
    // which takes the object through CreateDeviceConnection.
    mDevice = device.get();
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    mApp = std::make_unique<SimulatorLibrarianApplication>(std::move(device));
    mApp->initialise({});
    // An ASSERT failure here returns only from this helper, with the fatal failure recorded for
    // the test.
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->GetMainWindow()->getMenuBarComponent() != nullptr; }));
    mApp->GetMainWindow()->setTopLeftPosition(0, 0);
    mApp->GetMainWindow()->setSize(1200, 800);
  }

  // Connects and waits until the header's sort has reached the view.
  void Connect() {
    // Counted before connecting, so only a SetSortCondition call made after this point ends the
    // wait below.
    const int sortsBefore = Instrument().CallCount("SoundLibraryService.SetSortCondition");
    mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
    ASSERT_TRUE(mApp->IsConnected());
    ASSERT_NE(TheMain().GetList(), nullptr);
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return Instrument().CallCount("SoundLibraryService.SetSortCondition") > sortsBefore; }));
    Drain();
  }

  void Disconnect() {
    // Closing the connection from the test side stands for the instrument going away; the wait
    // covers both the connection flag and the table being removed.
    mDevice->Close();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected() && TheMain().GetList() == nullptr; }));
  }

  // Handles everything posted so far.
  void Drain() { ASSERT_TRUE(lftest::Drain()); }

  // Waits until no action runs any more and everything it posted is handled.
  void WaitUntilIdle(int timeoutMs = 10000) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }, timeoutMs));
    Drain();
  }

  Aldervine::Simulator::Instrument& Instrument() { return mServer->GetInstrument(); }
  Main& TheMain() { return *dynamic_cast<Main*>(mApp->GetMainComponent()); }
  Main::ListComponent& TheList() { return *TheMain().GetList(); }
  juce::TableListBox& Table() { return TheList().GetTable(); }
  Model& TheModel() { return TheList().GetListModel(); }
  Main::InspectorComponent& Inspector() { return *TheMain().GetInspector(); }
  Main::HeaderComponent& Header() { return *TheMain().GetHeaderComponent(); }
  juce::PropertiesFile& Settings() { return *mApp->GetUserSettings(); }

  // Selects the rows of these row ids as the commands do; the inspector
  // follows.
  void SelectIds(const std::vector<long long>& rowIds) {
    Aldervine::SparseSet<long long> ids;
    // Each id becomes the half-open range [id, id + 1), e.g. ids 7 and 9 give {7,8} and {9,10}; a
    // repeated id adds the same range again.
    for (long long id : rowIds)
      ids.AddRange({id, id + 1});
    TheModel().RefreshAndSelectDatabaseIds(ids);
    Drain();
  }
  std::vector<long long> SelectedIds() {
    std::vector<long long> ids;
    TheModel().GetSelectedDatabaseIds(ids);
    return ids;
  }

  // The instrument's records.
  Info InfoOf(long long rowId) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      const auto* record = db.Find(rowId);
      // A missing row yields a default-constructed Info, so compare only against rows known to
      // exist.
      return record != nullptr ? record->info : Info();
    });
  }
  int TypeOf(long long rowId) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      const auto* record = db.Find(rowId);
      // -1 marks a missing row; Exists in the commands test treats any value of zero or more as
      // present.
      return record != nullptr ? record->dataType : -1;
    });
  }
  std::map<long long, std::string> Snapshot(const std::vector<long long>& rowIds) {
    std::map<long long, std::string> records;
    for (long long id : rowIds)
      records[id] = InfoOf(id).SerializeAsString();
    return records;
  }
  // Row ids of records of that type, in ascending order, optionally filtered.
  std::vector<long long> RowsOfType(int type, const std::function<bool(const Info&)>& keep = {}) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      std::vector<long long> rows;
      for (const auto& [id, record] : db.Records())
        if (record->dataType == type && (!keep || keep(record->info)))
          rows.push_back(id);
      return rows;
    });
  }
  // Changes a record's metadata as another client would.
  void EditOnInstrument(long long rowId, const std::function<void(Info&)>& edit) {
    MirxProtocolMessage::UpdateObjectInfoRequest request;
    auto* info = request.add_object_info();
    *info = InfoOf(rowId);
    edit(*info);
    // Goes straight to the simulator's handler, not through the application's device connection.
    Instrument().Handle("SoundLibraryService", "UpdateObjectInfo", request.SerializeAsString());
  }

  std::optional<PrivateFolder> mConfigHome;
  std::unique_ptr<Aldervine::Simulator::SimulatorServer> mServer;
  SimulatorDeviceConnection* mDevice = nullptr;
  std::unique_ptr<SimulatorLibrarianApplication> mApp;
};

} // namespace lftest
