#include "core/Object/ClientObjectListener.h"

#include "TestObject.h"
#include "support/TestEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Aldervine;
using lftest::TestObject;

namespace {

// Counts the value notices it hears, to show where it is registered.
struct Follower : ClientObjectListener {
  ~Follower() override { SetObject(nullptr); }
  int mValueNotices = 0;
  void ObjectValueChanged(Object*) override { ++mValueNotices; }
};

} // namespace

TEST(ClientObjectListener, FollowsOneObjectAndGivesBackItsReference) {
  TestObject first("first"), second("second");
  {
    Follower follower;
    EXPECT_EQ(follower.GetObject(), nullptr);
    follower.SetObject(&first);
    EXPECT_EQ(first.GetObjectReferenceCount(), 1);
    EXPECT_EQ(first.mAddListenerCalls, 1);
    // The object already followed: no unregistering and registering again.
    follower.SetObject(&first);
    EXPECT_EQ(first.mAddListenerCalls, 1);
    EXPECT_EQ(first.mRemoveListenerCalls, 0);
    first.NotifyObjectValueChanged();
    EXPECT_EQ(follower.mValueNotices, 1);

    follower.SetObject(&second);
    EXPECT_EQ(first.GetObjectReferenceCount(), 0);
    EXPECT_EQ(first.mRemoveListenerCalls, 1);
    EXPECT_EQ(second.GetObjectReferenceCount(), 1);
    first.NotifyObjectValueChanged();
    second.NotifyObjectValueChanged();
    EXPECT_EQ(follower.mValueNotices, 2);

    follower.SetObject(nullptr);
    EXPECT_EQ(second.GetObjectReferenceCount(), 0);
    EXPECT_EQ(second.mRemoveListenerCalls, 1);
    EXPECT_EQ(follower.GetObject(), nullptr);
    second.NotifyObjectValueChanged();
    EXPECT_EQ(follower.mValueNotices, 2);
    follower.SetObject(&second);
  } // the destructor unregisters and gives back the reference
  EXPECT_EQ(second.mRemoveListenerCalls, 2);
  EXPECT_EQ(second.GetObjectReferenceCount(), 0);
}

TEST(ClientObjectListener, DeletionNoticeLetsGo) {
  TestObject first("first"), second("second");
  Follower follower;
  follower.SetObject(&first);
  first.NotifyObjectDeleted();
  EXPECT_EQ(follower.GetObject(), nullptr);
  EXPECT_EQ(first.GetObjectReferenceCount(), 0);
  EXPECT_EQ(first.mRemoveListenerCalls, 0); // the object dropped its listeners itself
  follower.SetObject(&second);
  EXPECT_EQ(first.mRemoveListenerCalls, 0);
  EXPECT_EQ(second.mAddListenerCalls, 1);
  first.NotifyObjectValueChanged();
  second.NotifyObjectValueChanged();
  EXPECT_EQ(follower.mValueNotices, 1);
}

TEST(ClientObjectListener, FollowedObjectDestroyedFirst) {
  Follower follower;
  {
    TestObject object;
    follower.SetObject(&object);
  } // ~Object tells the follower, which lets go
  EXPECT_EQ(follower.GetObject(), nullptr);
}

// The deletion notice arrives on the notification thread while the message
// thread moves the follower elsewhere or destroys it.
TEST(ClientObjectListener, DeletionNoticeRacesWithSetObjectAndDestruction) {
  for (int round = 0; round < 200; ++round) {
    TestObject doomed("doomed"), next("next");
    auto follower = std::make_unique<Follower>();
    follower->SetObject(&doomed);
    lftest::Event go;
    std::thread notifier([&] {
      go.Wait();
      doomed.NotifyObjectDeleted();
    });
    go.Set();
    if (round % 2 == 0) {
      follower->SetObject(&next);
      notifier.join();
      EXPECT_EQ(follower->GetObject().get(), &next);
      follower.reset();
    } else {
      follower.reset();
      notifier.join();
    }
    // Exactly one reference was taken and given back per object: none released twice.
    EXPECT_EQ(doomed.GetObjectReferenceCount(), 0);
    EXPECT_EQ(next.GetObjectReferenceCount(), 0);
  }
}
