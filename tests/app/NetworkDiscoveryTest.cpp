// Discovery's report without a daemon: the DNS-SD callbacks are driven
// directly, the report comes from the toolkit's timer on this (the message)
// thread.
#include "application/Lumenfold/Common/NetworkDiscovery.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLab.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One call to the delegate, held as values: the names and host names in the order they were
// reported, and the unresolved count that came with them.
struct Report {
  std::vector<std::string> names;
  std::vector<std::string> hosts;
  int unresolved;
};

// Appends one Report for each call. The tests count calls through mReports.size() and look at each
// call separately.
class ReportRecorder : public Aldervine::NetworkDiscovery::Delegate {
public:
  // Copies the names and hosts at the moment of the call, so anything that changes the ServiceInfo
  // objects afterwards cannot alter a report already recorded.
  void HandleAvailableHostsChanged(const std::vector<Bonjour::ServiceInfo>& services, int unresolvedCount) override {
    Report report{{}, {}, unresolvedCount};
    for (const auto& s : services) {
      report.names.push_back(s.GetName());
      report.hosts.push_back(s.GetHostName());
    }
    mReports.push_back(report);
  }
  std::vector<Report> mReports;
};

class NetworkDiscoveryReport : public ::testing::Test {
protected:
  // Set once for the suite, so no browse or resolve reaches a daemon. Every change the discovery
  // sees comes from the callbacks the tests call themselves.
  static void SetUpTestSuite() { lftest::UseNoDnsSdDaemon(); }

  // As the browser would at the discovery's destruction: the services go
  // while the discovery, their delegate, still exists.
  void TearDown() override {
    // Each service is removed through the discovery before mServices deletes it, and the discovery
    // is reset last. This way the discovery never holds a service that has already been deleted.
    for (auto& service : mServices)
      mDiscovery->NetServiceBrowserDidRemoveService(nullptr, service.get(), false);
    mServices.clear();
    mDiscovery.reset();
  }

  // Made here, owned by the test: the browser that would own them has no daemon.
  Bonjour::Service* Find(const std::string& name) {
    // Each call makes a new Service, even for a name already found, so a repeated name gives a
    // second instance.
    mServices.push_back(std::make_unique<Bonjour::Service>("local.", "_mirx-synth._tcp.", name));
    Bonjour::Service* service = mServices.back().get();
    // The browser argument is null and the more-coming flag is false, so each find stands alone.
    mDiscovery->NetServiceBrowserDidFindService(nullptr, service, false);
    return service;
  }
  static void Resolve(Bonjour::Service* service, const char* host = "lab-a.local.", uint16_t port = 50000) {
    // The port goes in network byte order, and GetPort later reads back 50000 in host order, as
    // the first test checks.
    service->HandleResolveReply(0, host, htons(port), 0, nullptr);
  }
  bool WaitForReports(size_t count) {
    // A report arrives only when the message loop runs its timer, so this keeps pumping until at
    // least count reports have been recorded.
    return lftest::PumpMessagesUntil([&] { return mRecorder.mReports.size() >= count; });
  }

  std::vector<std::unique_ptr<Bonjour::Service>> mServices;
  ReportRecorder mRecorder;
  // This is declared after mRecorder, so the recorder already exists when its address is handed
  // over. "Mirx lumenfold" is the name the reported services are matched against.
  std::unique_ptr<Aldervine::NetworkDiscovery> mDiscovery = [this] {
    auto discovery = std::make_unique<Aldervine::NetworkDiscovery>("Mirx lumenfold");
    discovery->SetDelegate(&mRecorder);
    return discovery;
  }();
};

TEST_F(NetworkDiscoveryReport, ResolvedInstrumentIsReportedOnceByTheTimer) {
  Resolve(Find("Mirx lumenfold TEST"));

  ASSERT_TRUE(WaitForReports(1));
  EXPECT_FALSE(mDiscovery->isTimerRunning()) << "each report is one-shot";
  ASSERT_EQ(mRecorder.mReports.size(), 1u);
  EXPECT_THAT(mRecorder.mReports[0].names, ElementsAre("Mirx lumenfold TEST"));
  EXPECT_THAT(mRecorder.mReports[0].hosts, ElementsAre("lab-a.local."));
  EXPECT_EQ(mRecorder.mReports[0].unresolved, 0);
  ASSERT_EQ(mDiscovery->GetAvailableHosts().size(), 1u);
  EXPECT_EQ(mDiscovery->GetAvailableHosts()[0].GetPort(), 50000);
}

// All six changes happen before any pumping, so a single timer firing covers them all. The list
// keeps A and D. "mirx lumenfold B" differs in case and "Other Synth" in name. The 2 is C plus
// "Other": unresolved services are counted whatever their name.
TEST_F(NetworkDiscoveryReport, BurstOfChangesGivesOneReportOfFilteredAndCountedInstances) {
  Resolve(Find("Mirx lumenfold A"));
  Resolve(Find("Other Synth"));
  Resolve(Find("mirx lumenfold B"));
  Find("Mirx lumenfold C");
  Find("Other");
  Resolve(Find("Mirx lumenfold D"), "lab-d.local.");

  ASSERT_TRUE(WaitForReports(1));
  EXPECT_FALSE(mDiscovery->isTimerRunning());
  ASSERT_EQ(mRecorder.mReports.size(), 1u);
  EXPECT_THAT(mRecorder.mReports[0].names, ElementsAre("Mirx lumenfold A", "Mirx lumenfold D"));
  EXPECT_THAT(mRecorder.mReports[0].hosts, ElementsAre("lab-a.local.", "lab-d.local."));
  EXPECT_EQ(mRecorder.mReports[0].unresolved, 2);
}

TEST_F(NetworkDiscoveryReport, FailedResolveKeepsCountingAndRemovalsUpdateTheNextReport) {
  auto* a = Find("Mirx lumenfold A");
  auto* b = Find("Mirx lumenfold B");
  Resolve(a);
  ASSERT_TRUE(WaitForReports(1));
  EXPECT_EQ(mRecorder.mReports[0].unresolved, 1);

  ::testing::internal::CaptureStdout();
  // A failed resolve prints to stdout, so the output is captured here to keep the test quiet. The
  // failure still causes a report.
  b->HandleResolveReply(kDNSServiceErr_Unknown, nullptr, 0, 0, nullptr);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(WaitForReports(2));
  EXPECT_THAT(mRecorder.mReports[1].names, ElementsAre("Mirx lumenfold A"));
  EXPECT_EQ(mRecorder.mReports[1].unresolved, 1) << "still unresolved after the error";

  mDiscovery->NetServiceBrowserDidRemoveService(nullptr, b, false);
  ASSERT_TRUE(WaitForReports(3));
  EXPECT_EQ(mRecorder.mReports[2].unresolved, 0);

  mDiscovery->NetServiceBrowserDidRemoveService(nullptr, a, false);
  ASSERT_TRUE(WaitForReports(4));
  EXPECT_THAT(mRecorder.mReports[3].names, IsEmpty());
  EXPECT_THAT(mDiscovery->GetAvailableHosts(), IsEmpty());
}

// What the message thread holds is a copy: neither a later resolve nor the
// deletion of a removed service reaches it before the next report.
TEST_F(NetworkDiscoveryReport, ReportedHostsStayAsReportedUntilTheNextReport) {
  auto* a = Find("Mirx lumenfold A");
  Resolve(a);
  ASSERT_TRUE(WaitForReports(1));
  // This is a reference to the list the discovery holds, so it shows exactly what the last report
  // published.
  const auto& offered = mDiscovery->GetAvailableHosts();
  ASSERT_EQ(offered.size(), 1u);

  Resolve(a, "lab-b.local.", 50001);
  EXPECT_EQ(offered[0].GetHostName(), "lab-a.local.");
  EXPECT_EQ(offered[0].GetPort(), 50000);
  ASSERT_TRUE(WaitForReports(2));
  EXPECT_EQ(mDiscovery->GetAvailableHosts()[0].GetHostName(), "lab-b.local.");

  mDiscovery->NetServiceBrowserDidRemoveService(nullptr, a, false);
  // Deletes the Service objects. The list read on the next line still has the old name, so the
  // list keeps copies rather than pointers into the services.
  mServices.clear(); // as the browser does right after the removal
  ASSERT_EQ(mDiscovery->GetAvailableHosts().size(), 1u);
  EXPECT_EQ(mDiscovery->GetAvailableHosts()[0].GetName(), "Mirx lumenfold A");
  ASSERT_TRUE(WaitForReports(3));
  EXPECT_THAT(mDiscovery->GetAvailableHosts(), IsEmpty());
}

TEST_F(NetworkDiscoveryReport, WithoutDelegateTheReportIsMadeAndDropped) {
  mDiscovery->SetDelegate(nullptr);
  Resolve(Find("Mirx lumenfold A"));
  // With no delegate there is nothing to wait for, so the test waits on the list instead. The list
  // still fills even though no report is delivered.
  ASSERT_TRUE(lftest::PumpMessagesUntil([&] { return mDiscovery->GetAvailableHosts().size() == 1; }));
  EXPECT_THAT(mRecorder.mReports, IsEmpty());
}

} // namespace
