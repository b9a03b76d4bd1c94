#pragma once

#include "Storage/FileInfo.pb.h"

#include <string>

namespace Aldervine {

class CodedStreamInput;
class CodedStreamOutput;

// The header of an object file: the magic "Mirx", then the FileInfo message
// (container version and one entry per payload) as a sized message.
class FileHeader {
public:
  FileHeader();

  void AddPayload(const std::string& type, int version, int numItems);

  // Bytes that Write produces: magic, length and the encoded header.
  int ByteSize() const;

  void Write(CodedStreamOutput& output) const;

  // Magic, header and version; see the log texts in the implementation.
  bool Read(CodedStreamInput& input);

  // Callers read the payload entries directly after Read.
  MirxProtocolMessage::FileInfo mFileInfo;

  static constexpr char kMagic[4] = {'M', 'i', 'r', 'x'};
  static constexpr int kCurrentVersion = MirxProtocolMessage::FileInfo::MIRX_FILE_FORMAT_CURRENT_VERSION;
};

} // namespace Aldervine
