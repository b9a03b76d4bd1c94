#pragma once

#include "support/MdnsLab.h"

#include <gtest/gtest.h>

namespace lftest {

// A test suite sharing one lab, with this process's DNS-SD on host b; its
// tests skip where the lab cannot run (not root, no namespaces).
class MdnsLabTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static MdnsLab* sLab;
};

} // namespace lftest
