/*
 * Reads and writes the stored-file container: four magic bytes, a little-endian 32-bit length and
 * a protobuf-encoded header listing payload entries, then one length-prefixed payload per entry.
 * Parsing walks the header field by field with CodedInputStream and WireFormatLite rather than a
 * generated message, then slices one payload span per entry and parses the first ObjectInfo after
 * entry 0. Building encodes the header with EncodeFileInfo and appends the payloads in header
 * order. ReplaceObjectInfo must be given the ParsedImage that ParseImage produced from the same
 * bytes, because it copies payloads by their recorded offsets.
 */
#include "simulator/db/ImageCodec.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <utility>

namespace Aldervine::Simulator {

namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

// Has no terminating zero, so every use passes the length 4 explicitly.
constexpr char kMagic[4] = {'M', 'i', 'r', 'x'};
// The only header version ParseImage accepts; EncodeFileInfo always writes it as field 1.
constexpr int32_t kContainerVersion = 1;

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Subtracts before comparing so pos + 4 can never overflow; this relies on pos <= size, which
// holds because pos only ever moves past bytes already checked. On failure neither pos nor v is
// touched.
bool GetLe32(std::string_view bytes, size_t& pos, uint32_t& v) {
  if (bytes.size() - pos < 4)
    return false;
  v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

// Reads one sized span; refuses lengths with the top bit set or beyond the end.
bool GetSized(std::string_view bytes, size_t& pos, size_t& start, size_t& length) {
  // A length with the top bit set is refused so that it always fits the int that protobuf calls
  // take later. The second test compares against the bytes left after the prefix: with 10 bytes
  // and pos 8 after reading it, n = 3 fails because only 2 remain.
  uint32_t n = 0;
  if (!GetLe32(bytes, pos, n) || (n & 0x80000000u) != 0 || n > bytes.size() - pos)
    return false;
  start = pos;
  length = n;
  pos += n;
  return true;
}

// The inner braces matter: destroying the CodedOutputStream before tmp is read flushes its buffer
// and trims tmp to the bytes actually written.
void PutVarintField(std::string& out, int field, uint64_t v) {
  std::string tmp;
  {
    google::protobuf::io::StringOutputStream raw(&tmp);
    google::protobuf::io::CodedOutputStream os(&raw);
    os.WriteTag(WireFormatLite::MakeTag(field, WireFormatLite::WIRETYPE_VARINT));
    os.WriteVarint64(v);
  }
  out += tmp;
}

// Same pattern for a length-delimited field: the tag, the varint length, then the raw bytes.
void PutBytesField(std::string& out, int field, std::string_view v) {
  std::string tmp;
  {
    google::protobuf::io::StringOutputStream raw(&tmp);
    google::protobuf::io::CodedOutputStream os(&raw);
    os.WriteTag(WireFormatLite::MakeTag(field, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
    os.WriteVarint32(static_cast<uint32_t>(v.size()));
    os.WriteRaw(v.data(), static_cast<int>(v.size()));
  }
  out += tmp;
}

// proto3: int32 fields at their default are not written; negative ones are
// sign-extended to ten bytes.
void PutInt32Field(std::string& out, int field, int32_t v) {
  // Example: -1 becomes 0xFFFFFFFFFFFFFFFF and takes ten varint bytes, while 0 writes nothing and
  // the reader falls back to its default of 0.
  if (v != 0)
    PutVarintField(out, field, static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// Reads until ReadTag returns 0, which it does at the pushed limit. Known field numbers with an
// unexpected wire type go to SkipField like unknown ones. The type text must be valid UTF-8, and
// the two varints keep only their low 32 bits.
bool ParsePayloadInfo(CodedInputStream& in, PayloadEntry& entry) {
  while (true) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0)
      return true;
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    const auto wire = WireFormatLite::GetTagWireType(tag);
    if (field == 1 && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      if (!WireFormatLite::ReadString(&in, &entry.type))
        return false;
      if (!WireFormatLite::VerifyUtf8String(entry.type.data(), static_cast<int>(entry.type.size()),
                                            WireFormatLite::PARSE, "PayloadInfo.type"))
        return false;
    } else if ((field == 2 || field == 3) && wire == WireFormatLite::WIRETYPE_VARINT) {
      uint64_t v = 0;
      if (!in.ReadVarint64(&v))
        return false;
      (field == 2 ? entry.version : entry.numItems) = static_cast<int32_t>(v);
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      return false;
    }
  }
}

// Appends entries to the caller's vector, which ParseImage has already cleared. version starts at
// 0, so a header without field 1 fails the version check in the caller.
bool ParseFileInfo(std::string_view bytes, int32_t& version, std::vector<PayloadEntry>& entries) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  version = 0;
  while (true) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0)
      return in.ConsumedEntireMessage();
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    const auto wire = WireFormatLite::GetTagWireType(tag);
    if (field == 1 && wire == WireFormatLite::WIRETYPE_VARINT) {
      uint64_t v = 0;
      if (!in.ReadVarint64(&v))
        return false;
      version = static_cast<int32_t>(v);
    } else if (field == 2 && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t length = 0;
      // The entry's length is checked against the bytes left before PushLimit, so the limit can
      // never reach past the header.
      if (!in.ReadVarint32(&length) || length > bytes.size() - static_cast<size_t>(in.CurrentPosition()))
        return false;
      const auto limit = in.PushLimit(static_cast<int>(length));
      PayloadEntry entry;
      // ConsumedEntireMessage confirms that the entry stopped exactly at its limit and not at a
      // stray zero tag; PopLimit then restores the outer limit.
      if (!ParsePayloadInfo(in, entry) || !in.ConsumedEntireMessage())
        return false;
      in.PopLimit(limit);
      entries.push_back(std::move(entry));
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      return false;
    }
  }
}

} // namespace

// Each entry becomes a nested message in field 2. An empty type and zero counts are left out,
// exactly as ParsePayloadInfo defaults them, so a round trip yields equal entries.
std::string EncodeFileInfo(const std::vector<PayloadEntry>& entries) {
  std::string header;
  PutInt32Field(header, 1, kContainerVersion);
  for (const auto& e : entries) {
    std::string entry;
    if (!e.type.empty())
      PutBytesField(entry, 1, e.type);
    PutInt32Field(entry, 2, e.version);
    PutInt32Field(entry, 3, e.numItems);
    PutBytesField(header, 2, entry);
  }
  return header;
}

bool ParseImage(std::string_view bytes, ParsedImage& out, std::string& error) {
  out = ParsedImage();
  // The checks run in layout order and the first one that fails names the error.
  if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view(kMagic, 4)) {
    error = "not a Mirx image";
    return false;
  }
  size_t pos = 4, start = 0, length = 0;
  if (!GetSized(bytes, pos, start, length)) {
    error = "header length beyond the image";
    return false;
  }
  int32_t version = 0;
  if (!ParseFileInfo(bytes.substr(start, length), version, out.entries)) {
    error = "unparsable header";
    return false;
  }
  if (version != kContainerVersion) {
    error = "container version " + std::to_string(version);
    return false;
  }
  // An empty list is refused because TypeName and Version read entries.front().
  if (out.entries.empty()) {
    error = "no payload entries";
    return false;
  }
  // The payload count comes from entries already read out of bounded header bytes, so no declared
  // count ever sizes an allocation.
  for (size_t i = 0; i < out.entries.size(); ++i) {
    if (!GetSized(bytes, pos, start, length)) {
      error = "payload " + std::to_string(i) + " beyond the image";
      return false;
    }
    out.payloads.emplace_back(start, length);
  }
  if (pos != bytes.size()) {
    error = "bytes after the last payload";
    return false;
  }
  // The search starts at 1: entry 0 is the item's own payload, so an item whose type text is
  // ObjectInfo is never taken for its metadata.
  for (size_t i = 1; i < out.entries.size(); ++i) {
    if (out.entries[i].type == "ObjectInfo") {
      out.objectInfoIndex = static_cast<int>(i);
      break;
    }
  }
  if (out.objectInfoIndex >= 0) {
    // Offsets are relative to the start of the whole image.
    const auto [s, n] = out.payloads[out.objectInfoIndex];
    if (!out.info.ParseFromArray(bytes.data() + s, static_cast<int>(n))) {
      error = "unparsable ObjectInfo";
      return false;
    }
  }
  return true;
}

// The header entries and the payloads must be written in the same order, because ParseImage pairs
// them by position.
std::string BuildImage(std::string_view typeName, int32_t version, std::string_view payload,
                       const MirxProtocolMessage::ObjectInfo* info) {
  std::vector<PayloadEntry> entries{{std::string(typeName), version, 1}};
  if (info)
    entries.push_back({"ObjectInfo", 0, 1});
  const std::string header = EncodeFileInfo(entries);
  std::string out(kMagic, 4);
  PutLe32(out, static_cast<uint32_t>(header.size()));
  out += header;
  PutLe32(out, static_cast<uint32_t>(payload.size()));
  out += payload;
  if (info) {
    const std::string bytes = info->SerializeAsString();
    PutLe32(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
  }
  return out;
}

std::string ReplaceObjectInfo(std::string_view image, const ParsedImage& parsed,
                              const MirxProtocolMessage::ObjectInfo& info) {
  const std::string infoBytes = info.SerializeAsString();
  std::string out(kMagic, 4);
  size_t pos = 4, start = 0, length = 0;
  // Only moves pos past the sized header, so that the header and its prefix can be copied verbatim
  // when no entry is added.
  GetSized(image, pos, start, length);
  std::vector<std::pair<size_t, size_t>> payloads = parsed.payloads;
  if (parsed.objectInfoIndex < 0) {
    auto entries = parsed.entries;
    entries.push_back({"ObjectInfo", 0, 1});
    const std::string header = EncodeFileInfo(entries);
    PutLe32(out, static_cast<uint32_t>(header.size()));
    out += header;
  } else {
    // Copies the length prefix together with the header bytes.
    out.append(image.substr(4, pos - 4));
  }
  // Each payload gets a new length prefix; at objectInfoIndex the new info bytes take the place of
  // the old ones.
  for (size_t i = 0; i < payloads.size(); ++i) {
    if (static_cast<int>(i) == parsed.objectInfoIndex) {
      PutLe32(out, static_cast<uint32_t>(infoBytes.size()));
      out += infoBytes;
    } else {
      PutLe32(out, static_cast<uint32_t>(payloads[i].second));
      out.append(image.substr(payloads[i].first, payloads[i].second));
    }
  }
  // Goes last, matching the entry that was appended at the end of the rewritten header.
  if (parsed.objectInfoIndex < 0) {
    PutLe32(out, static_cast<uint32_t>(infoBytes.size()));
    out += infoBytes;
  }
  return out;
}

} // namespace Aldervine::Simulator
