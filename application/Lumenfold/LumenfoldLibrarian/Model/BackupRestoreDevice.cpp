/*
 * Carries out the backup and restore workers' instrument calls over the application's device
 * connection. Settings objects and the version are reached by path through the connection's object
 * lookup. Row ids come from a temporary filtered database view. Batch export, import and deletion
 * go through the connection's sound library, cast to its remote kind; each of these returns false
 * when that cast gives null. Nothing is kept between calls but the connection reference.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreDevice.h"

#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Parameter/ParameterValue.h"

namespace Aldervine::Lumenfold {

namespace {
constexpr const char* kVersionObjectPath = "|System Preferences|Version|Version";
}

std::shared_ptr<RemoteSoundLibrary> DeviceBackupRestoreDevice::Library() {
  return std::dynamic_pointer_cast<RemoteSoundLibrary>(mDevice.GetSoundLibrary());
}

// Returns empty, not a failure, when the version object is missing or its value is not a string,
// so a backup still proceeds with an empty version in its header.
std::string DeviceBackupRestoreDevice::ReadProductVersion() {
  const boost::intrusive_ptr<Object> object = mDevice.GetObject(kVersionObjectPath);
  if (object == nullptr)
    return {};
  const ParameterValue value = object->GetValue();
  return value.IsString() ? std::string(value.GetConstString()) : std::string();
}

// All the given types go into one search condition, so a kind made of several data types (the wave
// sequence lane presets' three) is read through one view.
bool DeviceBackupRestoreDevice::GetRowIds(const std::vector<BackupDataType>& types, std::vector<long long>& rowIds) {
  SoundDatabaseViewBase::SearchCondition search;
  for (const BackupDataType type : types)
    search.add_data_type(type);
  // A temporary view of the kind, deleted on the instrument as it goes.
  const auto view = mDevice.CreateFilteredDatabaseView(search);
  if (view == nullptr)
    return false;
  SparseSet<long long> ids;
  if (!view->GetAllRowIDs(ids))
    return false;
  // Cleared only once the view has been read, so on any failure the caller's vector keeps what it
  // had.
  rowIds.clear();
  // Each range is half-open [start, end): ranges [3,6) and [9,10) give 3, 4, 5, 9.
  for (int range = 0; range < ids.GetNumRanges(); ++range)
    for (long long id = ids.GetRange(range).start; id < ids.GetRange(range).end; ++id)
      rowIds.push_back(id);
  return true;
}

bool DeviceBackupRestoreDevice::ExportToBuffers(const std::vector<long long>& rowIds,
                                                std::vector<std::string>& images) {
  const auto library = Library();
  // Only whether the library call succeeded; the caller checks that one image came per row id.
  return library != nullptr && library->ExportToBuffers(rowIds, &images);
}

bool DeviceBackupRestoreDevice::DeleteAllSoundsForType(const std::vector<BackupDataType>& types) {
  const auto library = Library();
  return library != nullptr && library->DeleteAllSoundsForType(types);
}

// On failure numImported is left as the caller set it; the caller compares it with the batch size.
bool DeviceBackupRestoreDevice::ImportFromBuffers(const std::vector<std::string>& images, int64_t& numImported) {
  const auto library = Library();
  if (library == nullptr)
    return false;
  SoundLibraryBase::ImportResult result;
  // Default-constructed import options.
  if (!library->ImportFromBuffers(images, SoundLibraryBase::ImportOption(), result))
    return false;
  numImported = result.mNumRecordsImported;
  return true;
}

bool DeviceBackupRestoreDevice::WriteObjectToBuffer(const std::string& path, std::string& buffer) {
  const boost::intrusive_ptr<Object> object = mDevice.GetObject(path);
  // A missing object gives false with the buffer untouched; the caller also treats an empty buffer
  // as a failure.
  return object != nullptr && object->WriteToBuffer(&buffer);
}

bool DeviceBackupRestoreDevice::ReadObjectFromBuffer(const std::string& path, const std::string& buffer) {
  const boost::intrusive_ptr<Object> object = mDevice.GetObject(path);
  // A missing object gives false without a call to the instrument.
  return object != nullptr && object->ReadFromBuffer(buffer);
}

} // namespace Aldervine::Lumenfold
