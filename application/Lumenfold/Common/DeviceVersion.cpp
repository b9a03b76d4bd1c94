/*
 * Parses dotted version texts and tests an instrument's firmware version against a minimum.
 * SplitAtDots cuts a text into parts, ReadVersionPart turns each part into an int that saturates
 * instead of overflowing, and IsDeviceVersionAccepted compares major, minor and patch in that
 * order.
 */
#include "application/Lumenfold/Common/DeviceVersion.h"

#include <array>
#include <climits>
#include <cstddef>
#include <vector>

namespace Aldervine::Lumenfold {

namespace {

// Empty parts are kept: "1..3" has three parts, "1.0.3." four.
std::vector<std::string_view> SplitAtDots(std::string_view text) {
  // The parts are views into the caller's text and are valid only while that text is.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int ReadVersionPart(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  // The negative limit is 2147483648, so "-99999999999" reads as INT_MIN, and "99999999999" reads
  // as INT_MAX.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Because this is checked after every digit, value never grows past ten times the limit, so
    // the long long cannot overflow.
    if (value >= limit) {
      value = limit;
      // The rest of the digits cannot bring it back into range.
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

bool IsDeviceVersionAccepted(std::string_view deviceVersion, std::string_view minimumVersion) {
  if (minimumVersion.empty())
    return true;

  std::array<int, 3> minimum{0, 0, 0};
  const auto minimumParts = SplitAtDots(minimumVersion);
  // Parts of the minimum after the third are ignored: "2.4" reads as {2, 4, 0}.
  for (std::size_t i = 0; i < minimum.size() && i < minimumParts.size(); ++i)
    minimum[i] = ReadVersionPart(minimumParts[i]);

  const auto deviceParts = SplitAtDots(deviceVersion);
  if (deviceParts.size() != 3)
    return false;
  const int major = ReadVersionPart(deviceParts[0]);
  const int minor = ReadVersionPart(deviceParts[1]);
  const int patch = ReadVersionPart(deviceParts[2]);

  // With device "2.5.0" and minimum "2.4.1", the majors are equal and minor 5 > 4, so the version
  // is accepted without looking at the patch.
  if (major != minimum[0])
    return major > minimum[0];
  if (minor != minimum[1])
    return minor > minimum[1];
  return patch >= minimum[2];
}

} // namespace Aldervine::Lumenfold
