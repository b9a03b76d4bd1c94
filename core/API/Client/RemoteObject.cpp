#include "core/API/Client/RemoteObject.h"

#include "core/API/Client/Client.h"
#include "core/Parameter/ParameterDescriptor.h"
#include "core/Util/Logger.h"

#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ServerMessages.pb.h"

#include <algorithm>
#include <exception>

namespace Aldervine {

std::mutex RemoteObject::sReferenceCountMutex;

RemoteObject::RemoteObject(Client* client) : mClient(client) {}

RemoteObject::RemoteObject(Client* client, const ObjectID& id) : RemoteObject(client) {
  MirxProtocolMessage::ObjectPath path;
  path.set_id(id.GetID());
  Initialize(path);
}

RemoteObject::RemoteObject(Client* client, const std::string& fullPath) : RemoteObject(client) {
  MirxProtocolMessage::ObjectPath path;
  path.set_path(fullPath);
  Initialize(path);
}

RemoteObject::RemoteObject(Client* client, const MirxProtocolMessage::GetDigestResponse& digest)
    : RemoteObject(client) {
  InitializeFromDigest(digest);
}

RemoteObject::~RemoteObject() = default;

void RemoteObject::Initialize(const MirxProtocolMessage::ObjectPath& path) {
  if (path.object_path_type_case() == MirxProtocolMessage::ObjectPath::OBJECT_PATH_TYPE_NOT_SET ||
      (path.object_path_type_case() == MirxProtocolMessage::ObjectPath::kId && path.id() == 0)) {
    Logger::WriteFormattedToSystemLogger("RemoteObject::Initialize invalid path\n");
    Invalidate();
    return;
  }
  MirxProtocolMessage::ObjectService_Stub* service = mClient != nullptr ? mClient->GetObjectService() : nullptr;
  if (service == nullptr) {
    Invalidate();
    return;
  }
  MirxProtocolMessage::GetDigestRequest request;
  *request.mutable_object_path() = path;
  MirxProtocolMessage::GetDigestResponse response;
  try {
    service->GetDigest(request, &response, static_cast<long>(mClient->GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Error: %s\n", e.what());
    Invalidate();
    return;
  }
  if (response.result() != MirxProtocolMessage::RESULT_OK) {
    if (path.object_path_type_case() == MirxProtocolMessage::ObjectPath::kId)
      Logger::WriteFormattedToSystemLogger("RemoteObject::Initialize failed (id %lld)",
                                           static_cast<long long>(path.id()));
    else
      Logger::WriteFormattedToSystemLogger("RemoteObject::Initialize failed (path %s)", path.path().c_str());
    Invalidate();
    return;
  }
  InitializeFromDigest(response);
}

void RemoteObject::InitializeFromDigest(const MirxProtocolMessage::GetDigestResponse& digest) {
  if (digest.object_id() == 0) {
    Invalidate();
    return;
  }
  if (!LF_BUG_SOFT(IsValidName(digest.name().c_str()))) {
    Invalidate();
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mObjectID = ObjectID(digest.object_id());
    mName = digest.name();
    mFullPath = digest.full_path();
    mChildIDs.clear();
    for (int64_t id : digest.child_id())
      mChildIDs.emplace_back(id);
    mParentIDs.clear();
    for (int64_t id : digest.parent_id())
      mParentIDs.emplace_back(id);
    mEnabled = digest.enabled();
  }
  mClient->AddServerMessageListener(mObjectID, this);
}

void RemoteObject::Invalidate() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mObjectID = ObjectID::Null;
}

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
  return mName.c_str();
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

int RemoteObject::GetIndexOfParentID(const ObjectID& id) const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  auto it = std::find(mParentIDs.begin(), mParentIDs.end(), id);
  return it == mParentIDs.end() ? -1 : static_cast<int>(it - mParentIDs.begin());
}

void RemoteObject::SetNameInternal(const char* newName) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mName = newName;
}

void RemoteObject::AddObjectReference() {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  ++mObjectReferenceCount;
}

bool RemoteObject::TryAddReferenceForLookup() {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  if (mDeletePending)
    return false;
  ++mObjectReferenceCount;
  return true;
}

void RemoteObject::ReleaseObjectReference() {
  {
    std::lock_guard<std::mutex> lock(sReferenceCountMutex);
    if (!LF_BUG_SOFT(mObjectReferenceCount > 0))
      return;
    const uint32_t before = mObjectReferenceCount--;
    if (before != 1 || mDeletePending)
      return;
    mDeletePending = true;
  }
  // Unregistered without the count lock: the client's locks come first in
  // every other path (a lookup takes a reference under the directory lock).
  const ObjectID id = GetObjectID();
  mClient->RemoveServerMessageListener(id, this);
  mClient->UnregisterObject(this);
  mClient->DeleteObjectLater(this);
}

bool RemoteObject::ConfirmDeletion() {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  if (mObjectReferenceCount == 0)
    return true;
  mDeletePending = false;
  return false;
}

int RemoteObject::GetObjectReferenceCount() const {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  return static_cast<int>(mObjectReferenceCount);
}

void RemoteObject::ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) {
  // Kept alive while the notification is handled.
  boost::intrusive_ptr<Object> self(this);
  switch (message.server_message_type_case()) {
  case MirxProtocolMessage::ServerPublishMessage::kObjectDeleted: {
    const ObjectID id = GetObjectID();
    mClient->RemoveServerMessageListener(id, this);
    mClient->UnregisterObject(this);
    Invalidate();
    NotifyObjectDeleted();
    break;
  }
  case MirxProtocolMessage::ServerPublishMessage::kObjectEnablementChanged:
    mEnabled = message.object_enablement_changed().enabled();
    NotifyObjectEnablementChanged();
    break;
  case MirxProtocolMessage::ServerPublishMessage::kObjectRenamed: {
    const std::string& name = message.object_renamed().name();
    if (IsValidName(name.c_str()))
      SetName(name.c_str());
    break;
  }
  default:
    break;
  }
}

std::string RemoteObject::GetHumanReadableRelativeLocation(const Object*) const { return std::string(); }

const int32_t* RemoteObject::GetAssociatedDatabaseTypes() const {
  static const int32_t kNone[1] = {0};
  return kNone;
}

Poco::UUID RemoteObject::GetDatabaseUuid() const { return Poco::UUID(); }
int64_t RemoteObject::WriteToDatabase(int64_t, const Poco::UUID*) { return 0; }
bool RemoteObject::CopyFromDatabase(int64_t, ChangeType) { return false; }

int RemoteObject::GetNumChildObjects() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return static_cast<int>(mChildIDs.size());
}

Object* RemoteObject::GetMutableChildObject(int) const { return nullptr; }
bool RemoteObject::HasDynamicChildren() const { return false; }
const char* RemoteObject::GetChildStorageTypeName() const { return ""; }
bool RemoteObject::CanCreateType(const std::string&) const { return false; }
int32_t RemoteObject::CreateChildObjectsAt(int, int, ChangeType) { return 0; }
bool RemoteObject::DeleteChildObjects(int, int, ChangeType) { return false; }
void RemoteObject::RearrangeChildObjects(const std::vector<int>&, ChangeType) {}
const ParameterDescriptor& RemoteObject::GetParameterDescriptor() const { return IntParameterDescriptor::sDummyInstance; }
bool RemoteObject::HasValue() const { return false; }
ParameterValue RemoteObject::GetValue() const { return ParameterValue(); }
void RemoteObject::SetValue(const ParameterValue&, ChangeType) {}
void RemoteObject::SetValueByRelativeSteps(int, bool, ChangeType) {}
void RemoteObject::SuggestValue(const ParameterValue&) {}
bool RemoteObject::IsValueEditable() const { return false; }
bool RemoteObject::UndoableReadFromBuffer(const std::string&) { return false; }
bool RemoteObject::UndoableRecallDefaultSettings() { return false; }

bool RemoteObject::CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets) const {
  return mClient->CollectModulationTargets(GetObjectID(), targets);
}

bool RemoteObject::GetCurrentStepsForWaveSequence(LaneStepStatusArray&, bool) const { return false; }

std::string RemoteObject::ConvertValueToText(const ParameterValue& value) const {
  return GetParameterDescriptor().ConvertValueToText(value);
}

UndoManagerBase* RemoteObject::GetUndoManager() const { return nullptr; }
void RemoteObject::SetValueInternal(ParameterValue&, ChangeType) {}
void RemoteObject::SetParameterValueInternal(const ParameterValue&) {}
Object* RemoteObject::GetChildObjectUnchecked(int) const { return nullptr; }
void RemoteObject::DoRemoveChildObject(int, int, bool) {}

} // namespace Aldervine
