#pragma once

#include <google/protobuf/compiler/code_generator.h>

namespace Aldervine::StubGen {

// protoc plugin that writes the client stub classes (<Service>_Stub) of a
// schema file into <stem>.mrpc.h and <stem>.mrpc.cc. Its one parameter,
// table=<path>, names the method table that says which methods get which
// stub form (MethodTable.h).
class StubGenerator : public google::protobuf::compiler::CodeGenerator {
public:
  bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                google::protobuf::compiler::GeneratorContext* context, std::string* error) const override;

  // The stubs add nothing to the messages, so proto3 optional fields are fine.
  uint64_t GetSupportedFeatures() const override { return FEATURE_PROTO3_OPTIONAL; }
};

} // namespace Aldervine::StubGen
