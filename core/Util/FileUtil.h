#pragma once

#include <string>

namespace Aldervine {

class FileUtil {
public:
  // Turns an item name into a name usable for a file: drops the characters
  // that file systems or our own path syntax refuse, keeps at most 128 bytes
  // (never half a UTF-8 character) and trims trailing white space. The
  // result may be empty. With removeWhitespace, spaces and tabs go too.
  static std::string CreateLegalFileName(const std::string& name, bool removeWhitespace);

  static constexpr std::size_t kMaxFileNameBytes = 128;
};

} // namespace Aldervine
