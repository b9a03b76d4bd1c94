#pragma once

#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace MirxProtocolMessage {
class ObjectInfo;
class PayloadInfo;
} // namespace MirxProtocolMessage

namespace Aldervine {

class CodedStreamInput;
class CodedStreamOutput;
class FileHeader;

// How an object is stored: the first part of Object's interface, plus the
// static writers and readers of the simple object file (the object's message,
// optionally followed by its ObjectInfo record).
class StorableObjectBase {
public:
  StorableObjectBase() = default;
  virtual ~StorableObjectBase();

  virtual const char* GetStorageTypeName() const;
  virtual int GetStorageVersion() const;
  virtual const MirxProtocolMessage::ObjectInfo* GetObjectInfo() const;
  virtual void SetObjectInfo(const MirxProtocolMessage::ObjectInfo& info);
  virtual bool IsStorable() const;
  virtual bool ReadFromBuffer(const std::string& buffer);
  virtual bool WriteToBuffer(std::string* buffer) const;
  virtual void WriteToCodedStream(CodedStreamOutput& output) const;
  virtual bool ReadFromCodedStream(CodedStreamInput& input);
  virtual std::string DebugString() const;
  virtual bool HasDefaultSettings() const;
  virtual bool WriteAsDefaults() const;
  virtual bool RecallDefaultSettings();
  virtual void AddExtraFilePayloadsToFileHeader(FileHeader& header) const;
  virtual bool ConfirmExtraPayloadInFileHeader(const FileHeader& header, int index) const;
  virtual bool ReadExtraPayloadFromCodedStream(CodedStreamInput& input, const MirxProtocolMessage::PayloadInfo& payload);
  virtual void WriteExtraPayloadsToCodedStream(CodedStreamOutput& output) const;

  // The type name of the metadata payload entry.
  static constexpr const char* kObjectInfoPayloadType = "ObjectInfo";

  static void PrepareSimpleHeaderStatic(FileHeader& header, const char* type, int version, bool withObjectInfo);

  static bool WriteToStreamStatic(CodedStreamOutput& output, const google::protobuf::MessageLite& message,
                                  const char* type, int version, const MirxProtocolMessage::ObjectInfo* info);
  // On failure the output keeps its previous content.
  static bool WriteToFileBufferStatic(std::string& output, const google::protobuf::MessageLite& message,
                                      const char* type, int version, const MirxProtocolMessage::ObjectInfo* info);

  static bool ReadHeaderAndConfirmValidFileStatic(CodedStreamInput& input, FileHeader& header, const char* type,
                                                  int version, bool expectObjectInfo);
  // With info not null the trailing record must read too; if it does not,
  // the result is false and *info is left cleared.
  static bool ReadFromStreamStatic(CodedStreamInput& input, google::protobuf::MessageLite& message, const char* type,
                                   int version, MirxProtocolMessage::ObjectInfo* info);
  static bool ReadFromFileBufferStatic(const std::string& input, google::protobuf::MessageLite& message,
                                       const char* type, int version, MirxProtocolMessage::ObjectInfo* info);

  // Reads only the metadata record, whatever the stored type; typeOut (may be
  // null) receives the stored type name. On false *info is left cleared.
  static bool ReadObjectInfoFromStream(CodedStreamInput& input, MirxProtocolMessage::ObjectInfo* info,
                                       std::string* typeOut);
  static bool ReadObjectInfoFromBuffer(const std::string& input, MirxProtocolMessage::ObjectInfo* info,
                                       std::string* typeOut);
};

} // namespace Aldervine
