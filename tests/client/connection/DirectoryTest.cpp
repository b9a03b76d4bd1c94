/*
 * Tests how a connected client mirrors instrument objects: one mirror per object whether found by
 * path or by id, deletion and rename notifications, replacement of a child, release of the last
 * reference, Close, and batch collection of modulation targets. SetUp fills a scripted instrument
 * with a five-object tree whose objects list their ancestors nearest first. It then connects and
 * waits on a Probe until the notification subscription works. Tests publish messages through
 * Publish and call the probe's Sync before checking, so the client has taken in each message
 * first.
 */
#include "ClientTestSupport.h"

#include "core/API/Client/RemoteObject.h"
#include "support/LogCapture.h"

#include <future>

namespace lftest {
namespace {

using Aldervine::Client;
using Aldervine::Object;
using Aldervine::ObjectID;
using Aldervine::RemoteObject;
using MirxProtocolMessage::ServerPublishMessage;

// The instrument's tree: |Bank (3) holds |Bank|Old (10), which holds
// |Bank|Old|Slot (11), which holds |Bank|Old|Slot|Level (12).
class DirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    mInstrument.AddObject(Digest(2, "|", {}));
    mInstrument.AddObject(Digest(3, "|Bank", {2}));
    mInstrument.AddObject(Digest(10, "|Bank|Old", {3, 2}));
    mInstrument.AddObject(Digest(11, "|Bank|Old|Slot", {10, 3, 2}));
    mInstrument.AddObject(Digest(12, "|Bank|Old|Slot|Level", {11, 10, 3, 2}));
    mClient.SetRpcTimeouts(1000, 4000);
    // Started before connecting, so the instrument runs with pings while the client is connected.
    mInstrument.StartPings();
    ASSERT_EQ(mClient.Connect("librarian", mInstrument.RpcEndpoint(), mInstrument.NotificationEndpoint(), ""), 0);
    mProbe = std::make_unique<Probe>(mClient, mInstrument);
    ASSERT_TRUE(mProbe->WaitForSubscription());
  }
  void TearDown() override {
    // The probe is dropped before the client closes.
    mProbe.reset();
    mClient.Close();
  }

  // Finds or creates the mirror for a path; creating one asks the instrument for the object's
  // digest.
  boost::intrusive_ptr<Object> Get(const std::string& path) { return mClient.GetObjectInternal(path); }

  // The object id is set first; the callback fills in the payload.
  void Publish(int64_t id, const std::function<void(ServerPublishMessage&)>& fill) {
    ServerPublishMessage message;
    message.set_object_id(id);
    fill(message);
    mInstrument.Publish(message);
  }

  TestInstrument mInstrument;
  TestClient mClient;
  std::unique_ptr<Probe> mProbe;
};

TEST_F(DirectoryTest, OneMirrorPerObjectWhicheverKeyFindsIt) {
  auto first = Get("|Bank|Old");
  ASSERT_TRUE(first);
  auto second = Get("|Bank|Old");
  auto byID = mClient.GetObjectInternal(ObjectID(10));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first.get(), byID.get());
  // The three handles share one mirror, giving a count of 3, and the instrument was asked for a
  // digest only once.
  EXPECT_EQ(first->GetObjectReferenceCount(), 3);
  EXPECT_EQ(mInstrument.Calls("ObjectService", "GetDigest"), 1u);
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Bank|Old")), first.get());

  auto root = Get("|");
  ASSERT_TRUE(root);
  // The empty path finds the root mirror too.
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string()), root.get());

  auto viaDirectory = mClient.GetObjectFromDirectory("|Bank|Old|Slot");
  ASSERT_TRUE(viaDirectory);
  EXPECT_EQ(viaDirectory->GetObjectID(), ObjectID(11));
}

TEST_F(DirectoryTest, AnUnknownObjectGivesNullAndEntersNothing) {
  EXPECT_FALSE(Get("|Nowhere"));
  EXPECT_FALSE(mClient.GetObjectFromDirectory("|Nowhere"));
  EXPECT_EQ(mClient.GetObjectID("|Nowhere"), ObjectID::Null);
  // A failed lookup leaves no mirror behind.
  EXPECT_EQ(mClient.GetNumMirroredObjects(), 0u);
}

TEST_F(DirectoryTest, ADeletedObjectIsForgottenBeforeItsListenersHearOfIt) {
  auto mirror = Get("|Bank|Old|Slot");
  ASSERT_TRUE(mirror);
  // The witness records whether object 11 can still be found while its object_deleted message is
  // delivered. It starts as true, so the final false also shows the callback ran.
  struct Witness : Aldervine::ServerMessageListener {
    Client* client = nullptr;
    bool foundDuringCall = true;
    void ServerMessageReceived(const ServerPublishMessage& m) override {
      if (m.has_object_deleted())
        foundDuringCall = client->GetObjectWithoutCreating(ObjectID(11)) != nullptr;
    }
  } witness;
  witness.client = &mClient;
  mClient.AddServerMessageListener(ObjectID(11), &witness);
  Publish(11, [](auto& m) { m.mutable_object_deleted(); });
  ASSERT_TRUE(mProbe->Sync());
  // The mirror was taken out of the directory before the listeners were called.
  EXPECT_FALSE(witness.foundDuringCall);
  // The test's reference keeps the object alive, but it is no longer initialized.
  EXPECT_FALSE(mirror->IsInitialized());
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Bank|Old|Slot")), nullptr);
  // Asked again, the instrument is asked again.
  auto again = Get("|Bank|Old|Slot");
  ASSERT_TRUE(again);
  // A new mirror is created, costing a second digest request.
  EXPECT_NE(again.get(), mirror.get());
  EXPECT_EQ(mInstrument.Calls("ObjectService", "GetDigest"), 2u);
  mClient.RemoveServerMessageListener(ObjectID(11), &witness);
}

TEST_F(DirectoryTest, ARenameRewritesThePathsOfTheObjectAndItsDescendants) {
  auto old = Get("|Bank|Old");
  auto slot = Get("|Bank|Old|Slot");
  auto level = Get("|Bank|Old|Slot|Level");
  // Object 10 is renamed; the paths of the mirrored descendants 11 and 12 must follow.
  Publish(10, [](auto& m) { m.mutable_object_renamed()->set_name("New"); });
  ASSERT_TRUE(mProbe->Sync());
  EXPECT_EQ(old->GetFullPath(), "|Bank|New");
  EXPECT_STREQ(old->GetName(), "New");
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Bank|New")), old.get());
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Bank|New|Slot")), slot.get());
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Bank|New|Slot|Level")), level.get());
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Bank|Old|Slot")), nullptr);
}

TEST_F(DirectoryTest, AReplacedChildTakesItsMirroredSubtreeOutOfTheDirectory) {
  auto slot = Get("|Bank|Old|Slot");
  auto level = Get("|Bank|Old|Slot|Level");
  // Object 10's child at index 0 changes from 11 to 13.
  Publish(10, [](auto& m) {
    auto* changed = m.mutable_object_child_changed();
    changed->set_child_index(0);
    changed->set_old_child_object_id(11);
    changed->set_new_child_object_id(13);
  });
  ASSERT_TRUE(mProbe->Sync());
  // Object 12, a descendant of the replaced child, leaves the directory by id and by path.
  EXPECT_EQ(mClient.GetObjectWithoutCreating(ObjectID(12)), nullptr);
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Bank|Old|Slot|Level")), nullptr);
  EXPECT_EQ(mClient.GetObjectWithoutCreating(ObjectID(11)), slot.get()); // not its own descendant
  EXPECT_TRUE(level->IsInitialized()); // the mirror lives on for its holder
}

// The last reference goes on this thread; the mirror is deleted on the
// "Client" thread.
TEST_F(DirectoryTest, AReleasedMirrorIsDeletedOnTheClientThread) {
  // Records the id of the thread on which ObjectDeleted runs.
  struct DeletionWitness : Object::Listener {
    std::promise<std::thread::id> deletedOn;
    void ObjectDeleted(Object*) override { deletedOn.set_value(std::this_thread::get_id()); }
  } witness;
  auto mirror = Get("|Bank");
  ASSERT_TRUE(mirror);
  mirror->AddListener(&witness);
  auto deleted = witness.deletedOn.get_future();
  // Dropping the test's only reference takes the mirror out of the directory at once; the deletion
  // itself happens later on another thread.
  mirror.reset();
  EXPECT_EQ(mClient.GetObjectWithoutCreating(ObjectID(3)), nullptr);
  // Waits at most ten seconds for the deletion.
  ASSERT_EQ(deleted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(deleted.get(), std::this_thread::get_id());
  // After the deletion no deletes are pending and no mirrors are left.
  EXPECT_EQ(mClient.GetNumPendingDeletes(), 0u);
  EXPECT_EQ(mClient.GetNumMirroredObjects(), 0u);
}

TEST_F(DirectoryTest, CloseForgetsMirrorsWithoutDeletingThem) {
  auto mirror = Get("|Bank");
  LogCapture log;
  mProbe.reset();
  mClient.Close();
  // Close logs how many mirrors were still in the map.
  EXPECT_TRUE(log.Contains("WARNING: Closing client with 1 objects in object map")) << log.All();
  EXPECT_EQ(mClient.GetNumMirroredObjects(), 0u);
  // Close forgets the mirror but does not uninitialize it, because the test still holds a
  // reference.
  EXPECT_TRUE(mirror->IsInitialized());
  EXPECT_FALSE(Get("|Bank")); // a closed client hands out nothing
  mirror.reset();             // deleted at the next connection or by the client's end
}

TEST_F(DirectoryTest, ModulationTargetDescriptorsAreFetchedInOneBatch) {
  auto held = Get("|Bank|Old");
  // Builds a digest under 3 and 2 that carries a value descriptor id.
  auto withDescriptor = [](int64_t id, const std::string& path, int64_t descriptor) {
    auto digest = Digest(id, path, {3, 2});
    digest.set_value_descriptor_id(descriptor);
    return digest;
  };
  // First batch: object 10, already mirrored, carries descriptor 500, and object 20 carries none.
  mInstrument.SetModulationTargets({withDescriptor(10, "|Bank|Old", 500), Digest(20, "|Bank|A", {3, 2})});
  std::vector<boost::intrusive_ptr<Object>> targets;
  ASSERT_TRUE(mClient.CollectModulationTargets(ObjectID(3), targets));
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].get(), held.get()); // the mirrored one is reused
  // Neither target needs a descriptor fetch: 10 is already mirrored and 20 has no descriptor.
  EXPECT_EQ(mInstrument.Calls("ParameterDescriptorService", "GetMultipleDigests"), 0u);
  // Targets are not entered in the directory.
  EXPECT_EQ(mClient.GetObjectWithoutCreating(ObjectID(20)), nullptr);

  // Second batch: two new targets with descriptors 500 and 501, plus a digest with id 0.
  mInstrument.SetModulationTargets({withDescriptor(21, "|Bank|B", 500), withDescriptor(22, "|Bank|C", 501),
                                    Digest(0, "|Bank|Gone", {3, 2})});
  targets.clear();
  ASSERT_TRUE(mClient.CollectModulationTargets(ObjectID(3), targets));
  EXPECT_EQ(targets.size(), 2u); // the invalid digest gives no target
  // The two descriptors were fetched in a single GetMultipleDigests call.
  EXPECT_EQ(mInstrument.Calls("ParameterDescriptorService", "GetMultipleDigests"), 1u);
}

} // namespace
} // namespace lftest
