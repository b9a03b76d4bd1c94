/*
 * One lab per suite: SetUpTestSuite creates it and points this process's DNS-SD at host b, and
 * TearDownTestSuite deletes it; each test's SetUp skips when the lab is unavailable and fails when
 * it is not up.
 */
#include "support/MdnsLabTest.h"

namespace lftest {

MdnsLab* MdnsLabTest::sLab = nullptr;

void MdnsLabTest::SetUpTestSuite() {
  sLab = new MdnsLab();
  if (sLab->IsUp())
    sLab->UseHostForDnsSd("b");
}

void MdnsLabTest::TearDownTestSuite() {
  delete sLab;
  sLab = nullptr;
}

void MdnsLabTest::SetUp() {
  if (sLab->IsUnavailable())
    GTEST_SKIP() << "private mDNS lab unavailable: " << sLab->GetProblem();
  ASSERT_TRUE(sLab->IsUp()) << sLab->GetProblem();
}

} // namespace lftest
