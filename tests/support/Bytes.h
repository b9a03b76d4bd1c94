#pragma once

// Bytes written out for exact-byte tests: Bytes("0A 04 08 01") or
// Bytes({0x0A, 0x04}) for the bytes, Hex(bytes) to compare and print them.

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace lftest {

// "0A 04 08 01" -> the bytes; white space is ignored, either case is read.
inline std::string Bytes(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (std::isspace(static_cast<unsigned char>(c)))
      continue;
    else
      throw std::invalid_argument("not hex: " + hex);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0)
    throw std::invalid_argument("odd hex: " + hex);
  return out;
}

// {0x0A, 0x04} -> the bytes.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

// The bytes as "0A 04 08 01".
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
