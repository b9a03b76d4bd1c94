#pragma once

#include "core/API/Client/FileSystemBase.h"

namespace MirxProtocolMessage {
class GetFileListResponse_FileNode;
}

namespace Aldervine {

class Client;

// The instrument's file system through its file-system service. Made by the
// client's constructor; lives as long as the client. Every call blocks its
// caller until the answer or the deadline; failures are logged, never thrown.
class RemoteFileSystem : public FileSystemBase {
public:
  explicit RemoteFileSystem(Client* client) : mClient(client) {}

  RemoteFileSystem(const RemoteFileSystem&) = delete;
  RemoteFileSystem& operator=(const RemoteFileSystem&) = delete;

  Poco::Path GetExternalRootPath() override;
  bool GetFileList(const Poco::Path& folder, std::vector<FileNode>& nodes, bool recurse) override;
  bool Synchronize() override;
  bool WriteFile(const Poco::Path& file, unsigned long long offsetBytes, const std::string& bytes) override;
  bool DeleteFile(const Poco::Path& path, bool recursive) override;
  bool StartSystemUpdate(const Poco::Path& updater, std::string* resultText) override;
  bool GetCalibrationData(std::string* data) override;
  bool SetCalibrationData(const std::string& data) override;
  bool WriteGlobalSettings();

  static void BuildFileNodeList(FileNode& node, const MirxProtocolMessage::GetFileListResponse_FileNode& message);

  Client* GetClient() const { return mClient; }

private:
  Client* mClient;
};

} // namespace Aldervine
