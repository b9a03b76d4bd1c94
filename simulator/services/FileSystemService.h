/*
 * Declares the handlers for the file-system service's requests, each filling a typed response from
 * its typed request, plus two control calls for reading and replacing the calibration bytes
 * directly. The handlers and control calls share one store of file contents and calibration bytes,
 * guarded by a single mutex.
 */
#pragma once

// The file-system service over an in-memory file store ("/media/usb/..."
// paths to bytes) and the calibration data.

#include "API/Message/FileSystemMessages.pb.h"

#include <map>
#include <mutex>
#include <string>

namespace Aldervine::Simulator {

// A forward declaration is enough because Register takes the table only by reference.
class ServiceTable;

class FileSystemService {
public:
  FileSystemService();
  void Register(ServiceTable& table);

  void GetExternalRootPath(const MirxProtocolMessage::GetExternalRootPathRequest& q,
                           MirxProtocolMessage::GetExternalRootPathResponse& r);
  void GetFileList(const MirxProtocolMessage::GetFileListRequest& q, MirxProtocolMessage::GetFileListResponse& r);
  void Synchronize(const MirxProtocolMessage::SynchronizeRequest& q, MirxProtocolMessage::SynchronizeResponse& r);
  void WriteGlobalSettings(const MirxProtocolMessage::WriteGlobalSettingsRequest& q,
                           MirxProtocolMessage::WriteGlobalSettingsResponse& r);
  void WriteFile(const MirxProtocolMessage::WriteFileRequest& q, MirxProtocolMessage::WriteFileResponse& r);
  void DeleteFile(const MirxProtocolMessage::DeleteFileRequest& q, MirxProtocolMessage::DeleteFileResponse& r);
  void StartSystemUpdate(const MirxProtocolMessage::StartSystemUpdateRequest& q,
                         MirxProtocolMessage::StartSystemUpdateResponse& r);
  void GetCalibrationData(const MirxProtocolMessage::GetCalibrationDataRequest& q,
                          MirxProtocolMessage::GetCalibrationDataResponse& r);
  void SetCalibrationData(const MirxProtocolMessage::SetCalibrationDataRequest& q,
                          MirxProtocolMessage::SetCalibrationDataResponse& r);

  // Control.
  std::string CalibrationData() const;
  void SetCalibration(const std::string& bytes);

private:
  // Guards the store; taken alone.
  mutable std::mutex mLock;
  // A std::map holds one entry per path and keeps the paths in sorted order.
  std::map<std::string, std::string> mFiles;
  // The calibration is held as one opaque byte string, guarded by mLock along with mFiles.
  std::string mCalibration;
};

} // namespace Aldervine::Simulator
