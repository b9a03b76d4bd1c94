// The parameter-descriptor service, and the texts of values.

#include "simulator/services/ObjectService.h"

#include <algorithm>
#include <climits>
#include <cstdio>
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

// A non-empty list of valid values wins: only an exact match of serialized bytes passes. So Clock
// Source accepts IntValue(2), but an int_64_value of 2 sets a different field and fails.
bool InRange(const SimDescriptor& d, const MP::Value& v) {
  if (!d.validValues.empty()) {
    for (const auto& valid : d.validValues)
      if (valid.SerializeAsString() == v.SerializeAsString())
        return true;
    return false;
  }
  // Bounds are inclusive and read through AsInt64. Brightness 101 fails against max 100, while -1
  // passes Slot's min of -1. Any other type accepts every value.
  if (d.descriptor.type() == MP::ParameterDescriptor::NUMERIC_INT ||
      d.descriptor.type() == MP::ParameterDescriptor::STRING_LIST)
    return AsInt64(v) >= AsInt64(d.descriptor.min_value()) && AsInt64(v) <= AsInt64(d.descriptor.max_value());
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Texts (mLock held)

std::string ObjectService::ValueText(const SimObject& object) {
  // An unknown descriptor id yields null, so the text falls back to the value's own case.
  return ValueText(mTree.FindDescriptor(object.descriptorId), object.value);
}

// The descriptor's type picks the text first; without a descriptor, or for other types, the
// value's own case decides.
std::string ObjectService::ValueText(const SimDescriptor* descriptor, const MP::Value& value) {
  if (descriptor) {
    switch (descriptor->descriptor.type()) {
    case MP::ParameterDescriptor::DATABASE_SELECTOR:
      // The record's name byte for byte: the librarian compares slot texts with names.
      return mStore.Read([row = AsInt64(value)](const SoundDatabase& db) {
        const DbRecord* record = db.Find(row);
        return record ? record->info.name() : std::string();
      });
    case MP::ParameterDescriptor::STRING_LIST: {
      // Counts from the descriptor's minimum. For Clock Source, min is 1, so value 2 gives index
      // 1, which is "MIDI". Value 4 gives index 3, past the three names, which yields empty text.
      const int64_t index = AsInt64(value) - descriptor->descriptor.min_value().int_value();
      return index >= 0 && index < static_cast<int64_t>(descriptor->stringList.size())
                 ? descriptor->stringList[static_cast<size_t>(index)]
                 : std::string();
    }
    // Any nonzero number reads "On". A string value counts as 0 and reads "Off".
    case MP::ParameterDescriptor::TOGGLE: return AsInt64(value) != 0 ? "On" : "Off";
    default: break;
    }
  }
  switch (value.value_type_case()) {
  case MP::Value::kStringValue: return value.string_value();
  case MP::Value::kFloatValue: {
    char text[64];
    // Two decimals, so 1.5f becomes "1.50".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value.float_value()));
    return text;
  }
  case MP::Value::kIntValue:
  // Both integer cases print in decimal, so Brightness 80 reads "80".
  case MP::Value::kInt64Value: return std::to_string(AsInt64(value));
  default: return std::string();
  }
}

// ---------------------------------------------------------------------------
// ParameterDescriptorService

void ObjectService::FillDescriptorDigest(int64_t id, MP::GetParameterDescriptorDigestResponse& r) {
  // Shared by the single and multiple digest calls. An unknown id sets only RESULT_NO_OBJECT and
  // leaves the descriptor fields empty.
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
}

void ObjectService::GetDescriptorDigest(const MP::GetParameterDescriptorDigestRequest& q,
                                        MP::GetParameterDescriptorDigestResponse& r) {
  // Descriptors live in mTree, so the lookup and the copy both happen under mLock.
  std::lock_guard<std::mutex> guard(mLock);
  FillDescriptorDigest(q.value_descriptor_id(), r);
}

void ObjectService::GetMultipleDescriptorDigests(const MP::GetParameterDescriptorMultipleDigestsRequest& q,
                                                 MP::GetParameterDescriptorMultipleDigestsResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // Adds one digest per requested id, in request order. An unknown id still gets an entry carrying
  // RESULT_NO_OBJECT, so positions line up with the request. A repeated id yields repeated
  // entries.
  for (int64_t id : q.value_descriptor_id())
    FillDescriptorDigest(id, *r.add_digest());
}

void ObjectService::IsValidValue(const MP::IsValidValueRequest& q, MP::IsValidValueResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // When the descriptor is missing, TargetDescriptor has already set RESULT_NO_OBJECT, and
  // is_valid stays unset.
  if (const SimDescriptor* d = TargetDescriptor(q, r))
    r.set_is_valid(InRange(*d, q.value()));
}

void ObjectService::ClipValue(const MP::ClipValueRequest& q, MP::ClipValueResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimDescriptor* d = TargetDescriptor(q, r);
  if (!d)
    return;
  // Only NUMERIC_INT values held as int_value are clamped. Brightness 130 becomes 100 and -5
  // becomes 0. Every other case or type is echoed unchanged.
  MP::Value v = q.value();
  if (d->descriptor.type() == MP::ParameterDescriptor::NUMERIC_INT && v.value_type_case() == MP::Value::kIntValue)
    v.set_int_value(static_cast<int32_t>(
        std::clamp<int64_t>(v.int_value(), AsInt64(d->descriptor.min_value()), AsInt64(d->descriptor.max_value()))));
  *r.mutable_value() = v;
}

void ObjectService::ConvertValueToText(const MP::ConvertValueToTextRequest& q, MP::ConvertValueToTextResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // Uses the same texts as DebugString, so a database selector converts to its record's name.
  if (const SimDescriptor* d = TargetDescriptor(q, r))
    r.set_text(ValueText(d, q.value()));
}

void ObjectService::ConvertTextToValue(const MP::ConvertTextToValueRequest& q, MP::ConvertTextToValueResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimDescriptor* d = TargetDescriptor(q, r);
  if (!d)
    return;
  const auto type = d->descriptor.type();
  if (type == MP::ParameterDescriptor::STRING) {
    r.mutable_value()->set_string_value(q.text());
  } else if (type == MP::ParameterDescriptor::STRING_LIST) {
    // The match is exact and case-sensitive. "MIDI" becomes min 1 plus index 1, which is 2, while
    // "midi" is refused.
    const auto it = std::find(d->stringList.begin(), d->stringList.end(), q.text());
    if (it == d->stringList.end())
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    r.mutable_value()->set_int_value(d->descriptor.min_value().int_value() +
                                     static_cast<int32_t>(it - d->stringList.begin()));
  } else {
    // Every other type parses the whole text as a base-10 integer. Trailing characters such as
    // "12x" and an empty text are refused; strtoll does skip leading spaces.
    char* end = nullptr;
    const long long v = std::strtoll(q.text().c_str(), &end, 10);
    if (q.text().empty() || *end != '\0')
      return r.set_result(MP::RESULT_WRONG_PARAMETER);
    // Database selectors keep 64-bit row ids. Others are clamped into 32 bits, so "5000000000"
    // becomes 2147483647.
    if (type == MP::ParameterDescriptor::DATABASE_SELECTOR)
      r.mutable_value()->set_int_64_value(v);
    else
      r.mutable_value()->set_int_value(static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)));
  }
}

void ObjectService::IsAssociatedLeafObject(const MP::IsAssociatedLeafObjectRequest& q,
                                           MP::IsAssociatedLeafObjectResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimDescriptor* d = TargetDescriptor(q, r);
  if (!d)
    return;
  // The object is looked up by id, not by path. It counts as a leaf when it exists, has no
  // children, and the descriptor names an associated root.
  const SimObject* o = mTree.Find(q.object_id());
  r.set_is_leaf(o && o->children.empty() && d->associatedRootObjectId != 0);
}

void ObjectService::GetModulationSourceObject(const MP::GetModulationSourceObjectRequest& q,
                                              MP::GetModulationSourceObjectResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimDescriptor* d = TargetDescriptor(q, r);
  if (!d)
    return;
  // Maps a source id to an object id; an unknown source gives 0. The Brightness descriptor maps
  // source 1 to the Clock Source object.
  const auto it = d->modulationSources.find(q.source_id());
  r.set_object_id(it == d->modulationSources.end() ? 0 : it->second);
}

void ObjectService::GetValueGroup(const MP::GetValueGroupRequest& q, MP::GetValueGroupResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimDescriptor* d = TargetDescriptor(q, r);
  if (!d)
    return;
  // Indexes the groups from the minimum. For Clock Source, value 1 gives group 0 and value 3 gives
  // group 1. Values 0 or 4 fall outside and also give 0.
  const int64_t index = AsInt64(q.value()) - AsInt64(d->descriptor.min_value());
  r.set_value_group(index >= 0 && index < static_cast<int64_t>(d->valueGroups.size())
                        ? d->valueGroups[static_cast<size_t>(index)]
                        : 0);
}

void ObjectService::ConvertValueToStorage(const MP::ConvertValueToStorageRequest& q,
                                          MP::ConvertValueToStorageResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  if (TargetDescriptor(q, r))
    *r.mutable_value() = q.value(); // the stored form equals the value for every simulated descriptor
}

void ObjectService::ConvertValueFromStorage(const MP::ConvertValueFromStorageRequest& q,
                                            MP::ConvertValueFromStorageResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // Same identity conversion as ConvertValueToStorage. An unknown descriptor sets RESULT_NO_OBJECT
  // and no value.
  if (TargetDescriptor(q, r))
    *r.mutable_value() = q.value();
}

} // namespace Aldervine::Simulator
