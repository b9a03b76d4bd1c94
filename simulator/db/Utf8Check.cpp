/*
 * Checks UTF-8 in plain text and inside serialised protobuf bytes. IsValidUtf8 decodes each
 * multi-byte sequence in turn and rejects stray lead bytes, truncated sequences, bad continuation
 * bytes, overlong forms, surrogates and code points above U+10FFFF. FirstInvalidUtf8Field wraps
 * the bytes in a CodedInputStream, and Walk reads the tags directly. It descends into message
 * fields under a pushed limit, checks string fields in place and skips every other field. The walk
 * stops at the first bad string or malformed spot and returns that field's full name or
 * "(malformed)".
 */
#include "simulator/db/Utf8Check.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>

namespace Aldervine::Simulator {

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    uint32_t min = 0, code = 0;
    // Worked case: "é" is C3 A9. The lead byte C3 gives length 2, min 0x80 and code 0x03, and the
    // continuation adds 0x29, so code is 0xE9 and is accepted. The overlong pair C0 80 decodes to
    // 0, which is below min and is rejected.
    if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false; // a continuation byte or 0xF8..0xFF where a character starts
    }
    // A sequence cut short by the end of the text is rejected here, before any byte past the end
    // is read.
    if (end - p < length)
      return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    p += length;
  }
  return true;
}

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

const std::string kMalformed = "(malformed)";

std::string Walk(const Descriptor& type, CodedInputStream& in, int depth) {
  if (depth > 100)
    return kMalformed;
  while (true) {
    const uint32_t tag = in.ReadTag();
    // A zero tag comes both at a clean end (end of buffer or pushed limit) and from a bad tag
    // mid-stream; ConsumedEntireMessage tells the two apart.
    if (tag == 0)
      return in.ConsumedEntireMessage() ? std::string() : kMalformed;
    const FieldDescriptor* field = type.FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
    // Only length-delimited fields whose number names a string or message field are inspected.
    // Unknown numbers, bytes fields and scalars are skipped, and a failed skip means the data is
    // truncated or garbled.
    if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED || field == nullptr ||
        (field->type() != FieldDescriptor::TYPE_STRING && field->type() != FieldDescriptor::TYPE_MESSAGE)) {
      if (!WireFormatLite::SkipField(&in, tag))
        return kMalformed;
      continue;
    }
    uint32_t length = 0;
    // A declared length running past the enclosing message's limit is malformed, so the later Skip
    // and PushLimit never exceed the data.
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit()))
      return kMalformed;
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      const void* data = nullptr;
      int size = 0;
      // The buffer is one flat array, so the whole field is in view.
      if (!in.GetDirectBufferPointer(&data, &size) || static_cast<uint32_t>(size) < length)
        return length == 0 ? std::string() : kMalformed;
      if (!IsValidUtf8(std::string_view(static_cast<const char*>(data), length)))
        return field->full_name();
      in.Skip(static_cast<int>(length));
      continue;
    }
    // The limit confines the nested Walk to the submessage's bytes, so its zero tag at the limit
    // ends the recursion cleanly.
    const auto limit = in.PushLimit(static_cast<int>(length));
    std::string bad = Walk(*field->message_type(), in, depth + 1);
    if (!bad.empty())
      return bad;
    in.PopLimit(limit);
  }
}

} // namespace

std::string FirstInvalidUtf8Field(const google::protobuf::Descriptor& type, std::string_view bytes) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  return Walk(type, in, 0);
}

} // namespace Aldervine::Simulator
