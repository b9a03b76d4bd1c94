#pragma once

#include "core/Network/Bonjour/ProcessResultHandler.h"
#include "core/Network/Bonjour/Service.h"

#include <memory>
#include <string>
#include <vector>

namespace Bonjour {

// One browse: keeps the instances of one service type found in one domain.
// Searching starts and stops on the caller's thread (the message thread);
// replies, and so every change of the list after searching started, arrive
// on the "Bonjour" thread.
class ServiceBrowser {
public:
  // Every operation has an empty default body.
  class Delegate {
  public:
    virtual ~Delegate() = default;
    virtual void NetServiceBrowserDidFindDomain(ServiceBrowser*, const std::string& /*domain*/, bool /*moreComing*/) {}
    virtual void NetServiceBrowserDidRemoveDomain(ServiceBrowser*, const std::string& /*domain*/, bool /*moreComing*/) {}
    virtual void NetServiceBrowserDidFindService(ServiceBrowser*, Service*, bool /*moreComing*/) {}
    virtual void NetServiceBrowserDidRemoveService(ServiceBrowser*, Service*, bool /*moreComing*/) {}
    virtual void NetServiceBrowserWillSearch(ServiceBrowser*) {}
    virtual void NetServiceBrowserDidNotSearch(ServiceBrowser*) {}
    virtual void NetServiceBrowserDidStopSearch(ServiceBrowser*) {}

    // Stands in until SetDelegate.
    static Delegate Null;
  };

  // One DNSServiceBrowse operation.
  class ServiceEnumerator : public ProcessResultHandler {
  public:
    explicit ServiceEnumerator(ServiceBrowser* browser) : mBrowser(browser) {}
    // Called by the owner: afterwards no reply reaches the browser.
    void Detach();

  private:
    static void DNSSD_API browseReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      DNSServiceErrorType errorCode, const char* name, const char* type,
                                      const char* domain, void* context);
    friend class ServiceBrowser;
    ServiceBrowser* mBrowser; // guarded by the process lock; null once detached
  };

  ServiceBrowser() = default;
  // Stops, then deletes every service without removal calls.
  virtual ~ServiceBrowser();

  ServiceBrowser(const ServiceBrowser&) = delete;
  ServiceBrowser& operator=(const ServiceBrowser&) = delete;

  // Callers pass a live delegate.
  void SetDelegate(Delegate* delegate) { mDelegate = delegate; }

  // Forgets the services found so far and starts browsing.
  void SearchForServicesOfType(const std::string& type, const std::string& domain);

  // Ends the browse; later replies are dropped. Waits out a reply that is
  // being processed for this browser, then tells the delegate.
  void Stop();

  // The first listed service with exactly these name, type and domain; null
  // when there is none.
  Service* FindService(const char* name, const char* type, const char* domain);

  // One browse reply, as the enumerator delivers it.
  void HandleBrowseReply(DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                         const char* name, const char* type, const char* domain);

  // Listed services, in order of first appearance. Only for the thread that
  // changes the list (see above).
  size_t GetServiceCount() const { return mServices.size(); }
  Service* GetService(size_t index) const { return mServices[index].get(); }

private:
  Delegate* mDelegate = &Delegate::Null;
  boost::intrusive_ptr<ServiceEnumerator> mEnumerator;
  std::vector<std::unique_ptr<Service>> mServices;
};

} // namespace Bonjour
