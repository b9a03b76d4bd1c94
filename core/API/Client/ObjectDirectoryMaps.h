#pragma once

#include "core/Object/ObjectID.h"
#include "core/Util/Logger.h"

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Aldervine {

// The three maps of the client's object directory: id to mirror, ancestor id
// to mirror (every mirrored descendant of an object, at any depth, lies in the
// one range under its id), and full path to mirror (one-to-one). They hold no
// references. The caller locks.
//
// Mirror provides GetObjectID(), GetFullPath(), SetFullPath(std::string),
// GetParentIDs() (ancestor ids, nearest first) and GetIndexOfParentID(id).
template <class Mirror>
class ObjectDirectoryMaps {
public:
  // "|" is the root; an empty path is stored and looked up as the root.
  static std::string Key(const std::string& path) { return path.empty() ? std::string("|") : path; }

  Mirror* FindByID(const ObjectID& id) const {
    auto it = mObjects.find(id);
    return it == mObjects.end() ? nullptr : it->second;
  }

  Mirror* FindByPath(const std::string& path) const {
    auto it = mPaths.left.find(Key(path));
    return it == mPaths.left.end() ? nullptr : it->second;
  }

  void Add(const std::string& path, Mirror* mirror) {
    // A mirror entered again is first taken out, so no entry of its earlier
    // state is left behind.
    if (mEntries.count(mirror) != 0 || mPaths.right.count(mirror) != 0)
      Remove(mirror);
    const std::string key = Key(path);
    Entry entry{mirror->GetObjectID(), mirror->GetParentIDs()};
    mObjects[entry.id] = mirror;
    mPaths.left.erase(key);
    mPaths.insert(typename Paths::value_type(key, mirror));
    for (const ObjectID& ancestor : entry.ancestors)
      mAncestors.emplace(ancestor, mirror);
    // Remembered, so that the mirror's entries are found again even when its
    // id or its ancestor list changes later.
    mEntries[mirror] = std::move(entry);
  }

  void Remove(Mirror* mirror) {
    mPaths.right.erase(mirror);
    auto recorded = mEntries.find(mirror);
    if (recorded != mEntries.end()) {
      // Only the mirror's own entry: a newer mirror of the same id keeps its.
      auto object = mObjects.find(recorded->second.id);
      if (object != mObjects.end() && object->second == mirror)
        mObjects.erase(object);
      for (const ObjectID& ancestor : recorded->second.ancestors) {
        auto range = mAncestors.equal_range(ancestor);
        for (auto it = range.first; it != range.second;) {
          if (it->second == mirror)
            it = mAncestors.erase(it);
          else
            ++it;
        }
      }
      mEntries.erase(recorded);
    }
  }

  // The instrument deleted the object: it is no longer found by id; the
  // mirror leaves the other maps when it unregisters itself.
  void EraseID(const ObjectID& id) { mObjects.erase(id); }

  std::vector<Mirror*> GetDescendants(const ObjectID& id) const {
    std::vector<Mirror*> result;
    auto range = mAncestors.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
      result.push_back(it->second);
    return result;
  }

  // The object's own path after a rename: the last element is replaced.
  void RenameObject(const ObjectID& id, const std::string& newName) {
    Mirror* mirror = FindByID(id);
    if (mirror == nullptr)
      return;
    const std::string oldPath = mirror->GetFullPath();
    const std::size_t bar = oldPath.rfind('|');
    if (bar == std::string::npos)
      return;
    const std::string newPath = oldPath.substr(0, bar + 1) + newName;
    mirror->SetFullPath(newPath);
    auto holder = mPaths.left.find(newPath);
    if (holder != mPaths.left.end() && holder->second != mirror)
      mPaths.left.erase(holder);
    mPaths.right.erase(mirror);
    mPaths.insert(typename Paths::value_type(newPath, mirror));
  }

  // Rewrites the paths of the object's mirrored descendants after its name
  // changed to newName (the object itself need not be mirrored). The prefixes
  // are found from a descendant's path, counting "|" from its end by the
  // object's index in that descendant's ancestor list.
  void UpdatePathsOfDescendants(const ObjectID& id, const std::string& newName) {
    std::string oldPrefix;
    std::string newPrefix;
    std::vector<std::pair<Mirror*, std::string>> moves;
    auto range = mAncestors.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
      Mirror* descendant = it->second;
      const std::string path = descendant->GetFullPath();
      if (!newPrefix.empty()) {
        if (StartsWith(path, newPrefix))
          continue;
        if (StartsWith(path, oldPrefix)) {
          moves.emplace_back(descendant, newPrefix + path.substr(oldPrefix.size()));
          continue;
        }
        // Not below the object as the first descendant showed it: derive
        // the prefixes from this one instead.
      }
      const int k = descendant->GetIndexOfParentID(id);
      std::size_t barK = std::string::npos;
      std::size_t barK1 = std::string::npos;
      if (k >= 0) {
        int number = 0;
        for (std::size_t i = path.size(); i-- > 0;) {
          if (path[i] != '|')
            continue;
          if (number == k)
            barK = i;
          if (number == k + 1) {
            barK1 = i;
            break;
          }
          ++number;
        }
      }
      if (barK1 == std::string::npos || barK == std::string::npos) {
        Check::Report("WARNING", "CannotRebuildPath", "UpdatePathMapForDescendants", __FILE__, __LINE__);
        oldPrefix.clear();
        newPrefix.clear();
        continue;
      }
      const std::string oldName = path.substr(barK1 + 1, barK - barK1 - 1);
      if (oldName == newName) {
        oldPrefix.clear();
        newPrefix.clear();
        continue;
      }
      oldPrefix = path.substr(0, barK + 1);
      newPrefix = path.substr(0, barK1 + 1) + newName + "|";
      moves.emplace_back(descendant, newPrefix + path.substr(oldPrefix.size()));
    }
    for (const auto& move : moves)
      mPaths.right.erase(move.first);
    for (const auto& move : moves) {
      if (mPaths.left.find(move.second) == mPaths.left.end())
        mPaths.insert(typename Paths::value_type(move.second, move.first));
      move.first->SetFullPath(move.second);
    }
  }

  void Clear() {
    mObjects.clear();
    mAncestors.clear();
    mEntries.clear();
    mPaths.clear();
  }

  std::size_t GetNumObjects() const { return mObjects.size(); }
  std::size_t GetNumPaths() const { return mPaths.size(); }
  std::size_t GetNumAncestorEntries() const { return mAncestors.size(); }
  bool IsEmpty() const { return mObjects.empty() && mAncestors.empty() && mPaths.empty(); }

private:
  using Paths = boost::bimap<boost::bimaps::set_of<std::string>, boost::bimaps::set_of<Mirror*>>;

  static bool StartsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
  }

  struct Entry {
    ObjectID id;
    std::vector<ObjectID> ancestors;
  };

  std::map<ObjectID, Mirror*> mObjects;
  std::multimap<ObjectID, Mirror*> mAncestors;
  std::map<Mirror*, Entry> mEntries;
  Paths mPaths;
};

} // namespace Aldervine
