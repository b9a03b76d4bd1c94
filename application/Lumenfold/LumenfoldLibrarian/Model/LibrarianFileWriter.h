#pragma once

// Writers of the librarian's item, bundle and set-list files, and of the
// leading part that backup files share with them.
//
// Layout: the magic "Mirx", a sized FileInfo with two payload entries
// ("ExtendedFileInfo", 0, 0) and (payload type, 0, number of items), a sized
// ExtendedFileInfo record, then one sized message per item (each a stored-file
// image, byte for byte as the instrument exported it).

#include "core/Storage/CodedStream.h"

#include <cstdint>
#include <string>

namespace Aldervine::Lumenfold {

// Seconds since 1 January 1970 UTC, now: the `creation_unix_time` of a new file.
uint64_t CurrentUnixTime();

// Appends one sized ExtendedFileInfo record: the file's kind, the product
// name, the instrument's firmware version text (empty when unknown), the
// creation time and the user's notes.
void WriteExtendedFileInfo(CodedStreamOutput& stream, const std::string& fileType, const std::string& notes,
                           const std::string& productVersion, uint64_t creationUnixTime);

// Opens the path (creating missing parent folders) and writes the header of
// two payload entries and the ExtendedFileInfo record; the caller then writes
// numItems sized messages and must check stream.Close(). The stream writes to
// a temporary file beside the path, created with mode 0666 before the umask,
// and replaces the path only when Close() succeeds; whatever was at the path
// stays until then. False when the file cannot be opened; nothing is written.
bool CreateSinglePayloadStream(CodedStreamOutput& stream, const std::string& path, const std::string& fileType,
                               const std::string& payloadType, int numItems, const std::string& notes,
                               const std::string& productVersion, uint64_t creationUnixTime);

// An item, bundle or set-list file that is complete or absent: the header
// states the number of items before they are fetched, so the writer refuses
// to finish a file that holds fewer or more items than it states. Item files
// take the payload type "Item", bundle and set-list files "Items"; their
// notes are empty.
//
// Not thread-safe; one writer object per file.
class LibrarianFileWriter {
public:
  LibrarianFileWriter() = default;
  // Drops an unfinished file: the path keeps what it had.
  ~LibrarianFileWriter();

  LibrarianFileWriter(const LibrarianFileWriter&) = delete;
  LibrarianFileWriter& operator=(const LibrarianFileWriter&) = delete;

  // False when the file cannot be created (or numItems is negative).
  bool Open(const std::string& path, const std::string& fileType, const std::string& payloadType, int numItems,
            const std::string& productVersion, uint64_t creationUnixTime);

  // Appends one stored-file image. False once anything failed or when the
  // stated number of items is already written; the file will not be finished.
  bool WriteItem(const std::string& image);

  // Makes the file appear at its path, complete and on disk: true only when
  // exactly the stated number of items was written and every byte reached the
  // disk. On false the path keeps what it had and no temporary file remains.
  bool Close();

  // Abandons the file (a batch could not be fetched): the path keeps what it had.
  void Discard();

  int GetNumItemsWritten() const { return mNumWritten; }

private:
  CodedStreamOutput mStream;
  int mNumDeclared = 0;
  int mNumWritten = 0;
  bool mOpen = false;
  bool mFailed = false;
};

} // namespace Aldervine::Lumenfold
