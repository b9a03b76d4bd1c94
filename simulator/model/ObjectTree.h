#pragma once

// The simulated instrument's object tree and parameter descriptors.
// Not thread-safe: the owner serialises access.

#include "simulator/model/IdSpace.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Aldervine::Simulator {

struct SimObject {
  int64_t id = 0;
  std::string name;
  int64_t parent = 0;
  std::vector<int64_t> children;
  bool hasValue = false;
  MirxProtocolMessage::Value value;
  int64_t descriptorId = 0;
  bool editable = false;
  bool enabled = true;
  int64_t undoManagerId = 0;
  bool storable = false;
  std::string storageType;
  int32_t storageVersion = 0;
  std::string childStorageType;
  bool dynamicChildren = false;
  std::vector<int32_t> databaseTypes;
  int64_t databaseRowId = 0;
  bool hasInfo = false;
  MirxProtocolMessage::ObjectInfo info;
  std::string copiedFromUuid;
  int64_t copiedFromRowId = 0;
  std::string buffer;                  // whole-object stored form
  std::optional<std::string> defaults; // stored defaults, when written
};

struct SimDescriptor {
  int64_t id = 0;
  MirxProtocolMessage::ParameterDescriptor descriptor;
  std::vector<std::string> stringList; // texts of a string list, from min_value on
  std::vector<int32_t> valueGroups;    // group of each string-list entry
  std::vector<MirxProtocolMessage::Value> validValues;
  std::vector<int32_t> associatedDatabaseTypes;
  int64_t associatedRootObjectId = 0;
  std::map<int32_t, int64_t> modulationSources; // source id -> object id
};

class ObjectTree {
public:
  explicit ObjectTree(IdSpace& ids) : mIds(ids) {}

  SimObject& AddRoot(int64_t undoManagerId);
  // Appends a child; it shares its parent's undo manager.
  SimObject& AddChild(int64_t parent, std::string name);
  // Creates a child at an index without linking it; the caller inserts it.
  SimObject& MakeDetached(int64_t parent, std::string name);

  SimObject* Find(int64_t id);
  const SimObject* Find(int64_t id) const;
  // "|" (or "") is the root; "|A|B" names a descendant.
  SimObject* FindPath(std::string_view path);
  SimObject* Root() { return Find(mRoot); }

  std::string FullPath(const SimObject& object) const;
  std::vector<int64_t> Ancestors(const SimObject& object) const; // nearest first
  void FillDigest(const SimObject& object, MirxProtocolMessage::GetDigestResponse& digest) const;
  // Forgets an object and its descendants; their ids are appended, deepest last.
  void Forget(int64_t id, std::vector<int64_t>& removed);
  // An object missing from the tree (a switch for tests): lookups fail as for an unknown path.
  void SetRootHidden(bool hidden) { mRootHidden = hidden; }
  bool RootHidden() const { return mRootHidden; }

  SimDescriptor& AddDescriptor(MirxProtocolMessage::ParameterDescriptor descriptor);
  SimDescriptor* FindDescriptor(int64_t id);

private:
  IdSpace& mIds;
  int64_t mRoot = 0;
  bool mRootHidden = false;
  std::map<int64_t, std::unique_ptr<SimObject>> mObjects;
  std::map<int64_t, std::unique_ptr<SimDescriptor>> mDescriptors;
};

} // namespace Aldervine::Simulator
