// Object and parameter-descriptor services of the simulated instrument.

#include "simulator/Instrument.h"
#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/services/Handler.h"

#include "core/Util/Logger.h"

#include <algorithm>
#include <cstdlib>

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {

int64_t AsInt64(const MP::Value& v) {
  switch (v.value_type_case()) {
  case MP::Value::kIntValue: return v.int_value();
  case MP::Value::kInt64Value: return v.int_64_value();
  case MP::Value::kFloatValue: return static_cast<int64_t>(v.float_value());
  default: return 0;
  }
}

} // namespace

void Instrument::RegisterObjectServices() {
#define SIM_FIND(result)                                                                                        \
  SimObject* o = Resolve(q.object_path());                                                                     \
  if (!o) {                                                                                                    \
    r.set_result(MP::RESULT_NO_OBJECT);                                                                         \
    return;                                                                                                    \
  }

  SIM_HANDLER(ObjectService, GetID, MP::GetIDRequest, MP::GetIDResponse) {
    const SimObject* o = q.object_path().empty() ? nullptr : mTree.FindPath(q.object_path());
    if (!o)
      return r.set_result(MP::RESULT_NO_OBJECT);
    r.set_object_id(o->id);
  });
  SIM_HANDLER(ObjectService, GetName, MP::GetNameRequest, MP::GetNameResponse) {
    SIM_FIND(r)
    r.set_name(o->name);
  });
  SIM_HANDLER(ObjectService, IsEnabled, MP::IsEnabledRequest, MP::IsEnabledResponse) {
    SIM_FIND(r)
    r.set_enabled(o->enabled);
  });
  SIM_HANDLER(ObjectService, GetFullPath, MP::GetFullPathRequest, MP::GetFullPathResponse) {
    SIM_FIND(r)
    r.set_full_path(mTree.FullPath(*o));
  });
  SIM_HANDLER(ObjectService, GetDigest, MP::GetDigestRequest, MP::GetDigestResponse) {
    SIM_FIND(r)
    mTree.FillDigest(*o, r);
  });
  SIM_HANDLER(ObjectService, GetMultipleDigests, MP::GetMultipleDigestsRequest, MP::GetMultipleDigestsResponse) {
    for (const auto& path : q.object_path()) {
      auto* digest = r.add_digest();
      if (const SimObject* o = Resolve(path))
        mTree.FillDigest(*o, *digest);
      else
        digest->set_result(MP::RESULT_NO_OBJECT);
    }
  });
  SIM_HANDLER(ObjectService, GetNumChildren, MP::GetNumChildrenRequest, MP::GetNumChildrenResponse) {
    SIM_FIND(r)
    r.set_num_children(static_cast<int32_t>(o->children.size()));
  });
  SIM_HANDLER(ObjectService, GetChildObject, MP::GetChildRequest, MP::GetChildResponse) {
    SIM_FIND(r)
    if (q.child_index() < 0 || q.child_index() >= static_cast<int32_t>(o->children.size()))
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    r.set_object_id(o->children[static_cast<size_t>(q.child_index())]);
  });
  SIM_HANDLER(ObjectService, HasDynamicChildren, MP::HasDynamicChildrenRequest, MP::HasDynamicChildrenResponse) {
    SIM_FIND(r)
    r.set_has_dynamic_children(o->dynamicChildren);
  });
  SIM_HANDLER(ObjectService, CanCreateChildObject, MP::CanCreateChildRequest, MP::CanCreateChildResponse) {
    SIM_FIND(r)
    r.set_can_create_child(o->dynamicChildren);
  });
  SIM_HANDLER(ObjectService, CanCreateType, MP::CanCreateTypeRequest, MP::CanCreateTypeResponse) {
    SIM_FIND(r)
    r.set_can_create_type(o->dynamicChildren && q.storage_type_name() == o->childStorageType);
  });
  SIM_HANDLER(ObjectService, CreateChildObject, MP::CreateChildRequest, MP::CreateChildResponse) {
    SIM_FIND(r)
    if (!o->dynamicChildren)
      return r.set_result(MP::RESULT_NOT_IMPLEMENTED);
    if (q.num_objects() <= 0 || q.num_objects() > 64 || q.start_index() < 0)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    const size_t start = std::min(static_cast<size_t>(q.start_index()), o->children.size());
    std::vector<int64_t> created;
    const int64_t parentId = o->id;
    for (int i = 0; i < q.num_objects(); ++i) {
      SimObject& child = mTree.MakeDetached(parentId, o->childStorageType + " " + std::to_string(mIds.Next()));
      child.storable = true;
      child.storageType = o->childStorageType;
      created.push_back(child.id);
    }
    o = mTree.Find(parentId);
    o->children.insert(o->children.begin() + static_cast<std::ptrdiff_t>(start), created.begin(), created.end());
    r.set_start_index(static_cast<int32_t>(start));
    MP::ServerPublishMessage m;
    m.set_object_id(parentId);
    m.mutable_object_child_added()->set_start_index(static_cast<int32_t>(start));
    for (int64_t id : created) {
      r.add_child_object_id(id);
      m.mutable_object_child_added()->add_child_object_id(id);
    }
    Send(m);
  });
  SIM_HANDLER(ObjectService, DeleteChildObject, MP::DeleteChildRequest, MP::DeleteChildResponse) {
    SIM_FIND(r)
    if (!o->dynamicChildren)
      return r.set_result(MP::RESULT_NOT_IMPLEMENTED);
    // The range must lie inside the list; computed in 64 bits so no sum wraps.
    const int64_t start = q.start_index(), count = q.num_objects();
    if (start < 0 || count <= 0 || start + count > static_cast<int64_t>(o->children.size()))
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    const int64_t parentId = o->id;
    const std::vector<int64_t> doomed(o->children.begin() + start, o->children.begin() + start + count);
    o->children.erase(o->children.begin() + start, o->children.begin() + start + count);
    MP::ServerPublishMessage m;
    m.set_object_id(parentId);
    m.mutable_object_child_deleted()->set_start_index(static_cast<int32_t>(start));
    m.mutable_object_child_deleted()->set_num_objects(static_cast<int32_t>(count));
    Send(m);
    for (int64_t id : doomed) {
      std::vector<int64_t> removed;
      mTree.Forget(id, removed);
      for (int64_t gone : removed) {
        MP::ServerPublishMessage d;
        d.set_object_id(gone);
        d.mutable_object_deleted();
        Send(d);
      }
    }
  });
  SIM_HANDLER(ObjectService, RearrangeChildObject, MP::RearrangeChildRequest, MP::RearrangeChildResponse) {
    SIM_FIND(r)
    if (!o->dynamicChildren)
      return r.set_result(MP::RESULT_NOT_IMPLEMENTED);
    // Entry i is the new position of the child now at i: a full permutation only.
    const size_t n = o->children.size();
    if (static_cast<size_t>(q.index_size()) != n)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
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
    Send(m);
  });
  SIM_HANDLER(ObjectService, HasValue, MP::HasValueRequest, MP::HasValueResponse) {
    SIM_FIND(r)
    r.set_has_value(o->hasValue);
  });
  SIM_HANDLER(ObjectService, GetParameterDescriptor, MP::GetParameterDescriptorRequest,
              MP::GetParameterDescriptorResponse) {
    SIM_FIND(r)
    if (!o->hasValue)
      return r.set_result(MP::RESULT_NO_OBJECT);
    r.set_value_descriptor_id(o->descriptorId);
  });
  SIM_HANDLER(ObjectService, GetValue, MP::GetValueRequest, MP::GetValueResponse) {
    SIM_FIND(r)
    if (!o->hasValue)
      return r.set_result(MP::RESULT_NO_OBJECT);
    *r.mutable_value() = o->value;
  });
  SIM_HANDLER(ObjectService, SetValue, MP::SetValueRequest, MP::SetValueResponse) {
    SIM_FIND(r)
    if (!o->hasValue || !o->editable || !q.has_value())
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    SetObjectValue(*o, q.value());
  });
  SIM_HANDLER(ObjectService, SetValueByRelativeSteps, MP::SetValueByRelativeStepsRequest,
              MP::SetValueByRelativeStepsResponse) {
    SIM_FIND(r)
    const SimDescriptor* d = mTree.FindDescriptor(o->descriptorId);
    if (!o->hasValue || !o->editable || !d)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    const int64_t lo = AsInt64(d->descriptor.min_value()), hi = AsInt64(d->descriptor.max_value());
    const int64_t step = static_cast<int64_t>(q.step()) * (q.coarse_change() ? 10 : 1);
    const int64_t next = std::clamp(AsInt64(o->value) + step, lo, std::max(lo, hi));
    MP::Value v;
    if (o->value.value_type_case() == MP::Value::kInt64Value)
      v.set_int_64_value(next);
    else
      v.set_int_value(static_cast<int32_t>(next));
    SetObjectValue(*o, v);
  });
  SIM_HANDLER(ObjectService, SuggestValue, MP::SuggestValueRequest, MP::SuggestValueResponse) {
    SIM_FIND(r)
    if (!o->hasValue)
      r.set_result(MP::RESULT_WRONG_PARAMETER);
  });
  SIM_HANDLER(ObjectService, SetObjectInfo, MP::SetObjectInfoRequest, MP::SetObjectInfoResponse) {
    SIM_FIND(r)
    if (!o->storable)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    o->hasInfo = true;
    o->info = q.object_info();
    MP::ServerPublishMessage m;
    m.set_object_id(o->id);
    *m.mutable_object_info_changed()->mutable_info() = o->info;
    Send(m);
  });
  SIM_HANDLER(ObjectService, WriteToBuffer, MP::WriteToBufferRequest, MP::WriteToBufferResponse) {
    SIM_FIND(r)
    if (!o->storable)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    r.set_buffer(o->buffer);
  });
  SIM_HANDLER(ObjectService, ReadFromBuffer, MP::ReadFromBufferRequest, MP::ReadFromBufferResponse) {
    SIM_FIND(r)
    if (!o->storable)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    ParsedImage parsed;
    std::string error;
    if (!ParseImage(q.buffer(), parsed, error) || parsed.TypeName() != o->storageType) {
      LF_LOG("ReadFromBuffer of %s refused: %s\n", o->name.c_str(), error.empty() ? "wrong type" : error.c_str());
      return r.set_result(MP::RESULT_FILE_CONTENT_ERROR);
    }
    o->buffer = q.buffer(); // kept byte for byte
  });
  SIM_HANDLER(ObjectService, HasDefaultSettings, MP::HasDefaultSettingsRequest, MP::HasDefaultSettingsResponse) {
    SIM_FIND(r)
    r.set_has_default_settings(o->defaults.has_value());
  });
  SIM_HANDLER(ObjectService, WriteAsDefaults, MP::WriteAsDefaultsRequest, MP::WriteAsDefaultsResponse) {
    SIM_FIND(r)
    if (!o->storable)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    o->defaults = o->buffer;
  });
  SIM_HANDLER(ObjectService, RecallDefaultSettings, MP::RecallDefaultSettingsRequest,
              MP::RecallDefaultSettingsResponse) {
    SIM_FIND(r)
    r.set_had_default_settings(o->defaults.has_value());
    if (o->defaults)
      o->buffer = *o->defaults;
  });
  SIM_HANDLER(ObjectService, WriteToDatabase, MP::WriteToDatabaseRequest, MP::WriteToDatabaseResponse) {
    SIM_FIND(r)
    const ItemKind* kind = FindKindByTypeText(o->storageType);
    if (!o->storable || !kind)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    if (!q.new_uuid().empty() && q.new_uuid().size() != 16)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    MP::ObjectInfo info = o->info;
    if (!q.new_uuid().empty())
      info.set_uuid(q.new_uuid());
    else if (info.uuid().size() != 16 || q.database_row_id() == 0)
      info.set_uuid(mUuids.Next());
    ParsedImage parsed;
    std::string error, payload;
    if (ParseImage(o->buffer, parsed, error))
      payload = o->buffer.substr(parsed.payloads[0].first, parsed.payloads[0].second);
    std::string image = BuildImage(kind->typeText, kind->version, payload, &info);
    SoundDatabase::Changes changes;
    int64_t row = q.database_row_id();
    if (row != 0) {
      if (!mDb.Find(row))
        return r.set_result(MP::RESULT_NO_OBJECT);
      mDb.Replace(row, kind->dataType, info, std::move(image), changes);
    } else {
      if (mDb.FindByUuid(info.uuid()))
        return r.set_result(MP::RESULT_WRONG_PARAMETER);
      row = mDb.Add(kind->dataType, info, std::move(image), changes);
    }
    r.set_database_row_id(row);
    PublishSoundChanges(changes);
    o->hasInfo = true;
    o->info = info;
    if (o->databaseRowId != row) {
      o->databaseRowId = row;
      MP::ServerPublishMessage m;
      m.set_object_id(o->id);
      auto* idChanged = m.mutable_object_database_id_changed();
      idChanged->set_uuid(info.uuid());
      idChanged->set_row_id(row);
      idChanged->set_copied_from_uuid(o->copiedFromUuid);
      idChanged->set_copied_from_row_id(o->copiedFromRowId);
      Send(m);
    }
  });
  SIM_HANDLER(ObjectService, CopyFromDatabase, MP::CopyFromDatabaseRequest, MP::CopyFromDatabaseResponse) {
    SIM_FIND(r)
    const DbRecord* record = mDb.Find(q.database_row_id());
    if (!record)
      return r.set_result(MP::RESULT_NO_OBJECT);
    const ItemKind* kind = FindKindByDataType(record->dataType);
    if (!o->storable || !kind || kind->typeText != o->storageType)
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    ParsedImage parsed;
    std::string error;
    if (ParseImage(record->image, parsed, error))
      o->buffer = BuildImage(o->storageType, o->storageVersion,
                             std::string_view(record->image).substr(parsed.payloads[0].first, parsed.payloads[0].second),
                             nullptr);
    o->hasInfo = true;
    o->info = record->info;
    *r.mutable_object_info() = record->info;
    if (o->databaseRowId != record->rowId || o->copiedFromRowId != record->rowId) {
      o->databaseRowId = record->rowId;
      o->copiedFromRowId = record->rowId;
      o->copiedFromUuid = record->info.uuid();
      MP::ServerPublishMessage m;
      m.set_object_id(o->id);
      auto* idChanged = m.mutable_object_database_id_changed();
      idChanged->set_uuid(record->info.uuid());
      idChanged->set_row_id(record->rowId);
      idChanged->set_copied_from_uuid(o->copiedFromUuid);
      idChanged->set_copied_from_row_id(o->copiedFromRowId);
      Send(m);
    }
  });
  SIM_HANDLER(ObjectService, DebugString, MP::DebugStringRequest, MP::DebugStringResponse) {
    SIM_FIND(r)
    std::string text = mTree.FullPath(*o) + " (id " + std::to_string(o->id) + ")";
    if (o->hasValue)
      text += " = " + ValueText(*o);
    text += ", " + std::to_string(o->children.size()) + " children";
    r.set_debug_string(text);
  });
  SIM_HANDLER(ObjectService, CollectModulationTargets, MP::CollectModulationTargetsRequest,
              MP::CollectModulationTargetsResponse) {
    SIM_FIND(r)
    for (const auto& [objectId, descriptorId] : mModulationTargets)
      if (const SimObject* target = mTree.Find(objectId))
        mTree.FillDigest(*target, *r.add_digest());
  });
  SIM_HANDLER(ObjectService, GetPatchWaveSequenceLaneStatus, MP::GetPatchWaveSequenceLaneStatusRequest,
              MP::GetPatchWaveSequenceLaneStatusResponse) {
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
    for (int i = 0; i < mLaneStatusCount; ++i)
      fill(r.add_value_lane_status(), 16, i % 16);
    fill(r.mutable_master_lane_status(), 16, 3);
    fill(r.mutable_timing_lane_status(), 16, 3);
    r.set_master_duration_percent_complete(25.0f);
  });
#undef SIM_FIND

  // ---- ParameterDescriptorService
  auto fillDigest = [this](int64_t id, MP::GetParameterDescriptorDigestResponse& r) {
    const SimDescriptor* d = mTree.FindDescriptor(id);
    if (!d)
      return r.set_result(MP::RESULT_NO_OBJECT);
    *r.mutable_value_descriptor() = d->descriptor;
    for (const auto& s : d->stringList)
      r.add_string_list_value(s);
    for (int32_t g : d->valueGroups)
      r.add_value_group(g);
    for (const auto& v : d->validValues)
      *r.add_valid_value() = v;
    for (int32_t t : d->associatedDatabaseTypes)
      r.add_associated_database_type(t);
    r.set_associated_root_object_id(d->associatedRootObjectId);
  };
  SIM_HANDLER(ParameterDescriptorService, GetDigest, MP::GetParameterDescriptorDigestRequest,
              MP::GetParameterDescriptorDigestResponse) {
    fillDigest(q.value_descriptor_id(), r);
  });
  SIM_HANDLER(ParameterDescriptorService, GetMultipleDigests, MP::GetParameterDescriptorMultipleDigestsRequest,
              MP::GetParameterDescriptorMultipleDigestsResponse) {
    for (int64_t id : q.value_descriptor_id())
      fillDigest(id, *r.add_digest());
  });
#define SIM_DESCRIPTOR                                                                                          \
  const SimDescriptor* d = mTree.FindDescriptor(q.value_descriptor_id());                                       \
  if (!d)                                                                                                       \
    return r.set_result(MP::RESULT_NO_OBJECT);
  auto inRange = [](const SimDescriptor& d, const MP::Value& v) {
    if (!d.validValues.empty()) {
      for (const auto& valid : d.validValues)
        if (valid.SerializeAsString() == v.SerializeAsString())
          return true;
      return false;
    }
    if (d.descriptor.type() == MP::ParameterDescriptor::NUMERIC_INT ||
        d.descriptor.type() == MP::ParameterDescriptor::STRING_LIST)
      return AsInt64(v) >= AsInt64(d.descriptor.min_value()) && AsInt64(v) <= AsInt64(d.descriptor.max_value());
    return true;
  };
  SIM_HANDLER(ParameterDescriptorService, IsValidValue, MP::IsValidValueRequest, MP::IsValidValueResponse) {
    SIM_DESCRIPTOR
    r.set_is_valid(inRange(*d, q.value()));
  });
  SIM_HANDLER(ParameterDescriptorService, ClipValue, MP::ClipValueRequest, MP::ClipValueResponse) {
    SIM_DESCRIPTOR
    MP::Value v = q.value();
    if (d->descriptor.type() == MP::ParameterDescriptor::NUMERIC_INT && v.value_type_case() == MP::Value::kIntValue)
      v.set_int_value(static_cast<int32_t>(std::clamp<int64_t>(v.int_value(), AsInt64(d->descriptor.min_value()),
                                                                AsInt64(d->descriptor.max_value()))));
    *r.mutable_value() = v;
  });
  SIM_HANDLER(ParameterDescriptorService, ConvertValueToText, MP::ConvertValueToTextRequest,
              MP::ConvertValueToTextResponse) {
    SIM_DESCRIPTOR
    r.set_text(ValueText(d, q.value()));
  });
  SIM_HANDLER(ParameterDescriptorService, ConvertTextToValue, MP::ConvertTextToValueRequest,
              MP::ConvertTextToValueResponse) {
    SIM_DESCRIPTOR
    const auto type = d->descriptor.type();
    if (type == MP::ParameterDescriptor::STRING) {
      r.mutable_value()->set_string_value(q.text());
    } else if (type == MP::ParameterDescriptor::STRING_LIST) {
      const auto it = std::find(d->stringList.begin(), d->stringList.end(), q.text());
      if (it == d->stringList.end())
        return r.set_result(MP::RESULT_WRONG_PARAMETER);
      r.mutable_value()->set_int_value(d->descriptor.min_value().int_value() +
                                       static_cast<int32_t>(it - d->stringList.begin()));
    } else {
      char* end = nullptr;
      const long long v = std::strtoll(q.text().c_str(), &end, 10);
      if (q.text().empty() || *end != '\0')
        return r.set_result(MP::RESULT_WRONG_PARAMETER);
      if (type == MP::ParameterDescriptor::DATABASE_SELECTOR)
        r.mutable_value()->set_int_64_value(v);
      else
        r.mutable_value()->set_int_value(static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)));
    }
  });
  SIM_HANDLER(ParameterDescriptorService, IsAssociatedLeafObject, MP::IsAssociatedLeafObjectRequest,
              MP::IsAssociatedLeafObjectResponse) {
    SIM_DESCRIPTOR
    const SimObject* o = mTree.Find(q.object_id());
    r.set_is_leaf(o && o->children.empty() && d->associatedRootObjectId != 0);
  });
  SIM_HANDLER(ParameterDescriptorService, GetModulationSourceObject, MP::GetModulationSourceObjectRequest,
              MP::GetModulationSourceObjectResponse) {
    SIM_DESCRIPTOR
    const auto it = d->modulationSources.find(q.source_id());
    r.set_object_id(it == d->modulationSources.end() ? 0 : it->second);
  });
  SIM_HANDLER(ParameterDescriptorService, GetValueGroup, MP::GetValueGroupRequest, MP::GetValueGroupResponse) {
    SIM_DESCRIPTOR
    const int64_t index = AsInt64(q.value()) - AsInt64(d->descriptor.min_value());
    r.set_value_group(index >= 0 && index < static_cast<int64_t>(d->valueGroups.size())
                          ? d->valueGroups[static_cast<size_t>(index)]
                          : 0);
  });
  SIM_HANDLER(ParameterDescriptorService, ConvertValueToStorage, MP::ConvertValueToStorageRequest,
              MP::ConvertValueToStorageResponse) {
    SIM_DESCRIPTOR
    *r.mutable_value() = q.value(); // stored form equals the value for every simulated descriptor
  });
  SIM_HANDLER(ParameterDescriptorService, ConvertValueFromStorage, MP::ConvertValueFromStorageRequest,
              MP::ConvertValueFromStorageResponse) {
    SIM_DESCRIPTOR
    *r.mutable_value() = q.value();
  });
#undef SIM_DESCRIPTOR
}

} // namespace Aldervine::Simulator
