/*
 * Exercises Object and its listener handling through TestObject and RecordingListener.
 * RecordingListener appends "name:event" strings to a shared log, so each test can compare the
 * exact order of callbacks. The single-thread tests cover identity, duplicate and deferred
 * registration, nested notifications, deletion notices, naming rules, value-change framing through
 * a parent, child lookup and removal, and reference forwarding. The thread tests check that
 * RemoveListener and the destructor block until a notification running on another thread has
 * finished with the listener.
 */
#include "core/Object/Object.h"
#include "core/Object/UndoManagerBase.h"
#include "core/Parameter/ParameterDescriptor.h"

#include "TestObject.h"
#include "support/LogCapture.h"
#include "support/TestEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace Aldervine;
using lftest::RecordingListener;
using lftest::TestObject;
using Strings = std::vector<std::string>;

TEST(ObjectID, ValuesAndOrder) {
  EXPECT_EQ(ObjectID::Null.GetID(), 0);
  EXPECT_EQ(ObjectID::ServerBroadcast.GetID(), 1);
  EXPECT_EQ(ObjectID(), ObjectID::Null);
  EXPECT_LT(ObjectID(-5), ObjectID(3));
  EXPECT_NE(ObjectID(7), ObjectID(8));
  // The set keeps one entry per distinct ID, so the duplicate 3 leaves a size of 2.
  std::set<ObjectID> ids = {ObjectID(3), ObjectID(1), ObjectID(3)};
  EXPECT_EQ(ids.size(), 2u);
  TestObject object;
  // An object's ID is its own address as a 64-bit integer, so two live objects cannot share one.
  EXPECT_EQ(object.GetObjectID().GetID(), static_cast<int64_t>(reinterpret_cast<intptr_t>(&object)));
  // Checked at compile time: an undo manager can be used wherever a ChangeBroadcaster is expected.
  static_assert(std::is_base_of_v<ChangeBroadcaster, UndoManagerBase>);
}

TEST(ObjectListeners, OrderAndUniqueness) {
  Strings log;
  RecordingListener a(&log, "a"), b(&log, "b");
  TestObject object;
  object.RemoveListener(&a); // never had a listener: nothing happens
  object.AddListener(&b);
  object.AddListener(&a);
  // Adding b a second time neither registers it again nor moves it; the log shows b once, still
  // ahead of a.
  object.AddListener(&b);
  object.NotifyObjectEnablementChanged();
  EXPECT_EQ(log, (Strings{"b:enablement", "a:enablement"}));
  object.RemoveListener(&b);
  log.clear();
  object.NotifyObjectEnablementChanged();
  EXPECT_EQ(log, (Strings{"a:enablement"}));
  object.RemoveListener(&a);
}

TEST(ObjectListeners, RemovalDuringANotificationIsDeferred) {
  Strings log;
  RecordingListener a(&log, "a"), b(&log, "b"), c(&log, "c"), d(&log, "d");
  TestObject object;
  for (auto* l : {&a, &b, &c})
    object.AddListener(l);
  // a removes c (further down) and itself, adds d (not called now); c comes back at the end.
  a.mAction = [&] {
    // Clearing the action first keeps the second notification from repeating the same edits.
    a.mAction = nullptr;
    // c sits after a in the listener vector, so the pass being run must skip it; the first log
    // holds only a and b.
    object.RemoveListener(&c);
    object.RemoveListener(&a);
    // d is added mid-pass and is not reached by this pass.
    object.AddListener(&d);
    object.AddListener(&c);
  };
  object.NotifyObjectEnablementChanged();
  EXPECT_EQ(log, (Strings{"a:enablement", "b:enablement"}));
  log.clear();
  object.NotifyObjectEnablementChanged();
  // Once the first pass ended, the removals took effect: a is gone, and d and c follow b in the
  // order they were re-added.
  EXPECT_EQ(log, (Strings{"b:enablement", "d:enablement", "c:enablement"}));
  for (auto* l : {&b, &c, &d})
    object.RemoveListener(l);
}

TEST(ObjectListeners, NestedNotificationsCompactOnlyWhenTheOutermostEnds) {
  Strings log;
  RecordingListener a(&log, "a"), b(&log, "b"), c(&log, "c");
  TestObject object, other("other");
  for (auto* l : {&a, &b, &c})
    object.AddListener(l);
  other.AddListener(&b);
  // a sends a nested notification in which b removes itself from both objects.
  a.mAction = [&] {
    a.mAction = nullptr;
    b.mAction = [&] {
      b.mAction = nullptr;
      object.RemoveListener(&b);
      other.RemoveListener(&b);
    };
    // This nested notification runs inside a's value-changed callback, while the outer pass over
    // the same listeners is still active.
    object.NotifyObjectEnablementChanged();
  };
  // Outer notification; a's action fires in its value-changed callback and starts the nested
  // enablement pass.
  object.NotifyObjectValueChanged();
  // The outer loop, back from the nested one, skips b's nulled entry and calls c once.
  EXPECT_EQ(log, (Strings{"a:value-changed", "a:enablement", "b:enablement", "c:enablement", "c:value-changed"}));
  log.clear();
  object.NotifyObjectValueChanged();
  other.NotifyObjectValueChanged();
  // b has left both objects: other calls nobody, and object calls only a and c.
  EXPECT_EQ(log, (Strings{"a:value-changed", "c:value-changed"}));
  // Drops a and c in one call.
  object.RemoveAllListeners();
}

TEST(ObjectListeners, DestroyingAnObjectQueuedForCleanupTakesItOffTheQueue) {
  Strings log;
  RecordingListener trigger(&log, "t"), victimListener(&log, "v");
  TestObject sender("sender");
  auto victim = std::make_unique<TestObject>("victim");
  victim->AddListener(&victimListener);
  sender.AddListener(&trigger);
  trigger.mAction = [&] {
    trigger.mAction = nullptr;
    victim->RemoveListener(&victimListener); // deferred: victim is queued
    // The object is gone while sender's pass is still running, before the deferred removal is
    // acted on.
    victim.reset();                          // and destroyed before the compaction
  };
  // The test relies on destruction taking victim off the cleanup queue, because the compaction
  // after this pass would otherwise reach a deleted object.
  sender.NotifyObjectEnablementChanged();
  // Not even victim's deletion notice reaches victimListener, since the deferred removal already
  // stops calls to it.
  EXPECT_EQ(log, (Strings{"t:enablement"}));
  sender.RemoveListener(&trigger);
}

TEST(ObjectListeners, DeletionNoticeDropsEveryListener) {
  Strings log;
  RecordingListener a(&log, "a");
  {
    TestObject object;
    object.AddListener(&a);
    // The first deletion notice drops every listener, so the second notice and the enablement
    // change reach nobody.
    object.NotifyObjectDeleted();
    object.NotifyObjectDeleted();
    object.NotifyObjectEnablementChanged();
  } // the destructor's own notice reaches nobody either
  EXPECT_EQ(log, (Strings{"a:deleted"}));

  log.clear();
  {
    TestObject object;
    object.AddListener(&a);
  }
  // An object destroyed with a listener still registered sends the deletion notice to it itself.
  EXPECT_EQ(log, (Strings{"a:deleted"}));
}

TEST(ObjectListeners, RearrangementOrderIsCopied) {
  Strings log;
  RecordingListener a(&log, "a");
  TestObject object;
  object.AddListener(&a);
  std::vector<int> order = {2, 0, 1};
  a.mAction = [&] { order.clear(); }; // the sender's vector changes under the notification
  RecordingListener b(&log, "b");
  object.AddListener(&b);
  // Both listeners see the order 2,0,1, even though a's action cleared the caller's vector, so the
  // notification works on its own copy of the order.
  object.NotifyChildRearranged(order);
  EXPECT_EQ(log, (Strings{"a:rearranged:201", "b:rearranged:201"}));
  object.RemoveAllListeners();
}

TEST(Object, NamesWithPathSeparatorsOrNewlinesAreRefused) {
  TestObject object("Init");
  // An empty name is valid, and so is one with a space.
  EXPECT_TRUE(object.IsValidName(""));
  EXPECT_TRUE(object.IsValidName("Pad 1"));
  for (const char* bad : {"a|b", "|", "end|", "two\nlines", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(object.IsValidName(bad));

  Strings log;
  RecordingListener listener(&log);
  object.AddListener(&listener);
  // Captures log output so the refused SetName calls can be checked for their report.
  lftest::LogCapture capture;
  object.SetName("Init"); // equal: nothing happens
  object.SetName("Bass|Lead");
  object.SetName("Bass\nLead");
  object.SetName(nullptr);
  // None of the three refused names replaced the current one.
  EXPECT_STREQ(object.GetName(), "Init");
  // The report names the failed IsValidName check and the SetName method.
  EXPECT_TRUE(capture.Contains("BUG: IsValidName(newName)"));
  EXPECT_TRUE(capture.Contains("SetName"));
  object.SetName("Bass");
  EXPECT_STREQ(object.GetName(), "Bass");
  // Only the accepted rename reached the listener: the equal name and the refused names sent no
  // notice.
  EXPECT_EQ(log, (Strings{"renamed:Bass"}));
  object.RemoveListener(&listener);
}

TEST(Object, ValueTextWithUnit) {
  // Descriptor whose unit text is the only answer it overrides, so each case varies the unit
  // alone.
  struct UnitDescriptor : ParameterDescriptorStorage {
    explicit UnitDescriptor(std::string unit) : mUnit(std::move(unit)) {}
    std::string GetUnitText() const override { return mUnit; }
    std::string mUnit;
  };
  const struct {
    const char* text;
    const char* unit;
    const char* expected;
  } cases[] = {{"50", "%", "50%"}, {"-6", "dB", "-6 dB"}, {"12", "", "12"}};
  for (const auto& c : cases) {
    UnitDescriptor descriptor(c.unit);
    TestObject object;
    object.mDescriptor = &descriptor;
    object.mValueText = c.text;
    EXPECT_EQ(object.ValueToString(true), c.expected);
    EXPECT_EQ(object.ValueToString(false), c.text);
    // Expected to give the same text as ValueToString(true) for the value passed here.
    EXPECT_EQ(object.ConvertValueToTextWithUnit(ParameterValue(1)), c.expected);
  }
}

TEST(Object, ValueChangeFrameTellsParentThenListeners) {
  TestObject parent("parent"), child("child");
  child.SetParent(&parent);
  EXPECT_EQ(child.GetParent(), &parent);
  Strings log;
  RecordingListener listener(&log);
  child.AddListener(&listener);
  // The parent is asked before and after the change, in that order.
  parent.mAdjustChildValues = true; // the parent may change the new value
  child.SetValue(ParameterValue(int32_t{5}), Object::kChangedByServer);
  // The parent's adjustment replaced the requested 5, so the stored value is 99.
  EXPECT_EQ(child.GetValue().GetInt32(), 99);
  EXPECT_EQ(parent.mRecord, (Strings{"about-to-change:child", "changed:child:2"}));
  // Listeners get the same two steps, about-to-change before changed, after the parent has seen
  // them.
  EXPECT_EQ(log, (Strings{"value-about-to-change", "value-changed"}));
  child.RemoveListener(&listener);
}

TEST(Object, ChildLookups) {
  TestObject parent("parent"), a("a"), b("b"), twin("a"), stranger("x");
  // The null slot is skipped, and the name "a" appears twice: lookup by name returns the first
  // match at index 1, while lookup by pointer finds twin at index 3.
  parent.mChildren = {nullptr, &a, &b, &twin};
  EXPECT_EQ(parent.GetMutableChildObject("a"), &a);
  EXPECT_EQ(parent.GetMutableChildObject("zzz"), nullptr);
  EXPECT_EQ(parent.GetIndexOfChildObject("b"), 2);
  EXPECT_EQ(parent.GetIndexOfChildObject("a"), 1);
  EXPECT_EQ(parent.GetIndexOfChildObject("zzz"), -1);
  EXPECT_EQ(parent.GetIndexOfChildObject(&twin), 3);
  // An object that is not a child gives -1.
  EXPECT_EQ(parent.GetIndexOfChildObject(&stranger), -1);
}

TEST(Object, RemoveChildObjectChecksTheWholeRun) {
  TestObject parent("parent"), a("a"), b("b"), c("c");
  Strings log;
  RecordingListener listener(&log);
  parent.AddListener(&listener);
  const struct {
    int index, count;
  } refused[] = {{0, 0}, {-1, 1}, {3, 1}, {1, 3}, {2, 2}, {0, INT32_MAX}, {2, INT32_MAX}};
  for (const auto& r : refused) {
    // Reset before each case so one case's outcome cannot affect the next.
    parent.mChildren = {&a, &b, &c};
    EXPECT_FALSE(parent.RemoveChildObject(r.index, r.count, false)) << r.index << "," << r.count;
    EXPECT_EQ(parent.mChildren.size(), 3u);
  }
  // No refused call reached the parent's hooks or its listeners.
  EXPECT_TRUE(parent.mRecord.empty());
  EXPECT_TRUE(log.empty());

  // Removes b and c in one run; the parent records about-to-remove, the removal and removed in
  // that order, and listeners hear a single child-removed notice for the run.
  EXPECT_TRUE(parent.RemoveChildObject(1, 2, true));
  EXPECT_EQ(parent.mChildren, (std::vector<Object*>{&a}));
  EXPECT_EQ(parent.mRecord, (Strings{"about-to-remove:1,2", "do-remove:1,2,1", "removed:1,2"}));
  EXPECT_EQ(log, (Strings{"child-removed:1,2"}));
  parent.RemoveListener(&listener);
}

TEST(Object, HumanReadableLocationHelpers) {
  // The exact names "Object" and "Filter Matrix" are ignored, while a plural, another case, a
  // suffix, a prefix alone or an empty name are kept.
  EXPECT_TRUE(Object::ShouldIgnoreForHumanReadableLocation("Object"));
  EXPECT_TRUE(Object::ShouldIgnoreForHumanReadableLocation("Filter Matrix"));
  for (const char* kept : {"Objects", "object", "Filter Matrix 2", "Filter", ""})
    EXPECT_FALSE(Object::ShouldIgnoreForHumanReadableLocation(kept)) << kept;
  EXPECT_EQ(Object::GetSeparatorForHumanReadableLocation(), ": ");
  // The separator is returned by reference to one shared string, so both calls give the same
  // address.
  EXPECT_EQ(&Object::GetSeparatorForHumanReadableLocation(), &Object::GetSeparatorForHumanReadableLocation());
}

TEST(Object, ReferencesAreForwarded) {
  TestObject object;
  {
    // A plain object resolves to itself, and the intrusive pointer holds one reference while it
    // lives.
    boost::intrusive_ptr<Object> alias = object.ResolveAlias();
    EXPECT_EQ(alias.get(), &object);
    EXPECT_EQ(object.GetObjectReferenceCount(), 1);
  }
  // The reference is released when the pointer leaves the scope.
  EXPECT_EQ(object.GetObjectReferenceCount(), 0);
  // An object with no storage reports row 0, the null UUID, the type name "Unknown", and is not
  // storable.
  EXPECT_EQ(object.GetDatabaseRowId(), 0);
  EXPECT_EQ(object.GetCopiedFromDatabaseUuid(), Poco::UUID::null());
  EXPECT_STREQ(object.GetStorageTypeName(), "Unknown");
  EXPECT_FALSE(object.IsStorable());
}

// ---------------------------------------------------------------------------
// Threads

namespace {

// Blocks inside its first callback until told that the removal started, then
// keeps touching itself for a while.
struct SlowListener : Object::Listener {
  // mEntered tells the test the callback has started; mRemoveStarted holds the callback until
  // removal is underway.
  lftest::Event mEntered, mRemoveStarted;
  std::atomic<bool> mFinished{false};
  // Only the first callback blocks; exchange reads and clears the flag in one atomic step, so any
  // later notice returns at once.
  std::atomic<bool> mFirst{true};
  int mWork = 0;
  void ObjectValueChanged(Object*) override {
    if (!mFirst.exchange(false))
      return;
    mEntered.Set();
    EXPECT_TRUE(mRemoveStarted.Wait());
    // The yielding loop keeps the callback running, so a removal that did not wait would return
    // while mFinished is still false.
    for (int i = 0; i < 2000; ++i) {
      ++mWork;
      std::this_thread::yield();
    }
    mFinished = true;
  }
  void ObjectDeleted(Object*) override {}
};

} // namespace

TEST(ObjectThreads, RemoveListenerWaitsForItsCallbackOnAnotherThread) {
  TestObject object;
  // Heap-allocated so it can be deleted right after RemoveListener returns, which is valid only if
  // the removal waited for the callback.
  auto* slow = new SlowListener;
  object.AddListener(slow);
  std::thread notifier([&] { object.NotifyObjectValueChanged(); });
  ASSERT_TRUE(slow->mEntered.Wait());
  // Released just before removal; the callback then works while RemoveListener is expected to
  // block.
  slow->mRemoveStarted.Set();
  object.RemoveListener(slow);
  EXPECT_TRUE(slow->mFinished);
  delete slow;
  notifier.join();
}

TEST(ObjectThreads, DestroyingAnObjectWaitsForItsNotificationOnAnotherThread) {
  auto object = std::make_unique<TestObject>();
  SlowListener slow;
  object->AddListener(&slow);
  std::thread notifier([&] { object->NotifyObjectValueChanged(); });
  ASSERT_TRUE(slow.mEntered.Wait());
  slow.mRemoveStarted.Set();
  TestObject* raw = object.get();
  delete raw; // waits for the other thread's loop over the listener vector
  EXPECT_TRUE(slow.mFinished);
  // The object was already deleted by hand, so release stops the unique_ptr from deleting it a
  // second time.
  object.release();
  notifier.join();
}

TEST(ObjectThreads, ConcurrentNotificationsAndRegistrations) {
  struct Counter : Object::Listener {
    std::atomic<int> mCalls{0};
    void ObjectDeleted(Object*) override {}
    void ObjectValueChanged(Object*) override { ++mCalls; }
  };
  TestObject first("first"), second("second");
  Counter fixed;
  first.AddListener(&fixed);
  second.AddListener(&fixed);
  constexpr int kNotifications = 300;
  std::vector<std::thread> threads;
  // Three notifier threads, two on first and one on second, each send 300 value changes while the
  // main thread adds and removes short-lived listeners.
  for (TestObject* o : {&first, &second, &first})
    threads.emplace_back([o] {
      for (int i = 0; i < kNotifications; ++i)
        o->NotifyObjectValueChanged();
    });
  for (int i = 0; i < 1000; ++i) {
    auto* transient = new Counter;
    TestObject* target = (i % 2) ? &first : &second;
    target->AddListener(transient);
    target->RemoveListener(transient);
    // Each transient listener is deleted right after RemoveListener, which relies on removal
    // waiting for any callback still running on it.
    delete transient;
  }
  for (auto& t : threads)
    t.join();
  // fixed stays registered throughout, so it gets one call per notification: 3 × 300 = 900.
  EXPECT_EQ(fixed.mCalls.load(), 3 * kNotifications);
  first.RemoveListener(&fixed);
  second.RemoveListener(&fixed);
}
