/*
 * Sends each file-system request to the instrument as one blocking service call and reports the
 * outcome as a bool or, for the root path, as an empty Poco::Path on failure. Each public method
 * fills a request message, sends it through CallFileSystemService with a deadline, and then checks
 * the response's result with ResultOK. Most calls use the client's RPC timeout; WriteFile uses the
 * long RPC timeout and StartSystemUpdate a fixed constant. Paths cross the wire in Unix form in
 * both directions. GetFileList turns the nested node messages into FileNode trees through the
 * recursive BuildFileNodeList, and the class keeps no state besides the client pointer.
 */
#include "core/API/Client/RemoteFileSystem.h"
#include "core/API/Client/ServiceCall.h"

#include "core/API/Client/Client.h"
#include "core/Util/Logger.h"

#include "API/Message/FileSystemMessages.mrpc.h"

#include <exception>

namespace Aldervine {

namespace MP = MirxProtocolMessage;

namespace {

// One call of the file-system service; false after a transport failure,
// logged as "RemoteFileSystem::<operation>. MRPC Error: ...".
template <class Request, class Response, class Method>
bool CallFileSystemService(Client* client, Method method, const Request& request, Response& response, long deadline,
                           const char* operation) {
  // The "RemoteFileSystem" label and the operation name go to the shared logged call, so each
  // transport failure is logged under both names.
  return CallServiceStubLogged(client->GetFileSystemService(), method, request, response, deadline, "RemoteFileSystem",
                               operation);
}

// A non-OK result is logged with the operation's failure text.
template <class Response>
bool ResultOK(const Response& response, const char* failureText) {
  // Callers reach this only after the transport call succeeded, through && or ||, so one failure
  // gives one log line, not two.
  if (response.result() == MP::RESULT_OK)
    return true;
  Logger::WriteFormattedToSystemLogger("%s", failureText);
  return false;
}

// Requests always carry the Unix form of a path, whatever the host's native style.
std::string UnixPath(const Poco::Path& path) { return path.toString(Poco::Path::PATH_UNIX); }

// Used only by StartSystemUpdate in place of the client's RPC timeout.
constexpr long kSystemUpdateDeadlineMs = 30000;

} // namespace

// Failure of the call, a non-OK result and an unparsable answer all give a default Poco::Path.
Poco::Path RemoteFileSystem::GetExternalRootPath() {
  MP::GetExternalRootPathRequest request;
  MP::GetExternalRootPathResponse response;
  if (!CallFileSystemService(mClient, &MP::FileSystemService_Stub::GetExternalRootPath, request, response,
                             static_cast<long>(mClient->GetRpcTimeout()), "GetExternalRootPath") ||
      !ResultOK(response, "GetExternalRootPath failed\n"))
    return Poco::Path();
  try {
    // The instrument answers in Unix form, so the text is parsed as such.
    return Poco::Path(response.root_path(), Poco::Path::PATH_UNIX);
  } catch (const std::exception& e) {
    // A path text that does not parse is a failed answer.
    Logger::WriteFormattedToSystemLogger("RemoteFileSystem::GetExternalRootPath. MRPC Error: %s\n", e.what());
    return Poco::Path();
  }
}

// Depth-first copy: the node takes the message's name and folder flag, then gains one child per
// child message, each filled by a recursive call, so the FileNode tree has the same shape as the
// message tree.
void RemoteFileSystem::BuildFileNodeList(FileNode& node, const MP::GetFileListResponse::FileNode& message) {
  node.mName = message.name();
  node.mIsFolder = message.is_folder();
  for (const MP::GetFileListResponse::FileNode& child : message.child_node()) {
    // The child is appended first and then filled through back(); the reference is used before the
    // next append can move the vector.
    node.mChildren.emplace_back();
    BuildFileNodeList(node.mChildren.back(), child);
  }
}

// Appends to nodes and never clears it; after any failure nodes is left exactly as it came in.
bool RemoteFileSystem::GetFileList(const Poco::Path& folder, std::vector<FileNode>& nodes, bool recurse) {
  MP::GetFileListRequest request;
  request.set_folder_path(UnixPath(folder));
  // Asks the service whether to include nested folders; the nesting that comes back is copied as
  // sent.
  request.set_recurse_directories(recurse);
  MP::GetFileListResponse response;
  if (!CallFileSystemService(mClient, &MP::FileSystemService_Stub::GetFileList, request, response,
                             static_cast<long>(mClient->GetRpcTimeout()), "GetFileList") ||
      !ResultOK(response, "GetFileList failed\n"))
    return false;
  for (const MP::GetFileListResponse::FileNode& entry : response.file_node()) {
    nodes.emplace_back();
    BuildFileNodeList(nodes.back(), entry);
  }
  return true;
}

bool RemoteFileSystem::Synchronize() {
  MP::SynchronizeRequest request;
  MP::SynchronizeResponse response;
  // && stops after a transport failure, so ResultOK runs and logs only when an answer arrived.
  return CallFileSystemService(mClient, &MP::FileSystemService_Stub::Synchronize, request, response,
                               static_cast<long>(mClient->GetRpcTimeout()), "Synchronize") &&
         ResultOK(response, "Synchronize failed\n");
}

bool RemoteFileSystem::WriteGlobalSettings() {
  MP::WriteGlobalSettingsRequest request;
  MP::WriteGlobalSettingsResponse response;
  return CallFileSystemService(mClient, &MP::FileSystemService_Stub::WriteGlobalSettings, request, response,
                               static_cast<long>(mClient->GetRpcTimeout()), "WriteGlobalSettings") &&
         ResultOK(response, "WriteGlobalSettings failed\n");
}

// Uses the long RPC timeout instead of the client's normal one; offsetBytes says where in the file
// the buffer goes.
bool RemoteFileSystem::WriteFile(const Poco::Path& file, unsigned long long offsetBytes, const std::string& bytes) {
  MP::WriteFileRequest request;
  request.set_file_path(UnixPath(file));
  request.set_file_offset_bytes(offsetBytes);
  request.set_buffer(bytes);
  MP::WriteFileResponse response;
  return CallFileSystemService(mClient, &MP::FileSystemService_Stub::WriteFile, request, response,
                               static_cast<long>(mClient->GetLongRpcTimeout()), "WriteFile") &&
         ResultOK(response, "WriteFile failed\n");
}

bool RemoteFileSystem::DeleteFile(const Poco::Path& path, bool recursive) {
  MP::DeleteFileRequest request;
  request.set_file_path(UnixPath(path));
  request.set_recursive(recursive);
  MP::DeleteFileResponse response;
  return CallFileSystemService(mClient, &MP::FileSystemService_Stub::DeleteFile, request, response,
                               static_cast<long>(mClient->GetRpcTimeout()), "DeleteFile") &&
         ResultOK(response, "DeleteFile failed\n");
}

// resultText is filled whenever an answer arrives, even a non-OK one, but is left untouched after
// a transport failure.
bool RemoteFileSystem::StartSystemUpdate(const Poco::Path& updater, std::string* resultText) {
  MP::StartSystemUpdateRequest request;
  request.set_updater_path(UnixPath(updater));
  MP::StartSystemUpdateResponse response;
  if (!CallFileSystemService(mClient, &MP::FileSystemService_Stub::StartSystemUpdate, request, response,
                             kSystemUpdateDeadlineMs, "StartSystemUpdate"))
    return false;
  // Handed over whatever the result: the text says why an update did not start.
  if (resultText != nullptr)
    *resultText = response.result_string();
  return ResultOK(response, "StartSystemUpdate failed\n");
}

bool RemoteFileSystem::GetCalibrationData(std::string* data) {
  MP::GetCalibrationDataRequest request;
  MP::GetCalibrationDataResponse response;
  if (!CallFileSystemService(mClient, &MP::FileSystemService_Stub::GetCalibrationData, request, response,
                             static_cast<long>(mClient->GetRpcTimeout()), "GetCalibrationData"))
    return false;
  // Written before the result check, so a non-OK answer still overwrites *data with whatever the
  // response carries.
  if (data != nullptr)
    *data = response.calibration_data();
  return ResultOK(response, "GetCalibrationData failed\n");
}

bool RemoteFileSystem::SetCalibrationData(const std::string& data) {
  MP::SetCalibrationDataRequest request;
  request.set_calibration_data(data);
  MP::SetCalibrationDataResponse response;
  return CallFileSystemService(mClient, &MP::FileSystemService_Stub::SetCalibrationData, request, response,
                               static_cast<long>(mClient->GetRpcTimeout()), "SetCalibrationData") &&
         ResultOK(response, "SetCalibrationData failed\n");
}

} // namespace Aldervine
