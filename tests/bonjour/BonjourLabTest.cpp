// The DNS-SD wrapper against real avahi daemons in the private mDNS lab:
// instances registered on host a are browsed and resolved from host b.
#include "bonjour/Recorder.h"
#include "core/Network/Bonjour/ServiceBrowser.h"
#include "support/MdnsLabTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using ::testing::ElementsAre;

// Unlike the daemonless tests, the type here has no trailing dot.
const char* const kType = "_mirx-synth._tcp";

class BonjourLab : public lftest::MdnsLabTest {
protected:
  // Publishes on lab host "a". If that fails, it adds a non-fatal failure with the lab's problem
  // text and returns null, which is why callers assert on the result.
  std::unique_ptr<lftest::MdnsLab::Publication> Publish(const std::string& name, int port,
                                                        const std::string& txt = "") {
    std::string problem;
    auto publication = sLab->Publish("a", name, kType, port, txt, &problem);
    EXPECT_TRUE(publication) << problem;
    return publication;
  }

};


// Returns the first entry with exactly this name. The pointer points into resolved and is valid
// only while that vector lives.
const Bonjour::ServiceInfo* FindResolved(const std::vector<Bonjour::ServiceInfo>& resolved, const std::string& name) {
  auto it = std::find_if(resolved.begin(), resolved.end(), [&](const auto& s) { return s.GetName() == name; });
  return it == resolved.end() ? nullptr : &*it;
}

TEST_F(BonjourLab, InstanceOnAnotherHostIsFoundResolvedAndRemoved) {
  auto publication = Publish("Mirx lumenfold TEST", 50321, "serial=42");
  ASSERT_TRUE(publication);
  lftest::BonjourRecorder recorder;
  // The test never resolves anything itself, yet it waits for a resolved event once this is set.
  recorder.mResolveFound = true;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);
  browser.SearchForServicesOfType(kType, "local.");

  ASSERT_TRUE(recorder.WaitForEvent("resolved Mirx lumenfold TEST")) << ::testing::PrintToString(recorder.Events());
  const auto resolved = recorder.Resolved();
  const auto* info = FindResolved(resolved, "Mirx lumenfold TEST");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->IsResolved());
  EXPECT_EQ(info->GetHostName(), "lab-a.local.");
  EXPECT_EQ(info->GetPort(), 50321);
  // The TXT record is length-prefixed: "serial=42" is 9 bytes, so it is stored as 9 followed by
  // those 9 bytes.
  EXPECT_THAT(info->GetTXTRecord(), ElementsAre(9, 's', 'e', 'r', 'i', 'a', 'l', '=', '4', '2'));

  publication->Withdraw();
  ASSERT_TRUE(recorder.WaitForEvent("remove Mirx lumenfold TEST")) << ::testing::PrintToString(recorder.Events());
  browser.Stop();
  EXPECT_EQ(browser.GetServiceCount(), 0u);
  // Exactly one find, even though the lab's daemon may announce the instance more than once.
  EXPECT_EQ(recorder.Count("find Mirx lumenfold TEST"), 1);
  // The removal deleted the service, which stopped its resolve.
  EXPECT_EQ(recorder.Count("did stop Mirx lumenfold TEST"), 1);
}

// "Other Synth" is included to show that the browser reports every instance of the type, whatever
// its name. The ports run from 50400 to 50403.
TEST_F(BonjourLab, SeveralInstancesAreEachFoundAndResolvedOnce) {
  const std::vector<std::string> names = {"Mirx lumenfold One", "Mirx lumenfold Two", "Mirx lumenfold Three",
                                          "Other Synth"};
  std::vector<std::unique_ptr<lftest::MdnsLab::Publication>> publications;
  for (size_t i = 0; i < names.size(); ++i) {
    publications.push_back(Publish(names[i], 50400 + static_cast<int>(i)));
    ASSERT_TRUE(publications.back());
  }
  lftest::BonjourRecorder recorder;
  recorder.mResolveFound = true;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);
  browser.SearchForServicesOfType(kType, "local.");

  for (const auto& name : names)
    ASSERT_TRUE(recorder.WaitForEvent("resolved " + name)) << ::testing::PrintToString(recorder.Events());
  browser.Stop();
  // Stop ends the browse but keeps the services already found, so the count is still all four.
  ASSERT_EQ(browser.GetServiceCount(), names.size());
  const auto resolved = recorder.Resolved();
  for (size_t i = 0; i < names.size(); ++i) {
    // When several instances arrive in one batch, the find may carry the more-coming suffix.
    // Adding both spellings and expecting 1 means each instance was found exactly once.
    EXPECT_EQ(recorder.Count("find " + names[i]) + recorder.Count("find " + names[i] + " more"), 1) << names[i];
    const auto* info = FindResolved(resolved, names[i]);
    ASSERT_NE(info, nullptr) << names[i];
    EXPECT_EQ(info->GetHostName(), "lab-a.local.");
    EXPECT_EQ(info->GetPort(), 50400 + static_cast<int>(i));
  }
}

TEST_F(BonjourLab, NoReplyReachesABrowserOnceItIsDestroyed) {
  std::vector<std::unique_ptr<lftest::MdnsLab::Publication>> publications;
  for (int i = 0; i < 3; ++i) {
    publications.push_back(Publish("Mirx lumenfold " + std::to_string(i), 50500 + i));
    ASSERT_TRUE(publications.back());
  }
  // Browsers torn down while their replies and resolves are in flight: once
  // destruction returns, nothing may call their delegates any more.
  std::vector<std::unique_ptr<lftest::BonjourRecorder>> recorders;
  std::vector<size_t> eventsAtDestruction;
  for (int round = 0; round < 5; ++round) {
    auto recorder = std::make_unique<lftest::BonjourRecorder>();
    recorder->mResolveFound = true;
    auto browser = std::make_unique<Bonjour::ServiceBrowser>();
    browser->SetDelegate(recorder.get());
    browser->SearchForServicesOfType(kType, "local.");
    // Waits for the first find, so the browse is live and further replies and resolves are still
    // arriving when the browser is destroyed.
    ASSERT_TRUE(recorder->WaitFor([&](const auto& events) {
      return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.rfind("find", 0) == 0; });
    })) << "round " << round;
    // Only the browser goes away. The recorder is kept, so any later call into it would show up as
    // extra events.
    browser.reset();
    eventsAtDestruction.push_back(recorder->Events().size());
    recorders.push_back(std::move(recorder));
  }
  // A fresh browse served after the teardowns: the thread has gone through
  // whatever replies were still queued for the destroyed ones.
  auto& thread = Bonjour::ProcessResultHandler::HandlerThread::GetInstance();
  // The pass count is taken before the probe. The probe needs three resolves, and the check below
  // requires more than one further pass, so anything queued earlier has been handled.
  const auto passes = thread.GetPassCount();
  lftest::BonjourRecorder probe;
  probe.mResolveFound = true;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&probe);
  browser.SearchForServicesOfType(kType, "local.");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(probe.WaitForEvent("resolved Mirx lumenfold " + std::to_string(i)));
  EXPECT_GT(thread.GetPassCount(), passes + 1);
  // Every earlier recorder must hold exactly as many events as it had when its browser was
  // destroyed.
  for (size_t i = 0; i < recorders.size(); ++i)
    EXPECT_EQ(recorders[i]->Events().size(), eventsAtDestruction[i]) << "round " << i;
}

} // namespace
