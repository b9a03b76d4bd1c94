// Discovery against real avahi daemons in the private mDNS lab: instruments
// registered on host a are found, filtered, resolved and reported on host b.
#include "application/Lumenfold/Common/NetworkDiscovery.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLabTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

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

  // Waits until the last report of the discovery shows exactly the expected
  // instances, none unresolved, with no report pending; and until a second
  // discovery that passes every name has resolved all the published ones, so
  // that those the first one leaves out were seen, resolved and filtered.
  // (A change made while a report is being built may be covered by that
  // report, with no further one to follow.) Both discoveries are used as
  // they are: a class derived from one would be called by the "Bonjour"
  // thread before its own constructor has run, since browsing starts in the
  // base's constructor.
  bool WaitForSettledReport(Aldervine::NetworkDiscovery& discovery, Reports& reports,
                            const std::set<std::string>& expected, const std::set<std::string>& published) {
    Reports everything;
    Aldervine::NetworkDiscovery observer("");
    observer.SetDelegate(&everything);
    return lftest::PumpMessagesUntil(
        [&] {
          const auto seen = everything.mReports.empty() ? std::set<std::string>()
                                                        : Names(everything.mReports.back().services);
          return std::includes(seen.begin(), seen.end(), published.begin(), published.end()) &&
                 !discovery.isTimerRunning() && !reports.mReports.empty() &&
                 reports.mReports.back().unresolved == 0 && Names(reports.mReports.back().services) == expected;
        },
        20000);
  }

};


TEST_F(NetworkDiscoveryLab, OffersTheInstrumentResolvedOnTheOtherHostAndForgetsItWhenItGoes) {
  auto other = Publish("Other Synth", 50001);
  auto instrument = Publish("Mirx lumenfold TEST", 50000);
  ASSERT_TRUE(other && instrument);
  Reports reports;
  Aldervine::NetworkDiscovery discovery("Mirx lumenfold");
  discovery.SetDelegate(&reports);

  ASSERT_TRUE(WaitForSettledReport(discovery, reports, {"Mirx lumenfold TEST"}, {"Other Synth", "Mirx lumenfold TEST"}));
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
  Aldervine::NetworkDiscovery discovery("Mirx lumenfold");
  discovery.SetDelegate(&reports);

  const std::set<std::string> all(names.begin(), names.end());
  ASSERT_TRUE(WaitForSettledReport(discovery, reports, all, all));
  const Report& report = reports.mReports.back();
  EXPECT_EQ(report.unresolved, 0);
  EXPECT_EQ(Names(report.services), std::set<std::string>(names.begin(), names.end()));
  for (const auto& s : report.services)
    EXPECT_EQ(s.GetHostName(), "lab-a.local.") << s.GetName();
}

} // namespace
