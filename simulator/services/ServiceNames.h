#pragma once

// The instrument's services by the short names the wire carries, with the
// schema of each.

#include <google/protobuf/descriptor.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Aldervine::Simulator {

// (short name, full schema name) of every service the instrument serves.
const std::vector<std::pair<std::string, std::string>>& InstrumentServiceNames();

// The schema of a method by short service name and method name; null when unknown.
const google::protobuf::MethodDescriptor* FindInstrumentMethod(std::string_view service, std::string_view method);

} // namespace Aldervine::Simulator
