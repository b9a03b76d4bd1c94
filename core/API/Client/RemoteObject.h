#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Object/Object.h"
#include "core/Object/ObjectID.h"
#include "core/Parameter/ParameterDescriptor.h"

#include <Poco/UUID.h>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace MirxProtocolMessage {
class GetDigestResponse;
class ObjectInfo;
class ObjectPath;
} // namespace MirxProtocolMessage

namespace Aldervine {

class Client;
class RemoteParameterDescriptor;
class RemoteUndoManager;

// The client-side mirror of one object of the instrument's object tree, built
// from the digest the instrument returns for an id or a path, and kept up to
// date by the instrument's notifications. A mirror changes only when the
// instrument says so: value, child, object-info and database operations ask
// the instrument and leave the mirror to the notifications that follow. Only
// the client's object directory creates mirrors; they are reference counted
// and deleted on the "Client" thread.
//
// Threads: notifications arrive on the "Client" thread (checked); everything
// else may be called on any thread.
//
// Locks, in this order (never the reverse):
//   sRemoteObjectChildListMutex -> mMutex -> sValueMutex
// The client's directory lock may be taken before mMutex (the directory reads
// and rewrites paths). None of the mirror's locks is held while the instrument
// is called, while another object or the client is asked, while an Object
// notification is raised or while a reference is released; sValueTextCacheMutex
// and sReferenceCountMutex are leaves.
//
// Texts and records handed out as pointers (name, storage type names, type
// list, object info, descriptor, undo manager) stay valid for the life of the
// mirror, also after the instrument replaces them.
class RemoteObject : public Object, public ServerMessageListener, public ParameterDescriptor::Listener {
public:
  explicit RemoteObject(Client* client);
  RemoteObject(Client* client, const ObjectID& id);
  RemoteObject(Client* client, const std::string& path);
  RemoteObject(Client* client, const MirxProtocolMessage::GetDigestResponse& digest);
  ~RemoteObject() override;

  // Fetches and applies the digest; a failure leaves the object invalid.
  void Initialize(const MirxProtocolMessage::ObjectPath& path);
  void InitializeFromDigest(const MirxProtocolMessage::GetDigestResponse& digest);

  // Identity.
  bool IsInitialized() const override;
  ObjectID GetObjectID() const override;
  const char* GetName() const override;
  std::string GetFullPath() const override;
  std::string GetHumanReadableRelativeLocation(const Object* ancestor) const override;
  // The directory rewrites the path when the object or an ancestor is renamed.
  void SetFullPath(const std::string& path);
  // Ancestors, nearest first.
  std::vector<ObjectID> GetParentIDs() const;
  int GetIndexOfParentID(const ObjectID& id) const;

  // Storage and database.
  const char* GetStorageTypeName() const override;
  int GetStorageVersion() const override;
  const MirxProtocolMessage::ObjectInfo* GetObjectInfo() const override;
  void SetObjectInfo(const MirxProtocolMessage::ObjectInfo& info) override;
  bool IsStorable() const override;
  bool ReadFromBuffer(const std::string& buffer) override;
  bool WriteToBuffer(std::string* buffer) const override;
  // The stored form nested as a 4-byte little-endian length and the bytes.
  // When the instrument does not give the stored form nothing is written and
  // the output is marked failed, so that the file it goes to is not kept.
  void WriteToCodedStream(CodedStreamOutput& output) const override;
  bool ReadFromCodedStream(CodedStreamInput& input) override;
  std::string DebugString() const override;
  bool HasDefaultSettings() const override;
  bool WriteAsDefaults() const override;
  bool RecallDefaultSettings() override;
  const int32_t* GetAssociatedDatabaseTypes() const override;
  Poco::UUID GetDatabaseUuid() const override;
  int64_t GetDatabaseRowId() const override;
  Poco::UUID GetCopiedFromDatabaseUuid() const override;
  int64_t GetCopiedFromDatabaseRowId() const override;
  int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;
  bool CopyFromDatabase(int64_t rowId, ChangeType change) override;
  boost::intrusive_ptr<Object> ResolveAlias() override;

  bool ReadFromBufferByRpc(const std::string& buffer, bool undoable);
  bool RecallDefaultSettingsByRpc(bool undoable);

  // Children.
  int GetNumChildObjects() const override;
  Object* GetMutableChildObject(int index) const override;
  using Object::GetMutableChildObject;
  bool HasDynamicChildren() const override;
  bool CanCreateChild() const override;
  const char* GetChildStorageTypeName() const override;
  bool CanCreateType(const std::string& typeName) const override;
  int32_t CreateChildObjectsAt(int index, int count, ChangeType change) override;
  bool DeleteChildObjects(int index, int count, ChangeType change) override;
  void RearrangeChildObjects(const std::vector<int>& order, ChangeType change) override;
  // Enters a child id unless present: before index when 0 <= index < count,
  // else at the end.
  void AddChildUnique(int64_t index, const ObjectID& id);
  // The ids of the children in order (diagnostics and tests).
  std::vector<ObjectID> GetChildIDs() const;
  // Drops all children and reads the object again.
  void InvalidateChildrenAndRefresh();

  // Reference counting; deletion is deferred to the "Client" thread.
  void AddObjectReference() override;
  void ReleaseObjectReference() override;
  int GetObjectReferenceCount() const override;
  // For a directory lookup: a new reference, unless the object is already
  // queued for deletion (then it must not be revived).
  bool TryAddReferenceForLookup();
  // A new reference only while others hold the object and it is not queued.
  bool TryAddReferenceIfHeld();
  // Asked by the deferred deletion: true when the object is still
  // unreferenced and may be deleted; otherwise it was revived and stays.
  bool ConfirmDeletion();

  // Value.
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

  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;
  void ParameterDescriptorChanged(const ParameterDescriptor* descriptor) override;

  // The held descriptor (empty for an object without a value).
  boost::shared_ptr<RemoteParameterDescriptor> GetRemoteParameterDescriptor() const;

protected:
  void SetNameInternal(const char* newName) override;

private:
  struct ChildObject {
    boost::intrusive_ptr<Object> object;
    ObjectID id;
  };

  void Invalidate();
  static void SetParentOf(Object* child, Object* parent);
  // Under mMutex: a copy of text whose address stays valid for the object's life.
  const char* Intern(const std::string& text);
  // The request's object path, the id read under mMutex.
  void FillObjectPath(MirxProtocolMessage::ObjectPath* path) const;
  // One call of the object service; false after a transport failure, which
  // it logs as "RemoteObject::<operation>. MRPC Error: ...".
  template <class Request, class Response, class Method>
  bool CallObjectService(Method method, const Request& request, Response& response, const char* operation) const;

  void ApplyValueChanged(const MirxProtocolMessage::ServerPublishMessage& message);
  void ApplyDescriptorReassigned(const ObjectID& descriptorID);
  void ApplyChildChanged(int32_t index, const ObjectID& newChildID);
  void ApplyChildAdded(int32_t startIndex, const std::vector<ObjectID>& ids);
  void ApplyChildRemoved(int32_t startIndex, int32_t count);
  void ApplyChildRearranged(const std::vector<int>& indices);
  void ReplaceObjectInfo(const MirxProtocolMessage::ObjectInfo& info);

  Client* const mClient;

  // Guards the fields down to mRetiredUndoManagers. Lock order:
  // sRemoteObjectChildListMutex -> mMutex -> sValueMutex; the client's
  // directory lock may be held when it is taken. Never held while the
  // instrument, another object or the client is called, or a listener told.
  mutable std::recursive_mutex mMutex;
  ObjectID mObjectID;
  const char* mName = "";
  std::string mFullPath;
  bool mIsStorable = false;
  const char* mStorageTypeName = "";
  int mStorageVersion = 0;
  std::shared_ptr<const MirxProtocolMessage::ObjectInfo> mObjectInfo;
  int64_t mDatabaseRowId = 0;
  int64_t mCopiedFromDatabaseRowId = 0;
  Poco::UUID mCopiedFromDatabaseUuid;
  const char* mChildStorageTypeName = "";
  boost::shared_ptr<RemoteParameterDescriptor> mParameterDescriptor;
  boost::shared_ptr<RemoteUndoManager> mUndoManagerHolder;
  bool mIsValueEditable = false;
  const int32_t* mAssociatedDatabaseTypes = nullptr;
  std::vector<ObjectID> mParentIDs;
  // The id under which the object listens for notifications (Null: none).
  ObjectID mListeningID;
  // What the pointers handed out point to; kept for the object's life.
  std::set<std::string> mTextPool;
  std::set<std::vector<int32_t>> mTypeListPool;
  std::vector<std::shared_ptr<const MirxProtocolMessage::ObjectInfo>> mRetiredObjectInfos;
  std::vector<boost::shared_ptr<RemoteParameterDescriptor>> mRetiredDescriptors;
  std::vector<boost::shared_ptr<RemoteUndoManager>> mRetiredUndoManagers;

  // Guarded by sValueMutex.
  ParameterValue mValue;
  ParameterValue mPendingValue;
  bool mValueConfirmed = true;
  // Counts the sends, so that a failed send only reverts its own mark.
  uint64_t mValueSendCount = 0;

  // Guarded by sValueTextCacheMutex.
  std::optional<std::string> mValueText;
  // Bumped whenever the cache is set or emptied, so that a text computed
  // without the lock is stored only when nothing changed meanwhile.
  uint64_t mValueTextGeneration = 0;

  // Guarded by sRemoteObjectChildListMutex.
  mutable std::vector<ChildObject> mChildren;

  // Guarded by sReferenceCountMutex.
  uint32_t mObjectReferenceCount = 0;
  bool mDeletePending = false;

  // Last in the order: taken after sRemoteObjectChildListMutex and mMutex,
  // never before them.
  static std::recursive_mutex sValueMutex;
  // A leaf: nothing is taken while it is held.
  static std::shared_mutex sValueTextCacheMutex;
  // First in the order: taken before mMutex and sValueMutex.
  static std::recursive_mutex sRemoteObjectChildListMutex;
  // A leaf: nothing is taken while it is held.
  static std::mutex sReferenceCountMutex;
};

} // namespace Aldervine
