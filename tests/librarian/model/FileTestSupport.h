#pragma once

// Folders, files and stored-file images for the tests of the librarian's files.

#include "support/PrivateFolder.h"
#include "core/Storage/StorableObjectBase.h"
#include "core/Util/UuidUtil.h"
#include "support/Bytes.h"

#include "Database/SoundList.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lftest {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempFolder : public lftest::PrivateFolder {
public:
  TempFolder() : PrivateFolder("lf-files") {}

  std::string operator/(const std::string& name) const { return (Path() / name).string(); }
  // Every entry, to catch temporary files left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A stored-file image as the instrument exports one item: the item's message
// (a set list stands in for any kind) and its metadata.
inline std::string MakeImage(const std::string& storageType, const std::string& name, int uuidSeed,
                             const std::string& additionalType = {}, std::size_t uuidBytes = 16) {
  MirxProtocolMessage::SoundList message;
  message.set_name(name);
  message.set_note(std::string(static_cast<std::size_t>(uuidSeed % 7), 'n'));
  MirxProtocolMessage::ObjectInfo info;
  info.set_name(name);
  std::string uuid(uuidBytes, '\0');
  for (std::size_t i = 0; i < uuidBytes; ++i)
    uuid[i] = static_cast<char>(uuidSeed + static_cast<int>(i));
  info.set_uuid(uuid);
  if (!additionalType.empty())
    info.add_additional_type(additionalType);
  std::string image;
  Aldervine::StorableObjectBase::WriteToFileBufferStatic(image, message, storageType.c_str(), 0, &info);
  return image;
}

// Sets the process's time zone (a POSIX rule, so no zone database is needed)
// for the life of the object.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* rule) {
    if (const char* old = std::getenv("TZ")) {
      mHadOld = true;
      mOld = old;
    }
    ::setenv("TZ", rule, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (mHadOld)
      ::setenv("TZ", mOld.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

private:
  bool mHadOld = false;
  std::string mOld;
};

} // namespace lftest
