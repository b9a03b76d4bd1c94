#pragma once

#include <string_view>

namespace Aldervine::Lumenfold {

// Reads one part of a version text the way the C library's atoi reads a
// number (leading blanks, an optional sign, then digits; no digits read as 0),
// except that a number beyond the range of int saturates instead of
// overflowing: the instrument's text is untrusted.
int ReadVersionPart(std::string_view text);

// Whether the instrument's firmware version is at least the minimum. The
// firmware version must have exactly three dot-separated parts; missing parts
// of the minimum read as 0. An empty minimum accepts every version.
bool IsDeviceVersionAccepted(std::string_view deviceVersion, std::string_view minimumVersion);

} // namespace Aldervine::Lumenfold
