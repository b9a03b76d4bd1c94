/*
 * Serves the ObjectService and ParameterDescriptorService requests over a tree of simulated
 * objects, plus control calls used by the panel and by tests. Each request handler and control
 * call holds mLock for its whole body. It resolves its object, reads or edits the SimObject, and
 * publishes the matching notice through the Notifier before returning, so notices leave while the
 * lock is still held. Resolve, SetObjectValue, LoadActiveSetList and PublishDatabaseIdChanged
 * expect the lock to be held already. Database work runs inside mStore's Read and Write callbacks
 * while mLock is held.
 */
#include "simulator/services/ObjectService.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/services/ServiceTable.h"

#include "Database/SoundList.pb.h"

#include "core/Util/Logger.h"

#include <algorithm>
#include <optional>

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {

// Reduces any numeric Value to int64. A float is truncated toward zero, so 2.9 becomes 2, and any
// other kind reads as 0, so stepping a non-numeric value starts from 0.
int64_t AsInt64(const MP::Value& v) {
  switch (v.value_type_case()) {
  case MP::Value::kIntValue: return v.int_value();
  case MP::Value::kInt64Value: return v.int_64_value();
  case MP::Value::kFloatValue: return static_cast<int64_t>(v.float_value());
  default: return 0;
  }
}

MP::Value Int64Value(int64_t i) {
  MP::Value v;
  v.set_int_64_value(i);
  return v;
}

} // namespace

// mIds and mTree are given the same IdSpace, so layout objects and created children draw from one
// id sequence. The layout is built under mLock.
ObjectService::ObjectService(IdSpace& ids, SoundStore& store, Notifier& notifier, UndoManagers undo,
                             const std::string& firmwareVersion)
    : mIds(ids), mStore(store), mNotify(notifier), mTree(ids) {
  std::lock_guard<std::mutex> guard(mLock);
  BuildLayout(undo, firmwareVersion);
}

// The second service name routes descriptor requests to this same object, so both services share
// mLock and the tree.
void ObjectService::Register(ServiceTable& t) {
  const std::string o = "ObjectService";
  t.Bind(o, "GetID", this, &ObjectService::GetID);
  t.Bind(o, "GetName", this, &ObjectService::GetName);
  t.Bind(o, "IsEnabled", this, &ObjectService::IsEnabled);
  t.Bind(o, "GetFullPath", this, &ObjectService::GetFullPath);
  t.Bind(o, "GetDigest", this, &ObjectService::GetDigest);
  t.Bind(o, "GetMultipleDigests", this, &ObjectService::GetMultipleDigests);
  t.Bind(o, "GetNumChildren", this, &ObjectService::GetNumChildren);
  t.Bind(o, "GetChildObject", this, &ObjectService::GetChildObject);
  t.Bind(o, "HasDynamicChildren", this, &ObjectService::HasDynamicChildren);
  t.Bind(o, "CanCreateChildObject", this, &ObjectService::CanCreateChildObject);
  t.Bind(o, "CanCreateType", this, &ObjectService::CanCreateType);
  t.Bind(o, "CreateChildObject", this, &ObjectService::CreateChildObject);
  t.Bind(o, "DeleteChildObject", this, &ObjectService::DeleteChildObject);
  t.Bind(o, "RearrangeChildObject", this, &ObjectService::RearrangeChildObject);
  t.Bind(o, "HasValue", this, &ObjectService::HasValue);
  t.Bind(o, "GetParameterDescriptor", this, &ObjectService::GetParameterDescriptor);
  t.Bind(o, "GetValue", this, &ObjectService::GetValue);
  t.Bind(o, "SetValue", this, &ObjectService::SetValue);
  t.Bind(o, "SetValueByRelativeSteps", this, &ObjectService::SetValueByRelativeSteps);
  t.Bind(o, "SuggestValue", this, &ObjectService::SuggestValue);
  t.Bind(o, "SetObjectInfo", this, &ObjectService::SetObjectInfo);
  t.Bind(o, "WriteToBuffer", this, &ObjectService::WriteToBuffer);
  t.Bind(o, "ReadFromBuffer", this, &ObjectService::ReadFromBuffer);
  t.Bind(o, "HasDefaultSettings", this, &ObjectService::HasDefaultSettings);
  t.Bind(o, "WriteAsDefaults", this, &ObjectService::WriteAsDefaults);
  t.Bind(o, "RecallDefaultSettings", this, &ObjectService::RecallDefaultSettings);
  t.Bind(o, "WriteToDatabase", this, &ObjectService::WriteToDatabase);
  t.Bind(o, "CopyFromDatabase", this, &ObjectService::CopyFromDatabase);
  t.Bind(o, "DebugString", this, &ObjectService::DebugString);
  t.Bind(o, "CollectModulationTargets", this, &ObjectService::CollectModulationTargets);
  t.Bind(o, "GetPatchWaveSequenceLaneStatus", this, &ObjectService::GetPatchWaveSequenceLaneStatus);

  const std::string p = "ParameterDescriptorService";
  t.Bind(p, "GetDigest", this, &ObjectService::GetDescriptorDigest);
  t.Bind(p, "GetMultipleDigests", this, &ObjectService::GetMultipleDescriptorDigests);
  t.Bind(p, "IsValidValue", this, &ObjectService::IsValidValue);
  t.Bind(p, "ClipValue", this, &ObjectService::ClipValue);
  t.Bind(p, "ConvertValueToText", this, &ObjectService::ConvertValueToText);
  t.Bind(p, "ConvertTextToValue", this, &ObjectService::ConvertTextToValue);
  t.Bind(p, "IsAssociatedLeafObject", this, &ObjectService::IsAssociatedLeafObject);
  t.Bind(p, "GetModulationSourceObject", this, &ObjectService::GetModulationSourceObject);
  t.Bind(p, "GetValueGroup", this, &ObjectService::GetValueGroup);
  t.Bind(p, "ConvertValueToStorage", this, &ObjectService::ConvertValueToStorage);
  t.Bind(p, "ConvertValueFromStorage", this, &ObjectService::ConvertValueFromStorage);
}

// ---------------------------------------------------------------------------
// Helpers (mLock held)

SimObject* ObjectService::Resolve(const MP::ObjectPath& path) {
  // Id 0 is treated as no object rather than looked up.
  if (path.object_path_type_case() == MP::ObjectPath::kId)
    return path.id() == 0 ? nullptr : mTree.Find(path.id());
  if (path.object_path_type_case() == MP::ObjectPath::kPath)
    return mTree.FindPath(path.path());
  // A path with neither case set resolves to nothing.
  return nullptr;
}

// Stores the value without any range or type check and always publishes a value-changed notice,
// even when the value is unchanged. It returns false only for an object without a value. Writing
// an int64 to the set-list selector also reloads the active set list, so those notices follow the
// selector's.
bool ObjectService::SetObjectValue(SimObject& object, const MP::Value& value) {
  if (!object.hasValue)
    return false;
  object.value = value;
  mNotify.ValueChanged(object.id, object.value, ValueText(object));
  if (object.id == mSetListSelect && value.value_type_case() == MP::Value::kInt64Value)
    LoadActiveSetList(value.int_64_value());
  return true;
}

// Selecting a set list loads its name and slots into the live objects.
void ObjectService::LoadActiveSetList(int64_t rowId) {
  std::string listName;
  std::vector<int64_t> slotRows;
  // Only the name and the slot rows are copied out of the callback, so no record pointer is used
  // after the read ends.
  const bool loaded = mStore.Read([&](const SoundDatabase& db) {
    const DbRecord* record = db.Find(rowId);
    // A missing row, or a row that is not a sound list, leaves the live objects untouched.
    if (!record || record->dataType != DataType::kSoundList)
      return false;
    ParsedImage parsed;
    std::string error;
    // The sound list is decoded from the first payload of the stored image.
    MP::SoundList list;
    if (!ParseImage(record->image, parsed, error) ||
        !list.ParseFromArray(record->image.data() + parsed.payloads[0].first,
                             static_cast<int>(parsed.payloads[0].second)))
      return false;
    listName = record->info.name();
    for (int i = 0; i < list.item_size(); ++i) {
      const DbRecord* slot = db.FindByUuid(list.item(i).uuid());
      // A slot whose uuid no longer resolves falls back to the seed's init performance row.
      slotRows.push_back(slot ? slot->rowId : mStore.Seed().initPerformanceRow);
    }
    return true;
  });
  if (!loaded)
    return;
  SimObject* name = mTree.Find(mSetListName);
  // Unlike SetObjectValue, notices go out here only for objects whose value actually changes.
  if (name && name->value.string_value() != listName) {
    name->value.set_string_value(listName);
    mNotify.ValueChanged(name->id, name->value, ValueText(*name));
  }
  SimObject* items = mTree.Find(mSetListItems);
  for (size_t i = 0; items && i < items->children.size(); ++i) {
    // Slot objects past the list's length are reset to the init performance row. For example, a
    // 3-item list shown on 8 slot objects leaves slots 3 to 7 on that row, and list items beyond
    // the slot count are dropped.
    const int64_t row = i < slotRows.size() ? slotRows[i] : mStore.Seed().initPerformanceRow;
    SimObject* child = mTree.Find(items->children[i]);
    if (child && child->value.int_64_value() != row) {
      child->value = Int64Value(row);
      mNotify.ValueChanged(child->id, child->value, ValueText(*child));
    }
  }
}

// The object's uuid, row id and copy origin are published together in one notice.
void ObjectService::PublishDatabaseIdChanged(const SimObject& o) {
  MP::ServerPublishMessage m;
  m.set_object_id(o.id);
  auto* idChanged = m.mutable_object_database_id_changed();
  idChanged->set_uuid(o.info.uuid());
  idChanged->set_row_id(o.databaseRowId);
  idChanged->set_copied_from_uuid(o.copiedFromUuid);
  idChanged->set_copied_from_row_id(o.copiedFromRowId);
  mNotify.Send(m);
}

// ---------------------------------------------------------------------------
// Lookups

void ObjectService::GetID(const MP::GetIDRequest& q, MP::GetIDResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // An empty path is refused without a lookup.
  const SimObject* o = q.object_path().empty() ? nullptr : mTree.FindPath(q.object_path());
  if (!o)
    return r.set_result(MP::RESULT_NO_OBJECT);
  r.set_object_id(o->id);
}

void ObjectService::GetName(const MP::GetNameRequest& q, MP::GetNameResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    r.set_name(o->name);
}

void ObjectService::IsEnabled(const MP::IsEnabledRequest& q, MP::IsEnabledResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    r.set_enabled(o->enabled);
}

void ObjectService::GetFullPath(const MP::GetFullPathRequest& q, MP::GetFullPathResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    r.set_full_path(mTree.FullPath(*o));
}

void ObjectService::GetDigest(const MP::GetDigestRequest& q, MP::GetDigestResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    mTree.FillDigest(*o, r);
}

void ObjectService::GetMultipleDigests(const MP::GetMultipleDigestsRequest& q, MP::GetMultipleDigestsResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // Each requested path gets one digest, in request order. An unresolved path yields a
  // RESULT_NO_OBJECT entry instead of failing the call, so the response always holds as many
  // digests as there are paths.
  for (const auto& path : q.object_path()) {
    auto* digest = r.add_digest();
    if (const SimObject* o = Resolve(path))
      mTree.FillDigest(*o, *digest);
    else
      digest->set_result(MP::RESULT_NO_OBJECT);
  }
}

void ObjectService::GetNumChildren(const MP::GetNumChildrenRequest& q, MP::GetNumChildrenResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    r.set_num_children(static_cast<int32_t>(o->children.size()));
}

void ObjectService::GetChildObject(const MP::GetChildRequest& q, MP::GetChildResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = Target(q, r);
  if (!o)
    return;
  // The index must lie in 0 to count-1; with 4 children, index 4 is refused.
  if (q.child_index() < 0 || q.child_index() >= static_cast<int32_t>(o->children.size()))
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  r.set_object_id(o->children[static_cast<size_t>(q.child_index())]);
}

void ObjectService::DebugString(const MP::DebugStringRequest& q, MP::DebugStringResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = Target(q, r);
  if (!o)
    return;
  // The text is the full path, the id, the value's text when there is one, and the child count.
  std::string text = mTree.FullPath(*o) + " (id " + std::to_string(o->id) + ")";
  if (o->hasValue)
    text += " = " + ValueText(*o);
  text += ", " + std::to_string(o->children.size()) + " children";
  r.set_debug_string(text);
}

void ObjectService::CollectModulationTargets(const MP::CollectModulationTargetsRequest& q,
                                             MP::CollectModulationTargetsResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // The object only has to exist: every object gets the same mModulationTargets list, skipping ids
  // no longer in the tree.
  if (!Target(q, r))
    return;
  for (const auto& [objectId, descriptorId] : mModulationTargets)
    if (const SimObject* target = mTree.Find(objectId))
      mTree.FillDigest(*target, *r.add_digest());
}

void ObjectService::GetPatchWaveSequenceLaneStatus(const MP::GetPatchWaveSequenceLaneStatusRequest& q,
                                                   MP::GetPatchWaveSequenceLaneStatusResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // Only the patch's existence is checked. Each lane has 16 steps with its end and loop end at 15;
  // value lane i reports step i % 16, and the master and timing lanes report step 3.
  if (!Resolve(q.patch_path()))
    return r.set_result(MP::RESULT_NO_OBJECT);
  auto fill = [](MP::GetPatchWaveSequenceLaneStatusResponse::LaneStatus* s, int steps, int current) {
    s->set_num_steps(steps);
    s->set_current_step(current);
    s->set_start_step(0);
    s->set_end_step(steps - 1);
    s->set_loop_start_step(0);
    s->set_loop_end_step(steps - 1);
  };
  // mLaneStatusCount, kept in 0 to 64 by SetLaneStatusCount, sets how many value lanes appear.
  for (int i = 0; i < mLaneStatusCount; ++i)
    fill(r.add_value_lane_status(), 16, i % 16);
  fill(r.mutable_master_lane_status(), 16, 3);
  fill(r.mutable_timing_lane_status(), 16, 3);
  r.set_master_duration_percent_complete(25.0f);
}

// ---------------------------------------------------------------------------
// Children

void ObjectService::HasDynamicChildren(const MP::HasDynamicChildrenRequest& q, MP::HasDynamicChildrenResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    r.set_has_dynamic_children(o->dynamicChildren);
}

void ObjectService::CanCreateChildObject(const MP::CanCreateChildRequest& q, MP::CanCreateChildResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // Creation is allowed exactly when the children are dynamic, so this answer mirrors
  // HasDynamicChildren.
  if (const SimObject* o = Target(q, r))
    r.set_can_create_child(o->dynamicChildren);
}

void ObjectService::CanCreateType(const MP::CanCreateTypeRequest& q, MP::CanCreateTypeResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // The requested storage type must also match the one this parent creates.
  if (const SimObject* o = Target(q, r))
    r.set_can_create_type(o->dynamicChildren && q.storage_type_name() == o->childStorageType);
}

void ObjectService::CreateChildObject(const MP::CreateChildRequest& q, MP::CreateChildResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->dynamicChildren)
    return r.set_result(MP::RESULT_NOT_IMPLEMENTED);
  // At most 64 objects are made per call. A start index past the end is clamped so the new
  // children are appended; for example, start 10 on 3 children inserts at 3 and reports 3.
  if (q.num_objects() <= 0 || q.num_objects() > 64 || q.start_index() < 0)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  const size_t start = std::min(static_cast<size_t>(q.start_index()), o->children.size());
  std::vector<int64_t> created;
  const int64_t parentId = o->id;
  for (int i = 0; i < q.num_objects(); ++i) {
    // Each child is named after the storage type plus a fresh id from mIds.
    SimObject& child = mTree.MakeDetached(parentId, o->childStorageType + " " + std::to_string(mIds.Next()));
    child.storable = true;
    child.storageType = o->childStorageType;
    created.push_back(child.id);
  }
  // The parent is fetched again by id after MakeDetached, so the insert does not rely on the
  // earlier pointer.
  o = mTree.Find(parentId);
  o->children.insert(o->children.begin() + static_cast<std::ptrdiff_t>(start), created.begin(), created.end());
  r.set_start_index(static_cast<int32_t>(start));
  // One child-added notice carries all the new ids together with the clamped start index.
  MP::ServerPublishMessage m;
  m.set_object_id(parentId);
  m.mutable_object_child_added()->set_start_index(static_cast<int32_t>(start));
  for (int64_t id : created) {
    r.add_child_object_id(id);
    m.mutable_object_child_added()->add_child_object_id(id);
  }
  mNotify.Send(m);
}

void ObjectService::DeleteChildObject(const MP::DeleteChildRequest& q, MP::DeleteChildResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->dynamicChildren)
    return r.set_result(MP::RESULT_NOT_IMPLEMENTED);
  // The range must lie inside the list; computed in 64 bits so no sum wraps.
  const int64_t start = q.start_index(), count = q.num_objects();
  if (start < 0 || count <= 0 || start + count > static_cast<int64_t>(o->children.size()))
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  const int64_t parentId = o->id;
  // The removed ids are copied out before the erase, because erasing invalidates that range.
  const std::vector<int64_t> doomed(o->children.begin() + start, o->children.begin() + start + count);
  o->children.erase(o->children.begin() + start, o->children.begin() + start + count);
  MP::ServerPublishMessage m;
  m.set_object_id(parentId);
  m.mutable_object_child_deleted()->set_start_index(static_cast<int32_t>(start));
  m.mutable_object_child_deleted()->set_num_objects(static_cast<int32_t>(count));
  // The parent's child-deleted notice goes first, then one object-deleted notice for every id that
  // Forget reports for each removed child.
  mNotify.Send(m);
  for (int64_t id : doomed) {
    std::vector<int64_t> removed;
    mTree.Forget(id, removed);
    for (int64_t gone : removed) {
      MP::ServerPublishMessage d;
      d.set_object_id(gone);
      d.mutable_object_deleted();
      mNotify.Send(d);
    }
  }
}

void ObjectService::RearrangeChildObject(const MP::RearrangeChildRequest& q, MP::RearrangeChildResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->dynamicChildren)
    return r.set_result(MP::RESULT_NOT_IMPLEMENTED);
  // Entry i is the new position of the child now at i: a full permutation only.
  const size_t n = o->children.size();
  if (static_cast<size_t>(q.index_size()) != n)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  // Indices [2,0,1] move child 0 to slot 2, child 1 to slot 0 and child 2 to slot 1. A duplicate
  // or out-of-range entry is refused before the children change, because reordered is assigned
  // only after the loop.
  std::vector<int64_t> reordered(n, 0);
  std::vector<bool> taken(n, false);
  for (size_t i = 0; i < n; ++i) {
    const int32_t to = q.index(static_cast<int>(i));
    if (to < 0 || static_cast<size_t>(to) >= n || taken[static_cast<size_t>(to)])
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    taken[static_cast<size_t>(to)] = true;
    reordered[static_cast<size_t>(to)] = o->children[i];
  }
  o->children = reordered;
  MP::ServerPublishMessage m;
  m.set_object_id(o->id);
  *m.mutable_object_child_rearranged()->mutable_index() = q.index();
  mNotify.Send(m);
}

// ---------------------------------------------------------------------------
// Values

void ObjectService::HasValue(const MP::HasValueRequest& q, MP::HasValueResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    r.set_has_value(o->hasValue);
}

void ObjectService::GetParameterDescriptor(const MP::GetParameterDescriptorRequest& q,
                                           MP::GetParameterDescriptorResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = Target(q, r);
  if (!o)
    return;
  // An object without a value reports RESULT_NO_OBJECT, the same result as a missing object.
  if (!o->hasValue)
    return r.set_result(MP::RESULT_NO_OBJECT);
  r.set_value_descriptor_id(o->descriptorId);
}

void ObjectService::GetValue(const MP::GetValueRequest& q, MP::GetValueResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->hasValue)
    return r.set_result(MP::RESULT_NO_OBJECT);
  *r.mutable_value() = o->value;
}

void ObjectService::SetValue(const MP::SetValueRequest& q, MP::SetValueResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  // The object must have a value and be editable, and the request must carry a value; the value
  // itself is not checked against the descriptor.
  if (!o->hasValue || !o->editable || !q.has_value())
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  SetObjectValue(*o, q.value());
}

void ObjectService::SetValueByRelativeSteps(const MP::SetValueByRelativeStepsRequest& q,
                                            MP::SetValueByRelativeStepsResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  const SimDescriptor* d = mTree.FindDescriptor(o->descriptorId);
  if (!o->hasValue || !o->editable || !d)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  // The range comes from the descriptor's min and max. If max is below min, std::max collapses the
  // range to min, so clamp's requirement that lo <= hi holds.
  const int64_t lo = AsInt64(d->descriptor.min_value()), hi = AsInt64(d->descriptor.max_value());
  // A coarse change scales the step by 10. For example, value 5 with a coarse step of -1 and a min
  // of 0 gives -5, which is clamped to 0.
  const int64_t step = static_cast<int64_t>(q.step()) * (q.coarse_change() ? 10 : 1);
  const int64_t next = std::clamp(AsInt64(o->value) + step, lo, std::max(lo, hi));
  MP::Value v;
  // The result stays int64 if the value already was; any other kind, a float included, is written
  // back as an int32.
  if (o->value.value_type_case() == MP::Value::kInt64Value)
    v.set_int_64_value(next);
  else
    v.set_int_value(static_cast<int32_t>(next));
  SetObjectValue(*o, v);
}

void ObjectService::SuggestValue(const MP::SuggestValueRequest& q, MP::SuggestValueResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = Target(q, r);
  // Suggestions are accepted and dropped; only an object without a value is refused.
  if (o && !o->hasValue)
    r.set_result(MP::RESULT_WRONG_PARAMETER);
}

// ---------------------------------------------------------------------------
// Stored forms and the database

void ObjectService::SetObjectInfo(const MP::SetObjectInfoRequest& q, MP::SetObjectInfoResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->storable)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  // The info is replaced as a whole and the change is published; the stored buffer is not touched.
  o->hasInfo = true;
  o->info = q.object_info();
  MP::ServerPublishMessage m;
  m.set_object_id(o->id);
  *m.mutable_object_info_changed()->mutable_info() = o->info;
  mNotify.Send(m);
}

void ObjectService::WriteToBuffer(const MP::WriteToBufferRequest& q, MP::WriteToBufferResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->storable)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  // The buffer is returned as held, without re-encoding.
  r.set_buffer(o->buffer);
}

void ObjectService::ReadFromBuffer(const MP::ReadFromBufferRequest& q, MP::ReadFromBufferResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->storable)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  ParsedImage parsed;
  std::string error;
  // The incoming image must parse and carry this object's storage type. On refusal the old buffer
  // stays.
  if (!ParseImage(q.buffer(), parsed, error) || parsed.TypeName() != o->storageType) {
    LF_LOG("ReadFromBuffer of %s refused: %s\n", o->name.c_str(), error.empty() ? "wrong type" : error.c_str());
    return r.set_result(MP::RESULT_FILE_CONTENT_ERROR);
  }
  o->buffer = q.buffer(); // kept byte for byte
}

void ObjectService::HasDefaultSettings(const MP::HasDefaultSettingsRequest& q, MP::HasDefaultSettingsResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (const SimObject* o = Target(q, r))
    r.set_has_default_settings(o->defaults.has_value());
}

void ObjectService::WriteAsDefaults(const MP::WriteAsDefaultsRequest& q, MP::WriteAsDefaultsResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  if (!o->storable)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  // Defaults are a snapshot of the current buffer; RecallDefaultSettings copies it back without
  // publishing anything.
  o->defaults = o->buffer;
}

void ObjectService::RecallDefaultSettings(const MP::RecallDefaultSettingsRequest& q,
                                          MP::RecallDefaultSettingsResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  // had_default_settings is reported whether or not a recall happens.
  r.set_had_default_settings(o->defaults.has_value());
  if (o->defaults)
    o->buffer = *o->defaults;
}

void ObjectService::WriteToDatabase(const MP::WriteToDatabaseRequest& q, MP::WriteToDatabaseResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  // The object's storage type text must map to a known item kind.
  const ItemKind* kind = FindKindByTypeText(o->storageType);
  if (!o->storable || !kind)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  // A given uuid must be exactly 16 bytes; an empty one means a uuid is chosen here.
  if (!q.new_uuid().empty() && q.new_uuid().size() != 16)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  MP::ObjectInfo info = o->info;
  ParsedImage parsed;
  std::string error, payload;
  // Only the first payload of the object's buffer is stored; a buffer that fails to parse stores
  // an empty payload.
  if (ParseImage(o->buffer, parsed, error))
    payload = o->buffer.substr(parsed.payloads[0].first, parsed.payloads[0].second);
  // The record is written and its notices published before the object's own.
  const int64_t row = mStore.Write([&](SoundStore::Edit& e) -> int64_t {
    // A requested uuid always wins. Otherwise a fresh uuid is drawn when the current one is not 16
    // bytes or when a new row is being added, so adding never reuses the object's current uuid.
    if (!q.new_uuid().empty())
      info.set_uuid(q.new_uuid());
    else if (info.uuid().size() != 16 || q.database_row_id() == 0)
      info.set_uuid(e.uuids.Next());
    std::string image = BuildImage(kind->typeText, kind->version, payload, &info);
    // A nonzero row id means that row is replaced in place. If the row is missing,
    // RESULT_NO_OBJECT is set and 0 is returned.
    if (q.database_row_id() != 0) {
      if (!e.db.Find(q.database_row_id())) {
        r.set_result(MP::RESULT_NO_OBJECT);
        return 0;
      }
      e.db.Replace(q.database_row_id(), kind->dataType, info, std::move(image), e.changes);
      return q.database_row_id();
    }
    // Adding a record whose uuid is already in the database is refused rather than duplicated.
    if (e.db.FindByUuid(info.uuid())) {
      r.set_result(MP::RESULT_WRONG_PARAMETER);
      return 0;
    }
    return e.db.Add(kind->dataType, info, std::move(image), e.changes);
  });
  // Row 0 marks failure, and the response result was already set inside the callback.
  if (row == 0)
    return;
  r.set_database_row_id(row);
  // The object adopts the info that was written, including any newly drawn uuid.
  o->hasInfo = true;
  o->info = info;
  // The id-changed notice goes out only when the row actually changes, so rewriting the same row
  // sends no notice for the object.
  if (o->databaseRowId != row) {
    o->databaseRowId = row;
    PublishDatabaseIdChanged(*o);
  }
}

void ObjectService::CopyFromDatabase(const MP::CopyFromDatabaseRequest& q, MP::CopyFromDatabaseResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = Target(q, r);
  if (!o)
    return;
  // The record is copied out so it can still be used after the read callback returns.
  std::optional<DbRecord> record = mStore.Read([&](const SoundDatabase& db) -> std::optional<DbRecord> {
    const DbRecord* found = db.Find(q.database_row_id());
    return found ? std::optional<DbRecord>(*found) : std::nullopt;
  });
  if (!record)
    return r.set_result(MP::RESULT_NO_OBJECT);
  const ItemKind* kind = FindKindByDataType(record->dataType);
  // The record's kind must match the object's storage type text exactly.
  if (!o->storable || !kind || kind->typeText != o->storageType)
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  ParsedImage parsed;
  std::string error;
  // The payload is rewrapped with the object's own type and version and no info. If the stored
  // image fails to parse, the buffer is left as it was, while the info and ids below are still
  // updated.
  if (ParseImage(record->image, parsed, error))
    o->buffer = BuildImage(o->storageType, o->storageVersion,
                           std::string_view(record->image).substr(parsed.payloads[0].first, parsed.payloads[0].second),
                           nullptr);
  o->hasInfo = true;
  o->info = record->info;
  *r.mutable_object_info() = record->info;
  // Both the row and the copy origin are set to the record's row, and a notice goes out if either
  // one differed.
  if (o->databaseRowId != record->rowId || o->copiedFromRowId != record->rowId) {
    o->databaseRowId = record->rowId;
    o->copiedFromRowId = record->rowId;
    o->copiedFromUuid = record->info.uuid();
    PublishDatabaseIdChanged(*o);
  }
}

// ---------------------------------------------------------------------------
// Edits from the panel, switches and inspection

bool ObjectService::SelectPerformance(int64_t rowId) {
  // Control calls take the same mLock as the request handlers, so the two are serialized.
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* select = mTree.Find(mPerformanceSelect);
  const bool exists = mStore.Read([rowId](const SoundDatabase& db) { return db.Find(rowId) != nullptr; });
  // The row only has to exist, whatever its type. The value changes and is published only when the
  // select object also exists.
  return select && exists && SetObjectValue(*select, Int64Value(rowId));
}

bool ObjectService::SelectSetList(int64_t rowId) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* select = mTree.Find(mSetListSelect);
  // Unlike SelectPerformance, the row must be a sound list. A successful select then reloads the
  // set list through SetObjectValue.
  const bool isSetList = mStore.Read([rowId](const SoundDatabase& db) {
    const DbRecord* record = db.Find(rowId);
    return record && record->dataType == DataType::kSoundList;
  });
  return select && isSetList && SetObjectValue(*select, Int64Value(rowId));
}

bool ObjectService::ChangeSetListSlot(int slot, int64_t performanceRowId) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* items = mTree.Find(mSetListItems);
  const bool exists = mStore.Read([&](const SoundDatabase& db) { return db.Find(performanceRowId) != nullptr; });
  // The slot must index an existing child of the set-list items object, and the performance row
  // must exist.
  if (!items || slot < 0 || slot >= static_cast<int>(items->children.size()) || !exists)
    return false;
  SimObject* item = mTree.Find(items->children[static_cast<size_t>(slot)]);
  return item && SetObjectValue(*item, Int64Value(performanceRowId));
}

void ObjectService::SetRootMissing(bool missing) {
  std::lock_guard<std::mutex> guard(mLock);
  mTree.SetRootHidden(missing);
}

void ObjectService::SetLaneStatusCount(int lanes) {
  std::lock_guard<std::mutex> guard(mLock);
  // The count is clamped to 0 to 64; ResetSwitches sets it back to 6.
  mLaneStatusCount = std::clamp(lanes, 0, 64);
}

void ObjectService::SetFirmwareVersion(const std::string& version) {
  std::lock_guard<std::mutex> guard(mLock);
  // The version is written without a notice, unlike SetObjectValue, and a missing version object
  // is ignored.
  if (SimObject* o = mTree.FindPath("|System Preferences|Version|Version"))
    o->value.set_string_value(version);
}

void ObjectService::ResetSwitches() {
  std::lock_guard<std::mutex> guard(mLock);
  mTree.SetRootHidden(false);
  // Shows the root again and sets the lane count to 6.
  mLaneStatusCount = 6;
}

int64_t ObjectService::ObjectId(const std::string& path) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = mTree.FindPath(path);
  // An unknown path gives 0, the same id that Resolve treats as no object.
  return o ? o->id : 0;
}

MP::Value ObjectService::ObjectValue(const std::string& path) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = mTree.FindPath(path);
  // An unknown path gives a default-constructed Value.
  return o ? o->value : MP::Value();
}

std::string ObjectService::ObjectBuffer(const std::string& path) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = mTree.FindPath(path);
  // A non-storable object reads as an empty buffer.
  return o && o->storable ? o->buffer : std::string();
}

bool ObjectService::SetObjectBuffer(const std::string& path, const std::string& buffer) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* o = mTree.FindPath(path);
  if (!o || !o->storable)
    return false;
  // The buffer is stored without parsing and without a notice, unlike ReadFromBuffer, which checks
  // the image type.
  o->buffer = buffer;
  return true;
}

} // namespace Aldervine::Simulator
