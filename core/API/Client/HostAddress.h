#pragma once

#include <Poco/Net/IPAddress.h>

#include <string>
#include <vector>

namespace Aldervine {

// The host part of the instrument's endpoints, chosen from the addresses its
// name resolved to: the first IPv4 address when there is one (the RPC and
// notification sockets then need no IPv6 support on the path), else the first
// address. The IPv6 loopback is written "localhost"; any other IPv6 address is
// written in brackets, as ZeroMQ endpoints require. No usable address leaves
// the host name itself.
std::string ChooseEndpointHost(const std::string& host, const std::vector<Poco::Net::IPAddress>& addresses);

// "tcp://host:port".
std::string FormatTcpEndpoint(const std::string& host, int port);

} // namespace Aldervine
