/*
 * Provides the base storage behaviour for objects kept in Mirx files. The virtual defaults
 * describe an object that cannot be stored and has no extra payloads. The static helpers write a
 * file as header, main message and optional ObjectInfo, then read it back in that order, checking
 * the first payload's type and version and that ObjectInfo is the last listed entry. The buffer
 * variants run the same stream code over a string stream or memory. ReadObjectInfo* skip the
 * earlier payloads to reach the ObjectInfo record without parsing them.
 */
#include "core/Storage/StorableObjectBase.h"

#include "core/Storage/CodedStream.h"
#include "core/Storage/FileHeader.h"
#include "core/Util/Logger.h"

#include "Storage/ObjectInfo.pb.h"

#include <cstring>
#include <exception>
#include <sstream>

namespace Aldervine {

StorableObjectBase::~StorableObjectBase() = default;

const char* StorableObjectBase::GetStorageTypeName() const { return "Unknown"; }
int StorableObjectBase::GetStorageVersion() const { return 0; }
const MirxProtocolMessage::ObjectInfo* StorableObjectBase::GetObjectInfo() const { return nullptr; }
void StorableObjectBase::SetObjectInfo(const MirxProtocolMessage::ObjectInfo&) {}
bool StorableObjectBase::IsStorable() const { return false; }
bool StorableObjectBase::ReadFromBuffer(const std::string&) { return false; }
bool StorableObjectBase::WriteToBuffer(std::string*) const { return false; }
void StorableObjectBase::WriteToCodedStream(CodedStreamOutput&) const {}
bool StorableObjectBase::ReadFromCodedStream(CodedStreamInput&) { return false; }
std::string StorableObjectBase::DebugString() const { return std::string(); }
bool StorableObjectBase::HasDefaultSettings() const { return false; }
bool StorableObjectBase::WriteAsDefaults() const { return false; }
bool StorableObjectBase::RecallDefaultSettings() { return false; }
void StorableObjectBase::AddExtraFilePayloadsToFileHeader(FileHeader&) const {}
// Returning true accepts any extra payload without reading it.
bool StorableObjectBase::ConfirmExtraPayloadInFileHeader(const FileHeader&, int) const { return true; }
bool StorableObjectBase::ReadExtraPayloadFromCodedStream(CodedStreamInput&, const MirxProtocolMessage::PayloadInfo&) {
  return true;
}
void StorableObjectBase::WriteExtraPayloadsToCodedStream(CodedStreamOutput&) const {}

void StorableObjectBase::PrepareSimpleHeaderStatic(FileHeader& header, const char* type, int version,
                                                   bool withObjectInfo) {
  // Entry 0 is the object's own payload with one item, and ObjectInfo, when present, becomes entry
  // 1.
  header.AddPayload(type, version, 1);
  if (withObjectInfo)
    header.AddPayload(kObjectInfoPayloadType, MirxProtocolMessage::ObjectInfo::CURRENT_VERSION, 1);
}

bool StorableObjectBase::WriteToStreamStatic(CodedStreamOutput& output, const google::protobuf::MessageLite& message,
                                             const char* type, int version,
                                             const MirxProtocolMessage::ObjectInfo* info) {
  try {
    FileHeader header;
    PrepareSimpleHeaderStatic(header, type, version, info != nullptr);
    // The messages follow the order of the header entries, which is the order the read side
    // expects.
    header.Write(output);
    output.WriteSizedMessage(message);
    if (info != nullptr)
      output.WriteSizedMessage(*info);
    // Write errors surface here (the stream notes them) instead of as a
    // short file reported as written.
    return !output.HadError();
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception in StorableObjectBase::WriteToFileStatic: %s\n", e.what());
    // Marks the stream so Close fails, and a file target keeps its previous content even though
    // part of it was written.
    output.SetError();
    return false;
  }
}

bool StorableObjectBase::WriteToFileBufferStatic(std::string& output, const google::protobuf::MessageLite& message,
                                                 const char* type, int version,
                                                 const MirxProtocolMessage::ObjectInfo* info) {
  std::stringstream stream;
  bool result = false;
  {
    // Scoped so the CodedStreamOutput is closed and destroyed, pushing its bytes into the string
    // stream, before str() is taken.
    CodedStreamOutput coded;
    coded.Open(&stream);
    result = WriteToStreamStatic(coded, message, type, version, info);
    // Close runs even when writing failed, and both must succeed; on failure output keeps its
    // previous value.
    result = coded.Close() && result;
  }
  if (result)
    output = stream.str();
  return result;
}

bool StorableObjectBase::ReadHeaderAndConfirmValidFileStatic(CodedStreamInput& input, FileHeader& header,
                                                             const char* type, int version, bool expectObjectInfo) {
  if (!header.Read(input))
    return false;
  const auto& entries = header.mFileInfo.payload_info();
  // A file must list at least the main payload, plus ObjectInfo when one is expected.
  if (entries.size() < (expectObjectInfo ? 2 : 1))
    return false;
  const MirxProtocolMessage::PayloadInfo& first = entries.Get(0);
  if (first.type() != type || first.version() != version) {
    Logger::WriteFormattedToSystemLogger(
        "StorableObjectBase::ConfirmValidFileStatic, incorrect storage type/version '%s/%d', expected '%s/%d'\n",
        first.type().c_str(), first.version(), type, version);
    return false;
  }
  // ObjectInfo is looked for only in the last entry, so a file that lists another payload after it
  // is refused.
  if (expectObjectInfo && entries.Get(entries.size() - 1).type() != kObjectInfoPayloadType)
    return false;
  return true;
}

bool StorableObjectBase::ReadFromStreamStatic(CodedStreamInput& input, google::protobuf::MessageLite& message,
                                              const char* type, int version, MirxProtocolMessage::ObjectInfo* info) {
  // Cleared first, so when this returns false info never holds values from an earlier read.
  if (info != nullptr)
    info->Clear();
  FileHeader header;
  if (!ReadHeaderAndConfirmValidFileStatic(input, header, type, version, info != nullptr))
    return false;
  try {
    if (!input.ReadSizedMessage(&message))
      return false;
    if (info != nullptr && !input.ReadSizedMessage(info)) {
      // Half-parsed metadata must not pass for the file's record.
      info->Clear();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception in StorableObjectBase::ReadFromFileStatic: %s\n", e.what());
    if (info != nullptr)
      info->Clear();
    return false;
  }
}

bool StorableObjectBase::ReadFromFileBufferStatic(const std::string& input, google::protobuf::MessageLite& message,
                                                  const char* type, int version,
                                                  MirxProtocolMessage::ObjectInfo* info) {
  // Larger input cannot be addressed by the int length that OpenBuffer takes.
  if (input.size() > static_cast<size_t>(CodedStreamOutput::kMaxStoredBytes))
    return false;
  CodedStreamInput stream;
  stream.OpenBuffer(input.data(), static_cast<int>(input.size()));
  return ReadFromStreamStatic(stream, message, type, version, info);
}

bool StorableObjectBase::ReadObjectInfoFromStream(CodedStreamInput& input, MirxProtocolMessage::ObjectInfo* info,
                                                  std::string* typeOut) {
  if (info == nullptr)
    return false;
  info->Clear();
  FileHeader header;
  if (!header.Read(input))
    return false;
  const auto& entries = header.mFileInfo.payload_info();
  if (entries.empty())
    return false;
  // typeOut receives the main payload type even when no ObjectInfo is found below.
  if (typeOut != nullptr)
    *typeOut = entries.Get(0).type();
  int index = -1;
  // The search starts at 1 because entry 0 is the object itself, and the first ObjectInfo entry
  // wins.
  for (int i = 1; i < entries.size(); ++i) {
    if (entries.Get(i).type() == kObjectInfoPayloadType) {
      index = i;
      break;
    }
  }
  if (index < 0)
    return false;
  try {
    // Each earlier payload is skipped by its length prefix; e.g. ObjectInfo at entry 2 skips two
    // messages.
    for (int i = 0; i < index; ++i) {
      if (!input.SkipSizedMessage())
        return false;
    }
    if (!input.ReadSizedMessage(info)) {
      info->Clear();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception in StorableObjectBase::ReadObjectInfoFromFile: %s\n",
                                         e.what());
    info->Clear();
    return false;
  }
}

bool StorableObjectBase::ReadObjectInfoFromBuffer(const std::string& input, MirxProtocolMessage::ObjectInfo* info,
                                                  std::string* typeOut) {
  if (input.size() > static_cast<size_t>(CodedStreamOutput::kMaxStoredBytes))
    return false;
  CodedStreamInput stream;
  stream.OpenBuffer(input.data(), static_cast<int>(input.size()));
  return ReadObjectInfoFromStream(stream, info, typeOut);
}

} // namespace Aldervine
