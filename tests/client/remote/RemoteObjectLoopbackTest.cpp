// Mirrors of the simulator's objects over loopback: values change only when
// the instrument says so, children follow the notices in either order
// relative to the replies, paths follow renames, descriptors and undo
// managers are shared and follow their notices, and released mirrors die on
// the "Client" thread.

#include "ConnectedClient.h"

#include "core/API/Client/RemoteParameterDescriptor.h"
#include "core/API/Client/RemoteUndoManager.h"
#include "core/Storage/CodedStream.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

using namespace clienttest;
using namespace Aldervine;
using ::testing::ElementsAreArray;

// Paths start at the root with '|' and use '|' between names.
constexpr const char* kBrightness = "|System Preferences|Display Brightness";
constexpr const char* kTracks = "|Current Performance|Tracks";

// Records listener callbacks as strings under one mutex. The condition variable lets a test wait
// for a count of events while replies, and with them checkpoints, are held back. Setting client
// makes ObjectDeleted note which thread deleted the mirror.
struct Recorder : Object::Listener, ParameterDescriptor::Listener {
  std::mutex mutex;
  std::vector<std::string> events;
  lftest::Event deleted;
  std::atomic<bool> deletedOnClientThread{false};
  Client* client = nullptr;

  std::condition_variable grew;
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
    grew.notify_all();
  }
  // Without a checkpoint: for when replies (checkpoints among them) are held.
  bool WaitForEvents(std::size_t n) {
    // Returns true as soon as at least n events exist, or false after 10 s.
    std::unique_lock<std::mutex> lock(mutex);
    return grew.wait_for(lock, 10s, [&] { return events.size() >= n; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  void ObjectDeleted(Object*) override {
    if (client != nullptr)
      deletedOnClientThread = client->IsClientThread();
    Add("deleted");
    deleted.Set();
  }
  void ObjectValueChanged(Object* o) override { Add("value " + o->GetValue().ToString()); }
  void ChildAdded(Object*, int start, int count) override {
    Add("added " + std::to_string(start) + "+" + std::to_string(count));
  }
  void ChildRemoved(Object*, int start, int count) override {
    Add("removed " + std::to_string(start) + "+" + std::to_string(count));
  }
  void ChildRearranged(Object*, const std::vector<int>&) override { Add("rearranged"); }
  void ChildChanged(Object*, int index, Object*) override { Add("changed " + std::to_string(index)); }
  void ParameterDescriptorChanged(const ParameterDescriptor*) override { Add("descriptor changed"); }
};

using RemoteObjects = ConnectedClient;

// Gives the child ids in the mirror's current order, for comparing orders after removals and
// rearrangements.
std::vector<int64_t> ChildIds(const RemoteObject& mirror) {
  std::vector<int64_t> ids;
  for (const ObjectID& id : mirror.GetChildIDs())
    ids.push_back(id.GetID());
  return ids;
}

// Brightness starts at 80, and the "Client" thread is held so no notice is applied. Setting 81
// sends one call but leaves 80. A second 81 matches the outstanding value and is not sent. Setting
// 80 is sent, because it differs from the outstanding 81, giving calls+2. After the sync, the
// notices leave 80 confirmed, so another 80 is not sent. Int 0 and then float 0.0 are both sent,
// giving calls+4.
TEST_F(RemoteObjects, ValueChangesOnlyWithTheNoticeAndRepeatsAreSentOnce) {
  auto brightness = Mirror(kBrightness);
  ASSERT_TRUE(brightness);
  ASSERT_EQ(brightness->GetValue().GetInt32(), 80);
  const int calls = Sim().CallCount("ObjectService.SetValue");

  ClientThreadBlocker blocker;
  BlockClientThread(blocker);
  brightness->SetValue(ParameterValue(int32_t{81}), Object::kChangedByUserAction);
  EXPECT_EQ(Sim().CallCount("ObjectService.SetValue"), calls + 1);
  EXPECT_EQ(brightness->GetValue().GetInt32(), 80) << "no local change before the instrument's notice";
  brightness->SetValue(ParameterValue(int32_t{81}), Object::kChangedByUserAction);
  EXPECT_EQ(Sim().CallCount("ObjectService.SetValue"), calls + 1) << "the outstanding value is not sent again";
  brightness->SetValue(ParameterValue(int32_t{80}), Object::kChangedByUserAction);
  EXPECT_EQ(Sim().CallCount("ObjectService.SetValue"), calls + 2) << "back to the confirmed value while 81 is out";
  Unblock(blocker);
  ASSERT_TRUE(Sync());
  EXPECT_EQ(brightness->GetValue().GetInt32(), 80);
  brightness->SetValue(ParameterValue(int32_t{80}), Object::kChangedByUserAction);
  EXPECT_EQ(Sim().CallCount("ObjectService.SetValue"), calls + 2) << "the confirmed value is not sent";

  brightness->SetValue(ParameterValue(int32_t{0}), Object::kChangedByUserAction);
  ASSERT_TRUE(Sync());
  brightness->SetValue(ParameterValue(0.0f), Object::kChangedByUserAction);
  EXPECT_EQ(Sim().CallCount("ObjectService.SetValue"), calls + 4) << "int 0 and float 0.0 are different values";
}

TEST_F(RemoteObjects, AFailedSetDoesNotSwallowTheNextSetOfTheSameValue) {
  auto brightness = Mirror(kBrightness);
  ASSERT_TRUE(brightness);
  lftest::LogCapture log;
  // Runs once with a refusal (value 42) and once with a transport failure (value 41). Each time
  // the first of two identical sets fails, and the test checks that the second is still sent,
  // giving two arrivals, and that the value ends at the one wanted.
  for (bool transport : {false, true}) {
    SCOPED_TRACE(transport ? "transport failure" : "refused");
    const int32_t wanted = transport ? 41 : 42;
    if (transport)
      mServer.FailNthCallInTransport("ObjectService.SetValue", 1);
    else
      Sim().FailNthCall("ObjectService.SetValue", 1, MP::RESULT_GENERIC_FAILURE);
    // Counted where the requests arrive: a transport failure never reaches the instrument.
    const auto calls = mServer.Endpoint().CallCount("ObjectService", "SetValue");
    brightness->SetValue(ParameterValue(wanted), Object::kChangedByUserAction);
    brightness->SetValue(ParameterValue(wanted), Object::kChangedByUserAction);
    EXPECT_EQ(mServer.Endpoint().CallCount("ObjectService", "SetValue"), calls + 2);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(brightness->GetValue().GetInt32(), wanted);
  }
  EXPECT_TRUE(log.Contains("SetValue failed: 42"));
  EXPECT_TRUE(log.Contains("RemoteObject::SetValue. MRPC Error:"));
}

TEST_F(RemoteObjects, ValueTextComesWithTheNoticeAndIsCachedForTheCurrentValue) {
  // Clock Source's texts come from its list, while Brightness's come from the instrument.
  auto clock = Mirror("|System Preferences|Clock Source"); // a string list: texts are local
  auto brightness = Mirror(kBrightness);
  ASSERT_TRUE(clock && brightness);
  EXPECT_EQ(clock->ConvertValueToText(ParameterValue(int32_t{2})), "MIDI");
  const int asked = Sim().CallCount("ParameterDescriptorService.ConvertValueToText");
  // A value outside the list is not found locally, so one ConvertValueToText call goes out.
  clock->ConvertValueToText(ParameterValue(int32_t{9})); // outside the list: the instrument answers
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.ConvertValueToText"), asked + 1);
  const int before = Sim().CallCount("ParameterDescriptorService.ConvertValueToText");
  // The same current value is converted twice but only one call is made, because the text is kept
  // for the current value.
  const std::string text = brightness->ConvertValueToText(brightness->GetValue());
  brightness->ConvertValueToText(brightness->GetValue());
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.ConvertValueToText"), before + 1) << "computed once";
  brightness->SetValue(ParameterValue(int32_t{33}), Object::kChangedByUserAction);
  ASSERT_TRUE(Sync());
  const int afterNotice = Sim().CallCount("ParameterDescriptorService.ConvertValueToText");
  // After setting 33 and syncing, the value notice has carried the text for 33, so converting 33
  // makes no call.
  EXPECT_FALSE(brightness->ConvertValueToText(ParameterValue(int32_t{33})).empty());
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.ConvertValueToText"), afterNotice)
      << "the notice's text answers the current value";
  EXPECT_FALSE(text.empty());
}

TEST_F(RemoteObjects, ChildrenFollowTheNoticesInEitherOrderRelativeToTheReply) {
  auto tracks = Mirror(kTracks);
  ASSERT_TRUE(tracks);
  Recorder recorder;
  tracks->AddListener(&recorder);
  ASSERT_EQ(tracks->GetNumChildObjects(), 1);

  // The reply first: the notice is held up behind a blocked "Client" thread.
  ClientThreadBlocker blocker;
  BlockClientThread(blocker);
  // Reply first: the reply enters two new ids, taking the count from 1 to 3, but no listener event
  // fires while the notice is stuck behind the blocked thread. After the unblock, the notice
  // yields one "added 1+2" and the count stays 3.
  EXPECT_EQ(tracks->CreateChildObjectsAt(1, 2, Object::kChangedByUserAction), 2);
  EXPECT_EQ(tracks->GetNumChildObjects(), 3) << "the reply enters the new ids";
  EXPECT_TRUE(recorder.Events().empty());
  Unblock(blocker);
  ASSERT_TRUE(Sync());
  EXPECT_THAT(recorder.Events(), ElementsAreArray({"added 1+2"})) << "the notice reports ids already entered";
  EXPECT_EQ(tracks->GetNumChildObjects(), 3);

  // The notice first: the reply is held until the notice has been applied.
  mServer.Endpoint().SetHoldReplies(true);
  std::atomic<int> created{-1};
  std::thread caller([&] { created = tracks->CreateChildObjectsAt(0, 1, Object::kChangedByUserAction); });
  EXPECT_TRUE(mServer.Endpoint().WaitForHeldReplies(1, 10s));
  EXPECT_TRUE(recorder.WaitForEvents(2));
  EXPECT_EQ(tracks->GetNumChildObjects(), 4);
  mServer.Endpoint().SetHoldReplies(false);
  mServer.Endpoint().ReleaseHeldReplies(false);
  caller.join();
  EXPECT_EQ(created, 1);
  std::vector<int64_t> ids = ChildIds(*tracks);
  EXPECT_EQ(ids.size(), 4u) << "an id entered by the notice is not entered again by the reply";
  EXPECT_THAT(recorder.Events(), ElementsAreArray({"added 1+2", "added 0+1"}));

  // Removal and rearrangement change the mirror only through their notices.
  ASSERT_TRUE(tracks->DeleteChildObjects(0, 1, Object::kChangedByUserAction));
  ASSERT_TRUE(Sync());
  ids.erase(ids.begin());
  EXPECT_EQ(ChildIds(*tracks), ids);
  tracks->RearrangeChildObjects({2, 0, 1}, Object::kChangedByUserAction);
  ASSERT_TRUE(Sync());
  EXPECT_EQ(ChildIds(*tracks), (std::vector<int64_t>{ids[1], ids[2], ids[0]}));
  EXPECT_THAT(recorder.Events(), ElementsAreArray({"added 1+2", "added 0+1", "removed 0+1", "rearranged"}));

  // An order that is no permutation is not applied: the children are read again.
  lftest::LogCapture log;
  // The order {0, 0, 1} repeats 0, so it is no permutation. The mirror reloads its children
  // instead, which listeners see as "removed 0+3" then "added 0+3"; the order is unchanged, a
  // WARNING is logged and the mirror stays initialized.
  MP::ServerPublishMessage bad;
  bad.set_object_id(tracks->GetObjectID().GetID());
  for (int i : {0, 0, 1})
    bad.mutable_object_child_rearranged()->add_index(i);
  Publish(bad);
  ASSERT_TRUE(Sync());
  EXPECT_EQ(ChildIds(*tracks), (std::vector<int64_t>{ids[1], ids[2], ids[0]}));
  EXPECT_THAT(recorder.Events(),
              ElementsAreArray({"added 1+2", "added 0+1", "removed 0+1", "rearranged", "removed 0+3", "added 0+3"}));
  EXPECT_TRUE(log.Contains("WARNING"));
  EXPECT_TRUE(tracks->IsInitialized());
  tracks->RemoveListener(&recorder);
}

TEST_F(RemoteObjects, ChildChangedReplacesOrRefreshesTheChild) {
  auto items = Mirror("|lumenfold|Set List|Items");
  ASSERT_TRUE(items);
  Recorder recorder;
  items->AddListener(&recorder);
  Object* first = items->GetMutableChildObject(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetParent(), items.get());
  const int64_t replacement = Sim().ObjectId("|lumenfold|Set List|Name");

  // With the old and new ids equal, the child at 0 keeps the same Object and its digest is read
  // again. A new id replaces the child at index 0, and the new child gets items as its parent.
  // Index 64, one past the 64 children, is ignored, so only two "changed 0" events appear.
  MP::ServerPublishMessage changed;
  changed.set_object_id(items->GetObjectID().GetID());
  changed.mutable_object_child_changed()->set_child_index(0);
  changed.mutable_object_child_changed()->set_old_child_object_id(first->GetObjectID().GetID());
  changed.mutable_object_child_changed()->set_new_child_object_id(first->GetObjectID().GetID());
  const int digests = Sim().CallCount("ObjectService.GetDigest");
  Publish(changed);
  ASSERT_TRUE(Sync());
  EXPECT_EQ(items->GetMutableChildObject(0), first) << "the same child is refreshed, not replaced";
  EXPECT_GT(Sim().CallCount("ObjectService.GetDigest"), digests);

  changed.mutable_object_child_changed()->set_new_child_object_id(replacement);
  Publish(changed);
  changed.mutable_object_child_changed()->set_child_index(64); // outside the list
  Publish(changed);
  ASSERT_TRUE(Sync());
  Object* now = items->GetMutableChildObject(0);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->GetObjectID().GetID(), replacement);
  EXPECT_EQ(now->GetParent(), items.get());
  EXPECT_EQ(items->GetNumChildObjects(), 64);
  EXPECT_THAT(recorder.Events(), ElementsAreArray({"changed 0", "changed 0"}));
  items->RemoveListener(&recorder);
}

// Renaming the top object rewrites the full paths of already-mirrored descendants two levels down.
// Lookups by the new paths find the same mirrors, and the old paths find nothing.
TEST_F(RemoteObjects, ARenameRewritesThePathsOfDescendants) {
  auto prefs = Mirror("|System Preferences");
  auto child = Mirror("|System Preferences|Version");
  auto grandchild = Mirror("|System Preferences|Version|Version");
  ASSERT_TRUE(prefs && child && grandchild);
  MP::ServerPublishMessage renamed;
  renamed.set_object_id(prefs->GetObjectID().GetID());
  renamed.mutable_object_renamed()->set_name("Prefs");
  Publish(renamed);
  ASSERT_TRUE(Sync());
  EXPECT_STREQ(prefs->GetName(), "Prefs");
  EXPECT_EQ(child->GetFullPath(), "|Prefs|Version");
  EXPECT_EQ(grandchild->GetFullPath(), "|Prefs|Version|Version");
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Prefs")), prefs.get());
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Prefs|Version")), child.get());
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|Prefs|Version|Version")), grandchild.get());
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string("|System Preferences|Version")), nullptr);
}

// Two objects with the same descriptor share one RemoteParameterDescriptor fetched with a single
// GetDigest. A change notice addressed by descriptor id reads the digest again, making two calls,
// and fires exactly one listener event.
TEST_F(RemoteObjects, DescriptorsAreSharedByIdAndReadAgainOnTheirNotice) {
  const int digests = Sim().CallCount("ParameterDescriptorService.GetDigest");
  auto select = Mirror("|Current Performance|Select");
  auto slot = Mirror("|lumenfold|Set List|Items|A1");
  ASSERT_TRUE(select && slot);
  auto descriptor = select->GetRemoteParameterDescriptor();
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(slot->GetRemoteParameterDescriptor(), descriptor);
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.GetDigest"), digests + 1);
  EXPECT_STREQ(descriptor->GetLocalCopy().GetName(), "Performance");
  ASSERT_NE(descriptor->GetAssociatedDatabaseTypes(), nullptr);

  Recorder recorder;
  descriptor->AddListener(&recorder);
  MP::ServerPublishMessage changed;
  changed.set_object_id(descriptor->GetDescriptorID());
  changed.mutable_parameter_descriptor_changed();
  Publish(changed);
  ASSERT_TRUE(Sync());
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.GetDigest"), digests + 2);
  EXPECT_THAT(recorder.Events(), ElementsAreArray({"descriptor changed"}));
  descriptor->RemoveListener(&recorder);
}

TEST_F(RemoteObjects, ModulationTargetsFetchTheirDescriptorsInOneBatch) {
  auto brightness = Mirror(kBrightness);
  ASSERT_TRUE(brightness);
  // Dropping the mirror and syncing removes its cached descriptor, so the batch below must fetch
  // it.
  brightness.reset();
  ASSERT_TRUE(Sync()); // the mirror and its descriptor are gone
  const int batches = Sim().CallCount("ParameterDescriptorService.GetMultipleDigests");
  const int singles = Sim().CallCount("ParameterDescriptorService.GetDigest");
  auto prefs = Mirror("|System Preferences");
  ASSERT_TRUE(prefs);
  std::vector<boost::intrusive_ptr<Object>> targets;
  // Two targets have their descriptors fetched by one GetMultipleDigests call, and no single
  // GetDigest follows, because each mirror finds its descriptor in the cache the batch filled.
  ASSERT_TRUE(prefs->CollectModulationTargets(targets));
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.GetMultipleDigests"), batches + 1);
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.GetDigest"), singles) << "the mirrors found them cached";
  EXPECT_TRUE(targets[0]->HasValue());
  EXPECT_TRUE(targets[1]->HasValue());
}

TEST_F(RemoteObjects, UndoStatusFollowsItsNotice) {
  const int statusCalls = Sim().CallCount("UndoService.GetStatus");
  auto brightness = Mirror(kBrightness);
  auto clock = Mirror("|System Preferences|Clock Source");
  ASSERT_TRUE(brightness && clock);
  // Brightness and Clock Source share one manager, and its status is read once.
  UndoManagerBase* undo = brightness->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(clock->GetUndoManager(), undo) << "one manager per undo history";
  EXPECT_EQ(Sim().CallCount("UndoService.GetStatus"), statusCalls + 1);
  EXPECT_FALSE(undo->CanUndo());

  struct Changes : ChangeBroadcaster::Listener {
    std::atomic<int> count{0};
    void ChangeCallback(ChangeBroadcaster*) override { ++count; }
  } changes;
  undo->AddChangeListener(&changes);
  ClientThreadBlocker blocker;
  BlockClientThread(blocker);
  // BeginNewTransaction changes nothing until its notice is applied after the unblock. Undo then
  // moves the description to redo. A second Undo is refused and returns false, leaving two change
  // callbacks: one for the transaction and one for the undo.
  undo->BeginNewTransaction("Edit Brightness");
  EXPECT_FALSE(undo->CanUndo()) << "nothing changes before the notice";
  Unblock(blocker);
  ASSERT_TRUE(Sync());
  EXPECT_TRUE(undo->CanUndo());
  EXPECT_EQ(undo->GetUndoDescription(), "Edit Brightness");
  EXPECT_TRUE(undo->IsDirty());
  EXPECT_TRUE(undo->Undo());
  ASSERT_TRUE(Sync());
  EXPECT_FALSE(undo->CanUndo());
  EXPECT_TRUE(undo->CanRedo());
  EXPECT_EQ(undo->GetRedoDescription(), "Edit Brightness");
  EXPECT_FALSE(undo->Undo()) << "nothing left to undo: the instrument refuses";
  EXPECT_EQ(changes.count, 2);
  undo->RemoveChangeListener(&changes);

  // The last Undo request must carry current_transaction_only false, and
  // UndoCurrentTransactionOnly must send true.
  auto undoRequests = Sim().Calls("UndoService.Undo");
  ASSERT_FALSE(undoRequests.empty());
  MP::UndoRequest request;
  ASSERT_TRUE(request.ParseFromString(undoRequests.back().request));
  EXPECT_FALSE(request.current_transaction_only());
  undo->UndoCurrentTransactionOnly();
  ASSERT_TRUE(request.ParseFromString(Sim().Calls("UndoService.Undo").back().request));
  EXPECT_TRUE(request.current_transaction_only());
}

TEST_F(RemoteObjects, ReleasedMirrorsAreDeletedOnTheClientThread) {
  Recorder recorder;
  recorder.client = &mClient;
  {
    auto brightness = Mirror(kBrightness);
    ASSERT_TRUE(brightness);
    brightness->AddListener(&recorder);
    // Released on another thread than the "Client" thread.
    std::thread([mirror = std::move(brightness)]() mutable { mirror.reset(); }).join();
  }
  ASSERT_TRUE(recorder.deleted.Wait(10s));
  EXPECT_TRUE(recorder.deletedOnClientThread);
  EXPECT_EQ(mClient.GetObjectWithoutCreating(std::string(kBrightness)), nullptr);

  // A mirror looked up again while one is queued is a new, live one.
  auto again = Mirror(kBrightness);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->IsInitialized());
}

TEST_F(RemoteObjects, StoredFormsRoundTripByteForByte) {
  auto lumenfold = Mirror("|lumenfold");
  ASSERT_TRUE(lumenfold);
  std::string buffer;
  // WriteToBuffer yields the instrument's stored form. WriteToCodedStream puts a 4-byte
  // little-endian length before the same bytes, so a 300-byte form becomes 2C 01 00 00 followed by
  // the form.
  ASSERT_TRUE(lumenfold->WriteToBuffer(&buffer));
  ASSERT_FALSE(buffer.empty());

  std::stringstream stream;
  {
    CodedStreamOutput output;
    output.Open(&stream);
    lumenfold->WriteToCodedStream(output);
    ASSERT_TRUE(output.Close());
  }
  const std::string nested = stream.str();
  ASSERT_EQ(nested.size(), buffer.size() + 4);
  // The top byte is widened to uint32 before its shift by 24, because shifting an int-promoted
  // byte of 0x80 or more into the sign bit overflows int.
  const uint32_t length = static_cast<uint8_t>(nested[0]) | static_cast<uint8_t>(nested[1]) << 8 |
                          static_cast<uint8_t>(nested[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(nested[3])) << 24;
  EXPECT_EQ(length, buffer.size()) << "a 4-byte little-endian length";
  EXPECT_EQ(nested.substr(4), buffer);

  CodedStreamInput input;
  ASSERT_TRUE(input.OpenBuffer(nested.data(), static_cast<int>(nested.size())));
  // Reading the record back hands the instrument exactly the bytes it gave, sent as not undoable.
  ASSERT_TRUE(lumenfold->ReadFromCodedStream(input));
  MP::ReadFromBufferRequest sent;
  ASSERT_TRUE(sent.ParseFromString(Sim().Calls("ObjectService.ReadFromBuffer").back().request));
  EXPECT_EQ(sent.buffer(), buffer) << "the instrument gets back exactly what it gave";
  EXPECT_FALSE(sent.should_be_undoable());

  // Cut short: no call.
  const int reads = Sim().CallCount("ObjectService.ReadFromBuffer");
  CodedStreamInput cut;
  // Three bytes do not even hold the length prefix, so the read fails before any call is made.
  ASSERT_TRUE(cut.OpenBuffer(nested.data(), 3));
  EXPECT_FALSE(lumenfold->ReadFromCodedStream(cut));
  EXPECT_EQ(Sim().CallCount("ObjectService.ReadFromBuffer"), reads);

  // A stored form the instrument does not give fails the output it was for.
  Sim().FailNthCall("ObjectService.WriteToBuffer", 1, MP::RESULT_GENERIC_FAILURE);
  std::stringstream failed;
  {
    CodedStreamOutput output;
    output.Open(&failed);
    // A refused WriteToBuffer marks the output as failed, Close reports false and nothing reaches
    // the stream.
    lumenfold->WriteToCodedStream(output);
    EXPECT_TRUE(output.HadError());
    EXPECT_FALSE(output.Close());
  }
  EXPECT_TRUE(failed.str().empty()) << "no record, not even a length";
}

TEST_F(RemoteObjects, DefaultsDatabaseAndDebugCalls) {
  auto lumenfold = Mirror("|lumenfold");
  ASSERT_TRUE(lumenfold);
  // RecallDefaultSettings sends should_be_undoable false and UndoableRecallDefaultSettings sends
  // true. A refused DebugString gives an empty string.
  EXPECT_TRUE(lumenfold->WriteAsDefaults());
  EXPECT_TRUE(lumenfold->HasDefaultSettings());
  lumenfold->RecallDefaultSettings();
  MP::RecallDefaultSettingsRequest recall;
  ASSERT_TRUE(recall.ParseFromString(Sim().Calls("ObjectService.RecallDefaultSettings").back().request));
  EXPECT_FALSE(recall.should_be_undoable());
  lumenfold->UndoableRecallDefaultSettings();
  ASSERT_TRUE(recall.ParseFromString(Sim().Calls("ObjectService.RecallDefaultSettings").back().request));
  EXPECT_TRUE(recall.should_be_undoable());

  Sim().FailNthCall("ObjectService.DebugString", 1, MP::RESULT_GENERIC_FAILURE);
  EXPECT_EQ(lumenfold->DebugString(), "");
}

TEST_F(RemoteObjects, ExternalEditsReachTheListeners) {
  auto select = Mirror("|Current Performance|Select");
  ASSERT_TRUE(select);
  Recorder recorder;
  select->AddListener(&recorder);
  const auto& rows = Sim().Seed().performanceRows;
  ASSERT_GE(rows.size(), 2u);
  const int64_t row = rows[1];
  // The selection changes on the instrument without any client request, and the mirror's listener
  // still gets exactly one value event with the new row.
  ASSERT_TRUE(Sim().SelectPerformance(row)); // the instrument's own panel
  ASSERT_TRUE(Sync());
  EXPECT_EQ(select->GetValue().GetInt64(), row);
  EXPECT_THAT(recorder.Events(), ElementsAreArray({"value " + ParameterValue(row).ToString()}));
  select->RemoveListener(&recorder);
}

} // namespace

namespace {

TEST_F(RemoteObjects, LaneStatusesTheInstrumentLeavesOutCountAsEmpty) {
  auto current = Mirror("|Current Performance");
  ASSERT_TRUE(current);
  // The instrument reports only 2 lanes. The struct is first filled with a nonzero byte pattern,
  // so lanes the instrument leaves out must be overwritten to read 0 steps.
  Sim().SetLaneStatusCount(2);
  LaneStepStatusArray steps;
  std::memset(&steps, 0x7F, sizeof steps);
  ASSERT_TRUE(current->GetCurrentStepsForWaveSequence(steps, true));
  EXPECT_EQ(steps.mLanes[1].mNumSteps, 16);
  EXPECT_EQ(steps.mLanes[1].mCurrentStep, 1);
  for (int lane = 2; lane < LaneStepStatusArray::kNumValueLanes; ++lane)
    EXPECT_EQ(steps.mLanes[lane].mNumSteps, 0) << lane;
  EXPECT_EQ(steps.mLanes[LaneStepStatusArray::kMasterLane].mCurrentStep, 3);
  EXPECT_FLOAT_EQ(steps.mLanes[LaneStepStatusArray::kMasterLane].mMasterDurationPercentComplete, 25.0f);
  EXPECT_EQ(steps.mLanes[LaneStepStatusArray::kTimingLane].mNumSteps, 16);
  // The request must ask for find_newest false and name the patch by the mirror's object id.
  MP::GetPatchWaveSequenceLaneStatusRequest sent;
  ASSERT_TRUE(sent.ParseFromString(Sim().Calls("ObjectService.GetPatchWaveSequenceLaneStatus").back().request));
  EXPECT_FALSE(sent.find_newest()) << "never asks for the newest";
  EXPECT_EQ(sent.patch_path().id(), current->GetObjectID().GetID());
}

TEST_F(RemoteObjects, DescriptorAnswersLocallyWhatItsDigestCarried) {
  auto clock = Mirror("|System Preferences|Clock Source");
  auto brightness = Mirror(kBrightness);
  ASSERT_TRUE(clock && brightness);
  const ParameterDescriptor& list = clock->GetParameterDescriptor();
  // Validity and value groups are answered from the digest, so no IsValidValue or GetValueGroup
  // call goes out. Int32 3 is valid, while 4 and int64 3 are not. Value 2 falls in group 1, and a
  // miss such as 7 gives 0.
  const int asked = Sim().CallCount("ParameterDescriptorService.IsValidValue") +
                    Sim().CallCount("ParameterDescriptorService.GetValueGroup");
  EXPECT_TRUE(list.IsValidValue(ParameterValue(int32_t{3})));
  EXPECT_FALSE(list.IsValidValue(ParameterValue(int32_t{4})));
  EXPECT_FALSE(list.IsValidValue(ParameterValue(int64_t{3}))) << "another kind is another value";
  EXPECT_EQ(list.GetValueGroupForParameterValue(ParameterValue(int32_t{2})), 1);
  EXPECT_EQ(list.GetValueGroupForParameterValue(ParameterValue(int32_t{7})), 0) << "a miss answers 0";
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.IsValidValue") +
                Sim().CallCount("ParameterDescriptorService.GetValueGroup"),
            asked);
  // Group names beyond the list, or negative indexes, give an empty string.
  EXPECT_STREQ(list.GetValueGroupName(1), "External");
  EXPECT_STREQ(list.GetValueGroupName(2), "");
  EXPECT_STREQ(list.GetValueGroupName(-1), "");
  const int texts = Sim().CallCount("ParameterDescriptorService.ConvertValueToText");
  list.ConvertValueToText(ParameterValue(INT32_MIN)); // minus the minimum would wrap in 32 bits
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.ConvertValueToText"), texts + 1) << "outside the list: asked";

  // The root object is looked up once and the same pointer is returned afterwards.
  Object* root = list.GetAssociatedRootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetName(), "System Preferences");
  EXPECT_EQ(list.GetAssociatedRootObject(), root) << "cached";

  const ParameterDescriptor& percent = brightness->GetParameterDescriptor();
  EXPECT_EQ(percent.GetMaxValue(), 100);
  EXPECT_EQ(percent.GetUnitText(), "%");
  EXPECT_NE(percent.GetControlTaper(), nullptr);
  // Modulation source 1 resolves to the existing Clock Source mirror after one call, and a second
  // query is answered from the cache.
  const int sources = Sim().CallCount("ParameterDescriptorService.GetModulationSourceObject");
  Object* source = percent.GetModulationSourceObject(1);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source, clock.get()) << "the directory's mirror";
  EXPECT_EQ(percent.GetModulationSourceObject(1), source);
  EXPECT_EQ(Sim().CallCount("ParameterDescriptorService.GetModulationSourceObject"), sources + 1);
  EXPECT_FALSE(percent.IsAssociatedLeafObject(nullptr));
}

} // namespace
