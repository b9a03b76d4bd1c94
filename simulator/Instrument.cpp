#include "simulator/Instrument.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/RangePairs.h"
#include "simulator/db/Utf8Check.h"
#include "simulator/Notices.h"

#include "core/Util/Logger.h"

#include "Database/SoundList.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cinttypes>

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {

const std::map<std::string, std::string, std::less<>> kServiceFullNames = {
    {"ClientService", "MirxProtocolMessage.ClientService"},
    {"EventService", "MirxProtocolMessage.EventService"},
    {"FileSystemService", "MirxProtocolMessage.FileSystemService"},
    {"UndoService", "MirxProtocolMessage.UndoService"},
    {"ObjectService", "MirxProtocolMessage.ObjectService"},
    {"ParameterDescriptorService", "MirxProtocolMessage.ParameterDescriptorService"},
    {"SoundLibraryService", "MirxProtocolMessage.SoundLibraryService"},
    {"ProductService", "MirxProtocolMessage.Orlune.ProductService"},
};

const google::protobuf::MethodDescriptor* FindMethod(std::string_view service, std::string_view method) {
  const auto full = kServiceFullNames.find(service);
  if (full == kServiceFullNames.end())
    return nullptr;
  const auto* s = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(full->second);
  return s ? s->FindMethodByName(std::string(method)) : nullptr;
}

std::unique_ptr<google::protobuf::Message> NewOutput(std::string_view service, std::string_view method) {
  const auto* m = FindMethod(service, method);
  if (!m)
    return nullptr;
  const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(m->output_type());
  return std::unique_ptr<google::protobuf::Message>(prototype ? prototype->New() : nullptr);
}

MP::Value StringValue(const std::string& s) {
  MP::Value v;
  v.set_string_value(s);
  return v;
}
MP::Value Int64Value(int64_t i) {
  MP::Value v;
  v.set_int_64_value(i);
  return v;
}
MP::Value IntValue(int32_t i) {
  MP::Value v;
  v.set_int_value(i);
  return v;
}

} // namespace

Instrument::Instrument(const InstrumentOptions& options, NotificationSink& sink)
    : mSink(sink), mOptions(options), mUuids(options.seed * 0x2545f4914f6cdd1dull + 17),
      mFirmwareVersion(options.firmwareVersion) {
  SeedOptions seed;
  seed.items = options.items;
  seed.seed = options.seed;
  mSeed = SeedDatabase(mDb, seed);
  mCalibration.reserve(256);
  for (int i = 0; i < 256; ++i)
    mCalibration.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  BuildTree();
  for (const auto& [shortName, fullName] : kServiceFullNames)
    mRegistry.DeclareService(shortName, fullName);
  RegisterClientServices();
  RegisterObjectServices();
  RegisterSoundLibraryService();
}

Instrument::~Instrument() = default;

void Instrument::BuildTree() {
  const int64_t systemUndo = mIds.Next();
  const int64_t performanceUndo = mIds.Next();
  mUndo[systemUndo];
  mUndo[performanceUndo];

  MP::ParameterDescriptor d;
  d.set_name("Text");
  d.set_type(MP::ParameterDescriptor::STRING);
  d.set_max_text_length(24);
  const int64_t textDescriptor = mTree.AddDescriptor(d).id;

  d = MP::ParameterDescriptor();
  d.set_name("Set List");
  d.set_type(MP::ParameterDescriptor::DATABASE_SELECTOR);
  d.set_allow_undo(true);
  SimDescriptor& setListSelector = mTree.AddDescriptor(d);
  setListSelector.associatedDatabaseTypes = {DataType::kSoundList};

  d.set_name("Performance");
  SimDescriptor& performanceSelector = mTree.AddDescriptor(d);
  performanceSelector.associatedDatabaseTypes = {DataType::kPerformance};

  d = MP::ParameterDescriptor();
  d.set_name("Slot");
  d.set_type(MP::ParameterDescriptor::NUMERIC_INT);
  *d.mutable_min_value() = IntValue(-1);
  *d.mutable_max_value() = IntValue(63);
  const int64_t slotDescriptor = mTree.AddDescriptor(d).id;

  d = MP::ParameterDescriptor();
  d.set_name("Brightness");
  d.set_type(MP::ParameterDescriptor::NUMERIC_INT);
  d.set_can_modulate(true);
  d.set_unit_text("%");
  *d.mutable_min_value() = IntValue(0);
  *d.mutable_max_value() = IntValue(100);
  auto* taper = d.mutable_control_taper()->mutable_piecewise_linear();
  for (auto [position, value] : {std::pair{0.0f, 0}, {0.5f, 25}, {1.0f, 100}}) {
    auto* point = taper->add_break_point();
    point->set_control_position(position);
    *point->mutable_value() = IntValue(value);
  }
  SimDescriptor& brightness = mTree.AddDescriptor(d);

  d = MP::ParameterDescriptor();
  d.set_name("Clock Source");
  d.set_type(MP::ParameterDescriptor::STRING_LIST);
  d.set_can_modulate(true);
  *d.mutable_min_value() = IntValue(1);
  *d.mutable_max_value() = IntValue(3);
  d.add_value_group_name("Internal");
  d.add_value_group_name("External");
  SimDescriptor& clock = mTree.AddDescriptor(d);
  clock.stringList = {"Internal", "MIDI", "USB"};
  clock.valueGroups = {0, 1, 1};
  clock.validValues = {IntValue(1), IntValue(2), IntValue(3)};

  SimObject& root = mTree.AddRoot(systemUndo);
  const int64_t rootId = root.id;

  SimObject& prefs = mTree.AddChild(rootId, "System Preferences");
  prefs.storable = true;
  prefs.storageType = "SystemPreferences";
  prefs.storageVersion = 1;
  const int64_t prefsId = prefs.id;
  const int64_t versionId = mTree.AddChild(prefsId, "Version").id;
  SimObject& version = mTree.AddChild(versionId, "Version");
  version.hasValue = true;
  version.value = StringValue(mFirmwareVersion);
  version.descriptorId = textDescriptor;
  SimObject& bright = mTree.AddChild(prefsId, "Display Brightness");
  bright.hasValue = true;
  bright.editable = true;
  bright.value = IntValue(80);
  bright.descriptorId = brightness.id;
  SimObject& clockObject = mTree.AddChild(prefsId, "Clock Source");
  clockObject.hasValue = true;
  clockObject.editable = true;
  clockObject.value = IntValue(1);
  clockObject.descriptorId = clock.id;
  brightness.modulationSources[1] = clockObject.id;
  clock.associatedRootObjectId = prefsId;
  mModulationTargets = {{bright.id, brightness.id}, {clockObject.id, clock.id}};

  SimObject& lumenfold = mTree.AddChild(rootId, "lumenfold");
  lumenfold.undoManagerId = performanceUndo;
  lumenfold.storable = true;
  lumenfold.storageType = "LumenfoldSettings";
  const int64_t lumenfoldId = lumenfold.id;

  const int64_t firstSetList = mSeed.setListRows.empty() ? 0 : mSeed.setListRows.front();
  SimObject& select = mTree.AddChild(lumenfoldId, "Set List Select");
  select.hasValue = true;
  select.editable = true;
  select.value = Int64Value(firstSetList);
  select.descriptorId = setListSelector.id;
  select.databaseTypes = {DataType::kSoundList};
  mSetListSelect = select.id;
  SimObject& slot = mTree.AddChild(lumenfoldId, "Set List Slot");
  slot.hasValue = true;
  slot.editable = true;
  slot.value = IntValue(-1);
  slot.descriptorId = slotDescriptor;
  mSetListSlot = slot.id;
  SimObject& setList = mTree.AddChild(lumenfoldId, "Set List");
  setList.databaseTypes = {DataType::kSoundList};
  const int64_t setListId = setList.id;
  SimObject& name = mTree.AddChild(setListId, "Name");
  name.hasValue = true;
  name.editable = true;
  name.value = StringValue("");
  name.descriptorId = textDescriptor;
  mSetListName = name.id;
  mSetListItems = mTree.AddChild(setListId, "Items").id;
  for (int i = 0; i < 64; ++i) {
    const std::string label = std::string(1, static_cast<char>('A' + i / 16)) + std::to_string(i % 16 + 1);
    SimObject& item = mTree.AddChild(mSetListItems, label);
    item.hasValue = true;
    item.editable = true;
    item.value = Int64Value(mSeed.initPerformanceRow);
    item.descriptorId = performanceSelector.id;
    item.databaseTypes = {DataType::kPerformance};
  }

  SimObject& current = mTree.AddChild(rootId, "Current Performance");
  current.undoManagerId = performanceUndo;
  current.storable = true;
  current.storageType = "Performance";
  current.storageVersion = 2;
  current.databaseTypes = {DataType::kPerformance};
  mCurrentPerformance = current.id;
  SimObject& perfSelect = mTree.AddChild(mCurrentPerformance, "Select");
  perfSelect.hasValue = true;
  perfSelect.editable = true;
  perfSelect.value = Int64Value(mSeed.initPerformanceRow);
  perfSelect.descriptorId = performanceSelector.id;
  perfSelect.databaseTypes = {DataType::kPerformance};
  mPerformanceSelect = perfSelect.id;
  SimObject& tracks = mTree.AddChild(mCurrentPerformance, "Tracks");
  tracks.dynamicChildren = true;
  tracks.childStorageType = "Track";
  mTracks = tracks.id;
  mTree.AddChild(mTracks, "Track 1");

  // Whole-object stored forms: deterministic images of the objects' values.
  for (int64_t id : {prefsId, lumenfoldId, mCurrentPerformance}) {
    SimObject* o = mTree.Find(id);
    std::string payload;
    std::vector<int64_t> pending = o->children;
    while (!pending.empty()) {
      const SimObject* c = mTree.Find(pending.back());
      pending.pop_back();
      if (c->hasValue)
        payload += c->value.SerializeAsString();
      pending.insert(pending.end(), c->children.begin(), c->children.end());
    }
    o->buffer = BuildImage(o->storageType, o->storageVersion, payload, nullptr);
  }
  if (const DbRecord* init = mDb.Find(mSeed.initPerformanceRow)) {
    current.hasInfo = true;
    current.info = init->info;
    current.databaseRowId = init->rowId;
  }
  LoadActiveSetList(firstSetList);
}

// ---------------------------------------------------------------------------

Reply Instrument::Handle(std::string_view service, std::string_view method, std::string_view payload) {
  std::string key;
  key.append(service).append(".").append(method);
  int32_t failResult = -1;
  int skew = 0;
  {
    std::lock_guard<std::mutex> guard(mLock);
    mCalls.push_back({key, std::string(payload)});
    MethodFaults& f = mFaults[key];
    const int n = ++f.calls;
    if (const auto it = f.failResultAt.find(n); it != f.failResultAt.end()) {
      failResult = it->second;
      f.failResultAt.erase(it);
    }
    skew = f.countSkew;
  }

  Reply reply;
  {
    std::lock_guard<std::mutex> guard(mLock);
    if (failResult >= 0) {
      reply.payload = EmptyResponse(service, method, failResult);
    } else {
      reply = mRegistry.Dispatch(service, method, payload);
    }
  }
  if (skew != 0 && reply.status == RpcStatus::kOk)
    SkewCounts(service, method, reply.payload, skew);
  return reply;
}

std::string Instrument::EmptyResponse(std::string_view service, std::string_view method, int32_t result) const {
  auto response = NewOutput(service, method);
  if (!response)
    return std::string();
  const auto* field = response->GetDescriptor()->FindFieldByName("result");
  if (field && field->type() == google::protobuf::FieldDescriptor::TYPE_ENUM)
    response->GetReflection()->SetEnumValue(response.get(), field, result);
  return response->SerializeAsString();
}

void Instrument::SkewCounts(std::string_view service, std::string_view method, std::string& payload,
                            int delta) const {
  auto response = NewOutput(service, method);
  if (!response || !response->ParseFromString(payload))
    return;
  const auto* descriptor = response->GetDescriptor();
  const auto* reflection = response->GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    if (!field->is_repeated())
      continue;
    for (int k = 0; k < delta; ++k) {
      const int size = reflection->FieldSize(*response, field);
      using FD = google::protobuf::FieldDescriptor;
      switch (field->cpp_type()) {
      case FD::CPPTYPE_MESSAGE: {
        auto* added = reflection->AddMessage(response.get(), field);
        if (size > 0)
          added->CopyFrom(reflection->GetRepeatedMessage(*response, field, size - 1));
        break;
      }
      case FD::CPPTYPE_INT64: reflection->AddInt64(response.get(), field, size > 0 ? 1 + reflection->GetRepeatedInt64(*response, field, size - 1) : 1); break;
      case FD::CPPTYPE_INT32: reflection->AddInt32(response.get(), field, size > 0 ? 1 + reflection->GetRepeatedInt32(*response, field, size - 1) : 1); break;
      case FD::CPPTYPE_STRING: reflection->AddString(response.get(), field, size > 0 ? reflection->GetRepeatedString(*response, field, size - 1) : std::string()); break;
      default: break;
      }
    }
    for (int k = 0; k < -delta && reflection->FieldSize(*response, field) > 0; ++k)
      reflection->RemoveLast(response.get(), field);
    break;
  }
  payload = response->SerializeAsString();
}

// ---------------------------------------------------------------------------
// Notifications

void Instrument::Send(const MP::ServerPublishMessage& message) { mSink.PublishFrame(message.SerializeAsString()); }

void Instrument::PublishValueChanged(const SimObject& object) {
  MP::ServerPublishMessage m;
  m.set_object_id(object.id);
  auto* changed = m.mutable_object_value_changed();
  *changed->mutable_value() = object.value;
  changed->set_value_as_text(ValueText(object));
  Send(m);
}

void Instrument::PublishSoundChanges(const SoundDatabase::Changes& changes) {
  auto publish = [this](const std::set<int64_t>& ids, int kind) {
    if (ids.empty())
      return;
    MP::ServerPublishMessage m;
    m.set_object_id(1);
    const std::vector<int64_t> sorted(ids.begin(), ids.end());
    if (kind == 300)
      WriteRangePairs(sorted, m.mutable_sound_library_sound_added()->mutable_id_range());
    else if (kind == 301)
      WriteRangePairs(sorted, m.mutable_sound_library_sound_removed()->mutable_id_range());
    else
      WriteRangePairs(sorted, m.mutable_sound_library_sound_changed()->mutable_id_range());
    Send(m);
  };
  publish(changes.added, 300);
  publish(changes.removed, 301);
  publish(changes.changed, 302);
  for (int64_t view : changes.views) {
    MP::ServerPublishMessage m;
    m.set_object_id(view);
    m.mutable_sound_database_view_updated();
    Send(m);
  }
}

void Instrument::PublishUndoStatus(int64_t undoManagerId) {
  MP::ServerPublishMessage m;
  m.set_object_id(undoManagerId);
  *m.mutable_undo_status_changed()->mutable_status() = StatusOf(mUndo[undoManagerId]);
  Send(m);
}

MP::UndoStatus Instrument::StatusOf(const UndoState& state) const {
  MP::UndoStatus s;
  s.set_can_undo(!state.undo.empty());
  s.set_can_redo(!state.redo.empty());
  if (!state.undo.empty())
    s.set_undo_description(state.undo.back());
  if (!state.redo.empty())
    s.set_redo_description(state.redo.back());
  s.set_is_dirty(state.dirty);
  return s;
}

// ---------------------------------------------------------------------------
// Object helpers

SimObject* Instrument::Resolve(const MP::ObjectPath& path) {
  if (path.object_path_type_case() == MP::ObjectPath::kId)
    return path.id() == 0 ? nullptr : mTree.Find(path.id());
  if (path.object_path_type_case() == MP::ObjectPath::kPath)
    return mTree.FindPath(path.path());
  return nullptr;
}

std::string Instrument::ValueText(const SimObject& object) {
  return ValueText(mTree.FindDescriptor(object.descriptorId), object.value);
}

std::string Instrument::ValueText(const SimDescriptor* descriptor, const MP::Value& value) {
  auto asInt64 = [&value]() -> int64_t {
    switch (value.value_type_case()) {
    case MP::Value::kIntValue: return value.int_value();
    case MP::Value::kInt64Value: return value.int_64_value();
    case MP::Value::kFloatValue: return static_cast<int64_t>(value.float_value());
    default: return 0;
    }
  };
  if (descriptor) {
    switch (descriptor->descriptor.type()) {
    case MP::ParameterDescriptor::DATABASE_SELECTOR: {
      const DbRecord* record = mDb.Find(asInt64());
      return record ? record->info.name() : std::string();
    }
    case MP::ParameterDescriptor::STRING_LIST: {
      const int64_t index = asInt64() - descriptor->descriptor.min_value().int_value();
      return index >= 0 && index < static_cast<int64_t>(descriptor->stringList.size())
                 ? descriptor->stringList[static_cast<size_t>(index)]
                 : std::string();
    }
    case MP::ParameterDescriptor::TOGGLE: return asInt64() != 0 ? "On" : "Off";
    default: break;
    }
  }
  switch (value.value_type_case()) {
  case MP::Value::kStringValue: return value.string_value();
  case MP::Value::kFloatValue: {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value.float_value()));
    return text;
  }
  case MP::Value::kIntValue:
  case MP::Value::kInt64Value: return std::to_string(asInt64());
  default: return std::string();
  }
}

bool Instrument::SetObjectValue(SimObject& object, const MP::Value& value) {
  if (!object.hasValue)
    return false;
  object.value = value;
  PublishValueChanged(object);
  if (object.id == mSetListSelect && value.value_type_case() == MP::Value::kInt64Value)
    LoadActiveSetList(value.int_64_value());
  return true;
}

// Selecting a set list loads its name and slots into the live objects.
void Instrument::LoadActiveSetList(int64_t rowId) {
  const DbRecord* record = mDb.Find(rowId);
  if (!record || record->dataType != DataType::kSoundList)
    return;
  ParsedImage parsed;
  std::string error;
  MP::SoundList list;
  if (!ParseImage(record->image, parsed, error) ||
      !list.ParseFromArray(record->image.data() + parsed.payloads[0].first,
                           static_cast<int>(parsed.payloads[0].second)))
    return;
  SimObject* name = mTree.Find(mSetListName);
  if (name && name->value.string_value() != record->info.name()) {
    name->value = StringValue(record->info.name());
    PublishValueChanged(*name);
  }
  SimObject* items = mTree.Find(mSetListItems);
  for (size_t i = 0; items && i < items->children.size(); ++i) {
    const DbRecord* slot = i < static_cast<size_t>(list.item_size()) ? mDb.FindByUuid(list.item(static_cast<int>(i)).uuid())
                                                                     : nullptr;
    const int64_t row = slot ? slot->rowId : mSeed.initPerformanceRow;
    SimObject* child = mTree.Find(items->children[i]);
    if (child && child->value.int_64_value() != row) {
      child->value = Int64Value(row);
      PublishValueChanged(*child);
    }
  }
}

// ---------------------------------------------------------------------------
// Control API

void Instrument::FailNthCall(const std::string& method, int nth, int32_t result) {
  std::lock_guard<std::mutex> guard(mLock);
  MethodFaults& f = mFaults[method];
  f.failResultAt[f.calls + nth] = result;
}

void Instrument::SetCountSkew(const std::string& method, int delta) {
  std::lock_guard<std::mutex> guard(mLock);
  mFaults[method].countSkew = delta;
}

void Instrument::ClearFaults() {
  std::lock_guard<std::mutex> guard(mLock);
  for (auto& [name, f] : mFaults) {
    const int calls = f.calls;
    f = MethodFaults();
    f.calls = calls;
  }
  mAddClientId = 0;
  mAddResult = 0;
  mTree.SetRootHidden(false);
  mCheckpointBeforeReply = false;
  mUndoStatusMissing = false;
  mLaneStatusCount = 6;
}

void Instrument::SetIdentification(const std::string& apiName, int32_t apiVersion, const std::string& productCode,
                                   const std::string& firmwareVersion) {
  std::lock_guard<std::mutex> guard(mLock);
  mApiName = apiName;
  mApiVersion = apiVersion;
  mProductCode = productCode;
  mFirmwareVersion = firmwareVersion;
  if (SimObject* version = mTree.FindPath("|System Preferences|Version|Version"))
    version->value = StringValue(firmwareVersion);
}

void Instrument::SetAddResponse(int32_t clientId, int32_t result) {
  std::lock_guard<std::mutex> guard(mLock);
  mAddClientId = clientId;
  mAddResult = result;
}

void Instrument::SetRootMissing(bool missing) {
  std::lock_guard<std::mutex> guard(mLock);
  mTree.SetRootHidden(missing);
}

void Instrument::SetCheckpointBeforeReply(bool before) {
  std::lock_guard<std::mutex> guard(mLock);
  mCheckpointBeforeReply = before;
}

void Instrument::SetUndoStatusMissing(bool missing) {
  std::lock_guard<std::mutex> guard(mLock);
  mUndoStatusMissing = missing;
}

void Instrument::SetLaneStatusCount(int lanes) {
  std::lock_guard<std::mutex> guard(mLock);
  mLaneStatusCount = std::clamp(lanes, 0, 64);
}

void Instrument::SetCalibrationData(const std::string& bytes) {
  std::lock_guard<std::mutex> guard(mLock);
  mCalibration = bytes;
}

void Instrument::Publish(const MP::ServerPublishMessage& message) {
  std::lock_guard<std::mutex> guard(mLock);
  Send(message);
}

void Instrument::PublishRaw(const std::string& frame) {
  std::lock_guard<std::mutex> guard(mLock);
  mSink.PublishFrame(frame);
}

bool Instrument::PublishNotice(const std::string& name, int64_t objectId) {
  const auto frame = BuildNotice(name, objectId);
  if (!frame)
    return false;
  PublishRaw(*frame);
  return true;
}

void Instrument::PublishCollectionChange(bool added, const std::vector<std::string>& names,
                                         const std::vector<std::string>& uuidTexts) {
  MP::ServerPublishMessage m;
  m.set_object_id(1);
  auto fill = [&](auto* change) {
    for (const auto& n : names)
      change->add_name(n);
    for (const auto& u : uuidTexts)
      change->add_uuid(u);
  };
  if (added)
    fill(m.mutable_sound_library_collection_added());
  else
    fill(m.mutable_sound_library_collection_removed());
  Publish(m);
}

bool Instrument::RenameItem(int64_t rowId, const std::string& name) {
  std::lock_guard<std::mutex> guard(mLock);
  const DbRecord* record = mDb.Find(rowId);
  if (!record || !IsValidUtf8(name))
    return false;
  ParsedImage parsed;
  std::string error;
  if (!ParseImage(record->image, parsed, error))
    return false;
  MP::ObjectInfo info = record->info;
  info.set_name(name);
  std::string image = ReplaceObjectInfo(record->image, parsed, info);
  SoundDatabase::Changes changes;
  mDb.Replace(rowId, record->dataType, std::move(info), std::move(image), changes);
  PublishSoundChanges(changes);
  return true;
}

bool Instrument::SelectPerformance(int64_t rowId) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* select = mTree.Find(mPerformanceSelect);
  return select && mDb.Find(rowId) && SetObjectValue(*select, Int64Value(rowId));
}

bool Instrument::SelectSetList(int64_t rowId) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* select = mTree.Find(mSetListSelect);
  const DbRecord* record = mDb.Find(rowId);
  return select && record && record->dataType == DataType::kSoundList && SetObjectValue(*select, Int64Value(rowId));
}

bool Instrument::ChangeSetListSlot(int slot, int64_t performanceRowId) {
  std::lock_guard<std::mutex> guard(mLock);
  SimObject* items = mTree.Find(mSetListItems);
  if (!items || slot < 0 || slot >= static_cast<int>(items->children.size()) || !mDb.Find(performanceRowId))
    return false;
  return SetObjectValue(*mTree.Find(items->children[static_cast<size_t>(slot)]), Int64Value(performanceRowId));
}

std::vector<RecordedCall> Instrument::Calls(const std::string& method) const {
  std::lock_guard<std::mutex> guard(mLock);
  if (method.empty())
    return mCalls;
  std::vector<RecordedCall> out;
  for (const auto& c : mCalls)
    if (c.method == method)
      out.push_back(c);
  return out;
}

int Instrument::CallCount(const std::string& method) const {
  std::lock_guard<std::mutex> guard(mLock);
  const auto it = mFaults.find(method);
  return it == mFaults.end() ? 0 : it->second.calls;
}

std::vector<std::pair<std::string, int32_t>> Instrument::Popups() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mPopups;
}

std::vector<bool> Instrument::ActivityLocks() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mActivity;
}

std::vector<MP::SetDateTimeRequest> Instrument::DateTimes() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mDateTimes;
}

std::vector<int32_t> Instrument::RemovedClients() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mRemovedClients;
}

std::string Instrument::CalibrationData() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mCalibration;
}

int64_t Instrument::ObjectId(const std::string& path) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = mTree.FindPath(path);
  return o ? o->id : 0;
}

MP::Value Instrument::ObjectValue(const std::string& path) {
  std::lock_guard<std::mutex> guard(mLock);
  const SimObject* o = mTree.FindPath(path);
  return o ? o->value : MP::Value();
}

} // namespace Aldervine::Simulator
