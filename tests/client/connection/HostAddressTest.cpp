/*
 * Checks the two helpers that turn a resolved host into a ZeroMQ TCP endpoint: ChooseEndpointHost
 * picks the host text from the resolved addresses, and FormatTcpEndpoint joins that text with a
 * port.
 */
#include "core/API/Client/HostAddress.h"

#include <gtest/gtest.h>

namespace Aldervine {
namespace {

// Keeps the given order, which matters for which address is chosen.
std::vector<Poco::Net::IPAddress> Addresses(std::initializer_list<const char*> texts) {
  std::vector<Poco::Net::IPAddress> result;
  for (const char* text : texts)
    result.emplace_back(text);
  return result;
}

TEST(HostAddressTest, EndpointHostFromResolvedAddresses) {
  struct Case {
    std::vector<Poco::Net::IPAddress> addresses;
    const char* expected;
  };
  // IPv4 is used as is, the IPv6 loopback becomes "localhost", and an empty list falls back to the
  // host name passed in.
  const Case cases[] = {
      {Addresses({"192.168.1.20"}), "192.168.1.20"},
      {Addresses({"::1"}), "localhost"},
      {Addresses({}), "synth"},
      // A link-local IPv6 address first: the IPv4 address is taken instead.
      {Addresses({"fe80::1", "192.168.1.20"}), "192.168.1.20"},
      // IPv6 only: bracketed, as ZeroMQ endpoints require.
      {Addresses({"fe80::1"}), "[fe80::1]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseEndpointHost("synth", c.addresses), c.expected);
}

TEST(HostAddressTest, EndpointText) {
  // FormatTcpEndpoint adds no brackets; the host text is used exactly as given.
  EXPECT_EQ(FormatTcpEndpoint("192.168.1.20", 50000), "tcp://192.168.1.20:50000");
  EXPECT_EQ(FormatTcpEndpoint("[fe80::1]", 50001), "tcp://[fe80::1]:50001");
}

} // namespace
} // namespace Aldervine
