// Conformance of the simulator to what the device client relies on: every
// method the client's stubs can send goes through those stubs over loopback,
// its reply is checked, and the notices it causes must be published before its
// reply and be exactly those that precede the next checkpoint notice.


#include "ConformanceFixture.h"

#include <fstream>
#include <set>
#include <sstream>

#ifndef LF_STUB_METHOD_TABLE
#error "LF_STUB_METHOD_TABLE must name core/API/Message/StubMethods.table"
#endif

namespace conformance {
namespace {

std::vector<MethodCase> AllCases() {
  std::vector<MethodCase> all;
  for (auto part : {ClientCases(), EventCases(), FileSystemCases(), UndoCases(), ObjectCases(), DescriptorCases(),
                    SoundLibraryCases(), ProductCases()})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_P(Conformance, MethodAnswersAndPublishesBeforeItsReply) {
  const MethodCase& c = GetParam();
  if (c.arrange) {
    c.arrange(*this);
    UpToCheckpoint(); // the arrangement's notices are not the call's
  }
  const uint64_t before = Sent();
  const Notices expected = c.act(*this);
  // Every notice the call causes was published by the time its reply came.
  EXPECT_GE(Sent() - before, expected.size());
  // And they are exactly what precedes the next checkpoint notice, in order.
  EXPECT_EQ(UpToCheckpoint(), expected);
  const auto requests = server.Endpoint().Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [&](const RecordedRequest& r) { return r.service + "." + r.method == c.method; }))
      << c.method << " was never sent";
}

INSTANTIATE_TEST_SUITE_P(EveryStubMethod, Conformance, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<MethodCase>& info) {
                           std::string name = info.param.method;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// The table above covers every method that the client's stubs can send.
TEST(ConformanceTable, CoversEveryMethodOfTheStubs) {
  std::ifstream table(LF_STUB_METHOD_TABLE);
  ASSERT_TRUE(table.good());
  std::set<std::string> stubMethods, cases;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string service, index, method, form;
    if (line.empty() || line[0] == '#' || !(row >> service >> index >> method >> form))
      continue;
    if (form != "none")
      stubMethods.insert(service + "." + method);
  }
  for (const auto& c : AllCases())
    EXPECT_TRUE(cases.insert(c.method).second) << c.method << " twice";
  EXPECT_EQ(cases, stubMethods);
  EXPECT_EQ(stubMethods.size(), 94u);
}

} // namespace
} // namespace conformance
