/*
 * Keeps the list of instances found by one DNS-SD browse and tells the delegate when an instance
 * first appears and when its last appearance goes away. SearchForServicesOfType starts the browse
 * through a ServiceEnumerator handler, and browseReply routes its replies into HandleBrowseReply
 * on the "Bonjour" thread. Stop and a new search detach the enumerator under its process lock, so
 * later replies are dropped. Each listed Service counts add replies minus removals and is erased
 * once that count is used up.
 */
#include "core/Network/Bonjour/ServiceBrowser.h"

#include "core/Util/Logger.h"

#include <cstring>

namespace Bonjour {

ServiceBrowser::Delegate ServiceBrowser::Delegate::Null;

ServiceBrowser::~ServiceBrowser() {
  Stop();
  // Each service's destructor stops its resolve.
  mServices.clear();
}

void ServiceBrowser::SearchForServicesOfType(const std::string& type, const std::string& domain) {
  // A browse already running must not deliver into the list while it changes.
  if (mEnumerator)
    mEnumerator->Detach();
  mServices.clear();
  // The old enumerator is given back only when mEnumerator is reassigned below; unlike Stop,
  // replacing a browse sends no stop call to the delegate.
  boost::intrusive_ptr<ServiceEnumerator> enumerator(new ServiceEnumerator(this));
  mDelegate->NetServiceBrowserWillSearch(this);
  // A failed start shows as a missing reference, which Activate reports.
  DNSServiceBrowse(enumerator->GetServiceRefAddress(), 0, 0, type.c_str(), domain.c_str(),
                   &ServiceEnumerator::browseReply, enumerator.get());
  enumerator->Activate();
  mEnumerator = std::move(enumerator);
}

void ServiceBrowser::Stop() {
  if (!mEnumerator)
    return;
  mEnumerator->Detach();
  mEnumerator.reset();
  mDelegate->NetServiceBrowserDidStopSearch(this);
}

Service* ServiceBrowser::FindService(const char* name, const char* type, const char* domain) {
  for (const auto& service : mServices)
    if (service->GetName() == name && service->GetType() == type && service->GetDomain() == domain)
      return service.get();
  return nullptr;
}

void ServiceBrowser::HandleBrowseReply(DNSServiceFlags flags, uint32_t /*interfaceIndex*/,
                                       DNSServiceErrorType errorCode, const char* name, const char* type,
                                       const char* domain) {
  if (errorCode != kDNSServiceErr_NoError) {
    mDelegate->NetServiceBrowserDidNotSearch(this);
    return;
  }
  // Null strings become empty, so the comparisons in FindService and the Service constructor
  // always get valid text.
  name = name ? name : "";
  type = type ? type : "";
  domain = domain ? domain : "";
  const bool moreComing = (flags & kDNSServiceFlagsMoreComing) != 0;

  Service* service = FindService(name, type, domain);
  const bool newlyListed = service == nullptr;
  // A reply for an unlisted instance lists it even when the reply is a removal.
  if (newlyListed) {
    mServices.push_back(std::make_unique<Service>(domain, type, name));
    service = mServices.back().get();
  }

  if (flags & kDNSServiceFlagsAdd) {
    // Avahi adds an instance once per interface and protocol.
    ++service->mAppearanceCount;
    // Only the first appearance is reported; later adds from other interfaces just raise the
    // count.
    if (newlyListed)
      mDelegate->NetServiceBrowserDidFindService(this, service, moreComing);
    return;
  }

  if (newlyListed) {
    const bool UnknownServiceRemoved = false;
    LF_WARNING(UnknownServiceRemoved);
  }
  // The comparison uses the old count. Seen on two interfaces the count is 2: the first removal
  // leaves 1 and returns, and the second finds 1, leaves 0 and goes on. An unknown instance starts
  // at 0 and goes straight on.
  if (service->mAppearanceCount-- > 1)
    return; // another interface still sees the instance
  // The delegate hears of the removal before the erase, so the service pointer it gets is live for
  // the call.
  mDelegate->NetServiceBrowserDidRemoveService(this, service, moreComing);
  for (auto it = mServices.begin(); it != mServices.end(); ++it) {
    if (it->get() == service) {
      mServices.erase(it); // deletes the service, which stops its resolve
      break;
    }
  }
}

void ServiceBrowser::ServiceEnumerator::Detach() {
  std::lock_guard<std::mutex> processing(mProcessLock);
  mBrowser = nullptr;
}

void DNSSD_API ServiceBrowser::ServiceEnumerator::browseReply(DNSServiceRef, DNSServiceFlags flags,
                                                               uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                                               const char* name, const char* type,
                                                               const char* domain, void* context) {
  // Runs inside DNSServiceProcessResult, with the process lock held.
  auto* enumerator = static_cast<ServiceEnumerator*>(context);
  // A reply arriving after Detach finds the browser pointer null and is ignored.
  if (enumerator->mBrowser)
    enumerator->mBrowser->HandleBrowseReply(flags, interfaceIndex, errorCode, name, type, domain);
}

} // namespace Bonjour
