/*
 * Runs StubGenerator as a protoc plugin through protobuf's PluginMain.
 */
#include <google/protobuf/compiler/plugin.h>

#include "StubGenerator.h"

int main(int argc, char* argv[]) {
  Aldervine::StubGen::StubGenerator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
