// Discovery against real avahi daemons in the private mDNS lab: instruments
// registered on host a are found, filtered, resolved and reported on host b.
#include "application/Lumenfold/Common/NetworkDiscovery.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLabTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the DNS-SD side told discovery ("Bonjour" thread), so the test knows
// when the report that follows must hold everything. Outlives the discovery.
class Resolutions {
public:
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> guard(mMutex);
    mResolved.insert(name);
  }
  bool Has(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(mMutex);
    return std::all_of(names.begin(), names.end(), [&](const auto& n) { return mResolved.count(n) > 0; });
  }

private:
  std::mutex mMutex;
  std::set<std::string> mResolved;
};

class ObservedDiscovery : public Aldervine::NetworkDiscovery {
public:
  ObservedDiscovery(const char* prefix, Resolutions& resolutions)
      : NetworkDiscovery(prefix), mResolutions(resolutions) {}
  void NetServiceDidResolveAddress(Bonjour::Service* service) override {
    NetworkDiscovery::NetServiceDidResolveAddress(service);
    mResolutions.Add(service->GetName());
  }

private:
  Resolutions& mResolutions;
};

struct Report {
  std::vector<Bonjour::ServiceInfo> services;
  int unresolved;
};

class Reports : public Aldervine::NetworkDiscovery::Delegate {
public:
  void HandleAvailableHostsChanged(const std::vector<Bonjour::ServiceInfo>& services, int unresolvedCount) override {
    mReports.push_back({services, unresolvedCount});
  }
  std::vector<Report> mReports;
};

std::set<std::string> Names(const std::vector<Bonjour::ServiceInfo>& services) {
  std::set<std::string> names;
  for (const auto& s : services)
    names.insert(s.GetName());
  return names;
}

class NetworkDiscoveryLab : public lftest::MdnsLabTest {
protected:
  std::unique_ptr<lftest::MdnsLab::Publication> Publish(const std::string& name, int port) {
    std::string problem;
    auto publication = sLab->Publish("a", name, "_mirx-synth._tcp", port, "", &problem);
    EXPECT_TRUE(publication) << problem;
    return publication;
  }

  // Waits until discovery has resolved the names and has reported since: the
  // last report then shows them. (A change made while a report is being
  // built may be covered by that report, with no further one to follow.)
  bool WaitForSettledReport(Aldervine::NetworkDiscovery& discovery, Resolutions& resolutions, Reports& reports,
                            const std::vector<std::string>& names) {
    return lftest::PumpMessagesUntil(
        [&] { return resolutions.Has(names) && !discovery.isTimerRunning() && !reports.mReports.empty(); }, 20000);
  }

};


TEST_F(NetworkDiscoveryLab, OffersTheInstrumentResolvedOnTheOtherHostAndForgetsItWhenItGoes) {
  auto other = Publish("Other Synth", 50001);
  auto instrument = Publish("Mirx lumenfold TEST", 50000);
  ASSERT_TRUE(other && instrument);
  Reports reports;
  Resolutions resolutions;
  ObservedDiscovery discovery("Mirx lumenfold", resolutions);
  discovery.SetDelegate(&reports);

  ASSERT_TRUE(WaitForSettledReport(discovery, resolutions, reports, {"Other Synth", "Mirx lumenfold TEST"}));
  const Report& report = reports.mReports.back();
  EXPECT_EQ(report.unresolved, 0);
  ASSERT_EQ(report.services.size(), 1u);
  EXPECT_EQ(report.services[0].GetName(), "Mirx lumenfold TEST");
  EXPECT_EQ(report.services[0].GetHostName(), "lab-a.local.");
  EXPECT_EQ(report.services[0].GetPort(), 50000);
  EXPECT_EQ(discovery.GetAvailableHosts(), report.services);
  for (const auto& r : reports.mReports)
    EXPECT_EQ(Names(r.services).count("Other Synth"), 0u);

  instrument->Withdraw();
  ASSERT_TRUE(lftest::PumpMessagesUntil(
      [&] { return !reports.mReports.empty() && reports.mReports.back().services.empty(); }, 20000));
  EXPECT_THAT(discovery.GetAvailableHosts(), IsEmpty());
  EXPECT_EQ(reports.mReports.back().unresolved, 0);
}

TEST_F(NetworkDiscoveryLab, OffersSeveralInstrumentsTogether) {
  const std::vector<std::string> names = {"Mirx lumenfold Studio", "Mirx lumenfold Stage", "Mirx lumenfold Home"};
  std::vector<std::unique_ptr<lftest::MdnsLab::Publication>> publications;
  for (size_t i = 0; i < names.size(); ++i) {
    publications.push_back(Publish(names[i], 50010 + static_cast<int>(i)));
    ASSERT_TRUE(publications.back());
  }
  Reports reports;
  Resolutions resolutions;
  ObservedDiscovery discovery("Mirx lumenfold", resolutions);
  discovery.SetDelegate(&reports);

  ASSERT_TRUE(WaitForSettledReport(discovery, resolutions, reports, names));
  const Report& report = reports.mReports.back();
  EXPECT_EQ(report.unresolved, 0);
  EXPECT_EQ(Names(report.services), std::set<std::string>(names.begin(), names.end()));
  for (const auto& s : report.services)
    EXPECT_EQ(s.GetHostName(), "lab-a.local.") << s.GetName();
}

} // namespace
