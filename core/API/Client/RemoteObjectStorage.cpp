// The remote object: storage, database, default settings and lifetime.

#include "core/API/Client/RemoteObjectCall.h"
#include "core/Storage/CodedStream.h"
#include "core/Util/UuidUtil.h"

#include "Storage/ObjectInfo.pb.h"

namespace Aldervine {

namespace MP = MirxProtocolMessage;

// ---------------------------------------------------------------------------
// Accessors

const char* RemoteObject::GetStorageTypeName() const {
  // The lock covers only the read of the pointer: the text lives in the object's text pool, so a
  // caller may keep it after the lock is released, even once the instrument has sent a different
  // type name.
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mStorageTypeName;
}

int RemoteObject::GetStorageVersion() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mStorageVersion;
}

bool RemoteObject::IsStorable() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mIsStorable;
}

// Callers get the record's address, not a copy; a later replacement leaves it readable but no
// longer the current record.
const MP::ObjectInfo* RemoteObject::GetObjectInfo() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mObjectInfo.get(); // replaced records are kept, so the pointer stays valid
}

// ---------------------------------------------------------------------------
// Calls

void RemoteObject::SetObjectInfo(const MP::ObjectInfo& info) {
  // The local record is not touched here: GetObjectInfo keeps answering the old record until a
  // kObjectInfoChanged notification reaches ServerMessageReceived.
  MP::SetObjectInfoRequest request;
  FillObjectPath(request.mutable_object_path());
  *request.mutable_object_info() = info;
  MP::SetObjectInfoResponse response;
  // A transport failure has already been logged by CallObjectService, so only a refusal by the
  // instrument is logged here; the caller learns of neither, as the method returns nothing.
  if (!CallObjectService(&MP::ObjectService_Stub::SetObjectInfo, request, response, "SetObjectInfo"))
    return;
  if (response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("SetObjectInfo failed\n");
}

// Returns true only when the call went through and the answer was RESULT_OK; any other case leaves
// *buffer as it was.
bool RemoteObject::WriteToBuffer(std::string* buffer) const {
  MP::WriteToBufferRequest request;
  FillObjectPath(request.mutable_object_path());
  MP::WriteToBufferResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::WriteToBuffer, request, response, "WriteToBuffer"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("WriteToBuffer failed\n");
    return false;
  }
  // The swap moves the stored bytes out of the response without copying them; a null buffer lets a
  // caller only test whether the instrument can give the stored form.
  if (buffer != nullptr)
    buffer->swap(*response.mutable_buffer());
  return true;
}

// The plain form asks the instrument not to record an undo step; UndoableReadFromBuffer sends the
// same request with should_be_undoable set.
bool RemoteObject::ReadFromBuffer(const std::string& buffer) { return ReadFromBufferByRpc(buffer, false); }

bool RemoteObject::UndoableReadFromBuffer(const std::string& buffer) { return ReadFromBufferByRpc(buffer, true); }

// Nothing local changes here: the mirror's value and children change only through the
// notifications it receives.
bool RemoteObject::ReadFromBufferByRpc(const std::string& buffer, bool undoable) {
  MP::ReadFromBufferRequest request;
  FillObjectPath(request.mutable_object_path());
  request.set_buffer(buffer);
  request.set_should_be_undoable(undoable);
  MP::ReadFromBufferResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::ReadFromBuffer, request, response, "ReadFromBufferByRpc"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("ReadFromBuffer failed\n");
    return false;
  }
  return true;
}

void RemoteObject::WriteToCodedStream(CodedStreamOutput& output) const {
  std::string buffer;
  if (!WriteToBuffer(&buffer)) {
    // Nothing is written, and the output fails: a reader would otherwise take
    // the next object's length for this one's, and a backup without this
    // object would be reported as complete.
    output.SetError();
    return;
  }
  // A worked case: a stored form of 10 bytes goes out as 0A 00 00 00 followed by those 10 bytes.
  output.WriteSizedMessage(buffer);
}

bool RemoteObject::ReadFromCodedStream(CodedStreamInput& input) {
  // The input checks the length against the bytes that remain before it
  // allocates anything.
  std::string buffer;
  // A false answer returns before the instrument is asked, so a length that does not fit never
  // reaches the object.
  if (!input.ReadSizedMessage(&buffer))
    return false;
  // Sent as not undoable, the same request ReadFromBuffer makes.
  return ReadFromBufferByRpc(buffer, false);
}

// Yields the row id the instrument reports, or 0 after a transport failure or a refusal.
int64_t RemoteObject::WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) {
  MP::WriteToDatabaseRequest request;
  FillObjectPath(request.mutable_object_path());
  request.set_database_row_id(rowId);
  // A null uuid leaves new_uuid unset in the request; a given one is copied in as bytes.
  if (uuid != nullptr)
    UuidUtil::CopyToBytes(*uuid, *request.mutable_new_uuid());
  MP::WriteToDatabaseResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::WriteToDatabase, request, response, "WriteToDatabase"))
    return 0;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("WriteToDatabase failed\n");
    return 0;
  }
  return response.database_row_id();
}

bool RemoteObject::CopyFromDatabase(int64_t rowId, ChangeType change) {
  MP::CopyFromDatabaseRequest request;
  FillObjectPath(request.mutable_object_path());
  request.set_database_row_id(rowId);
  // Only kChangedByUserAction maps to the user-action type; every other ChangeType,
  // kChangedByServer included, goes out as an internal change.
  request.set_change_type(change == kChangedByUserAction ? MP::OBJECT_CHANGED_BY_USER_ACTION
                                                         : MP::OBJECT_CHANGED_INTERNALLY);
  MP::CopyFromDatabaseResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::CopyFromDatabase, request, response, "CopyFromDatabase"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("CopyFromDatabase failed\n");
    return false;
  }
  // The record returned with the answer is applied at once, so GetObjectInfo reflects the copy
  // without waiting for a notification; an answer without one leaves the record as it was.
  if (response.has_object_info())
    ReplaceObjectInfo(response.object_info());
  return true;
}

// false means either that the object has no defaults or that the question could not be answered;
// only the system log tells the two apart.
bool RemoteObject::HasDefaultSettings() const {
  MP::HasDefaultSettingsRequest request;
  FillObjectPath(request.mutable_object_path());
  MP::HasDefaultSettingsResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::HasDefaultSettings, request, response, "HasDefaultSettings"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("HasDefaultSettings failed\n");
    return false;
  }
  return response.has_default_settings();
}

bool RemoteObject::WriteAsDefaults() const {
  MP::WriteAsDefaultsRequest request;
  FillObjectPath(request.mutable_object_path());
  MP::WriteAsDefaultsResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::WriteAsDefaults, request, response, "WriteAsDefaults"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("WriteAsDefaults failed\n");
    return false;
  }
  return true;
}

bool RemoteObject::RecallDefaultSettings() { return RecallDefaultSettingsByRpc(false); }

bool RemoteObject::UndoableRecallDefaultSettings() { return RecallDefaultSettingsByRpc(true); }

bool RemoteObject::RecallDefaultSettingsByRpc(bool undoable) {
  MP::RecallDefaultSettingsRequest request;
  FillObjectPath(request.mutable_object_path());
  request.set_should_be_undoable(undoable);
  MP::RecallDefaultSettingsResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::RecallDefaultSettings, request, response, "RecallDefaultSettings"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("RecallDefaultSettings failed\n");
    return false;
  }
  // The result is had_default_settings, not success: a call that went through still returns false
  // when the object had no defaults to recall.
  return response.had_default_settings();
}

// An empty string stands for every failure, transport or refusal.
std::string RemoteObject::DebugString() const {
  MP::DebugStringRequest request;
  FillObjectPath(request.mutable_object_path());
  MP::DebugStringResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::DebugString, request, response, "DebugString"))
    return std::string();
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("DebugString failed\n");
    return std::string();
  }
  return response.debug_string();
}

bool RemoteObject::CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets) const {
  // GetObjectID takes mMutex and releases it before the client is asked, so no mirror lock is held
  // during the call.
  return mClient->CollectModulationTargets(GetObjectID(), targets);
}

// ---------------------------------------------------------------------------
// Lifetime

void RemoteObject::AddObjectReference() {
  // A plain increment that ignores mDeletePending: a reference added after the object was queued
  // makes ConfirmDeletion see a count above zero and keep the object.
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  ++mObjectReferenceCount;
}

// Example: count 0 and not queued gives count 1 and true; once ReleaseObjectReference has queued
// the object, the lookup gets false and the count stays 0.
bool RemoteObject::TryAddReferenceForLookup() {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  if (mDeletePending)
    return false;
  ++mObjectReferenceCount;
  return true;
}

// ServerMessageReceived uses this; a count of 0 is refused, which is also the state of a mirror
// whose builder has not yet taken its first reference.
bool RemoteObject::TryAddReferenceIfHeld() {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  if (mObjectReferenceCount == 0 || mDeletePending)
    return false;
  ++mObjectReferenceCount;
  return true;
}

void RemoteObject::ReleaseObjectReference() {
  {
    std::lock_guard<std::mutex> lock(sReferenceCountMutex);
    if (!LF_BUG_SOFT(mObjectReferenceCount > 0))
      return;
    // before holds the count prior to the decrement, so only the release that takes 1 to 0 goes
    // on: with count 2, before is 2 and it returns; with count 1, before is 1, the count becomes 0
    // and the object is queued, once.
    const uint32_t before = mObjectReferenceCount--;
    if (before != 1 || mDeletePending)
      return;
    // Set under the count lock, so a concurrent TryAddReferenceForLookup refuses from this point
    // on.
    mDeletePending = true;
  }
  // Unregistered without the count lock: a lookup takes its reference while
  // it holds the directory lock, so the client's locks come first there, and
  // a queued mirror is never handed out again (TryAddReferenceForLookup).
  ObjectID listeningID;
  {
    // The id is taken and cleared under mMutex, and the listener is removed afterwards, since the
    // client must not be called while the mirror's lock is held.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    listeningID = mListeningID;
    mListeningID = ObjectID::Null;
  }
  if (listeningID != ObjectID::Null)
    mClient->RemoveServerMessageListener(listeningID, this);
  mClient->UnregisterObject(this);
  // Listener removal and unregistration come before the deletion is queued; the queued deletion
  // then asks ConfirmDeletion whether the object may really go.
  mClient->DeleteObjectLater(this);
}

// Example: a reference added after queuing leaves the count at 1; mDeletePending is cleared and
// false returned, so the object stays and a later release to 0 can queue it again.
bool RemoteObject::ConfirmDeletion() {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  if (mObjectReferenceCount == 0)
    return true;
  mDeletePending = false;
  return false;
}

// A snapshot: the count may change as soon as the lock is released.
int RemoteObject::GetObjectReferenceCount() const {
  std::lock_guard<std::mutex> lock(sReferenceCountMutex);
  return static_cast<int>(mObjectReferenceCount);
}

} // namespace Aldervine
