/*
 * Tests ObjectDirectoryMaps, which indexes mirrors by id, by "|"-separated path and by ancestor
 * id, using a FakeMirror that provides only what the maps call: an id, a full path, a list of
 * parent ids and the index of a parent id. Mirrors are entered under their current path. The tests
 * then check lookups, removal after entries were replaced or the mirror changed, and renames. A
 * rename rewrites the path of the renamed object and of each descendant listed under it.
 */
#include "core/API/Client/ObjectDirectoryMaps.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Aldervine {
namespace {

// Parents are listed nearest first, e.g. {10, 3, 2} for an object under 10, which is under 3,
// under root 2. Fields are public so tests can change them after entry.
struct FakeMirror {
  FakeMirror(int64_t id, std::string path, std::vector<int64_t> parents) : mID(id), mPath(std::move(path)) {
    for (int64_t p : parents)
      mParents.emplace_back(p);
  }
  ObjectID GetObjectID() const { return mID; }
  std::string GetFullPath() const { return mPath; }
  void SetFullPath(std::string path) { mPath = std::move(path); }
  std::vector<ObjectID> GetParentIDs() const { return mParents; }
  // Position of the id in the parent list, or -1; for parents {10, 3, 2}, id 3 gives 1.
  int GetIndexOfParentID(const ObjectID& id) const {
    auto it = std::find(mParents.begin(), mParents.end(), id);
    return it == mParents.end() ? -1 : static_cast<int>(it - mParents.begin());
  }
  ObjectID mID;
  std::string mPath;
  std::vector<ObjectID> mParents;
};

using Maps = ObjectDirectoryMaps<FakeMirror>;

// Enters the mirror under the path it holds at this moment.
void Enter(Maps& maps, FakeMirror& m) { maps.Add(m.mPath, &m); }

TEST(DirectoryMapsTest, TheEmptyPathIsTheRoot) {
  Maps maps;
  FakeMirror root(2, "", {});
  Enter(maps, root);
  // Both "|" and the empty path find the root.
  EXPECT_EQ(maps.FindByPath("|"), &root);
  EXPECT_EQ(maps.FindByPath(""), &root);
  EXPECT_EQ(maps.FindByID(ObjectID(2)), &root);
}

TEST(DirectoryMapsTest, RemovalTakesOnlyTheMirrorsOwnEntries) {
  Maps maps;
  FakeMirror older(10, "|A", {2});
  FakeMirror newer(10, "|A", {2});
  Enter(maps, older);
  Enter(maps, newer); // replaces the id and the path
  // Removing the older mirror leaves everything alone, because both its entries now point to the
  // newer one.
  maps.Remove(&older);
  EXPECT_EQ(maps.FindByID(ObjectID(10)), &newer);
  EXPECT_EQ(maps.FindByPath("|A"), &newer);
  EXPECT_EQ(maps.GetDescendants(ObjectID(2)), std::vector<FakeMirror*>{&newer});

  maps.Remove(&newer);
  EXPECT_TRUE(maps.IsEmpty());
}

TEST(DirectoryMapsTest, RemovalFindsEntriesAfterTheMirrorChanged) {
  Maps maps;
  FakeMirror m(10, "|A|B", {5, 2});
  Enter(maps, m);
  m.mID = ObjectID::Null; // invalidated after the instrument deleted it
  m.mParents.clear();
  // The map empties although the mirror now reports a null id and no parents, so removal cannot
  // depend on the mirror's current values.
  maps.Remove(&m);
  EXPECT_TRUE(maps.IsEmpty());
}

TEST(DirectoryMapsTest, EveryDescendantIsListedUnderEachAncestor) {
  Maps maps;
  FakeMirror child(11, "|Bank|Old|Slot", {10, 3, 2});
  FakeMirror grandchild(12, "|Bank|Old|Slot|Level", {11, 10, 3, 2});
  FakeMirror other(20, "|Bank|Other", {3, 2});
  Enter(maps, child);
  Enter(maps, grandchild);
  Enter(maps, other);
  // Under 10 are the child and the grandchild; under 3 are those two and the other object, giving
  // 2 and 3.
  auto under = maps.GetDescendants(ObjectID(10));
  EXPECT_EQ(under.size(), 2u);
  EXPECT_EQ(maps.GetDescendants(ObjectID(3)).size(), 3u);
  // EraseID drops only the id entry; the path entry stays until the mirror is removed.
  maps.EraseID(ObjectID(11)); // deleted on the instrument
  EXPECT_EQ(maps.FindByID(ObjectID(11)), nullptr);
  EXPECT_EQ(maps.FindByPath("|Bank|Old|Slot"), &child); // until it unregisters
}

// |Bank|Old becomes |Bank|New: its own entry, a child and a grandchild move,
// whichever of the two the ancestor map lists first.
TEST(DirectoryMapsTest, RenameMovesTheObjectAndEveryDescendant) {
  for (bool grandchildFirst : {false, true}) {
    SCOPED_TRACE(grandchildFirst);
    Maps maps;
    FakeMirror bank(3, "|Bank", {2});
    FakeMirror old(10, "|Bank|Old", {3, 2});
    FakeMirror child(11, "|Bank|Old|Slot", {10, 3, 2});
    FakeMirror grandchild(12, "|Bank|Old|Slot|Level", {11, 10, 3, 2});
    FakeMirror sibling(13, "|Bank|Older", {3, 2});
    Enter(maps, bank);
    Enter(maps, old);
    if (grandchildFirst) {
      Enter(maps, grandchild);
      Enter(maps, child);
    } else {
      Enter(maps, child);
      Enter(maps, grandchild);
    }
    Enter(maps, sibling);

    // RenameObject rewrites the renamed object's own entry; UpdatePathsOfDescendants rewrites each
    // mirror listed under id 10, e.g. "|Bank|Old|Slot" becomes "|Bank|New|Slot".
    maps.RenameObject(ObjectID(10), "New");
    maps.UpdatePathsOfDescendants(ObjectID(10), "New");

    EXPECT_EQ(old.mPath, "|Bank|New");
    EXPECT_EQ(child.mPath, "|Bank|New|Slot");
    EXPECT_EQ(grandchild.mPath, "|Bank|New|Slot|Level");
    // The sibling shares the text "|Bank|Old" but does not list 10 as an ancestor, so it is
    // untouched: descendants are chosen by ancestor id, not by path prefix.
    EXPECT_EQ(sibling.mPath, "|Bank|Older");
    EXPECT_EQ(maps.FindByPath("|Bank|New"), &old);
    EXPECT_EQ(maps.FindByPath("|Bank|New|Slot"), &child);
    EXPECT_EQ(maps.FindByPath("|Bank|New|Slot|Level"), &grandchild);
    EXPECT_EQ(maps.FindByPath("|Bank|Old"), nullptr);
    EXPECT_EQ(maps.FindByPath("|Bank|Old|Slot"), nullptr);
    EXPECT_EQ(maps.FindByPath("|Bank|Old|Slot|Level"), nullptr);
    // Five paths remain, one per mirror: the old ones are gone and none is duplicated.
    EXPECT_EQ(maps.GetNumPaths(), 5u);
  }
}

TEST(DirectoryMapsTest, RenameOfAnUnmirroredObjectStillMovesItsDescendants) {
  Maps maps;
  FakeMirror child(11, "|Bank|Old|Slot", {10, 3, 2});
  Enter(maps, child);
  maps.RenameObject(ObjectID(10), "New"); // not mirrored: nothing
  maps.UpdatePathsOfDescendants(ObjectID(10), "New");
  EXPECT_EQ(maps.FindByPath("|Bank|New|Slot"), &child);
}

TEST(DirectoryMapsTest, DescendantAlreadyCarryingTheNameIsLeftAlone) {
  Maps maps;
  FakeMirror child(11, "|Bank|New|Slot", {10, 3, 2});
  Enter(maps, child);
  // The path already carries "New" where the rename would write it, so it is kept and stays
  // registered.
  maps.UpdatePathsOfDescendants(ObjectID(10), "New");
  EXPECT_EQ(child.mPath, "|Bank|New|Slot");
  EXPECT_EQ(maps.FindByPath("|Bank|New|Slot"), &child);
}

TEST(DirectoryMapsTest, APathThatCannotBeRebuiltIsReportedAndKept) {
  lftest::LogCapture log;
  Maps maps;
  FakeMirror shallow(11, "|Slot", {10, 3, 2}); // fewer elements than ancestors
  Enter(maps, shallow);
  maps.UpdatePathsOfDescendants(ObjectID(10), "New");
  EXPECT_EQ(shallow.mPath, "|Slot");
  EXPECT_EQ(maps.FindByPath("|Slot"), &shallow);
  // The path is kept and a warning is logged instead.
  EXPECT_TRUE(log.Contains("WARNING: CannotRebuildPath"));
}

TEST(DirectoryMapsTest, ARewrittenPathHeldByAnotherMirrorStaysWithIt) {
  Maps maps;
  FakeMirror child(11, "|Bank|Old|Slot", {10, 3, 2});
  FakeMirror holder(30, "|Bank|New|Slot", {20, 3, 2});
  Enter(maps, child);
  Enter(maps, holder);
  // The child's own path is rewritten, but the directory entry for that path stays with the mirror
  // that already held it.
  maps.UpdatePathsOfDescendants(ObjectID(10), "New");
  EXPECT_EQ(child.mPath, "|Bank|New|Slot");
  EXPECT_EQ(maps.FindByPath("|Bank|New|Slot"), &holder);
  // Removing the child must take out only its own entries, so the holder is still found
  // afterwards.
  maps.Remove(&child); // no entry of it may be left behind
  EXPECT_EQ(maps.FindByPath("|Bank|New|Slot"), &holder);
}

TEST(DirectoryMapsTest, OwnRenameTakesThePathFromAnotherHolder) {
  Maps maps;
  FakeMirror a(10, "|Bank|Old", {3});
  FakeMirror stale(11, "|Bank|New", {3});
  Enter(maps, a);
  Enter(maps, stale);
  // Unlike a descendant's rewrite, the renamed object's own new path replaces the other holder's
  // entry.
  maps.RenameObject(ObjectID(10), "New");
  EXPECT_EQ(maps.FindByPath("|Bank|New"), &a);
  EXPECT_EQ(maps.FindByPath("|Bank|Old"), nullptr);
}

} // namespace
} // namespace Aldervine
