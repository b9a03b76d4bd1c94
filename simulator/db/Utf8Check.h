#pragma once

// UTF-8 checks for what the simulator writes: the protobuf runtime serialises
// a string field that is not UTF-8 with only a log line, and the result then
// fails to parse everywhere. Writers check and refuse instead.

#include <string>
#include <string_view>

namespace google::protobuf {
class Descriptor;
}

namespace Aldervine::Simulator {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Walks serialised bytes of a message of the given type and checks every
// string field in it, nested and repeated ones included. Returns the full name
// of the first field that is not UTF-8, "(malformed)" when the bytes are no
// message of that type, and empty when every string is well formed.
// (A walk over the bytes costs a fraction of one over the parsed message.)
std::string FirstInvalidUtf8Field(const google::protobuf::Descriptor& type, std::string_view bytes);

} // namespace Aldervine::Simulator
