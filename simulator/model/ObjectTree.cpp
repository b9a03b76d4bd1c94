/*
 * Holds the simulated instrument's objects and parameter descriptors in id-keyed maps of owned
 * pointers, with ids drawn from the shared IdSpace. Each object links to its parent by id and to
 * its children through an ordered id list. Paths, ancestor lists and digests are rebuilt by
 * walking these links through Find. When the test switch is set, Find hides the root, so every
 * walk that starts at or passes through the root finds nothing. Forget drops a whole subtree at
 * once.
 */
#include "simulator/model/ObjectTree.h"

namespace Aldervine::Simulator {

SimObject& ObjectTree::AddRoot(int64_t undoManagerId) {
  auto root = std::make_unique<SimObject>();
  root->id = mIds.Next();
  root->undoManagerId = undoManagerId;
  mRoot = root->id;
  SimObject& ref = *root;
  // The map owns the object through a unique_ptr, so the returned reference stays valid until
  // Forget erases that id.
  mObjects[root->id] = std::move(root);
  return ref;
}

SimObject& ObjectTree::MakeDetached(int64_t parent, std::string name) {
  auto object = std::make_unique<SimObject>();
  object->id = mIds.Next();
  object->name = std::move(name);
  object->parent = parent;
  // An unknown parent leaves the undo manager at 0.
  if (const SimObject* p = Find(parent))
    object->undoManagerId = p->undoManagerId;
  SimObject& ref = *object;
  mObjects[object->id] = std::move(object);
  return ref;
}

SimObject& ObjectTree::AddChild(int64_t parent, std::string name) {
  SimObject& child = MakeDetached(parent, std::move(name));
  // The parent must be findable: it must exist, and it must not be the hidden root.
  Find(parent)->children.push_back(child.id);
  return child;
}

SimObject* ObjectTree::Find(int64_t id) {
  if (mRootHidden && id == mRoot)
    return nullptr;
  const auto it = mObjects.find(id);
  return it == mObjects.end() ? nullptr : it->second.get();
}

const SimObject* ObjectTree::Find(int64_t id) const {
  // Shares the non-const lookup, including the rule that the hidden root is not found.
  return const_cast<ObjectTree*>(this)->Find(id);
}

SimObject* ObjectTree::FindPath(std::string_view path) {
  if (mRootHidden)
    return nullptr;
  SimObject* current = Find(mRoot);
  // Worked case: "|A|B" drops the leading bar, finds "A" among the root's children and then "B".
  // An unmatched name sets current to null and ends the loop. "|A|" looks for a child of A with an
  // empty name.
  if (path.empty() || path == "|")
    return current;
  if (path.front() != '|')
    return nullptr;
  path.remove_prefix(1);
  while (current) {
    const size_t bar = path.find('|');
    const std::string_view name = path.substr(0, bar);
    SimObject* next = nullptr;
    for (int64_t child : current->children) {
      SimObject* c = Find(child);
      if (c && c->name == name) {
        next = c;
        break;
      }
    }
    current = next;
    if (bar == std::string_view::npos)
      break;
    path.remove_prefix(bar + 1);
  }
  return current;
}

std::string ObjectTree::FullPath(const SimObject& object) const {
  if (object.id == mRoot)
    return "|";
  std::string path;
  // Worked case: B under A under the root gives "|B" and then "|A|B". The loop also stops when a
  // parent cannot be found.
  for (const SimObject* o = &object; o && o->id != mRoot; o = Find(o->parent))
    path = "|" + o->name + path;
  return path;
}

std::vector<int64_t> ObjectTree::Ancestors(const SimObject& object) const {
  std::vector<int64_t> ids;
  // Nearest parent first, ending with the root. A hidden root is left out because Find does not
  // return it.
  for (const SimObject* o = Find(object.parent); o; o = Find(o->parent)) {
    ids.push_back(o->id);
    if (o->id == mRoot)
      break;
  }
  return ids;
}

void ObjectTree::FillDigest(const SimObject& o, MirxProtocolMessage::GetDigestResponse& d) const {
  d.set_object_id(o.id);
  d.set_name(o.name);
  if (o.hasValue) {
    *d.mutable_value() = o.value;
    d.set_value_descriptor_id(o.descriptorId);
  }
  d.set_value_editable(o.editable);
  d.set_enabled(o.enabled);
  for (int64_t c : o.children)
    d.add_child_id(c);
  d.set_undo_manager_id(o.undoManagerId);
  d.set_is_storable(o.storable);
  d.set_storage_type_name(o.storageType);
  d.set_storage_version(o.storageVersion);
  d.set_child_storage_type_name(o.childStorageType);
  for (int32_t t : o.databaseTypes)
    d.add_database_type(t);
  d.set_database_row_id(o.databaseRowId);
  if (o.hasInfo)
    *d.mutable_object_info() = o.info;
  for (int64_t a : Ancestors(o))
    d.add_parent_id(a);
  d.set_copied_from_database_uuid(o.copiedFromUuid);
  d.set_copied_from_database_row_id(o.copiedFromRowId);
  d.set_full_path(FullPath(o));
}

void ObjectTree::Forget(int64_t id, std::vector<int64_t>& removed) {
  const auto it = mObjects.find(id);
  if (it == mObjects.end())
    return;
  // The child list is copied before erasing, because erasing destroys the object that owns it. Ids
  // come out parent before children, depth first. The parent's own child list is left untouched.
  const std::vector<int64_t> children = it->second->children;
  removed.push_back(id);
  mObjects.erase(it);
  for (int64_t c : children)
    Forget(c, removed);
}

SimDescriptor& ObjectTree::AddDescriptor(MirxProtocolMessage::ParameterDescriptor descriptor) {
  auto d = std::make_unique<SimDescriptor>();
  d->id = mIds.Next();
  d->descriptor = std::move(descriptor);
  SimDescriptor& ref = *d;
  mDescriptors[d->id] = std::move(d);
  return ref;
}

SimDescriptor* ObjectTree::FindDescriptor(int64_t id) {
  const auto it = mDescriptors.find(id);
  return it == mDescriptors.end() ? nullptr : it->second.get();
}

} // namespace Aldervine::Simulator
