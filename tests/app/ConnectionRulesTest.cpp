#include "application/Lumenfold/Common/DeviceMenuItem.h"
#include "application/Lumenfold/Common/DeviceVersion.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using Aldervine::Lumenfold::GetDeviceMenuItemText;
using Aldervine::Lumenfold::IsDeviceVersionAccepted;
using Aldervine::Lumenfold::ReadVersionPart;

struct VersionCase {
  const char* device;
  const char* minimum;
  bool accepted;
};

TEST(DeviceVersion, FirmwareAgainstTheMinimum) {
  const VersionCase cases[] = {
      {"1.0.3", "1.0.3", true},
      {"1.0.2", "1.0.3", false},
      {"1.0.10", "1.0.3", true}, // numbers, not text
      {"1.1.0", "1.0.3", true},
      {"2.0.0", "1.0.3", true},
      {"0.9.9", "1.0.3", false},
      {"1.0", "1.0.3", false},     // not three parts
      {"1.0.3.1", "1.0.3", false}, // not three parts
      {"", "1.0.3", false},
      {"1.0.3.", "1.0.3", false},  // an empty fourth part still counts
      {"1.0.x", "1.0.3", false},   // reads as 1.0.0
      {"1.x.5", "1.0.3", true},    // reads as 1.0.5
      {"1..3", "1.0.3", true},     // the empty part reads as 0
      {" 1.0.+4", "1.0.3", true},  // blanks and a sign, as atoi reads them
      {"1.0.-3", "1.0.3", false},
      {"0.0.0", "", true},         // no minimum: no test
      {"garbage", "", true},
      {"1.0.0", "1", true},        // missing parts of the minimum read as 0
      {"0.9.9", "1", false},
      // Parts too large for int saturate instead of overflowing into
      // negative or small numbers.
      {"99999999999999999999.0.0", "1.0.3", true},
      {"1.0.4294967299", "1.0.3", true},
      {"1.0.-99999999999999999999", "1.0.3", false},
      {"-99999999999999999999.9.9", "1.0.3", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDeviceVersionAccepted(c.device, c.minimum), c.accepted)
        << "firmware '" << c.device << "' against minimum '" << c.minimum << "'";
}

TEST(DeviceVersion, PartsReadLikeAtoiButSaturate) {
  EXPECT_EQ(ReadVersionPart("42"), 42);
  EXPECT_EQ(ReadVersionPart("  7abc"), 7);
  EXPECT_EQ(ReadVersionPart("x7"), 0);
  EXPECT_EQ(ReadVersionPart(""), 0);
  EXPECT_EQ(ReadVersionPart("-12"), -12);
  EXPECT_EQ(ReadVersionPart("+12"), 12);
  EXPECT_EQ(ReadVersionPart("2147483647"), INT_MAX);
  EXPECT_EQ(ReadVersionPart("2147483648"), INT_MAX);
  EXPECT_EQ(ReadVersionPart("-2147483648"), INT_MIN);
  EXPECT_EQ(ReadVersionPart("-2147483649"), INT_MIN);
  EXPECT_EQ(ReadVersionPart("4294967299"), INT_MAX) << "would wrap to 3";
}

TEST(DeviceMenuItem, HostInParenthesesUnlessItIsTheInstrumentsOwnName) {
  EXPECT_EQ(GetDeviceMenuItemText("Mirx lumenfold A", "Mirxlumenfold-1234.local."), "Mirx lumenfold A");
  EXPECT_EQ(GetDeviceMenuItemText("Mirx lumenfold A", "Mirxlumenfold.local."), "Mirx lumenfold A");
  EXPECT_EQ(GetDeviceMenuItemText("Mirx lumenfold B", "lab-a.local."), "Mirx lumenfold B (lab-a.local.)");
  // The host test is case-sensitive and has no space, unlike the name filter.
  EXPECT_EQ(GetDeviceMenuItemText("Mirx lumenfold C", "mirxlumenfold.local."),
            "Mirx lumenfold C (mirxlumenfold.local.)");
  EXPECT_EQ(GetDeviceMenuItemText("Mirx lumenfold D", "Mirx lumenfold.local."),
            "Mirx lumenfold D (Mirx lumenfold.local.)");
}

} // namespace
