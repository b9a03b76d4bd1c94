// The object directory, the deferred deletion of mirrors and the dispatch of
// notifications to their listeners.

#include "core/API/Client/Client.h"

#include "core/API/Client/ParameterDescriptorRemapping.h"
#include "core/API/Client/RemoteObject.h"
#include "core/API/Client/RemoteParameterDescriptor.h"
#include "core/Util/Logger.h"

#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ServerMessages.pb.h"

#include <exception>

namespace Aldervine {

// Looks the key up and takes a reference while holding the directory lock. An uninitialized entry
// is dropped from the directory and reported as absent. TryAddReferenceForLookup fails for a
// mirror whose last reference has already gone, so a mirror on its way to deletion is never handed
// out again.
template <class Key>
boost::intrusive_ptr<Object> Client::FindMirror(const Key& key) {
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  RemoteObject* found = FindInDirectory(key);
  if (found == nullptr)
    return nullptr;
  if (!found->IsInitialized()) {
    LF_LOG("Warning: Uninitialized RemoteObject found.");
    UnregisterObject(found);
    return nullptr;
  }
  // Taken under the lock, so that the mirror cannot be released and queued
  // between the lookup and the reference.
  if (!found->TryAddReferenceForLookup())
    return nullptr;
  // The false tells intrusive_ptr not to add a reference: TryAddReferenceForLookup already counted
  // this one, and adding another would leak the mirror.
  return boost::intrusive_ptr<Object>(found, false);
}

// Returns the existing mirror of the key, or builds one and enters it in the directory. The mirror
// is built outside the directory lock, so the closed and closing flags are checked once on entry
// and again under the lock just before it is entered.
template <class Key>
boost::intrusive_ptr<Object> Client::GetObjectInternal(const Key& key) {
  if (IsConnectionClosed() || mClosing.load())
    return nullptr;
  if (boost::intrusive_ptr<Object> found = FindMirror(key))
    return found;
  auto* created = new RemoteObject(this, key);
  // The reference is taken before the initialization check, so on the early return the mirror is
  // released by this pointer rather than leaked.
  boost::intrusive_ptr<Object> reference(created);
  if (!created->IsInitialized())
    return nullptr; // the released mirror goes the way of every released one
  {
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    // A close that began meanwhile has cleared (or is about to clear) the
    // directory: the mirror is not entered after it.
    if (IsConnectionClosed() || mClosing.load())
      return nullptr;
    // The path comes from the mirror itself, because an ObjectID key carries no path.
    AddObjectToMap(created->GetFullPath(), created);
  }
  return reference;
}

// The template is defined only in this file, so these two instantiations are the only key types
// callers elsewhere can link against.
template boost::intrusive_ptr<Object> Client::GetObjectInternal<ObjectID>(const ObjectID&);
template boost::intrusive_ptr<Object> Client::GetObjectInternal<std::string>(const std::string&);

// Never builds a mirror and takes no reference, so the returned pointer carries no ownership. An
// uninitialized entry is removed from the directory and reported as null.
RemoteObject* Client::GetObjectWithoutCreating(const ObjectID& id) {
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  RemoteObject* found = mDirectory.FindByID(id);
  if (found != nullptr && !found->IsInitialized()) {
    LF_LOG("Warning: Uninitialized RemoteObject found.");
    UnregisterObject(found);
    return nullptr;
  }
  return found;
}

// Same as the ObjectID overload, but the lookup is by path.
RemoteObject* Client::GetObjectWithoutCreating(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  RemoteObject* found = mDirectory.FindByPath(path);
  if (found != nullptr && !found->IsInitialized()) {
    LF_LOG("Warning: Uninitialized RemoteObject found.");
    UnregisterObject(found);
    return nullptr;
  }
  return found;
}

void Client::AddObjectToMap(const std::string& path, RemoteObject* object) {
  LF_BUG(object != nullptr && object->IsInitialized());
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  mDirectory.Add(path, object);
}

// The mutex is recursive, so FindMirror, GetObjectWithoutCreating and UnregisterDescendants can
// call this while they already hold it.
void Client::UnregisterObject(RemoteObject* object) {
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  mDirectory.Remove(object);
}

void Client::UnregisterDescendants(const ObjectID& id) {
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  for (RemoteObject* descendant : mDirectory.GetDescendants(id))
    UnregisterObject(descendant);
}

void Client::UpdatePathMapForDescendants(const ObjectID& id, const std::string& newName) {
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  mDirectory.UpdatePathsOfDescendants(id, newName);
}

// A set, so queuing the same pointer again before it is processed has no further effect.
void Client::DeleteObjectLater(RemoteObject* object) {
  std::lock_guard<std::mutex> lock(mPendingDeleteMutex);
  mPendingDeletes.insert(object);
}

// Each pass takes one entry under the lock and deletes it after the lock is released. A destructor
// can therefore call DeleteObjectLater without deadlocking. Because the loop ends only when it
// finds the set empty, entries queued during the loop are handled too.
void Client::DoPendingDeleteObjects() {
  for (;;) {
    RemoteObject* object = nullptr;
    {
      std::lock_guard<std::mutex> lock(mPendingDeleteMutex);
      if (mPendingDeletes.empty())
        return;
      object = *mPendingDeletes.begin();
      mPendingDeletes.erase(mPendingDeletes.begin());
    }
    // Taken out of the set before it is deleted, so that a destructor that
    // queues the same address again (a new mirror at a reused address)
    // cannot have it erased unseen. A mirror revived by a new reference
    // after it was queued is not deleted.
    if (object->ConfirmDeletion())
      delete object;
  }
}

// Returns ObjectID::Null in three cases: there is no object service stub yet, the RPC throws (the
// error is logged), or the result is not RESULT_OK.
ObjectID Client::GetObjectID(const std::string& path) {
  if (!mObjectService)
    return ObjectID::Null;
  MirxProtocolMessage::GetIDRequest request;
  request.set_object_path(path);
  MirxProtocolMessage::GetIDResponse response;
  try {
    mObjectService->GetID(request, &response, static_cast<long>(mRpcTimeout));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Client::GetObjectID. MRPC Error: %s\n", e.what());
    return ObjectID::Null;
  }
  if (response.result() != MirxProtocolMessage::RESULT_OK)
    return ObjectID::Null;
  return ObjectID(response.object_id());
}

boost::intrusive_ptr<Object> Client::GetObjectFromDirectory(const std::string& fullPath) {
  return GetObjectInternal(GetObjectID(fullPath));
}

// Appends to targets without clearing it, and returns true even when nothing was appended. Mirrors
// that already exist are reused. New ones are built from the digest and are not entered in the
// directory.
bool Client::CollectModulationTargets(const ObjectID& id, std::vector<boost::intrusive_ptr<Object>>& targets) {
  if (!mObjectService)
    return false;
  try {
    MirxProtocolMessage::CollectModulationTargetsRequest request;
    request.mutable_object_path()->set_id(id.GetID());
    MirxProtocolMessage::CollectModulationTargetsResponse response;
    mObjectService->CollectModulationTargets(request, &response, static_cast<long>(mRpcTimeout));
    if (response.result() != MirxProtocolMessage::RESULT_OK) {
      Logger::WriteFormattedToSystemLogger("CollectModulationTargets failed");
      return false;
    }
    std::vector<int64_t> descriptorIDs;
    for (const auto& digest : response.digest())
      if (digest.value_descriptor_id() != 0)
        descriptorIDs.push_back(digest.value_descriptor_id());
    // Fetched in one call and held until the mirrors below have found them.
    std::vector<boost::shared_ptr<RemoteParameterDescriptor>> held;
    // Only two or more descriptor ids are fetched as a batch. Digests with a descriptor id of 0
    // are never included.
    if (descriptorIDs.size() >= 2)
      RemoteParameterDescriptor::GetUncachedRemoteParameterDescriptors(this, descriptorIDs, held);
    for (const auto& digest : response.digest()) {
      if (boost::intrusive_ptr<Object> mirrored = FindMirror(ObjectID(digest.object_id()))) {
        targets.push_back(std::move(mirrored));
        continue;
      }
      auto* built = new RemoteObject(this, digest);
      if (built->IsInitialized()) {
        // The new intrusive_ptr takes the mirror's first reference.
        targets.emplace_back(built);
      } else {
        // No reference has been taken yet, so the failed mirror is deleted directly instead of
        // being released.
        delete built;
      }
    }
    return true;
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Error in Client::CollectModulationTargets: %s\n", e.what());
    return false;
  }
}

// The first list with a remapping of that name wins, and null lists are skipped. If no list has
// one, the result is an empty pointer.
boost::shared_ptr<const ParameterDescriptorRemapping> Client::GetParameterDescriptorRemapping(
    const std::string& name) {
  for (const auto& list : mParameterDescriptorRemappingLists) {
    if (!list)
      continue;
    if (auto remapping = list->GetRemapping(name))
      return remapping;
  }
  return {};
}

void Client::AddServerMessageListener(const ObjectID& id, ServerMessageListener* listener) {
  if (IsConnectionClosed())
    return;
  // The registry itself refuses additions once a close has cleared it.
  mListenerRegistry.Add(id, listener);
}

void Client::RemoveServerMessageListener(const ObjectID& id, ServerMessageListener* listener) {
  mListenerRegistry.Remove(id, listener);
}

// For a deletion, the id leaves the directory before any listener runs. A lookup by that id made
// during the notification therefore no longer finds the old mirror. The directory lock is released
// before the registry is called.
void Client::NotifyToListener(const MirxProtocolMessage::ServerPublishMessage& message) {
  const ObjectID id(message.object_id());
  if (message.has_object_deleted()) {
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    mDirectory.EraseID(id);
  }
  mListenerRegistry.Notify(id, message);
}

// The count is taken under the directory lock, but it may already be out of date once the lock is
// released.
std::size_t Client::GetNumMirroredObjects() const {
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  return mDirectory.GetNumObjects();
}

std::size_t Client::GetNumPendingDeletes() const {
  std::lock_guard<std::mutex> lock(mPendingDeleteMutex);
  return mPendingDeletes.size();
}

std::size_t Client::GetNumWaitedCheckpoints() const {
  std::lock_guard<std::mutex> lock(mCheckpointMutex);
  return mWaitedCheckpoints.size();
}

} // namespace Aldervine
