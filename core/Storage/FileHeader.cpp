/*
 * Builds, writes and checks the container header. The constructor stamps the current format
 * version, and AddPayload appends one entry per payload. Write emits the magic and then the header
 * as a sized message, while Read accepts only the same magic and exactly the current version.
 */
#include "core/Storage/FileHeader.h"

#include "core/Storage/CodedStream.h"
#include "core/Util/Logger.h"

#include <cstring>
#include <exception>

namespace Aldervine {

FileHeader::FileHeader() {
  mFileInfo.set_mirx_file_version(kCurrentVersion);
}

void FileHeader::AddPayload(const std::string& type, int version, int numItems) {
  MirxProtocolMessage::PayloadInfo* entry = mFileInfo.add_payload_info();
  entry->set_type(type);
  entry->set_version(version);
  entry->set_num_items(numItems);
}

int FileHeader::ByteSize() const {
  // The 8 extra bytes are the 4-byte magic and the 4-byte length prefix; e.g. a 20-byte FileInfo
  // gives 28.
  return static_cast<int>(mFileInfo.ByteSizeLong()) + 8;
}

void FileHeader::Write(CodedStreamOutput& output) const {
  output.WriteRaw(kMagic, sizeof(kMagic));
  output.WriteSizedMessage(mFileInfo);
}

bool FileHeader::Read(CodedStreamInput& input) {
  // Exceptions thrown while parsing become a logged false result, the same as any other bad
  // header.
  try {
    char magic[sizeof(kMagic)];
    if (!input.ReadRaw(magic, sizeof(magic)) || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0)
      return false;
    if (!input.ReadSizedMessage(&mFileInfo))
      return false;
    if (mFileInfo.mirx_file_version() != kCurrentVersion) {
      Logger::WriteFormattedToSystemLogger("FileHeader::Read, invliad mirx file version '%d', expected '%d'\n",
                                           mFileInfo.mirx_file_version(), kCurrentVersion);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception in FileHeader::Read: %s\n", e.what());
    return false;
  }
}

} // namespace Aldervine
