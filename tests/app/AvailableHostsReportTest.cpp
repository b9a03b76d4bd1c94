/*
 * Checks MakeAvailableHostsReport, which takes the discovered services and a name prefix. It
 * returns the resolved services whose names begin with that exact prefix, in discovery order, and
 * a count of every unresolved service whatever its name. One table-driven test feeds each Case
 * through a single loop. A second test confirms that an offered entry compares equal to the
 * discovered service it came from.
 */
#include "application/Lumenfold/Common/AvailableHostsReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bonjour::ServiceInfo;

// Resolved services get a host and port 50000 and the resolved flag true; Unresolved ones get an
// empty host, port 0 and false, so only that flag and those values tell the two apart.
ServiceInfo Resolved(const std::string& name) {
  return ServiceInfo("local.", "_mirx-synth._tcp.", name, "lab-a.local.", 50000, {}, true);
}
ServiceInfo Unresolved(const std::string& name) {
  return ServiceInfo("local.", "_mirx-synth._tcp.", name, "", 0, {}, false);
}

// Reducing the report to names keeps the discovery order, so EXPECT_EQ against the expected vector
// checks order as well as membership.
std::vector<std::string> Names(const std::vector<ServiceInfo>& services) {
  std::vector<std::string> names;
  for (const auto& s : services)
    names.push_back(s.GetName());
  return names;
}

// what labels a failing case through the streamed message, found is the discovery input, offered
// the expected names in order, and unresolved the expected count.
struct Case {
  const char* what;
  std::vector<ServiceInfo> found;
  std::vector<std::string> offered;
  int unresolved;
};

TEST(AvailableHostsReport, OffersResolvedInstancesWithThePrefixAndCountsEveryUnresolvedOne) {
  // The rejected lower-case and all-capitals names show the prefix match is case-sensitive. " Mirx
  // lumenfold" shows a leading blank is not trimmed, and "Mirx lumenfoldX" shows that a plain
  // prefix is enough without a word boundary. The non-ASCII case checks that the bytes pass
  // through unchanged.
  const std::vector<Case> cases = {
      {"nothing found", {}, {}, 0},
      {"one resolved instrument", {Resolved("Mirx lumenfold TEST")}, {"Mirx lumenfold TEST"}, 0},
      {"unresolved instruments and others all count",
       {Unresolved("Mirx lumenfold A"), Unresolved("Other Synth")}, {}, 2},
      {"resolved other names are neither offered nor counted",
       {Resolved("Other Synth"), Resolved("mirx lumenfold A"), Resolved("Mirx lumen"), Resolved("MIRX LUMENFOLD")},
       {}, 0},
      {"prefix match only, not a word match",
       {Resolved("Mirx lumenfold"), Resolved("Mirx lumenfoldX"), Resolved(" Mirx lumenfold")},
       {"Mirx lumenfold", "Mirx lumenfoldX"}, 0},
      {"UTF-8 names", {Resolved("Mirx lumenfold Küche \xe2\x99\xab")}, {"Mirx lumenfold Küche \xe2\x99\xab"}, 0},
      {"discovery order kept, unresolved counted whatever the name",
       {Resolved("Mirx lumenfold B"), Unresolved("Mirx lumenfold C"), Resolved("Other"), Resolved("Mirx lumenfold A"),
        Unresolved("x")},
       {"Mirx lumenfold B", "Mirx lumenfold A"}, 2},
  };
  for (const auto& c : cases) {
    const auto report = Aldervine::MakeAvailableHostsReport(c.found, "Mirx lumenfold");
    EXPECT_EQ(Names(report.mHosts), c.offered) << c.what;
    EXPECT_EQ(report.mUnresolvedCount, c.unresolved) << c.what;
  }
}

TEST(AvailableHostsReport, OfferedEntriesCarryTheResolvedValues) {
  // Port 50123 and a non-empty sixth argument differ from what the helpers build, so equality with
  // the offered entry shows these values reach the report too.
  const ServiceInfo found("local.", "_mirx-synth._tcp.", "Mirx lumenfold A", "lab-a.local.", 50123, {1, 'x'}, true);
  const auto report = Aldervine::MakeAvailableHostsReport({found}, "Mirx lumenfold");
  ASSERT_EQ(report.mHosts.size(), 1u);
  EXPECT_EQ(report.mHosts[0], found);
}

} // namespace
