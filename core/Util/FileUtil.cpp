#include "core/Util/FileUtil.h"

#include <cstring>

namespace Aldervine {

namespace {

constexpr char kExcluded[] = "\"#@,;:<>*^|?\\/.\r\n";
constexpr char kExcludedWhitespace[] = " \t";

bool IsTrailingWhitespace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

std::string FileUtil::CreateLegalFileName(const std::string& name, bool removeWhitespace) {
  std::string result;
  result.reserve(name.size());
  for (char c : name) {
    // Byte-wise: bytes of multi-byte UTF-8 characters are all >= 0x80 and never match.
    if (c != '\0' && std::strchr(kExcluded, c) != nullptr)
      continue;
    if (removeWhitespace && c != '\0' && std::strchr(kExcludedWhitespace, c) != nullptr)
      continue;
    result.push_back(c);
  }

  if (result.size() > kMaxFileNameBytes) {
    // Cut before a character that would otherwise be split, so that the name
    // stays valid UTF-8. A UTF-8 character has at most three continuation
    // bytes; a longer run is not UTF-8 and is cut as plain bytes.
    std::size_t cut = kMaxFileNameBytes;
    int stepsBack = 0;
    while (stepsBack < 3 && IsUtf8Continuation(static_cast<unsigned char>(result[cut]))) {
      --cut;
      ++stepsBack;
    }
    if (IsUtf8Continuation(static_cast<unsigned char>(result[cut])))
      cut = kMaxFileNameBytes;
    result.resize(cut);
  }

  while (!result.empty() && IsTrailingWhitespace(static_cast<unsigned char>(result.back())))
    result.pop_back();
  return result;
}

} // namespace Aldervine
