/*
 * Test helpers that turn a string of hex digits into raw bytes, and raw bytes back into upper-case
 * hex pairs separated by single spaces.
 */
#pragma once

#include <cstdio>
#include <string>

namespace lftest {

// "0A 04 08 01" -> the bytes; spaces are ignored.
inline std::string Bytes(const std::string& hex) {
  std::string out;
  // A value of -1 means no digit is waiting to be paired. A final unpaired digit is dropped, so
  // "0A4" gives only 0x0A.
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

} // namespace lftest
