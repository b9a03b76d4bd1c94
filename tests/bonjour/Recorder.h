/*
 * Turns the browser and service callbacks into strings in one list guarded by one mutex, and wakes
 * waiters through one condition variable on each new entry. Callbacks may come from any thread,
 * and a test thread reads copies or blocks in WaitFor until a predicate over the list holds. With
 * mResolveFound set, found services resolve, and their results land in both the event list and the
 * resolved list.
 */
#pragma once

#include "core/Network/Bonjour/ServiceBrowser.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lftest {

// Records every delegate call of a browser and of its services as text
// ("find NAME", "remove NAME", "resolved NAME", ...), from whatever thread,
// and lets a test wait for a state with a bound. With resolveFound set it
// resolves each instance found, as discovery does.
class BonjourRecorder : public Bonjour::ServiceBrowser::Delegate, public Bonjour::Service::Delegate {
public:
  // Must be set before browsing starts; with it, each found service reports back to this recorder,
  // so "resolved NAME" or "did not resolve NAME" follows its "find NAME".
  bool mResolveFound = false;

  void NetServiceBrowserDidFindService(Bonjour::ServiceBrowser*, Bonjour::Service* service, bool moreComing) override {
    // The " more" suffix makes "find A more" a different string from "find A", and WaitForEvent
    // and Count match whole strings only.
    Add("find " + service->GetName() + (moreComing ? " more" : ""));
    if (mResolveFound) {
      service->SetDelegate(this);
      service->ResolveWithTimeout(5000);
    }
  }
  void NetServiceBrowserDidRemoveService(Bonjour::ServiceBrowser*, Bonjour::Service* service,
                                         bool moreComing) override {
    Add("remove " + service->GetName() + (moreComing ? " more" : ""));
  }
  void NetServiceBrowserWillSearch(Bonjour::ServiceBrowser*) override { Add("will search"); }
  void NetServiceBrowserDidNotSearch(Bonjour::ServiceBrowser*) override { Add("did not search"); }
  void NetServiceBrowserDidStopSearch(Bonjour::ServiceBrowser*) override { Add("did stop search"); }
  void NetServiceDidResolveAddress(Bonjour::Service* service) override {
    // The service is asked for its info before the lock is taken. The info and its event are then
    // added under one lock, so no reader sees the event without its resolved entry.
    const auto info = service->GetInfo();
    std::lock_guard<std::mutex> guard(mMutex);
    mResolved.push_back(info);
    AddLocked("resolved " + service->GetName());
  }
  void NetServiceDidNotResolve(Bonjour::Service* service) override { Add("did not resolve " + service->GetName()); }
  void NetServiceDidStop(Bonjour::Service* service) override { Add("did stop " + service->GetName()); }

  // Returns a copy, so the caller can iterate while callbacks keep appending.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mEvents;
  }
  std::vector<Bonjour::ServiceInfo> Resolved() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mResolved;
  }
  // Counts exact matches; for "find A" it would skip "find A more".
  int Count(const std::string& event) {
    std::lock_guard<std::mutex> guard(mMutex);
    int n = 0;
    for (const auto& e : mEvents)
      n += e == event;
    return n;
  }
  // Waits until the events satisfy the test; false after the bound.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate is tried before any wait, so a state already reached returns true at once. It
    // runs with mMutex held, so done must not call Events, Resolved or Count.
    return mChanged.wait_for(lock, limit, [&] { return done(mEvents); });
  }
  bool WaitForEvent(const std::string& event, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitFor([&](const auto& events) {
      for (const auto& e : events)
        if (e == event)
          return true;
      return false;
    }, limit);
  }

private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(mMutex);
    AddLocked(event);
  }
  // Caller must hold mMutex.
  void AddLocked(const std::string& event) {
    mEvents.push_back(event);
    mChanged.notify_all();
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::string> mEvents;
  std::vector<Bonjour::ServiceInfo> mResolved;
};

} // namespace lftest
