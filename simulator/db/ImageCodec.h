#pragma once

// The simulator's own reader and writer of stored-file images ("Mirx", a sized
// FileInfo header, then sized payloads). It is deliberately independent of the
// client's storage code, so that tests of that code have an independent oracle
// on the other side of the wire.

#include "Storage/ObjectInfo.pb.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Aldervine::Simulator {

struct PayloadEntry {
  std::string type;
  int32_t version = 0;
  int32_t numItems = 0;
};

struct ParsedImage {
  std::vector<PayloadEntry> entries;
  // Byte span of each payload message (without its length prefix), one per entry.
  std::vector<std::pair<size_t, size_t>> payloads;
  // Index of the first "ObjectInfo" entry after entry 0, or -1.
  int objectInfoIndex = -1;
  MirxProtocolMessage::ObjectInfo info;

  const std::string& TypeName() const { return entries.front().type; }
  int32_t Version() const { return entries.front().version; }
};

// Parses a whole image; every length is checked against the bytes left and
// nothing is allocated from a declared count. Trailing bytes after the last
// payload are refused. On failure `error` names the first check that failed.
bool ParseImage(std::string_view bytes, ParsedImage& out, std::string& error);

// Builds the simple layout: entry {type, version, 1}, optionally {"ObjectInfo", 0, 1},
// then the payload bytes and the serialised info.
std::string BuildImage(std::string_view typeName, int32_t version, std::string_view payload,
                       const MirxProtocolMessage::ObjectInfo* info);

// Replaces the "ObjectInfo" payload of a parsed image, keeping every other byte;
// an image without one gets the entry appended (its header is then rewritten).
std::string ReplaceObjectInfo(std::string_view image, const ParsedImage& parsed,
                              const MirxProtocolMessage::ObjectInfo& info);

// Header encoding, exposed for tests of byte layouts.
std::string EncodeFileInfo(const std::vector<PayloadEntry>& entries);

} // namespace Aldervine::Simulator
