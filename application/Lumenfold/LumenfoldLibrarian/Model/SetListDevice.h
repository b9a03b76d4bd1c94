#pragma once

// What the set-list editors ask of the instrument, over the application's
// device connection: records by row id or UUID, the row id of a UUID and back,
// a set list's stored image in and out, the instrument's objects, its popup
// and its activity lock. Every operation may be called from any thread, and
// fails (false, null, nothing sent) while no instrument is connected.

#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListRefresh.h"

#include <memory>
#include <string>

namespace Aldervine {
class RemoteSoundLibrary;
}

namespace Aldervine::Lumenfold {

class SetListDevice : public SetListRecordReader {
public:
  explicit SetListDevice(DeviceConnection& device) : mDevice(device) {}

  bool ReadRecord(long long rowId, Record& record) override;
  bool ReadRecord(const Poco::UUID& uuid, Record& record) override;
  bool ReadRecords(const SparseSet<long long>& rowIds, Records& records) override;
  // False also when the instrument knows no row of the UUID.
  bool GetRowIdForUuid(const Poco::UUID& uuid, long long& rowId);
  bool GetUuidForRowId(long long rowId, Poco::UUID& uuid);
  bool ExportToBuffer(long long rowId, std::string& image);
  // With the default options: the instrument replaces the item whose UUID
  // the image's metadata names.
  bool ImportFromBuffer(const std::string& image);

  boost::intrusive_ptr<Object> GetObject(const std::string& path) { return mDevice.GetObject(path); }
  std::string GetProductNameCode() const { return mDevice.GetProductNameCode(); }
  void ShowPopupMessage(const std::string& text, int timeMs) { mDevice.ShowPopupMessage(text, timeMs); }
  void PreventActivity(bool prevent) { mDevice.PreventActivity(prevent); }
  bool IsConnected() const { return !mDevice.IsConnectionClosed(); }

  // The sound library of the current connection, for listening to it.
  std::shared_ptr<SoundLibraryBase> GetSoundLibrary() { return mDevice.GetSoundLibrary(); }
  DeviceConnection& GetConnection() const { return mDevice; }

private:
  std::shared_ptr<RemoteSoundLibrary> Library();

  DeviceConnection& mDevice;
};

} // namespace Aldervine::Lumenfold
