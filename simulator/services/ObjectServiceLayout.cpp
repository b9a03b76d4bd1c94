// The instrument's object tree as the librarian finds it: system preferences
// with the firmware version, the set-list objects, the current performance,
// and the descriptors of their values.

#include "simulator/services/ObjectService.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {

// Each helper sets exactly one field of the value. That field matters, because InRange compares
// serialized bytes and ValueText branches on the value's case.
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

// Creates the descriptors first, because objects store their descriptor ids. It then builds the
// system, lumenfold and performance subtrees, recording the ids that panel edits need. After that
// it builds the stored images, attaches the init record's info, and finally loads the first set
// list.
void ObjectService::BuildLayout(UndoManagers undo, const std::string& firmwareVersion) {
  const SeedSummary& seed = mStore.Seed();

  MP::ParameterDescriptor d;
  d.set_name("Text");
  d.set_type(MP::ParameterDescriptor::STRING);
  d.set_max_text_length(24);
  // The Text descriptor is shared by the firmware Version and the set-list Name. The 24-character
  // limit travels in the descriptor sent to clients.
  const int64_t textDescriptor = mTree.AddDescriptor(d).id;

  d = MP::ParameterDescriptor();
  d.set_name("Set List");
  d.set_type(MP::ParameterDescriptor::DATABASE_SELECTOR);
  d.set_allow_undo(true);
  SimDescriptor& setListSelector = mTree.AddDescriptor(d);
  setListSelector.associatedDatabaseTypes = {DataType::kSoundList};

  // d is reused without a reset, so the Performance selector is also an undoable
  // DATABASE_SELECTOR. It differs only in its name and associated database type.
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
  // Breakpoints put value 25 at mid-travel, so the first half of the control covers 0 to 25 and
  // the second half 25 to 100.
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
  // Values 1, 2 and 3 name Internal, MIDI and USB. The groups place 1 under "Internal" and both 2
  // and 3 under "External". The valid-value list makes IsValidValue accept only int_value 1 to 3.
  clock.stringList = {"Internal", "MIDI", "USB"};
  clock.valueGroups = {0, 1, 1};
  clock.validValues = {IntValue(1), IntValue(2), IntValue(3)};

  // The system tree uses the system undo manager; lumenfold and Current Performance get the
  // performance one.
  SimObject& root = mTree.AddRoot(undo.system);
  const int64_t rootId = root.id;

  SimObject& prefs = mTree.AddChild(rootId, "System Preferences");
  prefs.storable = true;
  prefs.storageType = "SystemPreferences";
  prefs.storageVersion = 1;
  const int64_t prefsId = prefs.id;
  // The nested group gives the path "|System Preferences|Version|Version".
  const int64_t versionId = mTree.AddChild(prefsId, "Version").id;
  SimObject& version = mTree.AddChild(versionId, "Version");
  version.hasValue = true;
  version.value = StringValue(firmwareVersion);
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
  // Source 1 of Brightness resolves to the Clock Source object. These two objects are also the
  // modulation targets that CollectModulationTargets reports.
  brightness.modulationSources[1] = clockObject.id;
  clock.associatedRootObjectId = prefsId;
  mModulationTargets = {{bright.id, brightness.id}, {clockObject.id, clock.id}};

  SimObject& lumenfold = mTree.AddChild(rootId, "lumenfold");
  lumenfold.undoManagerId = undo.performance;
  lumenfold.storable = true;
  lumenfold.storageType = "LumenfoldSettings";
  const int64_t lumenfoldId = lumenfold.id;

  // Selects the first seeded set list. With none seeded, the selector holds 0 and
  // LoadActiveSetList(0) runs at the end.
  const int64_t firstSetList = seed.setListRows.empty() ? 0 : seed.setListRows.front();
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
  // The set list holds no value itself. LoadActiveSetList fills its Name and Items from the
  // selected record.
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
    // i / 16 picks the bank letter A to D, and i % 16 + 1 numbers 1 to 16. So i=0 gives "A1", i=17
    // gives "B2" and i=63 gives "D16". Every slot starts on the init performance row.
    const std::string label = std::string(1, static_cast<char>('A' + i / 16)) + std::to_string(i % 16 + 1);
    SimObject& item = mTree.AddChild(mSetListItems, label);
    item.hasValue = true;
    item.editable = true;
    item.value = Int64Value(seed.initPerformanceRow);
    item.descriptorId = performanceSelector.id;
    item.databaseTypes = {DataType::kPerformance};
  }

  SimObject& current = mTree.AddChild(rootId, "Current Performance");
  current.undoManagerId = undo.performance;
  current.storable = true;
  current.storageType = "Performance";
  current.storageVersion = 2;
  current.databaseTypes = {DataType::kPerformance};
  mCurrentPerformance = current.id;
  SimObject& perfSelect = mTree.AddChild(mCurrentPerformance, "Select");
  perfSelect.hasValue = true;
  perfSelect.editable = true;
  perfSelect.value = Int64Value(seed.initPerformanceRow);
  perfSelect.descriptorId = performanceSelector.id;
  perfSelect.databaseTypes = {DataType::kPerformance};
  mPerformanceSelect = perfSelect.id;
  SimObject& tracks = mTree.AddChild(mCurrentPerformance, "Tracks");
  // Tracks is the only object built here with dynamic children; children created under it take the
  // "Track" storage type.
  tracks.dynamicChildren = true;
  tracks.childStorageType = "Track";
  mTracks = tracks.id;
  mTree.AddChild(mTracks, "Track 1");

  // Whole-object stored forms: deterministic images of the objects' values.
  for (int64_t id : {prefsId, lumenfoldId, mCurrentPerformance}) {
    // Walks descendants depth-first with a stack, appending the serialized bytes of each value.
    // Popping from the back visits the last child first. For preferences the order is Clock
    // Source, then Brightness, then the nested Version string.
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
    // No object info is embedded. These images are built before LoadActiveSetList runs, so
    // lumenfold's image holds the empty name and init slots.
    o->buffer = BuildImage(o->storageType, o->storageVersion, payload, nullptr);
  }
  mStore.Read([&](const SoundDatabase& db) {
    // A missing init row leaves Current Performance without info and without a database row id.
    if (const DbRecord* init = db.Find(seed.initPerformanceRow)) {
      current.hasInfo = true;
      current.info = init->info;
      current.databaseRowId = init->rowId;
    }
  });
  // Runs after the images are built, so loading the set list changes the live Name and Items but
  // not lumenfold's stored image.
  LoadActiveSetList(firstSetList);
}

} // namespace Aldervine::Simulator
