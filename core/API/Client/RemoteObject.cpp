// The remote object: construction from a digest, identity, children,
// descriptor and alias.

#include "core/API/Client/RemoteObject.h"

#include "core/API/Client/RemoteObjectCall.h"
#include "core/API/Client/RemoteParameterDescriptor.h"
#include "core/API/Client/RemoteUndoManager.h"
#include "core/Util/UuidUtil.h"

#include "API/Message/ServerMessages.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <algorithm>
#include <limits>

namespace Aldervine {

namespace MP = MirxProtocolMessage;

// Statics shared by every mirror in the process: sValueMutex guards mValue, and the single
// child-list lock guards all children lists at once.
std::recursive_mutex RemoteObject::sValueMutex;
std::shared_mutex RemoteObject::sValueTextCacheMutex;
std::recursive_mutex RemoteObject::sRemoteObjectChildListMutex;
std::mutex RemoteObject::sReferenceCountMutex;

// Starts with an empty ObjectInfo, so mObjectInfo is never null and GetDatabaseUuid can
// dereference it without a check.
RemoteObject::RemoteObject(Client* client)
    : mClient(client), mObjectInfo(std::make_shared<const MP::ObjectInfo>()) {}

// A null ID leaves the path empty, which Initialize logs as an invalid path and turns into an
// invalid mirror.
RemoteObject::RemoteObject(Client* client, const ObjectID& id) : RemoteObject(client) {
  MP::ObjectPath path;
  if (id != ObjectID::Null)
    path.set_id(id.GetID());
  Initialize(path);
}

// An empty fullPath follows the same invalid-path route as a null ID.
RemoteObject::RemoteObject(Client* client, const std::string& fullPath) : RemoteObject(client) {
  MP::ObjectPath path;
  path.set_path(fullPath);
  Initialize(path);
}

// No GetDigest call here; the given digest is used as is, though its descriptor or undo manager
// may still be fetched.
RemoteObject::RemoteObject(Client* client, const MP::GetDigestResponse& digest) : RemoteObject(client) {
  InitializeFromDigest(digest);
}

// The descriptor and listening ID are copied under the object lock, and listeners are removed only
// after the lock is released.
RemoteObject::~RemoteObject() {
  boost::shared_ptr<RemoteParameterDescriptor> descriptor;
  ObjectID listeningID;
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    descriptor = mParameterDescriptor;
    listeningID = mListeningID;
  }
  if (descriptor)
    descriptor->RemoveListener(this);
  // Normally gone already (the last release unregisters); a mirror deleted
  // without being released must not stay behind in the registry.
  if (listeningID != ObjectID::Null)
    mClient->RemoveServerMessageListener(listeningID, this);
  // Children are unlinked under the global child lock, but their references are dropped only when
  // this local vector is destroyed at the end of the destructor.
  std::vector<ChildObject> children;
  {
    std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
    children.swap(mChildren);
    for (ChildObject& child : children)
      if (child.object && child.object->GetParent() == this)
        SetParentOf(child.object.get(), nullptr);
  }
  // A parent holds a reference to each of its children, so a mirror that is
  // being deleted is in no parent's list: there is nothing to remove there.
  mParent = nullptr;
  // The children's references go here, outside every lock.
}

// ---------------------------------------------------------------------------
// Digest

void RemoteObject::Initialize(const MP::ObjectPath& path) {
  MP::GetDigestRequest request;
  // An ID of 0 counts as no ID and falls through to the path branch; if that also has no path, it
  // is refused just below.
  const bool byID = path.object_path_type_case() == MP::ObjectPath::kId && path.id() != 0;
  if (byID)
    request.mutable_object_path()->set_id(path.id());
  else
    request.mutable_object_path()->set_path(path.object_path_type_case() == MP::ObjectPath::kPath ? path.path() : "");
  if (!byID && request.object_path().path().empty()) {
    Logger::WriteFormattedToSystemLogger("RemoteObject::Initialize invalid path\n");
    Invalidate();
    return;
  }
  MP::GetDigestResponse response;
  bool ok = false;
  // A null client or a missing service leaves ok false, so the object ends in the same logged,
  // invalidated state as a failed call.
  if (MP::ObjectService_Stub* service = mClient != nullptr ? mClient->GetObjectService() : nullptr) {
    try {
      service->GetDigest(request, &response, static_cast<long>(mClient->GetRpcTimeout()));
      // A transport success with a non-OK result is also a failure.
      ok = response.result() == MP::RESULT_OK;
    } catch (const std::exception& e) {
      Logger::WriteFormattedToSystemLogger("Error: %s\n", e.what());
    }
  }
  if (ok) {
    InitializeFromDigest(response);
    return;
  }
  if (byID)
    Logger::WriteFormattedToSystemLogger("RemoteObject::Initialize failed (id %lld)", static_cast<long long>(path.id()));
  else
    Logger::WriteFormattedToSystemLogger("RemoteObject::Initialize failed (path %s)",
                                         request.object_path().path().c_str());
  Invalidate();
}

void RemoteObject::InitializeFromDigest(const MP::GetDigestResponse& digest) {
  // Object ID 0 means no object: only Invalidate runs and every other field keeps its old value.
  if (digest.object_id() == 0) {
    Invalidate();
    return;
  }
  // The shared descriptor and undo manager are looked up (and fetched when
  // new) before any lock of the object is taken.
  boost::shared_ptr<RemoteParameterDescriptor> descriptor;
  bool missingDescriptor = false;
  // A digest with a value needs a descriptor; a zero descriptor ID or a failed lookup sets
  // missingDescriptor, which invalidates the mirror further down.
  if (digest.has_value()) {
    if (digest.value_descriptor_id() != 0)
      descriptor = RemoteParameterDescriptor::GetRemoteParameterDescriptor(mClient, digest.value_descriptor_id());
    missingDescriptor = !descriptor;
  }
  boost::shared_ptr<RemoteUndoManager> undoManager;
  if (digest.undo_manager_id() != 0)
    undoManager = RemoteUndoManager::GetRemoteUndoManager(mClient, digest.undo_manager_id());
  // The value is decoded only when a descriptor exists and is then converted from the server's
  // form by that descriptor.
  ParameterValue value;
  if (descriptor) {
    value.FromMessageValue(digest.value());
    value = descriptor->MapFromServer(value);
  }

  std::vector<ChildObject> oldChildren;
  boost::shared_ptr<RemoteParameterDescriptor> previousDescriptor;
  bool valid = false;
  {
    // Here the child-list lock is taken before the object lock.
    std::lock_guard<std::recursive_mutex> childLock(sRemoteObjectChildListMutex);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mObjectID = ObjectID(digest.object_id());
    // The old children are unlinked here but released only when oldChildren is destroyed at
    // function exit, outside every lock.
    oldChildren.swap(mChildren);
    for (ChildObject& child : oldChildren)
      if (child.object && child.object->GetParent() == this)
        SetParentOf(child.object.get(), nullptr);
    // New children are entered by ID only; GetMutableChildObject builds each mirror on first
    // access.
    mChildren.reserve(static_cast<std::size_t>(digest.child_id_size()));
    for (int64_t id : digest.child_id())
      mChildren.push_back(ChildObject{nullptr, ObjectID(id)});
    mParentIDs.clear();
    for (int64_t id : digest.parent_id())
      mParentIDs.emplace_back(id);
    // The lambda lets each refusal return early while both locks stay held; valid remains false,
    // so no listener is registered.
    [&] {
      if (missingDescriptor) {
        Logger::WriteFormattedWithFunctionFileLineToSystemLogger(
            "InitializeFromDigest", "core/API/Client/RemoteObject", __LINE__,
            "Warning: invalidate RemoteObject due to missing parameter descriptor (ID: %lld). The requested object "
            "might be already deleted in the server: %s",
            static_cast<long long>(digest.value_descriptor_id()), digest.full_path().c_str());
        Invalidate();
        return;
      }
      // A replaced descriptor goes to mRetiredDescriptors, which keeps alive the references that
      // GetParameterDescriptor already handed out.
      if (descriptor && descriptor != mParameterDescriptor) {
        previousDescriptor = mParameterDescriptor;
        if (previousDescriptor)
          mRetiredDescriptors.push_back(previousDescriptor);
        mParameterDescriptor = descriptor;
      }
      // Replaced undo managers are retired in the same way, because GetUndoManager hands out raw
      // pointers.
      if (undoManager && undoManager != mUndoManagerHolder) {
        if (mUndoManagerHolder)
          mRetiredUndoManagers.push_back(mUndoManagerHolder);
        mUndoManagerHolder = undoManager;
      }
      // Network data: reported, never fatal; the mirror is refused.
      if (mUndoManagerHolder.get() == 0) {
        Check::Report("BUG", "mUndoManagerHolder.get() != 0", "InitializeFromDigest", __FILE__, __LINE__);
        Invalidate();
        return;
      }
      mIsValueEditable = digest.value_editable();
      mIsStorable = digest.is_storable();
      // Names are interned so that the const char* returned by the getters stays valid after later
      // renames.
      mStorageTypeName = Intern(digest.storage_type_name());
      mChildStorageTypeName = Intern(digest.child_storage_type_name());
      mStorageVersion = digest.storage_version();
      // Stored zero-terminated in a pool, e.g. types {3, 7} become {3, 7, 0}; an equal list
      // already in the pool is reused, and the returned pointer stays valid as long as the pool.
      std::vector<int32_t> types(digest.database_type().begin(), digest.database_type().end());
      types.push_back(0);
      mAssociatedDatabaseTypes = mTypeListPool.insert(std::move(types)).first->data();
      mDatabaseRowId = digest.database_row_id();
      mCopiedFromDatabaseRowId = digest.copied_from_database_row_id();
      UuidUtil::CopyFromBytes(digest.copied_from_database_uuid(), mCopiedFromDatabaseUuid);
      if (digest.has_object_info())
        ReplaceObjectInfo(digest.object_info());
      // By this point several fields are already overwritten; a bad name still invalidates the
      // mirror and keeps valid false.
      if (!IsValidName(digest.name().c_str())) {
        Check::Report("BUG", "IsValidName(response.name().c_str())", "InitializeFromDigest", __FILE__, __LINE__);
        Invalidate();
        return;
      }
      mName = Intern(digest.name());
      {
        // The shared value lock nests inside the object and child-list locks here.
        std::lock_guard<std::recursive_mutex> valueLock(sValueMutex);
        mValue = value;
      }
      mEnabled = digest.enabled();
      mFullPath = digest.full_path();
      valid = true;
    }();
  }
  // Outside the object's locks: listener lists, the registry and the
  // references that go.
  if (previousDescriptor)
    previousDescriptor->RemoveListener(this);
  if (valid) {
    if (descriptor)
      descriptor->AddListener(this);
    const ObjectID id = GetObjectID();
    ObjectID listeningBefore;
    {
      std::lock_guard<std::recursive_mutex> lock(mMutex);
      listeningBefore = mListeningID;
      mListeningID = id;
    }
    // After a reinitialization under a new ID, the listener registered under the old ID is removed
    // before registering under the new one.
    if (listeningBefore != ObjectID::Null && listeningBefore != id)
      mClient->RemoveServerMessageListener(listeningBefore, this);
    mClient->AddServerMessageListener(id, this);
  }
}

// Resets only the ID and these flags; name, path, children and descriptor stay. IsInitialized
// turns false because the ID is null.
void RemoteObject::Invalidate() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mObjectID = ObjectID::Null;
  mIsValueEditable = false;
  mIsStorable = false;
  mStorageVersion = 0;
}

void RemoteObject::SetParentOf(Object* child, Object* parent) {
  // Every child is a mirror: the directory builds nothing else.
  static_cast<RemoteObject*>(child)->mParent = parent;
}

// Equal texts give the same pointer, which lives as long as the pool.
const char* RemoteObject::Intern(const std::string& text) { return mTextPool.insert(text).first->c_str(); }

// The previous info stays alive in the retired list instead of being freed.
void RemoteObject::ReplaceObjectInfo(const MP::ObjectInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mRetiredObjectInfos.push_back(mObjectInfo);
  mObjectInfo = std::make_shared<const MP::ObjectInfo>(info);
}

// Requests always address the object by ID; an invalidated mirror sends ID 0.
void RemoteObject::FillObjectPath(MP::ObjectPath* path) const { path->set_id(GetObjectID().GetID()); }

// ---------------------------------------------------------------------------
// Identity

bool RemoteObject::IsInitialized() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mObjectID != ObjectID::Null && mClient != nullptr;
}

ObjectID RemoteObject::GetObjectID() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mObjectID;
}

const char* RemoteObject::GetName() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mName;
}

void RemoteObject::SetNameInternal(const char* newName) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mName = Intern(newName);
}

std::string RemoteObject::GetFullPath() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mFullPath;
}

void RemoteObject::SetFullPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mFullPath = path;
}

std::vector<ObjectID> RemoteObject::GetParentIDs() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mParentIDs;
}

// Returns the position in the digest's parent list, or -1 if the ID is absent.
int RemoteObject::GetIndexOfParentID(const ObjectID& id) const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  auto it = std::find(mParentIDs.begin(), mParentIDs.end(), id);
  return it == mParentIDs.end() ? -1 : static_cast<int>(it - mParentIDs.begin());
}

namespace {

// A path element of digits only, shown counted from 1. A number too long to
// count on is shown as it stands.
std::string HumanReadableElement(const std::string& token) {
  // Only all-digit tokens are renumbered, e.g. "0" becomes "1" and "12" becomes "13"; "Gain" is
  // returned unchanged.
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return token;
  uint64_t value = 0;
  for (char c : token) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Overflow guard: a token whose value would pass the uint64_t range is returned as written.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return token;
    value = value * 10 + digit;
  }
  // The largest value is returned unchanged, because adding 1 would wrap to 0.
  if (value == std::numeric_limits<uint64_t>::max())
    return token;
  return std::to_string(value + 1);
}

} // namespace

// Ancestor path "A|B" and own path "A|B|3|Gain" give rest "3|Gain" and, with neither token
// ignored, "4" + separator + "Gain"; an ancestor path at least as long as the own path gives "".
std::string RemoteObject::GetHumanReadableRelativeLocation(const Object* ancestor) const {
  const std::string ancestorPath = ancestor != nullptr ? ancestor->GetFullPath() : std::string();
  const std::string path = GetFullPath();
  if (ancestorPath.size() >= path.size())
    return std::string();
  const std::string rest = path.substr(ancestorPath.size() + 1);
  const std::string& separator = GetSeparatorForHumanReadableLocation();
  std::string text;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t bar = rest.find('|', begin);
    const std::string token = rest.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin);
    if (!ShouldIgnoreForHumanReadableLocation(token.c_str()))
      text += HumanReadableElement(token) + separator;
    if (bar == std::string::npos)
      break;
    begin = bar + 1;
  }
  // Removes the separator added after the last kept token.
  if (text.size() >= separator.size())
    text.resize(text.size() - separator.size());
  return text;
}

// ---------------------------------------------------------------------------
// Database identity, descriptor and alias (no call)

const int32_t* RemoteObject::GetAssociatedDatabaseTypes() const {
  // The pointer refers to the pooled, zero-terminated list built by InitializeFromDigest.
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mAssociatedDatabaseTypes;
}

Poco::UUID RemoteObject::GetDatabaseUuid() const {
  std::string bytes;
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    bytes = mObjectInfo->uuid();
  }
  Poco::UUID uuid;
  UuidUtil::CopyFromBytes(bytes, uuid);
  return uuid;
}

int64_t RemoteObject::GetDatabaseRowId() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mDatabaseRowId;
}

Poco::UUID RemoteObject::GetCopiedFromDatabaseUuid() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mCopiedFromDatabaseUuid;
}

int64_t RemoteObject::GetCopiedFromDatabaseRowId() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mCopiedFromDatabaseRowId;
}

boost::shared_ptr<RemoteParameterDescriptor> RemoteObject::GetRemoteParameterDescriptor() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mParameterDescriptor;
}

// Without a descriptor, a shared dummy integer descriptor is returned, so callers always get a
// reference.
const ParameterDescriptor& RemoteObject::GetParameterDescriptor() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (mParameterDescriptor)
    return *mParameterDescriptor; // replaced descriptors are kept, so the reference stays valid
  return IntParameterDescriptor::sDummyInstance;
}

bool RemoteObject::HasValue() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return static_cast<bool>(mParameterDescriptor);
}

// A non-alias object resolves to itself; an alias must hold an int64 object ID, which the client
// turns into the target object, and any other value kind gives null.
boost::intrusive_ptr<Object> RemoteObject::ResolveAlias() {
  // The descriptor and the value are copied first: the lookup may build
  // mirrors, which must not happen under this object's lock.
  boost::shared_ptr<RemoteParameterDescriptor> descriptor = GetRemoteParameterDescriptor();
  if (!descriptor || descriptor->GetParameterType() != ParameterDescriptor::kObjectAlias)
    return boost::intrusive_ptr<Object>(this);
  const ParameterValue value = GetValue();
  if (value.GetKind() != ParameterValue::kInt64) {
    Logger::WriteFormattedToSystemLogger("ParameterValue not an int64 type");
    return nullptr;
  }
  return mClient->GetObjectInternal(ObjectID(value.GetInt64()));
}

UndoManagerBase* RemoteObject::GetUndoManager() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mUndoManagerHolder.get();
}

// ---------------------------------------------------------------------------
// Children

int RemoteObject::GetNumChildObjects() const {
  std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
  return static_cast<int>(mChildren.size());
}

std::vector<ObjectID> RemoteObject::GetChildIDs() const {
  std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
  std::vector<ObjectID> ids;
  ids.reserve(mChildren.size());
  for (const ChildObject& child : mChildren)
    ids.push_back(child.id);
  return ids;
}

// Returns only an existing mirror: an entry that has not been built yet, or an index out of range,
// gives null.
Object* RemoteObject::GetChildObjectUnchecked(int index) const {
  std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
  if (index < 0 || static_cast<std::size_t>(index) >= mChildren.size())
    return nullptr;
  return mChildren[static_cast<std::size_t>(index)].object.get();
}

// Two phases: read the entry under the lock, build the child without it, then enter the child
// under the lock again.
Object* RemoteObject::GetMutableChildObject(int index) const {
  ObjectID id;
  {
    std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= mChildren.size())
      return nullptr;
    const ChildObject& entry = mChildren[static_cast<std::size_t>(index)];
    if (entry.object)
      return entry.object.get();
    id = entry.id;
  }
  // The child is built without the child-list lock: its digest is a call to
  // the instrument, which must not hold up every child list of the process.
  boost::intrusive_ptr<Object> created = mClient->GetObjectInternal(id);
  if (!created) {
    Logger::WriteFormattedToSystemLogger("RemoteObject::InitializeChild failed in GetObject for child %d id %llu",
                                         index, static_cast<unsigned long long>(id.GetID()));
    return nullptr;
  }
  Object* answer = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
    // The index and ID are checked again because the list may have changed while the child was
    // being built.
    if (static_cast<std::size_t>(index) < mChildren.size()) {
      ChildObject& entry = mChildren[static_cast<std::size_t>(index)];
      if (entry.id == id) {
        // If another thread filled the entry first, that thread's mirror is kept and returned.
        if (!entry.object) {
          SetParentOf(created.get(), const_cast<RemoteObject*>(this));
          entry.object = created;
        }
        answer = entry.object.get();
      }
    }
  }
  // A child that another thread entered first, or whose place changed
  // meanwhile, is released here, outside the lock.
  return answer;
}

// An ID already in the list is ignored; an index outside 0..size-1 appends at the end.
void RemoteObject::AddChildUnique(int64_t index, const ObjectID& id) {
  std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
  if (std::any_of(mChildren.begin(), mChildren.end(), [&id](const ChildObject& c) { return c.id == id; }))
    return;
  if (index >= 0 && index < static_cast<int64_t>(mChildren.size()))
    mChildren.insert(mChildren.begin() + static_cast<std::ptrdiff_t>(index), ChildObject{nullptr, id});
  else
    mChildren.push_back(ChildObject{nullptr, id});
}

// The count is clamped to what is available: with 5 children, index 3 and count 10 remove entries
// 3 and 4. A negative index or nonpositive count removes nothing, and the bool argument is
// ignored.
void RemoteObject::DoRemoveChildObject(int index, int count, bool) {
  std::vector<boost::intrusive_ptr<Object>> removed;
  {
    std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
    if (index < 0)
      return;
    const int64_t available = static_cast<int64_t>(mChildren.size()) - index;
    const int64_t n = std::min<int64_t>(count, available);
    if (n <= 0)
      return;
    auto first = mChildren.begin() + index;
    auto last = first + static_cast<std::ptrdiff_t>(n);
    for (auto it = first; it != last; ++it) {
      if (!it->object)
        continue;
      if (it->object->GetParent() == this)
        SetParentOf(it->object.get(), nullptr);
      removed.push_back(std::move(it->object));
    }
    mChildren.erase(first, last);
  }
  // Released outside the lock: a last reference queues the child for deletion.
}

namespace {

// Server changes map to the internal wire type; a value outside the enum sets known false, and
// callers then leave change_type unset.
MP::ObjectChangeType ToWire(Object::ChangeType change, bool* known) {
  *known = true;
  switch (change) {
  case Object::kChangedByUserAction:
    return MP::OBJECT_CHANGED_BY_USER_ACTION;
  case Object::kChangedInternally:
  case Object::kChangedByServer:
    return MP::OBJECT_CHANGED_INTERNALLY;
  }
  *known = false;
  return MP::OBJECT_CHANGED_BY_USER_ACTION;
}

} // namespace

// The flag is returned even after a non-OK result, which is only logged; a transport failure gives
// false.
bool RemoteObject::HasDynamicChildren() const {
  MP::HasDynamicChildrenRequest request;
  FillObjectPath(request.mutable_object_path());
  MP::HasDynamicChildrenResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::HasDynamicChildren, request, response, "HasDynamicChildren"))
    return false;
  if (response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("HasDynamicChildren failed\n");
  return response.has_dynamic_children();
}

bool RemoteObject::CanCreateChild() const {
  MP::CanCreateChildRequest request;
  FillObjectPath(request.mutable_object_path());
  MP::CanCreateChildResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::CanCreateChildObject, request, response, "CanCreateChild"))
    return false;
  if (response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("CanCreateChild failed\n");
  return response.can_create_child();
}

const char* RemoteObject::GetChildStorageTypeName() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mChildStorageTypeName;
}

bool RemoteObject::CanCreateType(const std::string& typeName) const {
  MP::CanCreateTypeRequest request;
  FillObjectPath(request.mutable_object_path());
  request.set_storage_type_name(typeName);
  MP::CanCreateTypeResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::CanCreateType, request, response, "CanCreateType"))
    return false;
  if (response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("CanCreateType failed\n");
  return response.can_create_type();
}

// Server changes are sent as internal ones; a value outside the enum sends no change type at all.
int32_t RemoteObject::CreateChildObjectsAt(int index, int count, ChangeType change) {
  MP::CreateChildRequest request;
  if (change == kChangedInternally) {
    // An internal change never creates children; refused as the caller's fault.
    Check::Report("BUG", "false", "CreateChildObjectsAt", __FILE__, __LINE__);
    return 0;
  }
  if (change == kChangedByUserAction)
    request.set_change_type(MP::OBJECT_CHANGED_BY_USER_ACTION);
  else if (change == kChangedByServer)
    request.set_change_type(MP::OBJECT_CHANGED_INTERNALLY);
  FillObjectPath(request.mutable_object_path());
  request.set_start_index(index);
  request.set_num_objects(count);
  MP::CreateChildResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::CreateChildObject, request, response, "CreateChildObjectAt"))
    return 0;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("CreateChildObjectAt failed\n");
    return 0;
  }
  // In 64 bits: a start near the top of the range cannot wrap; ids that the
  // child-added notice entered already are not entered twice.
  for (int i = 0; i < response.child_object_id_size(); ++i)
    AddChildUnique(static_cast<int64_t>(response.start_index()) + i, ObjectID(response.child_object_id(i)));
  return response.child_object_id_size();
}

// Only sends the request; the local children list is not changed here.
bool RemoteObject::DeleteChildObjects(int index, int count, ChangeType change) {
  MP::DeleteChildRequest request;
  FillObjectPath(request.mutable_object_path());
  request.set_start_index(index);
  request.set_num_objects(count);
  bool known = false;
  const MP::ObjectChangeType wire = ToWire(change, &known);
  if (known)
    request.set_change_type(wire);
  MP::DeleteChildResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::DeleteChildObject, request, response, "DeleteChildObjects"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("DeleteChildObjects failed: %d-%d\n", index,
                                         static_cast<int>(static_cast<int64_t>(index) + count - 1));
    return false;
  }
  return true;
}

// The order vector is sent exactly as given; a failure is only logged, never returned to the
// caller.
void RemoteObject::RearrangeChildObjects(const std::vector<int>& order, ChangeType change) {
  MP::RearrangeChildRequest request;
  FillObjectPath(request.mutable_object_path());
  for (int i : order)
    request.add_index(i);
  bool known = false;
  const MP::ObjectChangeType wire = ToWire(change, &known);
  if (known)
    request.set_change_type(wire);
  MP::RearrangeChildResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::RearrangeChildObject, request, response, "RearrangeChildObjects"))
    return;
  if (response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("RearrangeChildObjects failed\n");
}

} // namespace Aldervine
