// The remote object: values, value text and the instrument's notifications.

#include "core/API/Client/ClientThreadCheck.h"
#include "core/API/Client/ParameterValueEquality.h"
#include "core/API/Client/RemoteObjectCall.h"
#include "core/API/Client/RemoteParameterDescriptor.h"
#include "core/Util/UuidUtil.h"

#include "API/Message/QueryResult.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <algorithm>

namespace Aldervine {

namespace MP = MirxProtocolMessage;

// ---------------------------------------------------------------------------
// Values

ParameterValue RemoteObject::GetValue() const {
  // Returns the last value stored locally or applied from the instrument; SetValue's pending value
  // is not visible here, and sValueMutex is one lock shared by all mirrors.
  std::lock_guard<std::recursive_mutex> lock(sValueMutex);
  return mValue;
}

bool RemoteObject::IsValueEditable() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mIsValueEditable;
}

void RemoteObject::SetValueInternal(ParameterValue& value, ChangeType change) {
  // PreSetValue and PostSetValue run outside sValueMutex; only the store is locked, so whatever
  // PostSetValue raises runs without the value lock.
  PreSetValue(value);
  {
    std::lock_guard<std::recursive_mutex> lock(sValueMutex);
    mValue = value;
  }
  PostSetValue(change);
}

// Stores without PreSetValue or PostSetValue, so nothing is notified.
void RemoteObject::SetParameterValueInternal(const ParameterValue& value) {
  std::lock_guard<std::recursive_mutex> lock(sValueMutex);
  mValue = value;
}

void RemoteObject::SetValue(const ParameterValue& value, ChangeType change) {
  ObjectID id;
  boost::shared_ptr<RemoteParameterDescriptor> descriptor;
  {
    // The id and descriptor are read together under mMutex and used afterwards without it; an
    // object with no id, client or descriptor sends nothing.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    id = mObjectID;
    descriptor = mParameterDescriptor;
  }
  if (id == ObjectID::Null || mClient == nullptr || !descriptor)
    return;
  uint64_t send = 0;
  {
    // The same value as the one the instrument would end up with sends nothing.
    std::lock_guard<std::recursive_mutex> lock(sValueMutex);
    // While a send is unconfirmed the comparison uses the pending value. Example: confirmed 5, set
    // 7 (pending 7), set 7 again: equal to 7, nothing sent; set 5: differs from 7, so it is sent
    // although mValue is still 5.
    const ParameterValue& base = mValueConfirmed ? mValue : mPendingValue;
    if (AreParameterValuesEqual(value, base))
      return;
    mPendingValue = value;
    mValueConfirmed = false;
    // send numbers this call: the first send gets 1, the next 2; if send 1 fails after send 2
    // began, mValueSendCount is 2, not 1, so send 2 keeps its unconfirmed mark.
    send = ++mValueSendCount;
  }
  MP::SetValueRequest request;
  request.mutable_object_path()->set_id(id.GetID());
  // The descriptor maps the value into the instrument's form before it is packed into the request.
  descriptor->MapToServer(value).ToMessageValue(request.mutable_value());
  bool known = true;
  // A ChangeType not listed leaves change_type unset, so the request carries the field's default.
  switch (change) {
  case kChangedByUserAction:
    request.set_change_type(MP::OBJECT_CHANGED_BY_USER_ACTION);
    break;
  case kChangedInternally:
  case kChangedByServer:
    request.set_change_type(MP::OBJECT_CHANGED_INTERNALLY);
    break;
  default:
    known = false;
  }
  (void)known;
  MP::SetValueResponse response;
  // sent ends up false both after a transport failure and after a refusal, and both revert the
  // mark below.
  bool sent = CallObjectService(&MP::ObjectService_Stub::SetValue, request, response, "SetValue");
  if (sent && response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("SetValue failed: %s\n", value.ToString().c_str());
    sent = false;
  }
  if (!sent) {
    // No confirmation will come for a value the instrument did not take:
    // compare against the confirmed value again, or the user's next attempt
    // to set this value would be swallowed. A later send keeps its own mark.
    std::lock_guard<std::recursive_mutex> lock(sValueMutex);
    if (!mValueConfirmed && mValueSendCount == send)
      mValueConfirmed = true;
  }
}

// Nothing is compared or marked pending locally; the value held here changes only when the
// instrument's value notification arrives.
void RemoteObject::SetValueByRelativeSteps(int steps, bool coarse, ChangeType change) {
  const ObjectID id = GetObjectID();
  if (id == ObjectID::Null || mClient == nullptr)
    return;
  MP::SetValueByRelativeStepsRequest request;
  request.mutable_object_path()->set_id(id.GetID());
  request.set_step(steps);
  request.set_coarse_change(coarse);
  if (change == kChangedByUserAction)
    request.set_change_type(MP::OBJECT_CHANGED_BY_USER_ACTION);
  else if (change == kChangedInternally || change == kChangedByServer)
    request.set_change_type(MP::OBJECT_CHANGED_INTERNALLY);
  MP::SetValueByRelativeStepsResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::SetValueByRelativeSteps, request, response,
                         "SetValueByRelativeSteps"))
    return;
  if (response.result() != MP::RESULT_OK) {
    // The number stands in for a value the enumeration does not name.
    const std::string& name = MP::QueryResult_Name(response.result());
    Logger::WriteFormattedToSystemLogger("SetValueByRelativeSteps failed: %s",
                                         name.empty() ? std::to_string(response.result()).c_str() : name.c_str());
  }
}

// Unlike SetValue, a suggestion is neither compared with the current value nor tracked as pending;
// without a descriptor nothing is sent.
void RemoteObject::SuggestValue(const ParameterValue& value) {
  boost::shared_ptr<RemoteParameterDescriptor> descriptor = GetRemoteParameterDescriptor();
  if (!descriptor)
    return;
  MP::SuggestValueRequest request;
  FillObjectPath(request.mutable_object_path());
  descriptor->MapToServer(value).ToMessageValue(request.mutable_value());
  MP::SuggestValueResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::SuggestValue, request, response, "SuggestValue"))
    return;
  if (response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("SuggestValue failed\n");
}

// A value other than the current one is converted directly, as is any value of a string-list
// descriptor with its own texts; only the current value's text is cached. Without a descriptor,
// IntParameterDescriptor::sDummyInstance converts.
std::string RemoteObject::ConvertValueToText(const ParameterValue& value) const {
  boost::shared_ptr<RemoteParameterDescriptor> descriptor = GetRemoteParameterDescriptor();
  const ParameterDescriptor& converter =
      descriptor ? static_cast<const ParameterDescriptor&>(*descriptor) : IntParameterDescriptor::sDummyInstance;
  if (!AreParameterValuesEqual(value, GetValue()))
    return converter.ConvertValueToText(value);
  if (descriptor && descriptor->GetLocalParameterType() == ParameterDescriptor::kStringList &&
      descriptor->HasStringListTexts())
    return converter.ConvertValueToText(value);
  uint64_t generation = 0;
  {
    // The shared lock lets many readers use the cache together; the generation read here is what
    // the store below checks.
    std::shared_lock<std::shared_mutex> lock(sValueTextCacheMutex);
    if (mValueText)
      return *mValueText;
    generation = mValueTextGeneration;
  }
  // Computed without the lock (it may be a call to the instrument) and kept
  // only when neither the value nor the descriptor changed meanwhile.
  std::string text = converter.ConvertValueToText(value);
  std::unique_lock<std::shared_mutex> lock(sValueTextCacheMutex);
  // Example: generation 3 is read, then a value notification sets the text and bumps it to 4; the
  // text computed for the old value is dropped because 4 differs from 3. A cache filled meanwhile
  // also wins.
  if (!mValueText && mValueTextGeneration == generation) {
    // The cache is written from a const method; the unique lock taken above guards the write.
    auto* self = const_cast<RemoteObject*>(this);
    self->mValueText = text;
    ++self->mValueTextGeneration;
  }
  return text;
}

// The cached text depends on the descriptor's conversion, so any change of it empties the cache,
// and the bump stops a conversion already running from storing a text made with the old rules.
void RemoteObject::ParameterDescriptorChanged(const ParameterDescriptor*) {
  std::unique_lock<std::shared_mutex> lock(sValueTextCacheMutex);
  mValueText.reset();
  ++mValueTextGeneration;
}

// The findNewest argument is ignored; the request always carries find_newest false.
bool RemoteObject::GetCurrentStepsForWaveSequence(LaneStepStatusArray& steps, bool) const {
  MP::GetPatchWaveSequenceLaneStatusRequest request;
  FillObjectPath(request.mutable_patch_path());
  request.set_find_newest(false);
  MP::GetPatchWaveSequenceLaneStatusResponse response;
  if (!CallObjectService(&MP::ObjectService_Stub::GetPatchWaveSequenceLaneStatus, request, response,
                         "GetCurrentStepsForWaveSequence"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("GetCurrentStepsForWaveSequence failed\n");
    return false;
  }
  auto fill = [](LaneStepStatusArray::LaneStepStatus& lane,
                 const MP::GetPatchWaveSequenceLaneStatusResponse::LaneStatus& status) {
    lane.mNumSteps = status.num_steps();
    lane.mCurrentStep = status.current_step();
    lane.mStartStep = status.start_step();
    lane.mEndStep = status.end_step();
    lane.mLoopStartStep = status.loop_start_step();
    lane.mLoopEndStep = status.loop_end_step();
    // Every lane starts at 0 percent; the master lane's share is written after its fill, which
    // would otherwise reset it.
    lane.mMasterDurationPercentComplete = 0.0f;
  };
  // Lanes the instrument did not send count as empty ones.
  const MP::GetPatchWaveSequenceLaneStatusResponse::LaneStatus empty;
  // Lanes past those in the response are filled from a default LaneStatus, so their fields read as
  // the protobuf defaults, 0.
  for (int i = 0; i < LaneStepStatusArray::kNumValueLanes; ++i)
    fill(steps.mLanes[i], i < response.value_lane_status_size() ? response.value_lane_status(i) : empty);
  fill(steps.mLanes[LaneStepStatusArray::kMasterLane], response.master_lane_status());
  steps.mLanes[LaneStepStatusArray::kMasterLane].mMasterDurationPercentComplete =
      response.master_duration_percent_complete();
  fill(steps.mLanes[LaneStepStatusArray::kTimingLane], response.timing_lane_status());
  return true;
}

// ---------------------------------------------------------------------------
// Notifications

void RemoteObject::ServerMessageReceived(const MP::ServerPublishMessage& message) {
  // Notifications are handled only on the "Client" thread; the deferred deletion running there is
  // what keeps an unreferenced mirror alive until this call returns.
  LF_CHECK_CLIENT_THREAD(*mClient);
  // Kept alive while the notification is handled, when someone holds it. A
  // mirror still being built (its builder takes the first reference only
  // when the constructor returns) or already queued is not referenced here:
  // a reference taken and dropped would queue it for deletion under its
  // builder's feet. Deletion runs on this thread after the dispatch, so it
  // lives until this call ends anyway.
  boost::intrusive_ptr<Object> self;
  // reset with false adopts the reference just taken without adding another; when self goes out of
  // scope that reference is released, which may queue the object for deletion.
  if (TryAddReferenceIfHeld())
    self.reset(this, false);
  switch (message.server_message_type_case()) {
  case MP::ServerPublishMessage::kObjectDeleted: {
    // The mirror stops listening and leaves the directory before it is invalidated and listeners
    // are told; clearing mListeningID keeps a later ReleaseObjectReference from removing the
    // listener a second time.
    const ObjectID id = GetObjectID();
    mClient->RemoveServerMessageListener(id, this);
    mClient->UnregisterObject(this);
    {
      std::lock_guard<std::recursive_mutex> lock(mMutex);
      mListeningID = ObjectID::Null;
    }
    Invalidate();
    NotifyObjectDeleted();
    break;
  }
  case MP::ServerPublishMessage::kObjectEnablementChanged:
    mEnabled = message.object_enablement_changed().enabled();
    NotifyObjectEnablementChanged();
    break;
  case MP::ServerPublishMessage::kObjectRenamed: {
    const std::string& name = message.object_renamed().name();
    // A name that would break the paths is not taken.
    if (IsValidName(name.c_str()))
      SetName(name.c_str());
    break;
  }
  case MP::ServerPublishMessage::kObjectValueChanged:
    ApplyValueChanged(message);
    break;
  case MP::ServerPublishMessage::kObjectValueDescriptorReassigned:
    ApplyDescriptorReassigned(ObjectID(message.object_value_descriptor_reassigned().value_descriptor_id()));
    break;
  case MP::ServerPublishMessage::kObjectInfoChanged:
    ReplaceObjectInfo(message.object_info_changed().info());
    NotifyObjectInfoChanged();
    break;
  case MP::ServerPublishMessage::kObjectDatabaseIdChanged: {
    const auto& changed = message.object_database_id_changed();
    {
      std::lock_guard<std::recursive_mutex> lock(mMutex);
      // The database uuid lives inside the object-info record, so a copy with the new uuid
      // replaces the record; the row ids and the copied-from uuid are plain fields, all set under
      // one hold of mMutex, which is recursive, so ReplaceObjectInfo may lock it again.
      MP::ObjectInfo info = *mObjectInfo;
      info.set_uuid(changed.uuid());
      ReplaceObjectInfo(info);
      mDatabaseRowId = changed.row_id();
      UuidUtil::CopyFromBytes(changed.copied_from_uuid(), mCopiedFromDatabaseUuid);
      mCopiedFromDatabaseRowId = changed.copied_from_row_id();
    }
    NotifyObjectDatabaseIdChanged();
    break;
  }
  case MP::ServerPublishMessage::kObjectChildChanged:
    ApplyChildChanged(message.object_child_changed().child_index(),
                       ObjectID(message.object_child_changed().new_child_object_id()));
    break;
  case MP::ServerPublishMessage::kObjectChildAdded: {
    // The ids arrive as 64-bit integers and are wrapped in ObjectID in the message's order.
    std::vector<ObjectID> ids;
    for (int64_t id : message.object_child_added().child_object_id())
      ids.emplace_back(id);
    ApplyChildAdded(message.object_child_added().start_index(), ids);
    break;
  }
  case MP::ServerPublishMessage::kObjectChildDeleted:
    ApplyChildRemoved(message.object_child_deleted().start_index(), message.object_child_deleted().num_objects());
    break;
  case MP::ServerPublishMessage::kObjectChildRearranged:
    ApplyChildRearranged(std::vector<int>(message.object_child_rearranged().index().begin(),
                                           message.object_child_rearranged().index().end()));
    break;
  default:
    break;
  }
}

// Without a descriptor the value cannot be mapped from the instrument's form, so the notification
// is dropped.
void RemoteObject::ApplyValueChanged(const MP::ServerPublishMessage& message) {
  boost::shared_ptr<RemoteParameterDescriptor> descriptor = GetRemoteParameterDescriptor();
  if (!descriptor)
    return;
  const auto& changed = message.object_value_changed();
  ParameterValue value;
  value.FromMessageValue(changed.value());
  value = descriptor->MapFromServer(value);
  {
    // The instrument's own text becomes the cache before PostSetValue notifies, so listeners read
    // text for the new value; the bump makes a conversion still running discard its result.
    std::unique_lock<std::shared_mutex> lock(sValueTextCacheMutex);
    mValueText = changed.value_as_text();
    ++mValueTextGeneration;
  }
  PreSetValue(value);
  {
    std::lock_guard<std::recursive_mutex> lock(sValueMutex);
    mValue = value;
  }
  PostSetValue(kChangedByServer);
  std::lock_guard<std::recursive_mutex> lock(sValueMutex);
  // Any value notification confirms, whatever send it answers: with pending 7, a notification of 6
  // sets mValue to 6 and confirms it, so a new SetValue(7) is compared with 6 and sent.
  mValueConfirmed = true;
}

void RemoteObject::ApplyDescriptorReassigned(const ObjectID& descriptorID) {
  {
    // The cached text belongs to the old descriptor and is dropped first.
    std::unique_lock<std::shared_mutex> lock(sValueTextCacheMutex);
    mValueText.reset();
    ++mValueTextGeneration;
  }
  boost::shared_ptr<RemoteParameterDescriptor> descriptor;
  // The descriptor is looked up before mMutex is taken, since the client must not be asked under
  // the mirror's lock; a Null id leaves the object without a descriptor.
  if (descriptorID != ObjectID::Null)
    descriptor = RemoteParameterDescriptor::GetRemoteParameterDescriptor(mClient, descriptorID.GetID());
  boost::shared_ptr<RemoteParameterDescriptor> previous;
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    previous = mParameterDescriptor;
    if (previous)
      mRetiredDescriptors.push_back(previous); // GetParameterDescriptor's answer stays valid
    mParameterDescriptor = descriptor;
  }
  // The listener lists and the notification outside the object's lock.
  if (previous)
    previous->RemoveListener(this);
  if (descriptor)
    descriptor->AddListener(this);
  NotifyObjectValueDescriptorReassigned();
}

void RemoteObject::ApplyChildChanged(int32_t index, const ObjectID& newChildID) {
  // A first check against the current count before the client is asked; the index is checked again
  // under the child-list lock, as the list may shrink meanwhile.
  if (index < 0 || index >= GetNumChildObjects())
    return;
  // The new child is fetched before the child-list lock is taken, as the client must not be asked
  // under the mirror's locks.
  boost::intrusive_ptr<Object> created = mClient->GetObjectInternal(newChildID);
  if (!created) {
    Logger::WriteFormattedToSystemLogger("RemoteObject::ServerMessageReceived OBJECT_CHILD_CHANGED failed in GetObject");
    return;
  }
  boost::intrusive_ptr<Object> old;
  bool refresh = false;
  {
    std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
    if (index >= static_cast<int32_t>(mChildren.size()))
      return;
    ChildObject& entry = mChildren[static_cast<std::size_t>(index)];
    // Same id: the entry stays and the existing child is read again instead of replaced; created
    // is then a reference to that same mirror.
    if (entry.id == newChildID) {
      refresh = true;
    } else {
      old = std::move(entry.object);
      // The old child is detached only while it still names this object as its parent.
      if (old && old->GetParent() == this)
        SetParentOf(old.get(), nullptr);
      SetParentOf(created.get(), this);
      entry = ChildObject{created, newChildID};
    }
  }
  if (refresh) {
    // The same child changed inside: it forgets its children and reads itself again.
    static_cast<RemoteObject*>(created.get())->InvalidateChildrenAndRefresh();
    NotifyChildChanged(index, created.get());
    return;
  }
  // Listeners get the index and the replaced child; old's reference is released when the function
  // returns, outside the lock.
  NotifyChildChanged(index, old.get());
}

// Example: 3 children, start index 5, ids A and B: 5 is past the end, so A is appended at 3, then
// 6 is past the end and B goes to 4; places [3, 4] give one NotifyChildAdded(3, 2).
void RemoteObject::ApplyChildAdded(int32_t startIndex, const std::vector<ObjectID>& ids) {
  // In 64 bits, so that no index wraps; an index past the end appends.
  for (std::size_t i = 0; i < ids.size(); ++i)
    AddChildUnique(static_cast<int64_t>(startIndex) + static_cast<int64_t>(i), ids[i]);
  // Tell where the children really are: each run of consecutive places once.
  std::vector<int> places;
  {
    std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
    for (const ObjectID& id : ids) {
      auto it = std::find_if(mChildren.begin(), mChildren.end(), [&id](const ChildObject& c) { return c.id == id; });
      if (it != mChildren.end())
        places.push_back(static_cast<int>(it - mChildren.begin()));
    }
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  // Runs of consecutive places are reported once each: places [1, 2, 5] give NotifyChildAdded(1,
  // 2) and NotifyChildAdded(5, 1).
  for (std::size_t i = 0; i < places.size();) {
    std::size_t j = i + 1;
    while (j < places.size() && places[j] == places[j - 1] + 1)
      ++j;
    NotifyChildAdded(places[i], static_cast<int>(j - i));
    i = j;
  }
}

void RemoteObject::ApplyChildRemoved(int32_t startIndex, int32_t count) {
  // Example: 4 children, start 2, count 10: n = min(10, 4 - 2) = 2, so children 2 and 3 go; a
  // negative start, a count below 1 or a start at or past the end does nothing.
  const int size = GetNumChildObjects();
  if (startIndex < 0 || count < 1 || startIndex >= size)
    return;
  // A count reaching past the end removes (and reports) what is there.
  const int n = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(size) - startIndex));
  RemoveChildObject(startIndex, n, false);
}

// Entry i moves to position indices[i]: for A, B, C and indices [2, 0, 1] the list becomes B, C,
// A; [0, 0, 1] stops at the second 0, as that place is already taken.
void RemoteObject::ApplyChildRearranged(const std::vector<int>& indices) {
  std::vector<ChildObject> previous;
  bool applied = false;
  {
    std::lock_guard<std::recursive_mutex> lock(sRemoteObjectChildListMutex);
    const std::size_t n = mChildren.size();
    bool permutation = indices.size() == n;
    if (!permutation)
      Check::Report("WARNING", "newIndices.size() == mChildren.size()", "ServerMessageReceived",
                    "core/API/Client/RemoteObject", __LINE__);
    std::vector<ChildObject> rearranged(n);
    std::vector<bool> taken(n, false);
    for (std::size_t i = 0; permutation && i < n; ++i) {
      const int to = indices[i];
      if (to < 0 || static_cast<std::size_t>(to) >= n || taken[static_cast<std::size_t>(to)]) {
        Check::Report("WARNING", "rearrangement is a permutation", "ServerMessageReceived",
                      "core/API/Client/RemoteObject", __LINE__);
        permutation = false;
        break;
      }
      taken[static_cast<std::size_t>(to)] = true;
      rearranged[static_cast<std::size_t>(to)] = mChildren[i];
    }
    if (permutation) {
      // The swap leaves the old list in previous, so its references are released only after the
      // lock is gone.
      previous.swap(mChildren);
      mChildren.swap(rearranged);
      applied = true;
    }
  }
  previous.clear(); // the old list's references, outside the lock
  if (applied) {
    NotifyChildRearranged(indices);
    return;
  }
  // An order that is no permutation would lose or duplicate children: the
  // children are read again instead, and the listeners learn it.
  InvalidateChildrenAndRefresh();
  if (const int n = GetNumChildObjects(); n > 0)
    NotifyChildAdded(0, n);
}

void RemoteObject::InvalidateChildrenAndRefresh() {
  // Children are removed through RemoveChildObject, so listeners hear of it, before Initialize
  // reads the object again by id; with a Null id the path stays empty.
  if (const int n = GetNumChildObjects(); n > 0)
    RemoveChildObject(0, n, false);
  MP::ObjectPath path;
  if (const ObjectID id = GetObjectID(); id != ObjectID::Null)
    path.set_id(id.GetID());
  Initialize(path);
}

} // namespace Aldervine
