// The device connection as the workers of undoable actions, backup and restore
// use it: every operation from a thread that is not the message thread,
// against the simulator over loopback; and after the connection is gone, each
// fails at once instead of using what the close freed.
#include "librarian/LibrarianTestSupport.h"

#include "core/Database/SoundLibraryBase.h"
#include "core/Database/SoundDatabaseViewBase.h"
#include "simulator/SimulatorServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Aldervine::SparseSet;
using Aldervine::Simulator::Instrument;
using Aldervine::Simulator::ServerOptions;
using Aldervine::Simulator::SimulatorServer;
namespace SD = MirxProtocolMessage::SoundDatabase;

class DeviceConnectionLoopback : public ::testing::Test {
protected:
  void SetUp() override {
    ServerOptions options;
    options.port = 0;
    options.instrument.items = 40;
    mServer = std::make_unique<SimulatorServer>(options);
    mServer->Start();
    mDevice = std::make_unique<lftest::SimulatorDeviceConnection>(lftest::ProcessClient(), mServer->Port());
    mDevice->SetRpcTimeouts(1000, 4000);
    ASSERT_EQ(mDevice->Connect("DeviceConnectionTest", "ignored", 0, ""), 0);
  }
  void TearDown() override {
    mDevice->Close();
    mDevice.reset();
    mServer->Stop(false);
  }

  // Runs f on a thread of its own, as a worker would.
  template <typename F> void OnWorker(F&& f) { std::thread(std::forward<F>(f)).join(); }

  std::unique_ptr<SimulatorServer> mServer;
  std::unique_ptr<lftest::SimulatorDeviceConnection> mDevice;
};

TEST_F(DeviceConnectionLoopback, AWorkerReachesEveryServiceItNeeds) {
  Instrument& instrument = mServer->GetInstrument();
  instrument.SetCalibrationData("calibration-before");
  bool checkpoint = false;
  SparseSet<long long> performances;
  std::string calibration;
  bool calibrationWritten = false;
  bool viewCounted = false;
  OnWorker([&] {
    mDevice->PreventActivity(true);
    mDevice->ShowPopupMessage("Transferring data", -1);
    auto library = mDevice->GetSoundLibrary();
    ASSERT_NE(library, nullptr);
    library->GetIdsMatchingDataTypes({SD::DATA_TYPE_PERFORMANCE}, performances);
    auto view = mDevice->CreateDatabaseView();
    int32_t count = 0;
    viewCounted = view != nullptr && view->CountResults(count) && count == 40;
    ASSERT_TRUE(mDevice->GetCalibrationData(&calibration));
    calibrationWritten = mDevice->SetCalibrationData("calibration-after");
    mDevice->ShowPopupMessage("", -1);
    mDevice->PreventActivity(false);
    checkpoint = mDevice->MakeCheckpoint(1000);
  });
  EXPECT_TRUE(checkpoint);
  EXPECT_FALSE(performances.IsEmpty());
  EXPECT_TRUE(viewCounted);
  EXPECT_EQ(calibration, "calibration-before");
  EXPECT_TRUE(calibrationWritten);
  EXPECT_EQ(instrument.CalibrationData(), "calibration-after");
  const auto popups = instrument.Popups();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0], (std::pair<std::string, int32_t>{"Transferring data", -1}));
  EXPECT_EQ(popups[1], (std::pair<std::string, int32_t>{"", -1}));
  EXPECT_EQ(instrument.ActivityLocks(), (std::vector<bool>{true, false}));
}

TEST_F(DeviceConnectionLoopback, AfterTheCloseEveryOperationFailsAndALibraryHeldAcrossItStaysValid) {
  // A worker that kept the library across the close may still call it (the
  // answer is the instrument's, if it is still there); it never finds the
  // library freed under it.
  auto held = mDevice->GetSoundLibrary();
  ASSERT_NE(held, nullptr);
  mDevice->Close();
  OnWorker([&] {
    EXPECT_TRUE(mDevice->IsConnectionClosed());
    EXPECT_EQ(mDevice->GetSoundLibrary(), nullptr);
    EXPECT_EQ(mDevice->CreateDatabaseView(), nullptr);
    EXPECT_EQ(mDevice->GetObject("|lumenfold|Set List Select"), nullptr);
    EXPECT_FALSE(mDevice->MakeCheckpoint(100));
    SparseSet<long long> ids;
    held->GetIdsMatchingDataTypes({SD::DATA_TYPE_PERFORMANCE}, ids);
    mDevice->PreventActivity(false);
    mDevice->ShowPopupMessage("", -1);
  });
}

} // namespace
