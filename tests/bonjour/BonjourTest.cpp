// The DNS-SD wrapper without a daemon: reply handling driven directly, and
// what happens when DNS-SD is unreachable.
#include "bonjour/Recorder.h"
#include "core/Network/Bonjour/ProcessResultHandler.h"
#include "core/Network/Bonjour/Service.h"
#include "core/Network/Bonjour/ServiceBrowser.h"
#include "support/LogCapture.h"
#include "support/MdnsLab.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr DNSServiceFlags kAdd = kDNSServiceFlagsAdd;
constexpr DNSServiceFlags kMore = kDNSServiceFlagsMoreComing;
// Written with trailing dots, the way the browse replies below give the type and domain.
const char* const kType = "_mirx-synth._tcp.";
const char* const kDomain = "local.";

class BonjourWithoutDaemon : public ::testing::Test {
protected:
  // With no daemon, every reply in this suite is delivered by the test calling the handlers
  // directly.
  static void SetUpTestSuite() { lftest::UseNoDnsSdDaemon(); }
};

// Browse replies -----------------------------------------------------------

TEST_F(BonjourWithoutDaemon, InstanceSeenOnTwoInterfacesIsFoundOnceAndRemovedWithItsLastAppearance) {
  lftest::BonjourRecorder recorder;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);

  // The arguments are flags, interface index, error, name, type and domain. The same instance
  // arrives on interfaces 2 and 3 but produces only one find.
  browser.HandleBrowseReply(kAdd, 2, 0, "Mirx lumenfold A", kType, kDomain);
  browser.HandleBrowseReply(kAdd, 3, 0, "Mirx lumenfold A", kType, kDomain);
  EXPECT_THAT(recorder.Events(), ElementsAre("find Mirx lumenfold A"));
  ASSERT_EQ(browser.GetServiceCount(), 1u);

  // Flags 0 without the add bit is a removal. It is for interface 2 only, and interface 3 still
  // has the instance.
  browser.HandleBrowseReply(0, 2, 0, "Mirx lumenfold A", kType, kDomain);
  EXPECT_EQ(browser.GetServiceCount(), 1u) << "another interface still sees it";
  browser.HandleBrowseReply(0, 3, 0, "Mirx lumenfold A", kType, kDomain);
  EXPECT_THAT(recorder.Events(), ElementsAre("find Mirx lumenfold A", "remove Mirx lumenfold A"));
  EXPECT_EQ(browser.GetServiceCount(), 0u);
}

TEST_F(BonjourWithoutDaemon, RemovalOfAnUnknownInstanceWarnsAndReportsAFreshService) {
  lftest::LogCapture log;
  lftest::BonjourRecorder recorder;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);

  // A removal for an instance never added: a warning naming HandleBrowseReply is logged, and the
  // delegate still gets a removal, while the service list stays empty.
  browser.HandleBrowseReply(0, 2, 0, "Ghost", kType, kDomain);

  EXPECT_TRUE(log.Contains("WARNING: UnknownServiceRemoved")) << log.All();
  EXPECT_TRUE(log.Contains("HandleBrowseReply")) << log.All();
  EXPECT_THAT(recorder.Events(), ElementsAre("remove Ghost"));
  EXPECT_EQ(browser.GetServiceCount(), 0u);
}

// An instance is identified by its name, type and domain, and the name is compared with case.
// Services keep their arrival order in GetService, and FindService needs an exact name, so a
// prefix is not enough.
TEST_F(BonjourWithoutDaemon, InstancesDifferingInNameTypeOrDomainAreDistinctAndKeepTheirOrder) {
  lftest::BonjourRecorder recorder;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);

  browser.HandleBrowseReply(kAdd | kMore, 2, 0, "Mirx lumenfold A", kType, kDomain);
  browser.HandleBrowseReply(kAdd | kMore, 2, 0, "Mirx lumenfold A", "_other._tcp.", kDomain);
  browser.HandleBrowseReply(kAdd | kMore, 2, 0, "Mirx lumenfold A", kType, "example.");
  browser.HandleBrowseReply(kAdd, 2, 0, "mirx lumenfold A", kType, kDomain);

  ASSERT_EQ(browser.GetServiceCount(), 4u);
  EXPECT_EQ(browser.GetService(1)->GetType(), "_other._tcp.");
  EXPECT_EQ(browser.GetService(2)->GetDomain(), "example.");
  EXPECT_EQ(browser.GetService(3)->GetName(), "mirx lumenfold A");
  EXPECT_EQ(browser.FindService("Mirx lumenfold A", kType, kDomain), browser.GetService(0));
  EXPECT_EQ(browser.FindService("Mirx lumenfold", kType, kDomain), nullptr);
  // The more-coming bit reaches the delegate unchanged.
  EXPECT_THAT(recorder.Events(), ElementsAre("find Mirx lumenfold A more", "find Mirx lumenfold A more",
                                             "find Mirx lumenfold A more", "find mirx lumenfold A"));
}

TEST_F(BonjourWithoutDaemon, ErrorReplyReportsDidNotSearchAndChangesNothing) {
  lftest::BonjourRecorder recorder;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);
  browser.HandleBrowseReply(kAdd, 2, 0, "Mirx lumenfold A", kType, kDomain);

  // The error reply names a new instance, B, yet only "did not search" is reported and B is not
  // added.
  browser.HandleBrowseReply(kAdd, 2, kDNSServiceErr_Unknown, "Mirx lumenfold B", kType, kDomain);

  EXPECT_THAT(recorder.Events(), ElementsAre("find Mirx lumenfold A", "did not search"));
  EXPECT_EQ(browser.GetServiceCount(), 1u);
}

TEST_F(BonjourWithoutDaemon, DestroyingTheBrowserDeletesServicesWithoutRemovalCalls) {
  lftest::BonjourRecorder recorder;
  {
    Bonjour::ServiceBrowser browser;
    browser.SetDelegate(&recorder);
    browser.HandleBrowseReply(kAdd, 2, 0, "Mirx lumenfold A", kType, kDomain);
  }
  EXPECT_THAT(recorder.Events(), ElementsAre("find Mirx lumenfold A"));
}

// Resolve replies ----------------------------------------------------------

TEST_F(BonjourWithoutDaemon, ResolveReplyFillsTheServiceBeforeTellingTheDelegate) {
  lftest::BonjourRecorder recorder;
  Bonjour::Service service("local.", kType, "Mirx lumenfold A");
  service.SetDelegate(&recorder);
  // The TXT record is length-prefixed: 5, then the five bytes 'a', '=', 'b', 'c', 'd'.
  const unsigned char txt[] = {5, 'a', '=', 'b', 'c', 'd'};

  service.HandleResolveReply(0, "lab-a.local.", htons(50000), sizeof txt, txt);

  ASSERT_EQ(recorder.Resolved().size(), 1u);
  const auto seen = recorder.Resolved()[0];
  EXPECT_TRUE(seen.IsResolved());
  EXPECT_EQ(seen.GetHostName(), "lab-a.local.");
  EXPECT_EQ(seen.GetPort(), 50000);
  EXPECT_THAT(seen.GetTXTRecord(), ElementsAre(5, 'a', '=', 'b', 'c', 'd'));
  // The info the delegate saw equals the service's own state, so the service was filled before the
  // delegate was called.
  EXPECT_EQ(service.GetInfo(), seen);
}

TEST_F(BonjourWithoutDaemon, ResolveErrorReportsAndKeepsTheResolvedState) {
  lftest::BonjourRecorder recorder;
  Bonjour::Service service("local.", kType, "Mirx lumenfold A");
  service.SetDelegate(&recorder);

  ::testing::internal::CaptureStdout();
  // The order is error, success, error. Each error prints its own line to stdout, and the later
  // error leaves the host from the success in place.
  service.HandleResolveReply(kDNSServiceErr_Unknown, nullptr, 0, 0, nullptr);
  service.HandleResolveReply(0, "lab-a.local.", htons(50000), 0, nullptr);
  service.HandleResolveReply(kDNSServiceErr_NoSuchName, nullptr, 0, 0, nullptr);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(out, "DNSServiceResolve Error #-65537\nDNSServiceResolve Error #-65538\n");
  EXPECT_THAT(recorder.Events(), ElementsAre("did not resolve Mirx lumenfold A", "resolved Mirx lumenfold A",
                                             "did not resolve Mirx lumenfold A"));
  EXPECT_TRUE(service.IsResolved());
  EXPECT_EQ(service.GetHostName(), "lab-a.local.");
}

TEST_F(BonjourWithoutDaemon, SnapshotTakenBeforeALaterResolveKeepsItsHost) {
  Bonjour::Service service("local.", kType, "Mirx lumenfold A");
  service.HandleResolveReply(0, "lab-a.local.", htons(50000), 0, nullptr);
  // GetInfo returns a value, so this copy keeps lab-a and port 50000 after the service is resolved
  // again.
  const Bonjour::ServiceInfo reported = service.GetInfo();

  service.HandleResolveReply(0, "lab-b.local.", htons(50001), 0, nullptr);

  EXPECT_EQ(reported.GetHostName(), "lab-a.local.");
  EXPECT_EQ(reported.GetPort(), 50000);
  EXPECT_EQ(service.GetHostName(), "lab-b.local.");
}

// Without a daemon ---------------------------------------------------------

TEST_F(BonjourWithoutDaemon, ResolveWithoutDaemonReportsOnceStaysUnresolvedAndStopsOnce) {
  lftest::BonjourRecorder recorder;
  Bonjour::Service service("local.", kType, "Mirx lumenfold A");
  service.SetDelegate(&recorder);

  ::testing::internal::CaptureStderr();
  // The missing daemon is reported once on stderr, even though resolve is asked for twice.
  service.ResolveWithTimeout(5000);
  service.ResolveWithTimeout(5000); // one is open: no effect
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "mDNS service is not available.\n");
  EXPECT_FALSE(service.IsResolved());
  service.Stop();
  service.Stop();
  // Two Stops give a single "did stop", so only the first one ends anything.
  EXPECT_THAT(recorder.Events(), ElementsAre("did stop Mirx lumenfold A"));
}

TEST_F(BonjourWithoutDaemon, SearchWithoutDaemonReportsOnceAndFindsNothing) {
  lftest::BonjourRecorder recorder;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);

  ::testing::internal::CaptureStderr();
  browser.SearchForServicesOfType("_mirx-synth._tcp", "local.");
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "mDNS service is not available.\n");
  browser.Stop();
  browser.Stop(); // no browse any more: nothing
  // "will search" comes before the failure and "did stop search" comes from the first Stop.
  // Nothing is found.
  EXPECT_THAT(recorder.Events(), ElementsAre("will search", "did stop search"));
  EXPECT_EQ(browser.GetServiceCount(), 0u);
}

TEST_F(BonjourWithoutDaemon, StopWithoutABrowseDoesNothing) {
  lftest::BonjourRecorder recorder;
  Bonjour::ServiceBrowser browser;
  browser.SetDelegate(&recorder);
  // Without a browse, Stop reports nothing at all.
  browser.Stop();
  EXPECT_THAT(recorder.Events(), IsEmpty());
}

// The handler thread -------------------------------------------------------

class ProbeHandler : public Bonjour::ProcessResultHandler {
public:
  explicit ProbeHandler(std::promise<std::string>* deleted) : mDeleted(deleted) {}
  ~ProbeHandler() override {
    // Linux thread names are at most 15 characters plus the terminator, so 16 bytes hold any name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Reports the name of the thread the destructor runs on, so the test can check which thread
    // deleted the handler.
    mDeleted->set_value(name);
  }

private:
  std::promise<std::string>* mDeleted;
};

TEST_F(BonjourWithoutDaemon, ReleasedHandlersAreDeletedOnTheBonjourThread) {
  for (int i = 0; i < 2; ++i) { // the first creates the thread, the second finds it
    std::promise<std::string> deleted;
    auto whereDeleted = deleted.get_future();
    {
      // The last reference is dropped when this scope ends. The destructor is expected to run on
      // the thread named "Bonjour", not on this one.
      boost::intrusive_ptr<ProbeHandler> handler(new ProbeHandler(&deleted));
    }
    // Bounded at five seconds, so a deletion that never happens fails the test instead of hanging
    // it.
    ASSERT_EQ(whereDeleted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(whereDeleted.get(), "Bonjour");
  }
  EXPECT_TRUE(Bonjour::ProcessResultHandler::HandlerThread::GetInstance().IsThreadRunning());
}

TEST_F(BonjourWithoutDaemon, HandlerReleasedAfterTheThreadIsGoneIsDeletedAtOnce) {
  auto* thread = &Bonjour::ProcessResultHandler::HandlerThread::GetInstance();
  std::promise<std::string> deleted;
  auto whereDeleted = deleted.get_future();
  auto* handler = new ProbeHandler(&deleted);
  // Queue it while the thread runs, then delete the thread: the queued
  // handler must not leak or outlive it.
  thread->DeleteLater(handler);
  // Deleting the thread must still run the queued handler's destructor, which makes the future
  // ready below.
  delete thread;
  ASSERT_EQ(whereDeleted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  whereDeleted.get();
  // Deleting the instance also clears the static pointer to it.
  EXPECT_EQ(Bonjour::ProcessResultHandler::HandlerThread::_singletonInstance, nullptr);
}

} // namespace
