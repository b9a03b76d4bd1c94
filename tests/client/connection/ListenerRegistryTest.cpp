/*
 * Tests ServerMessageListenerRegistry, which keeps listeners per object id and calls them for each
 * notification. Recorder appends its name to a shared journal and then runs an optional action.
 * Tests can therefore remove, add, clear or throw from inside a call and read back the exact order
 * of calls. The fixture opens the registry in SetUp, and Clear closes it. The cases cover
 * duplicate registration, changes during dispatch, nested dispatch, close during dispatch,
 * exceptions, and removal from another thread while a call is running.
 */
#include "core/API/Client/ServerMessageListenerRegistry.h"

#include "API/Message/ServerMessages.pb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Aldervine {
namespace {

using MirxProtocolMessage::ServerPublishMessage;

// The id most tests register under; the pings they send carry the matching object id 42.
const ObjectID kObject{42};

// Records its calls into a shared journal and runs an optional action.
class Recorder : public ServerMessageListener {
public:
  // The journal is held by reference and must outlive the recorder; the fixture's journal does.
  Recorder(std::string name, std::vector<std::string>& journal) : mName(std::move(name)), mJournal(journal) {}
  void ServerMessageReceived(const ServerPublishMessage&) override {
    mJournal.push_back(mName);
    if (mAction)
      mAction();
  }
  std::function<void()> mAction;

private:
  std::string mName;
  std::vector<std::string>& mJournal;
};

// A message with the given object id and an empty server_ping payload.
ServerPublishMessage Ping(int64_t id) {
  ServerPublishMessage message;
  message.set_object_id(id);
  message.mutable_server_ping();
  return message;
}

class ListenerRegistryTest : public ::testing::Test {
protected:
  void SetUp() override { mRegistry.Open(); }
  ServerMessageListenerRegistry mRegistry;
  std::vector<std::string> mJournal;
};

TEST_F(ListenerRegistryTest, CallsInRegistrationOrderOnlyTheListenersOfTheId) {
  Recorder a("a", mJournal), b("b", mJournal), other("other", mJournal);
  mRegistry.Add(kObject, &a);
  mRegistry.Add(kObject, &b);
  // The repeated registration is ignored, so "a" is called once.
  mRegistry.Add(kObject, &a); // once per id
  mRegistry.Add(ObjectID(7), &other);
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "b"}));

  mJournal.clear();
  mRegistry.Notify(ObjectID(99), Ping(99)); // nobody listens
  EXPECT_TRUE(mJournal.empty());
}

TEST_F(ListenerRegistryTest, ClosedRegistryIgnoresAdditionsAndForgetsEverything) {
  Recorder a("a", mJournal);
  mRegistry.Add(kObject, &a);
  // Clear forgets every listener and stops accepting, so the next Add has no effect.
  mRegistry.Clear();
  mRegistry.Add(kObject, &a);
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_TRUE(mJournal.empty());
  EXPECT_EQ(mRegistry.GetNumIDs(), 0u);
  mRegistry.Remove(kObject, &a); // not registered: nothing happens
}

TEST_F(ListenerRegistryTest, SelfRemovalDuringDispatchKeepsTheRestAndCompactsAfterwards) {
  Recorder a("a", mJournal), b("b", mJournal), c("c", mJournal);
  // "a" removes itself inside its own call; "b" and "c" are still called, and two listeners
  // remain.
  a.mAction = [&] { mRegistry.Remove(kObject, &a); };
  mRegistry.Add(kObject, &a);
  mRegistry.Add(kObject, &b);
  mRegistry.Add(kObject, &c);
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(mRegistry.GetNumListeners(kObject), 2u);

  mJournal.clear();
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_EQ(mJournal, (std::vector<std::string>{"b", "c"}));
}

TEST_F(ListenerRegistryTest, RemovalOfALaterListenerAndAdditionDuringDispatch) {
  Recorder a("a", mJournal), b("b", mJournal), late("late", mJournal);
  // "a" removes "b", which is still ahead in this walk, so "b" is not called. "late" is added
  // during the walk and is called only in the next one.
  a.mAction = [&] {
    mRegistry.Remove(kObject, &b);
    mRegistry.Add(kObject, &late);
  };
  mRegistry.Add(kObject, &a);
  mRegistry.Add(kObject, &b);
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a"}));

  mJournal.clear();
  a.mAction = nullptr;
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "late"}));
}

TEST_F(ListenerRegistryTest, EmptiedVectorLeavesNoEntry) {
  Recorder a("a", mJournal);
  // After the self-removal the id has no listeners, so no entry for it remains once dispatch ends.
  a.mAction = [&] { mRegistry.Remove(kObject, &a); };
  mRegistry.Add(kObject, &a);
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_EQ(mRegistry.GetNumIDs(), 0u);
  EXPECT_EQ(mRegistry.GetDispatchDepth(), 0);
}

// A listener that pumps notifications from inside its own call (a checkpoint
// taken on the notification thread) nests a dispatch. Removals in the inner
// one must not shift the entries the outer one is still walking.
TEST_F(ListenerRegistryTest, NestedDispatchKeepsTheOuterWalkIntact) {
  Recorder a("a", mJournal), b("b", mJournal), c("c", mJournal), d("d", mJournal);
  bool nested = false;
  // "a" nests one Notify on its first call only; the flag stops further recursion.
  a.mAction = [&] {
    if (nested)
      return;
    nested = true;
    mRegistry.Notify(kObject, Ping(42));
  };
  b.mAction = [&] { mRegistry.Remove(kObject, &b); };
  mRegistry.Add(kObject, &a);
  mRegistry.Add(kObject, &b);
  mRegistry.Add(kObject, &c);
  mRegistry.Add(kObject, &d);
  mRegistry.Notify(kObject, Ping(42));
  // Inner: a b c d; outer goes on after a with c and d (b is gone).
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "a", "b", "c", "d", "c", "d"}));
  // "a", "c" and "d" remain, and the dispatch depth is back to 0.
  EXPECT_EQ(mRegistry.GetNumListeners(kObject), 3u);
  EXPECT_EQ(mRegistry.GetDispatchDepth(), 0);
}

TEST_F(ListenerRegistryTest, CloseDuringDispatchEndsItAfterTheCurrentCall) {
  Recorder a("a", mJournal), b("b", mJournal);
  // Clearing inside a's call ends the walk: "b" is never called and the registry stops accepting.
  a.mAction = [&] { mRegistry.Clear(); };
  mRegistry.Add(kObject, &a);
  mRegistry.Add(kObject, &b);
  mRegistry.Notify(kObject, Ping(42));
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a"}));
  EXPECT_EQ(mRegistry.GetDispatchDepth(), 0);
  EXPECT_FALSE(mRegistry.IsAccepting());
}

TEST_F(ListenerRegistryTest, AnExceptionFromAListenerReachesNoFurther) {
  Recorder a("a", mJournal), b("b", mJournal);
  // Notify catches the exception, and the next listener is still called.
  a.mAction = [] { throw std::runtime_error("boom"); };
  mRegistry.Add(kObject, &a);
  mRegistry.Add(kObject, &b);
  EXPECT_NO_THROW(mRegistry.Notify(kObject, Ping(42)));
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "b"}));
}

// The owner of a listener removes it on another thread and frees it at once:
// Remove must not return while the dispatching thread is inside its call.
TEST_F(ListenerRegistryTest, RemovalFromAnotherThreadWaitsForTheCallInProgress) {
  // inCall tells the test the dispatcher is inside the listener; release lets that call finish.
  std::promise<void> inCall;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> removeReturned{false};
  std::atomic<bool> callEnded{false};
  // Starts as true, so the final check also fails if the listener's body never ran.
  bool returnedDuringCall = true;

  struct Blocking : ServerMessageListener {
    std::function<void()> body;
    void ServerMessageReceived(const ServerPublishMessage&) override { body(); }
  };
  auto listener = std::make_unique<Blocking>();
  listener->body = [&] {
    inCall.set_value();
    // The listener blocks here until the test releases it.
    released.wait();
    returnedDuringCall = removeReturned.load();
    callEnded = true;
  };
  mRegistry.Add(kObject, listener.get());

  std::thread dispatcher([&] { mRegistry.Notify(kObject, Ping(42)); });
  inCall.get_future().wait();
  // Remove must block until the call in progress ends; the listener is freed as soon as Remove
  // returns.
  std::thread remover([&] {
    mRegistry.Remove(kObject, listener.get());
    removeReturned = true;
    EXPECT_TRUE(callEnded.load());
    listener.reset(); // freed as soon as Remove returns
  });
  // Released once the removal waits (or, faultily, has returned).
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Spins, for at most ten seconds, until the remover is counted as waiting or Remove has
  // returned.
  while (mRegistry.GetNumWaitingRemovals() == 0 && !removeReturned.load() &&
         std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  release.set_value();
  dispatcher.join();
  remover.join();
  // Remove did not return during the call, and the id's entry is gone.
  EXPECT_FALSE(returnedDuringCall);
  EXPECT_EQ(mRegistry.GetNumIDs(), 0u);
}

} // namespace
} // namespace Aldervine
