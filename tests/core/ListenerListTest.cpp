#include "core/Util/ChangeBroadcaster.h"
#include "core/Util/ListenerList.h"

#include "support/TestEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Aldervine::ChangeBroadcaster;
using Aldervine::ListenerList;

namespace {

struct Probe;

// A listener interface as the system's lists carry them.
struct Probe {
  virtual ~Probe() = default;
  virtual void Changed(const std::string& what) = 0;
};

using ProbeList = ListenerList<Probe>;

struct Recorder : Probe {
  Recorder(std::vector<std::string>& log, std::string name) : mLog(log), mName(std::move(name)) {}
  void Changed(const std::string& what) override {
    mLog.push_back(mName + ":" + what);
    // A copy, so that an action may replace itself.
    if (auto action = mAction)
      action();
  }
  std::vector<std::string>& mLog;
  std::string mName;
  std::function<void()> mAction;
};

void NotifyAll(ProbeList& list, const std::string& what) {
  list.Notify(std::bind(&Probe::Changed, std::placeholders::_1, what));
}

} // namespace

TEST(ListenerList, AddIsIdempotentAndOrderIsRegistrationOrder) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b"), c(log, "c");
  ProbeList list;
  list.Add(&b);
  list.Add(&a);
  list.Add(&b);
  list.Remove(&c); // not registered: nothing happens
  NotifyAll(list, "x");
  EXPECT_EQ(log, (std::vector<std::string>{"b:x", "a:x"}));
}

TEST(ListenerList, RemovalInsideACallbackIsDeferredAndCompactedAtTheOutermostEnd) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b"), c(log, "c"), d(log, "d");
  ProbeList list;
  for (Recorder* r : {&a, &b, &c})
    list.Add(r);
  // b removes itself and c, and adds d; then re-adds c, which goes to the end.
  b.mAction = [&] {
    b.mAction = nullptr;
    list.Remove(&b);
    list.Remove(&c);
    list.Add(&d);
    list.Add(&c);
  };
  NotifyAll(list, "1");
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1"}));
  log.clear();
  NotifyAll(list, "2");
  EXPECT_EQ(log, (std::vector<std::string>{"a:2", "d:2", "c:2"}));
}

TEST(ListenerList, NestedNotificationReachesEveryListener) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b"), c(log, "c");
  ProbeList list;
  for (Recorder* r : {&a, &b, &c})
    list.Add(r);
  a.mAction = [&] {
    a.mAction = nullptr;
    list.Remove(&c);
    NotifyAll(list, "inner");
    list.Add(&c); // c was nulled, not erased: it comes back at the end
  };
  NotifyAll(list, "outer");
  EXPECT_EQ(log, (std::vector<std::string>{"a:outer", "a:inner", "b:inner", "b:outer"}));
  log.clear();
  NotifyAll(list, "next");
  EXPECT_EQ(log, (std::vector<std::string>{"a:next", "b:next", "c:next"}));
}

namespace {

// Keeps writing to itself for a while after it was told the removal started,
// so that a Remove that does not wait lets the owner free it under the callback.
struct SlowListener : Probe {
  lftest::Event* mEntered = nullptr;
  lftest::Event* mRemoveStarted = nullptr;
  std::atomic<bool> mFinished{false};
  int mWork = 0;
  void Changed(const std::string&) override {
    mEntered->Set();
    EXPECT_TRUE(mRemoveStarted->Wait());
    for (int i = 0; i < 2000; ++i) {
      ++mWork;
      std::this_thread::yield();
    }
    mFinished = true;
  }
};

} // namespace

TEST(ListenerList, RemoveWaitsForTheListenersCallOnAnotherThread) {
  ProbeList list;
  lftest::Event entered, removeStarted;
  auto* slow = new SlowListener;
  slow->mEntered = &entered;
  slow->mRemoveStarted = &removeStarted;
  list.Add(slow);

  std::thread notifier([&] { NotifyAll(list, "x"); });
  ASSERT_TRUE(entered.Wait());
  removeStarted.Set();
  list.Remove(slow);
  EXPECT_TRUE(slow->mFinished);
  delete slow; // safe: Remove returned only after the call ended
  notifier.join();
}

TEST(ListenerList, ConcurrentNotifyAddAndRemove) {
  struct Counter : Probe {
    std::atomic<int> mCalls{0};
    void Changed(const std::string&) override { ++mCalls; }
  };
  ProbeList list;
  Counter fixed;
  list.Add(&fixed);
  constexpr int kNotifications = 500;
  std::vector<std::thread> notifiers;
  for (int t = 0; t < 3; ++t)
    notifiers.emplace_back([&] {
      for (int i = 0; i < kNotifications; ++i)
        NotifyAll(list, "n");
    });
  // Listeners come and go (and are freed) while the others notify.
  for (int i = 0; i < 2000; ++i) {
    auto* transient = new Counter;
    list.Add(transient);
    list.Remove(transient);
    delete transient;
  }
  for (auto& t : notifiers)
    t.join();
  EXPECT_EQ(fixed.mCalls.load(), 3 * kNotifications);
}

TEST(ChangeBroadcaster, CallsEachListenerOnceInOrder) {
  struct Listener : ChangeBroadcaster::Listener {
    std::vector<int>* log;
    int id;
    ChangeBroadcaster* seen = nullptr;
    void ChangeCallback(ChangeBroadcaster* source) override {
      seen = source;
      log->push_back(id);
    }
  };
  std::vector<int> log;
  Listener one, two;
  one.log = two.log = &log;
  one.id = 1;
  two.id = 2;
  ChangeBroadcaster broadcaster;
  broadcaster.SendChangeMessage(); // nobody registered
  broadcaster.AddChangeListener(&two);
  broadcaster.AddChangeListener(&one);
  broadcaster.AddChangeListener(&two);
  broadcaster.SendChangeMessage();
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
  EXPECT_EQ(one.seen, &broadcaster);
  broadcaster.RemoveChangeListener(&two);
  broadcaster.SendChangeMessage();
  EXPECT_EQ(log, (std::vector<int>{2, 1, 1}));
}
