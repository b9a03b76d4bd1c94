#pragma once

#include "core/Network/Bonjour/ServiceBrowser.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace Aldervine {

// Browses for instruments from construction to destruction, resolves every
// instance found and reports, on the message thread 100 ms after the last
// change, the resolved instances whose names start with the prefix and how
// many found instances are still unresolved.
//
// Reports carry value snapshots (Bonjour::ServiceInfo): the "Bonjour" thread
// deletes removed services and rewrites re-resolved ones, and neither may
// reach what the message thread holds.
//
// Lock order: a DNS-SD handler's process lock, then the found services' lock,
// then the toolkit's timer lock.
class NetworkDiscovery : public Bonjour::ServiceBrowser::Delegate,
                         public Bonjour::Service::Delegate,
                         public juce::Timer {
public:
  class Delegate {
  public:
    // Message thread, without any lock of the discovery held.
    virtual void HandleAvailableHostsChanged(const std::vector<Bonjour::ServiceInfo>& /*services*/,
                                             int /*unresolvedCount*/) {}

  protected:
    ~Delegate() = default;
  };

  static constexpr const char* kServiceType = "_mirx-synth._tcp";
  static constexpr const char* kDomain = "local.";
  static constexpr int kReportDelayMs = 100;

  // Starts browsing at once. The prefix must outlive the object.
  explicit NetworkDiscovery(const char* namePrefix);
  ~NetworkDiscovery() override;

  void SetDelegate(Delegate* delegate) { mDelegate = delegate; }

  // The list of the last report. Message thread only.
  const std::vector<Bonjour::ServiceInfo>& GetAvailableHosts() const { return mAvailableHosts; }

  // "Bonjour" thread.
  void NetServiceBrowserDidFindService(Bonjour::ServiceBrowser* browser, Bonjour::Service* service,
                                       bool moreComing) override;
  void NetServiceBrowserDidRemoveService(Bonjour::ServiceBrowser* browser, Bonjour::Service* service,
                                         bool moreComing) override;
  void NetServiceDidResolveAddress(Bonjour::Service* service) override;
  void NetServiceDidNotResolve(Bonjour::Service* service) override;

  // Message thread: the report.
  void timerCallback() override;

private:
  std::unique_ptr<Bonjour::ServiceBrowser> mBrowser;
  // Every instance reported found and not removed, in order of discovery; the
  // services belong to the browser.
  juce::Array<Bonjour::Service*, juce::CriticalSection> mFoundServices;
  std::vector<Bonjour::ServiceInfo> mAvailableHosts;
  const char* mNamePrefix;
  Delegate* mDelegate = nullptr;
};

} // namespace Aldervine
