#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Object/Object.h"
#include "core/Object/ObjectID.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace MirxProtocolMessage {
class GetDigestResponse;
class ObjectPath;
} // namespace MirxProtocolMessage

namespace Aldervine {

class Client;

// The client-side mirror of one object of the instrument's object tree, built
// from the digest the instrument returns for an id or a path. Only the client's
// object directory creates mirrors. This form carries what the directory and
// the notification thread rely on: identity, name, full path, ancestors, the
// reference count with deletion deferred to the "Client" thread, and the
// deletion and rename notifications; values, children and storage answer
// empty.
class RemoteObject : public Object, public ServerMessageListener {
public:
  explicit RemoteObject(Client* client);
  RemoteObject(Client* client, const ObjectID& id);
  RemoteObject(Client* client, const std::string& path);
  RemoteObject(Client* client, const MirxProtocolMessage::GetDigestResponse& digest);
  ~RemoteObject() override;

  // Fetches and applies the digest; a failure leaves the object invalid.
  void Initialize(const MirxProtocolMessage::ObjectPath& path);
  void InitializeFromDigest(const MirxProtocolMessage::GetDigestResponse& digest);

  bool IsInitialized() const override;
  ObjectID GetObjectID() const override;
  const char* GetName() const override;
  std::string GetFullPath() const override;
  // The directory rewrites it when the object or an ancestor is renamed.
  void SetFullPath(const std::string& path);
  // Ancestors, nearest first.
  std::vector<ObjectID> GetParentIDs() const;
  int GetIndexOfParentID(const ObjectID& id) const;

  void AddObjectReference() override;
  void ReleaseObjectReference() override;
  int GetObjectReferenceCount() const override;
  // For a directory lookup: a new reference, unless the object is already
  // queued for deletion (then it must not be revived).
  bool TryAddReferenceForLookup();
  // Asked by the deferred deletion: true when the object is still
  // unreferenced and may be deleted; otherwise it was revived and stays.
  bool ConfirmDeletion();

  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;

  // The rest of the Object interface.
  std::string GetHumanReadableRelativeLocation(const Object* ancestor) const override;
  const int32_t* GetAssociatedDatabaseTypes() const override;
  Poco::UUID GetDatabaseUuid() const override;
  int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;
  bool CopyFromDatabase(int64_t rowId, ChangeType change) override;
  int GetNumChildObjects() const override;
  Object* GetMutableChildObject(int index) const override;
  using Object::GetMutableChildObject;
  bool HasDynamicChildren() const override;
  const char* GetChildStorageTypeName() const override;
  bool CanCreateType(const std::string& typeName) const override;
  int32_t CreateChildObjectsAt(int index, int count, ChangeType change) override;
  bool DeleteChildObjects(int index, int count, ChangeType change) override;
  void RearrangeChildObjects(const std::vector<int>& order, ChangeType change) override;
  const ParameterDescriptor& GetParameterDescriptor() const override;
  bool HasValue() const override;
  ParameterValue GetValue() const override;
  void SetValue(const ParameterValue& value, ChangeType change) override;
  void SetValueByRelativeSteps(int steps, bool coarse, ChangeType change) override;
  void SuggestValue(const ParameterValue& value) override;
  bool IsValueEditable() const override;
  bool UndoableReadFromBuffer(const std::string& buffer) override;
  bool UndoableRecallDefaultSettings() override;
  bool CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets) const override;
  bool GetCurrentStepsForWaveSequence(LaneStepStatusArray& steps, bool findNewest) const override;
  std::string ConvertValueToText(const ParameterValue& value) const override;
  UndoManagerBase* GetUndoManager() const override;
  void SetValueInternal(ParameterValue& value, ChangeType change) override;
  void SetParameterValueInternal(const ParameterValue& value) override;
  Object* GetChildObjectUnchecked(int index) const override;
  void DoRemoveChildObject(int index, int count, bool flag) override;

protected:
  void SetNameInternal(const char* newName) override;

private:
  void Invalidate();

  Client* mClient;
  ObjectID mObjectID;
  std::string mName;
  std::string mFullPath;
  std::vector<ObjectID> mChildIDs;
  std::vector<ObjectID> mParentIDs;
  mutable std::recursive_mutex mMutex;

  uint32_t mObjectReferenceCount = 0;
  bool mDeletePending = false;
  // Guards the reference counts and deletion flags of every mirror.
  static std::mutex sReferenceCountMutex;
};

} // namespace Aldervine
