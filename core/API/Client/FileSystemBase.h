#pragma once

#include <Poco/Path.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Aldervine {

// One entry of a file listing, with its children in the instrument's order.
struct FileNode {
  std::string mName;
  bool mIsFolder = false;
  std::vector<FileNode> mChildren;
};

// A file system the librarian can list and write. Results are true on success.
class FileSystemBase {
public:
  virtual ~FileSystemBase() = default;
  // An empty path on failure.
  virtual Poco::Path GetExternalRootPath() = 0;
  // Appends one node per entry; the vector is not cleared first.
  virtual bool GetFileList(const Poco::Path& folder, std::vector<FileNode>& nodes, bool recurse) = 0;
  virtual bool Synchronize() = 0;
  virtual bool WriteFile(const Poco::Path& file, unsigned long long offsetBytes, const std::string& bytes) = 0;
  virtual bool DeleteFile(const Poco::Path& path, bool recursive) = 0;
  // The result text is handed over whenever a response arrives.
  virtual bool StartSystemUpdate(const Poco::Path& updater, std::string* resultText) = 0;
  // The data is handed over whenever a response arrives.
  virtual bool GetCalibrationData(std::string* data) = 0;
  virtual bool SetCalibrationData(const std::string& data) = 0;
};

} // namespace Aldervine
