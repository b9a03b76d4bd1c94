#pragma once

#include "core/Network/Bonjour/ProcessResultHandler.h"
#include "core/Network/Bonjour/ServiceInfo.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Bonjour {

class ServiceBrowser;

// One DNS-SD instance found by a browse; it can resolve the instance to a host
// name and port. Replies arrive on the "Bonjour" thread.
class Service {
public:
  // Every operation has an empty default body.
  class Delegate {
  public:
    virtual ~Delegate() = default;
    virtual void NetServiceWillPublish(Service*) {}
    virtual void NetServiceDidNotPublish(Service*) {}
    virtual void NetServiceDidPublish(Service*) {}
    virtual void NetServiceDidNotResolve(Service*) {}
    virtual void NetServiceDidResolveAddress(Service*) {}
    virtual void NetServiceDidStop(Service*) {}

    // Stands in while no delegate is set.
    static Delegate Null;
  };

  // One DNSServiceResolve operation.
  class Resolver : public ProcessResultHandler {
  public:
    explicit Resolver(Service* service) : mService(service) {}
    // Called by the owner: afterwards no reply reaches the service.
    void Detach();

  private:
    static void DNSSD_API resolveReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       DNSServiceErrorType errorCode, const char* fullName, const char* hostTarget,
                                       uint16_t port, uint16_t txtLength, const unsigned char* txtRecord,
                                       void* context);
    friend class Service;
    Service* mService; // guarded by the process lock; null once detached
  };

  Service(std::string domain, std::string type, std::string name);
  ~Service();

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Null selects the do-nothing delegate.
  void SetDelegate(Delegate* delegate);

  // Starts resolving unless a resolve is already open. The resolve has no
  // time-out (the argument is not used) and stays open until Stop, so later
  // replies update the service again.
  void ResolveWithTimeout(int timeoutMs);

  // Ends an open resolve; NetServiceDidStop follows. Waits out a reply that is
  // being processed for this service.
  void Stop();

  const std::string& GetDomain() const { return mDomain; }
  const std::string& GetType() const { return mType; }
  const std::string& GetName() const { return mName; }
  // Copies: a later resolve may change the values on the "Bonjour" thread.
  std::string GetHostName() const;
  uint16_t GetPort() const;
  std::vector<uint8_t> GetTXTRecord() const;
  bool IsResolved() const { return mResolved.load(std::memory_order_acquire); }

  // All fields at one moment, consistent with each other.
  ServiceInfo GetInfo() const;

  // One resolve reply (port in network byte order), as the resolver delivers it.
  void HandleResolveReply(DNSServiceErrorType errorCode, const char* hostTarget, uint16_t networkPort,
                          uint16_t txtLength, const unsigned char* txtRecord);

private:
  friend class ServiceBrowser;

  const std::string mDomain;
  const std::string mType;
  const std::string mName;
  mutable std::mutex mDataMutex; // guards host name, TXT record and port; a leaf lock
  std::string mHostName;
  std::vector<uint8_t> mTXTRecord;
  uint16_t mPort = 0;
  std::atomic<bool> mResolved{false};
  std::atomic<Delegate*> mDelegate{&Delegate::Null};
  boost::intrusive_ptr<Resolver> mResolver;
  int32_t mAppearanceCount = 0; // add replies minus removals; the browser's
};

} // namespace Bonjour
