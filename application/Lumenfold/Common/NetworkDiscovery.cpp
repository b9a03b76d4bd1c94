#include "application/Lumenfold/Common/NetworkDiscovery.h"

#include "application/Lumenfold/Common/AvailableHostsReport.h"

namespace Aldervine {

NetworkDiscovery::NetworkDiscovery(const char* namePrefix)
    : mBrowser(std::make_unique<Bonjour::ServiceBrowser>()), mNamePrefix(namePrefix) {
  mBrowser->SetDelegate(this);
  mBrowser->SearchForServicesOfType(kServiceType, kDomain);
}

NetworkDiscovery::~NetworkDiscovery() {
  // Waits out a browse reply in progress; later ones are dropped.
  mBrowser->Stop();
  mFoundServices.clear();
  // Deleting the services stops their resolves, each waiting out a reply in
  // progress, so no callback reaches this object afterwards.
  mBrowser.reset();
  stopTimer();
}

void NetworkDiscovery::NetServiceBrowserDidFindService(Bonjour::ServiceBrowser*, Bonjour::Service* service, bool) {
  service->SetDelegate(this);
  // The wrapper applies no time-out: an instance that never answers stays
  // unresolved.
  service->ResolveWithTimeout(5000);
  mFoundServices.add(service);
  startTimer(kReportDelayMs);
}

void NetworkDiscovery::NetServiceBrowserDidRemoveService(Bonjour::ServiceBrowser*, Bonjour::Service* service, bool) {
  // The browser deletes the service right after this returns; once it is out
  // of the list no report reads it.
  const juce::ScopedLock lock(mFoundServices.getLock());
  mFoundServices.removeAllInstancesOf(service);
  startTimer(kReportDelayMs);
}

void NetworkDiscovery::NetServiceDidResolveAddress(Bonjour::Service*) {
  startTimer(kReportDelayMs);
}

void NetworkDiscovery::NetServiceDidNotResolve(Bonjour::Service*) {
  startTimer(kReportDelayMs);
}

void NetworkDiscovery::timerCallback() {
  std::vector<Bonjour::ServiceInfo> found;
  {
    const juce::ScopedLock lock(mFoundServices.getLock());
    stopTimer();
    found.reserve(static_cast<size_t>(mFoundServices.size()));
    for (Bonjour::Service* service : mFoundServices)
      found.push_back(service->GetInfo());
  }
  auto report = MakeAvailableHostsReport(found, mNamePrefix);
  mAvailableHosts = std::move(report.mHosts);
  // Without the lock: the application may connect from here and block for
  // seconds, which must not hold up DNS-SD processing. A modal loop in there
  // can run the next report, so the delegate gets its own copy.
  if (mDelegate) {
    const std::vector<Bonjour::ServiceInfo> hosts = mAvailableHosts;
    mDelegate->HandleAvailableHostsChanged(hosts, report.mUnresolvedCount);
  }
}

} // namespace Aldervine
