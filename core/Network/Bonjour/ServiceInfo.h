#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Bonjour {

// What one DNS-SD instance looked like at one moment. A value: it never
// changes after it is made, whatever later replies or removals do to the
// instance, so the message thread can keep and read it without a lock.
class ServiceInfo {
public:
  ServiceInfo() = default;
  ServiceInfo(std::string domain, std::string type, std::string name, std::string hostName, uint16_t port,
              std::vector<uint8_t> txtRecord, bool resolved)
      : mDomain(std::move(domain)), mType(std::move(type)), mName(std::move(name)), mHostName(std::move(hostName)),
        mTXTRecord(std::move(txtRecord)), mPort(port), mResolved(resolved) {}

  const std::string& GetDomain() const { return mDomain; }
  const std::string& GetType() const { return mType; }
  const std::string& GetName() const { return mName; }
  // The resolve reply's host target ("lab-a.local."); empty until resolved.
  const std::string& GetHostName() const { return mHostName; }
  const std::vector<uint8_t>& GetTXTRecord() const { return mTXTRecord; }
  // Host byte order.
  uint16_t GetPort() const { return mPort; }
  bool IsResolved() const { return mResolved; }

  bool operator==(const ServiceInfo&) const = default;

private:
  std::string mDomain;
  std::string mType;
  std::string mName;
  std::string mHostName;
  std::vector<uint8_t> mTXTRecord;
  uint16_t mPort = 0;
  bool mResolved = false;
};

} // namespace Bonjour
