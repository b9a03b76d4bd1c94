/*
 * Writes librarian files as a header of two payload entries, an ExtendedFileInfo record, then one
 * sized message per item. LibrarianFileWriter adds a count to that stream: Open writes the header
 * declaring numItems, each WriteItem appends one image, and Close finishes the file only when the
 * count matches. Any misuse or stream error sets a sticky failed flag, so Close discards the file
 * instead.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "core/Storage/FileHeader.h"

#include "Storage/ExtendedFileInfo.pb.h"

#include <chrono>

namespace Aldervine::Lumenfold {

uint64_t CurrentUnixTime() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 cannot be stored in the unsigned field.
  return now.count() > 0 ? static_cast<uint64_t>(now.count()) : 0;
}

void WriteExtendedFileInfo(CodedStreamOutput& stream, const std::string& fileType, const std::string& notes,
                           const std::string& productVersion, uint64_t creationUnixTime) {
  MirxProtocolMessage::ExtendedFileInfo record;
  record.set_file_type(fileType);
  record.set_product_name(LibrarianFileFormat::kProductName);
  record.set_product_version(productVersion);
  record.set_creation_unix_time(creationUnixTime);
  record.set_user_notes(notes);
  // Serialised first, as a byte string: the record is written exactly as its
  // bytes, the same way every reader takes it.
  stream.WriteSizedMessage(record.SerializeAsString());
}

bool CreateSinglePayloadStream(CodedStreamOutput& stream, const std::string& path, const std::string& fileType,
                               const std::string& payloadType, int numItems, const std::string& notes,
                               const std::string& productVersion, uint64_t creationUnixTime) {
  if (!stream.DoOpen(path, 0, true, true))
    return false;
  FileHeader header;
  header.AddPayload(LibrarianFileFormat::kExtendedFileInfoPayload, 0, 0);
  // This item count is what the reader later loops on when it reads the file's items.
  header.AddPayload(payloadType, 0, numItems);
  header.Write(stream);
  WriteExtendedFileInfo(stream, fileType, notes, productVersion, creationUnixTime);
  return true;
}

LibrarianFileWriter::~LibrarianFileWriter() {
  if (mOpen)
    Discard();
}

bool LibrarianFileWriter::Open(const std::string& path, const std::string& fileType, const std::string& payloadType,
                               int numItems, const std::string& productVersion, uint64_t creationUnixTime) {
  // mFailed stays set after any failure, so a writer that failed once cannot open again; a
  // negative count is refused because the written count, starting at 0, could never match it.
  if (mOpen || mFailed || numItems < 0)
    return false;
  if (!CreateSinglePayloadStream(mStream, path, fileType, payloadType, numItems, std::string(), productVersion,
                                 creationUnixTime)) {
    mFailed = true;
    return false;
  }
  mOpen = true;
  mNumDeclared = numItems;
  mNumWritten = 0;
  return true;
}

bool LibrarianFileWriter::WriteItem(const std::string& image) {
  // Writing past the declared count is refused and marks the file failed, so Close will discard it
  // rather than finish a file whose header understates its items.
  if (!mOpen || mFailed || mNumWritten >= mNumDeclared) {
    mFailed = true;
    return false;
  }
  mStream.WriteSizedMessage(image);
  if (mStream.HadError()) {
    mFailed = true;
    return false;
  }
  ++mNumWritten;
  return true;
}

bool LibrarianFileWriter::Close() {
  if (!mOpen)
    return false;
  // Cleared first so that the destructor does not discard again, whatever the outcome. Example:
  // declared 3, written 2, so the stream is discarded and false returned.
  mOpen = false;
  if (mFailed || mNumWritten != mNumDeclared) {
    mFailed = true;
    mStream.Discard();
    return false;
  }
  if (!mStream.Close()) {
    mFailed = true;
    return false;
  }
  return true;
}

void LibrarianFileWriter::Discard() {
  mOpen = false;
  mFailed = true;
  mStream.Discard();
}

} // namespace Aldervine::Lumenfold
