#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lftest {

// A folder of the caller's own under the temporary directory ($TMPDIR or
// /tmp): mkdtemp picks a name no other process holds, so tests that run side
// by side (ctest -j) never share or delete each other's folders. Removed,
// with everything in it, when the object goes; nothing else is touched.
class PrivateFolder {
public:
  // The name starts with the prefix ("lf-shell" gives "lf-shell-k3Xq9Z").
  // Throws std::runtime_error when no folder can be made.
  explicit PrivateFolder(const std::string& prefix = "lf") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    mPath = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }

  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  std::string String() const { return mPath.string(); }
  // A path inside the folder (not created).
  std::filesystem::path operator/(const std::string& name) const { return mPath / name; }

private:
  std::filesystem::path mPath;
};

} // namespace lftest
