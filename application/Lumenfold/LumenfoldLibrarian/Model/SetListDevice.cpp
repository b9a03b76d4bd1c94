/*
 * Adapts the application's device connection to the record reads of the set-list editors. Each
 * call looks up the connection's current sound library, keeps it only if it is the instrument's
 * remote library, and forwards the request, answering false when there is none.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDevice.h"

#include "core/API/Client/RemoteSoundLibrary.h"

namespace Aldervine::Lumenfold {

// Fetched on every call rather than kept, so each request reaches the current connection's
// library. Null when the connection has no library or it is not a RemoteSoundLibrary.
std::shared_ptr<RemoteSoundLibrary> SetListDevice::Library() {
  // Record reads by row id or UUID belong to the instrument's library, not
  // to the library interface; another library reads nothing.
  return std::dynamic_pointer_cast<RemoteSoundLibrary>(mDevice.GetSoundLibrary());
}

bool SetListDevice::ReadRecord(long long rowId, Record& record) {
  const auto library = Library();
  return library != nullptr && library->ReadRecord(rowId, record);
}

bool SetListDevice::ReadRecord(const Poco::UUID& uuid, Record& record) {
  const auto library = Library();
  return library != nullptr && library->ReadRecord(uuid, record);
}

// The whole set of row ids goes to the remote library's ReadRecord overload for several rows.
bool SetListDevice::ReadRecords(const SparseSet<long long>& rowIds, Records& records) {
  const auto library = Library();
  return library != nullptr && library->ReadRecord(rowIds, records);
}

bool SetListDevice::GetRowIdForUuid(const Poco::UUID& uuid, long long& rowId) {
  const auto library = Library();
  return library != nullptr && library->GetRowIdForUuid(uuid, rowId);
}

bool SetListDevice::GetUuidForRowId(long long rowId, Poco::UUID& uuid) {
  const auto library = Library();
  return library != nullptr && library->GetUuidForRowId(rowId, uuid);
}

bool SetListDevice::ExportToBuffer(long long rowId, std::string& image) {
  const auto library = Library();
  return library != nullptr && library->ExportToBuffer(rowId, &image);
}

// The import result is discarded; only the returned flag reaches the caller.
bool SetListDevice::ImportFromBuffer(const std::string& image) {
  const auto library = Library();
  SoundLibraryBase::ImportResult result;
  return library != nullptr && library->ImportFromBuffer(image, SoundLibraryBase::ImportOption(), result);
}

} // namespace Aldervine::Lumenfold
