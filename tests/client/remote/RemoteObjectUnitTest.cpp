// Mirrors built from digests and fed notifications directly, on a client that
// is not connected (no call reaches anything): what the instrument's data can
// do to a mirror when it is malformed or out of range.

#include "core/API/Client/Client.h"
#include "core/API/Client/RemoteObject.h"
#include "core/Parameter/ParameterDescriptor.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Aldervine;
namespace MP = MirxProtocolMessage;
using ::testing::ElementsAre;

// Builds a digest whose name is the text after the last '|' of the path, so "|A|Old" gives "Old";
// with no '|', rfind gives npos, npos + 1 wraps to 0 and the whole path is the name. The
// undo-manager id is 7 and enabled is set, so a digest is refused only for what a test changes in
// it. Child ids keep the order given.
MP::GetDigestResponse Digest(int64_t id, const std::string& path, std::vector<int64_t> children = {}) {
  MP::GetDigestResponse d;
  d.set_object_id(id);
  d.set_name(path.substr(path.rfind('|') + 1));
  d.set_full_path(path);
  d.set_undo_manager_id(7);
  d.set_enabled(true);
  for (int64_t c : children)
    d.add_child_id(c);
  return d;
}

// Records the notifications a mirror raises.
struct Recorder : Object::Listener {
  // Each notification is kept as a short string with its numbers, so a test can check the whole
  // sequence and order at once with ElementsAre.
  std::vector<std::string> events;
  void ObjectDeleted(Object*) override { events.push_back("deleted"); }
  void ChildAdded(Object*, int start, int count) override {
    events.push_back("added " + std::to_string(start) + "+" + std::to_string(count));
  }
  void ChildRemoved(Object*, int start, int count) override {
    events.push_back("removed " + std::to_string(start) + "+" + std::to_string(count));
  }
  void ChildRearranged(Object*, const std::vector<int>&) override { events.push_back("rearranged"); }
  void ChildChanged(Object*, int index, Object*) override { events.push_back("changed " + std::to_string(index)); }
};

class OfflineMirror : public ::testing::Test {
protected:
  // Holds a reference of its own, so that no release ever queues it for a
  // deletion that no "Client" thread would run: the test deletes it.
  std::unique_ptr<RemoteObject> Make(const MP::GetDigestResponse& digest) {
    auto mirror = std::make_unique<RemoteObject>(&mClient, digest);
    mirror->AddObjectReference();
    return mirror;
  }
  // Start index and ids go into the notice unchecked, so tests can hand the mirror negative,
  // past-the-end or INT_MAX starts.
  static MP::ServerPublishMessage Added(int32_t start, std::vector<int64_t> ids) {
    MP::ServerPublishMessage m;
    m.mutable_object_child_added()->set_start_index(start);
    for (int64_t id : ids)
      m.mutable_object_child_added()->add_child_object_id(id);
    return m;
  }
  // Reduces the mirror's child list to plain integers, in order, so ElementsAre can compare it
  // with literals.
  static std::vector<int64_t> Ids(const RemoteObject& mirror) {
    std::vector<int64_t> ids;
    for (const ObjectID& id : mirror.GetChildIDs())
      ids.push_back(id.GetID());
    return ids;
  }

  Client mClient;
  // The test hands the mirrors their notifications in place of the client's
  // "Client" thread, the only thread they are told on.
  Client::ClientThreadScope mAsClientThread{mClient};
  // Catches the log text, so a test can tell which check refused a digest or notice and not only
  // that it was refused.
  lftest::LogCapture mLog;
};

TEST_F(OfflineMirror, DigestsThatNameNoUsableObjectLeaveAnInvalidMirror) {
  // Each part below changes one field of a digest that is otherwise accepted, so the logged check
  // names the refusal.
  MP::GetDigestResponse noUndo = Digest(10, "|A", {11, 12});
  noUndo.set_undo_manager_id(0);
  auto a = Make(noUndo);
  EXPECT_FALSE(a->IsInitialized()) << "an undo-manager id 0 is refused, not fatal";
  EXPECT_TRUE(mLog.Contains("BUG: mUndoManagerHolder.get() != 0"));

  MP::GetDigestResponse badName = Digest(10, "|A|x");
  badName.set_name("x|y");
  auto c = Make(badName);
  EXPECT_FALSE(c->IsInitialized());
  EXPECT_TRUE(mLog.Contains("BUG: IsValidName(response.name().c_str())"));

  // The value is present but no descriptor id is set, so the lookup is for descriptor 0. Child ids
  // and the parent list are still read before that refusal.
  MP::GetDigestResponse noDescriptor = Digest(10, "|A", {11, 12});
  noDescriptor.mutable_value()->set_int_value(3);
  noDescriptor.add_parent_id(1);
  auto d = Make(noDescriptor);
  EXPECT_FALSE(d->IsInitialized());
  EXPECT_THAT(Ids(*d), ElementsAre(11, 12)) << "children are replaced before the descriptor is looked at";
  // The one parent added sits at index 0 of the parent list.
  EXPECT_EQ(d->GetIndexOfParentID(ObjectID(1)), 0);
  EXPECT_TRUE(mLog.Contains("missing parameter descriptor (ID: 0)"));

  // An object id of 0 stops the reading before the child list, so the one child listed is never
  // taken.
  auto e = Make(Digest(0, "|A", {11}));
  EXPECT_FALSE(e->IsInitialized());
  EXPECT_EQ(e->GetNumChildObjects(), 0) << "a digest of object 0 is not read further";
}

TEST_F(OfflineMirror, DigestWithoutValueOrTypes) {
  auto m = Make(Digest(10, "|A"));
  ASSERT_TRUE(m->IsInitialized());
  EXPECT_FALSE(m->HasValue());
  // Without a descriptor in the digest, the mirror answers with the shared dummy int descriptor,
  // not a null reference.
  EXPECT_EQ(&m->GetParameterDescriptor(), &IntParameterDescriptor::sDummyInstance);
  ASSERT_NE(m->GetAssociatedDatabaseTypes(), nullptr);
  // The types array exists even when the digest lists no types, and its first entry is 0.
  EXPECT_EQ(m->GetAssociatedDatabaseTypes()[0], 0);
  // Both -1 and the index one past the last child lie outside the list and give nullptr.
  EXPECT_EQ(m->GetMutableChildObject(-1), nullptr);
  EXPECT_EQ(m->GetMutableChildObject(m->GetNumChildObjects()), nullptr);
  EXPECT_EQ(m->ResolveAlias().get(), m.get()) << "an object without a descriptor is its own alias";
}

TEST_F(OfflineMirror, NamePointersStayValidAcrossRenames) {
  auto m = Make(Digest(10, "|A|Old"));
  // Kept so that, after the rename, the test can still read the old text through this pointer.
  const char* before = m->GetName();
  MP::ServerPublishMessage rename;
  rename.mutable_object_renamed()->set_name("New");
  m->ServerMessageReceived(rename);
  EXPECT_STREQ(m->GetName(), "New");
  EXPECT_STREQ(before, "Old") << "a reader still holding the old name reads valid text";
  rename.mutable_object_renamed()->set_name("Bad|Name");
  m->ServerMessageReceived(rename);
  EXPECT_STREQ(m->GetName(), "New") << "a name that would break the paths is not taken";
}

TEST_F(OfflineMirror, HumanReadableRelativeLocation) {
  auto ancestor = Make(Digest(2, "|A"));
  struct Case {
    const char* path;
    const char* expected;
  };
  // Segments below the ancestor "|A" are joined with ": ", number segments are shown one higher
  // and "Object" and "Filter Matrix" segments are left out. So "Program|3|Object|Gain" becomes
  // "Program: 4: Gain" and an empty segment reads as "1". The largest 64-bit value is not raised,
  // so it does not wrap to 0, and the value one below it becomes it. The ancestor itself and a
  // path outside it give "".
  const Case cases[] = {
      {"|A|Program|3|Object|Gain", "Program: 4: Gain"},
      {"|A|Filter Matrix|0", "1"},
      {"|A||x", "1: x"},
      {"|A|99999999999999999999999", "99999999999999999999999"}, // too long to count on: as it stands
      {"|A|18446744073709551615", "18446744073709551615"},
      {"|A|18446744073709551614", "18446744073709551615"},
      {"|A", ""},
      {"|B", ""},
  };
  for (const Case& c : cases) {
    auto m = Make(Digest(10, c.path));
    EXPECT_EQ(m->GetHumanReadableRelativeLocation(ancestor.get()), c.expected) << c.path;
  }
}

TEST_F(OfflineMirror, ChildAddedAtAnyStartReportsWhereTheChildrenWent) {
  auto m = Make(Digest(10, "|A", {1001, 1002}));
  Recorder recorder;
  m->AddListener(&recorder);
  // With two children, INT_MAX puts 1003 and 1004 at the end (index 2). Start 1 then places 1005
  // between 1001 and 1002, and -5 puts 1006 at the end, now index 5. The last notice names only
  // ids already present: the order stays the same, yet "added 0+2" is still raised.
  m->ServerMessageReceived(Added(INT_MAX, {1003, 1004})); // start + i would wrap in 32 bits
  m->ServerMessageReceived(Added(1, {1005}));
  m->ServerMessageReceived(Added(-5, {1006}));
  m->ServerMessageReceived(Added(0, {1005, 1001})); // both present already
  EXPECT_THAT(Ids(*m), ElementsAre(1001, 1005, 1002, 1003, 1004, 1006));
  EXPECT_THAT(recorder.events, ElementsAre("added 2+2", "added 1+1", "added 5+1", "added 0+2"));
  m->RemoveListener(&recorder);
}

TEST_F(OfflineMirror, ChildRemovedIsClampedToTheList) {
  auto m = Make(Digest(10, "|A", {1, 2, 3, 4}));
  Recorder recorder;
  m->AddListener(&recorder);
  MP::ServerPublishMessage removed;
  auto* r = removed.mutable_object_child_deleted();
  // On four children, start 4 and start -1 lie outside the list and count 0 removes nothing; none
  // of them raises a notice. Start 2 with INT_MAX is cut down to the two children that are left, 3
  // and 4, and is reported as "removed 2+2".
  for (auto [start, count] : {std::pair{4, 1}, {-1, 1}, {0, 0}, {2, INT_MAX}}) {
    r->set_start_index(start);
    r->set_num_objects(count);
    m->ServerMessageReceived(removed);
  }
  EXPECT_THAT(Ids(*m), ElementsAre(1, 2));
  EXPECT_THAT(recorder.events, ElementsAre("removed 2+2")) << "what was removed is what is reported";
  m->RemoveListener(&recorder);
}

TEST_F(OfflineMirror, RearrangementMovesEachChildToItsNewPlace) {
  auto m = Make(Digest(10, "|A", {1, 2, 3}));
  MP::ServerPublishMessage rearranged;
  // Entry i is the new position of old child i. So 1 goes to 2, 2 goes to 0 and 3 goes to 1.
  for (int i : {2, 0, 1})
    rearranged.mutable_object_child_rearranged()->add_index(i);
  m->ServerMessageReceived(rearranged);
  EXPECT_THAT(Ids(*m), ElementsAre(2, 3, 1)) << "P Q R with 2 0 1 becomes Q R P";
}

TEST_F(OfflineMirror, ChildChangedOutsideTheListChangesNothing) {
  auto m = Make(Digest(10, "|A", {1, 2}));
  Recorder recorder;
  m->AddListener(&recorder);
  MP::ServerPublishMessage changed;
  changed.mutable_object_child_changed()->set_new_child_object_id(5);
  // -1, 2 (equal to the child count) and INT_MAX all lie outside a list of two. Child 5 never
  // replaces anything.
  for (int index : {-1, 2, INT_MAX}) {
    changed.mutable_object_child_changed()->set_child_index(index);
    m->ServerMessageReceived(changed);
  }
  EXPECT_THAT(Ids(*m), ElementsAre(1, 2));
  EXPECT_TRUE(recorder.events.empty());
  m->RemoveListener(&recorder);
}

TEST_F(OfflineMirror, DeletionNoticeInvalidatesForGood) {
  auto m = Make(Digest(10, "|A"));
  Recorder recorder;
  m->AddListener(&recorder);
  MP::ServerPublishMessage deleted;
  deleted.mutable_object_deleted();
  m->ServerMessageReceived(deleted);
  // After the deletion notice the mirror no longer counts as initialized, and listeners were told
  // exactly once.
  EXPECT_FALSE(m->IsInitialized());
  EXPECT_THAT(recorder.events, ElementsAre("deleted"));
}

TEST_F(OfflineMirror, SetValueOnAnObjectWithoutValueSendsNothing) {
  auto m = Make(Digest(10, "|A"));
  m->SetValue(ParameterValue(int32_t{1}), Object::kChangedByUserAction);
  // With no value in the digest, the value stays of kind null after the set.
  EXPECT_EQ(m->GetValue().GetKind(), ParameterValue::kNull);
}

} // namespace
