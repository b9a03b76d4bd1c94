/*
 * Serves the methods bound under "FileSystemService" over an in-memory map from full path to file
 * bytes, plus a calibration buffer. Folders are not stored: they exist only as leading parts of
 * file paths, so listing, deletion and the update check derive them from the keys. The map and
 * calibration share mLock, taken by each handler that touches them. CalibrationData and
 * SetCalibration read and replace the buffer directly under that lock.
 */
#include "simulator/services/FileSystemService.h"

#include "simulator/services/ServiceTable.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {

// Adds the nodes below `folder` (a path ending without '/') to a list.
void ListFolder(const std::map<std::string, std::string>& files, const std::string& folder, bool recurse,
                google::protobuf::RepeatedPtrField<MP::GetFileListResponse::FileNode>* out) {
  // An empty folder lists from the top. Example: with files "a/b/c.txt" and "a/d.txt" and folder
  // "a", the prefix is "a/" and the entries are "b" (a folder) and "d.txt" (a file). A key equal
  // to the prefix is skipped.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::map<std::string, bool> entries; // name -> is folder
  for (const auto& [path, bytes] : files) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
      continue;
    const std::string rest = path.substr(prefix.size());
    const size_t slash = rest.find('/');
    // The |= makes a name a folder once any path runs past it; the sorted map lists each name
    // once, in order.
    entries[rest.substr(0, slash)] |= slash != std::string::npos;
  }
  for (const auto& [name, isFolder] : entries) {
    auto* node = out->Add();
    node->set_name(name);
    node->set_is_folder(isFolder);
    if (isFolder && recurse)
      ListFolder(files, prefix + name, true, node->mutable_child_node());
  }
}

} // namespace

FileSystemService::FileSystemService() {
  // A fixed 256-byte pattern from the index (byte 0 is 11, byte 1 is 48), answered until a set
  // call replaces it.
  mCalibration.reserve(256);
  for (int i = 0; i < 256; ++i)
    mCalibration.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
}

void FileSystemService::Register(ServiceTable& t) {
  const std::string s = "FileSystemService";
  t.Bind(s, "GetExternalRootPath", this, &FileSystemService::GetExternalRootPath);
  t.Bind(s, "GetFileList", this, &FileSystemService::GetFileList);
  t.Bind(s, "Synchronize", this, &FileSystemService::Synchronize);
  t.Bind(s, "WriteGlobalSettings", this, &FileSystemService::WriteGlobalSettings);
  t.Bind(s, "WriteFile", this, &FileSystemService::WriteFile);
  t.Bind(s, "DeleteFile", this, &FileSystemService::DeleteFile);
  t.Bind(s, "StartSystemUpdate", this, &FileSystemService::StartSystemUpdate);
  t.Bind(s, "GetCalibrationData", this, &FileSystemService::GetCalibrationData);
  t.Bind(s, "SetCalibrationData", this, &FileSystemService::SetCalibrationData);
}

void FileSystemService::GetExternalRootPath(const MP::GetExternalRootPathRequest&, MP::GetExternalRootPathResponse& r) {
  r.set_root_path("/media/usb");
}

void FileSystemService::GetFileList(const MP::GetFileListRequest& q, MP::GetFileListResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  ListFolder(mFiles, q.folder_path(), q.recurse_directories(), r.mutable_file_node());
}

void FileSystemService::Synchronize(const MP::SynchronizeRequest&, MP::SynchronizeResponse&) {}

void FileSystemService::WriteGlobalSettings(const MP::WriteGlobalSettingsRequest&, MP::WriteGlobalSettingsResponse&) {}

void FileSystemService::WriteFile(const MP::WriteFileRequest& q, MP::WriteFileResponse& r) {
  constexpr uint64_t kMaxFile = 64u << 20;
  // The offset is checked first so that kMaxFile minus it cannot wrap; together the checks keep
  // offset plus length within 64 MiB.
  if (q.file_path().empty() || q.file_offset_bytes() > kMaxFile || q.buffer().size() > kMaxFile - q.file_offset_bytes())
    return r.set_result(MP::RESULT_WRONG_PARAMETER);
  std::lock_guard<std::mutex> guard(mLock);
  std::string& file = mFiles[q.file_path()];
  const size_t offset = static_cast<size_t>(q.file_offset_bytes());
  // Writing past the end pads with zero bytes: "ab" at offset 4 of an empty file gives four NULs
  // then "ab". A shorter write inside the file keeps the tail, and an unknown path is created.
  if (file.size() < offset + q.buffer().size())
    file.resize(offset + q.buffer().size(), '\0');
  file.replace(offset, q.buffer().size(), q.buffer());
}

void FileSystemService::DeleteFile(const MP::DeleteFileRequest& q, MP::DeleteFileResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const std::string prefix = q.file_path() + "/";
  bool found = mFiles.erase(q.file_path()) > 0;
  // Because the map is sorted, lower_bound lands on the first key with the prefix and the loop
  // ends at the first key without it.
  for (auto it = mFiles.lower_bound(prefix); it != mFiles.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    if (!q.recursive())
      return r.set_result(MP::RESULT_WRONG_PARAMETER); // a folder that is not empty
    it = mFiles.erase(it);
    found = true;
  }
  // Neither the exact path nor anything below it existed.
  if (!found)
    r.set_result(MP::RESULT_NO_OBJECT);
}

void FileSystemService::StartSystemUpdate(const MP::StartSystemUpdateRequest& q, MP::StartSystemUpdateResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  // Only an exact file key counts, not a folder implied by paths; success changes nothing.
  if (mFiles.count(q.updater_path()) == 0) {
    r.set_result(MP::RESULT_NO_OBJECT);
    r.set_result_string("Updater not found: " + q.updater_path());
    return;
  }
  r.set_result_string("Update started");
}

void FileSystemService::GetCalibrationData(const MP::GetCalibrationDataRequest&, MP::GetCalibrationDataResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  r.set_calibration_data(mCalibration);
}

void FileSystemService::SetCalibrationData(const MP::SetCalibrationDataRequest& q, MP::SetCalibrationDataResponse&) {
  std::lock_guard<std::mutex> guard(mLock);
  mCalibration = q.calibration_data();
}

std::string FileSystemService::CalibrationData() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mCalibration;
}

void FileSystemService::SetCalibration(const std::string& bytes) {
  std::lock_guard<std::mutex> guard(mLock);
  mCalibration = bytes;
}

} // namespace Aldervine::Simulator
