// Reads an object file from memory the ways the application does: the
// object readers with and without metadata, the metadata reader, and a walk
// over every payload the header lists.
#include "core/Storage/CodedStream.h"
#include "core/Storage/FileHeader.h"
#include "core/Storage/StorableObjectBase.h"
#include "core/Util/Logger.h"

#include "Storage/ExtendedFileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Aldervine;

namespace {

// Passed unchanged to every read and write call, so a round trip writes the same type name and
// version that the first read accepted.
constexpr const char* kType = "Performance";
constexpr int kVersion = 1;

// Reads the header, then one sized message for each payload_info entry in order, stopping at the
// first failed read; only the two known types are parsed, and their results are ignored because
// only a crash counts here.
void WalkPayloads(const std::string& bytes) {
  CodedStreamInput input;
  input.OpenBuffer(bytes.data(), static_cast<int>(bytes.size()));
  FileHeader header;
  if (!header.Read(input))
    return;
  for (const auto& entry : header.mFileInfo.payload_info()) {
    std::string payload;
    if (!input.ReadSizedMessage(&payload))
      return;
    if (entry.type() == "ObjectInfo") {
      MirxProtocolMessage::ObjectInfo info;
      info.ParseFromString(payload);
    } else if (entry.type() == "ExtendedFileInfo") {
      MirxProtocolMessage::ExtendedFileInfo extended;
      extended.ParseFromString(payload);
    }
  }
}

// What reads back must write and read back the same.
void CheckRoundTrip(const MirxProtocolMessage::ExtendedFileInfo& object, const MirxProtocolMessage::ObjectInfo* info) {
  // Writing a message that was just read must succeed. It is then read back with metadata only
  // when the first read had it, and both messages are compared by their serialised bytes.
  std::string again;
  if (!StorableObjectBase::WriteToFileBufferStatic(again, object, kType, kVersion, info))
    std::abort();
  MirxProtocolMessage::ExtendedFileInfo object2;
  MirxProtocolMessage::ObjectInfo info2;
  if (!StorableObjectBase::ReadFromFileBufferStatic(again, object2, kType, kVersion, info ? &info2 : nullptr))
    std::abort();
  if (object2.SerializeAsString() != object.SerializeAsString())
    std::abort();
  if (info != nullptr && info2.SerializeAsString() != info->SerializeAsString())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    Logger::sSystemLogger.store(nullptr);
    return true;
  }();
  (void)quiet;

  const std::string bytes(reinterpret_cast<const char*>(data), size);

  MirxProtocolMessage::ExtendedFileInfo object;
  MirxProtocolMessage::ObjectInfo info;
  if (StorableObjectBase::ReadFromFileBufferStatic(bytes, object, kType, kVersion, &info))
    CheckRoundTrip(object, &info);
  // The same bytes are read a second time without metadata, so the reader is checked along both of
  // its paths.
  if (StorableObjectBase::ReadFromFileBufferStatic(bytes, object, kType, kVersion, nullptr))
    CheckRoundTrip(object, nullptr);

  std::string type;
  // Return value unused: only the absence of a crash is checked for the metadata reader.
  StorableObjectBase::ReadObjectInfoFromBuffer(bytes, &info, &type);
  WalkPayloads(bytes);
  return 0;
}
