/*
 * Adapts the application's device connection to the workers' instrument interface, so the jobs run
 * against the real instrument. Most operations forward one to one to the connection; the ones
 * needing an object lookup, a database view or the sound library are built in the matching source
 * file.
 */
#pragma once

#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreJobs.h"

#include <memory>

namespace Aldervine {
class RemoteSoundLibrary;
}

namespace Aldervine::Lumenfold {

// The backup and restore workers' instrument: the application's device
// connection. Any thread; everything fails while no instrument is connected.
class DeviceBackupRestoreDevice : public BackupRestoreDevice {
public:
  // Keeps only a reference: the connection must outlive this object.
  explicit DeviceBackupRestoreDevice(DeviceConnection& device) : mDevice(device) {}

  bool IsConnectionClosed() override { return mDevice.IsConnectionClosed(); }
  void ShowPopupMessage(const std::string& text, int timeMs) override { mDevice.ShowPopupMessage(text, timeMs); }
  void PreventActivity(bool prevent) override { mDevice.PreventActivity(prevent); }
  std::string ReadProductVersion() override;
  bool GetRowIds(const std::vector<BackupDataType>& types, std::vector<long long>& rowIds) override;
  bool ExportToBuffers(const std::vector<long long>& rowIds, std::vector<std::string>& images) override;
  bool DeleteAllSoundsForType(const std::vector<BackupDataType>& types) override;
  bool ImportFromBuffers(const std::vector<std::string>& images, int64_t& numImported) override;
  // Looks the object up afresh on each call and keeps nothing, so a later call may still find it
  // gone.
  bool HasObject(const std::string& path) override { return mDevice.GetObject(path) != nullptr; }
  bool WriteObjectToBuffer(const std::string& path, std::string& buffer) override;
  bool ReadObjectFromBuffer(const std::string& path, const std::string& buffer) override;
  // The connection fills data through a pointer; the bytes are passed on without inspection.
  bool GetCalibrationData(std::string& data) override { return mDevice.GetCalibrationData(&data); }
  bool SetCalibrationData(const std::string& data) override { return mDevice.SetCalibrationData(data); }

private:
  // The batch import and export belong to the instrument's library.
  std::shared_ptr<RemoteSoundLibrary> Library();

  // Not owned; shared with the rest of the application.
  DeviceConnection& mDevice;
};

} // namespace Aldervine::Lumenfold
