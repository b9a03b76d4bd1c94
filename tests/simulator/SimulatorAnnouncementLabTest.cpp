// lumenfold-sim announcing itself in the private mDNS lab: started on host a,
// bound to that host's address, it is found and resolved from host b under
// "Mirx lumenfold NAME" on the application's port, and gone when it stops.
#include "bonjour/Recorder.h"
#include "core/Network/Bonjour/ServiceBrowser.h"
#include "support/MdnsLabTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#ifndef LF_SIMULATOR_BINARY
#error "LF_SIMULATOR_BINARY must name the lumenfold-sim executable"
#endif

namespace {

using SimulatorAnnouncementLab = lftest::MdnsLabTest;

TEST_F(SimulatorAnnouncementLab, SeenFromAnotherHostWhileItServes) {
  const std::string name = "Mirx lumenfold Lab Bench";
  std::string problem;
  // Host a's address in the lab; the default ports the application connects to.
  auto simulator = sLab->Run("a", {LF_SIMULATOR_BINARY, "--bind", "169.254.10.1", "--items", "200", "--announce",
                                   "Lab Bench"},
                             "Announced \"" + name + "\"", &problem);
  ASSERT_TRUE(simulator) << problem;
  EXPECT_NE(simulator->GetOutput().find("on tcp://169.254.10.1:50000, notifications on tcp://169.254.10.1:50001"),
            std::string::npos)
      << simulator->GetOutput();

  lftest::BonjourRecorder recorder;
  recorder.mResolveFound = true;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);
  browser.SearchForServicesOfType("_mirx-synth._tcp", "local.");
  ASSERT_TRUE(recorder.WaitForEvent("resolved " + name)) << ::testing::PrintToString(recorder.Events());
  const auto resolved = recorder.Resolved();
  const auto it = std::find_if(resolved.begin(), resolved.end(), [&](const auto& s) { return s.GetName() == name; });
  ASSERT_NE(it, resolved.end());
  EXPECT_EQ(it->GetHostName(), "lab-a.local.");
  EXPECT_EQ(it->GetPort(), 50000);

  simulator->Withdraw(); // SIGTERM: the simulator stops and its registration goes with it
  EXPECT_TRUE(recorder.WaitForEvent("remove " + name)) << ::testing::PrintToString(recorder.Events());
  browser.Stop();
}

} // namespace
