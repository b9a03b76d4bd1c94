/*
 * Turns the addresses a host name resolved to into the host text of a ZeroMQ TCP endpoint, and
 * joins host and port into the endpoint string.
 */
#include "core/API/Client/HostAddress.h"

namespace Aldervine {

std::string ChooseEndpointHost(const std::string& host, const std::vector<Poco::Net::IPAddress>& addresses) {
  if (addresses.empty())
    return host;
  const Poco::Net::IPAddress* chosen = &addresses.front();
  for (const Poco::Net::IPAddress& address : addresses) {
    if (address.family() == Poco::Net::IPAddress::IPv4) {
      chosen = &address;
      break;
    }
  }
  const std::string text = chosen->toString();
  if (text.empty())
    return host;
  if (text == "::1")
    return "localhost";
  if (chosen->family() == Poco::Net::IPAddress::IPv6)
    return "[" + text + "]";
  return text;
}

std::string FormatTcpEndpoint(const std::string& host, int port) {
  return "tcp://" + host + ":" + std::to_string(port);
}

} // namespace Aldervine
