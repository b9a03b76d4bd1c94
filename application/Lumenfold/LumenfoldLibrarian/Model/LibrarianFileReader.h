#pragma once

// Readers of the librarian's files: the check that every librarian file
// passes before it is read, and the reading of the items of item, bundle and
// set-list files. Files come from the user's disk: nothing in them is
// trusted, no count or length read from them sizes an allocation, and
// nothing here throws.

#include "Storage/ObjectInfo.pb.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Aldervine {
class CodedStreamInput;
class FileHeader;
} // namespace Aldervine

namespace Aldervine::Lumenfold {

// What a valid file's ExtendedFileInfo record says.
struct ValidatedFileInfo {
  std::string mFileType; // the accepted kind it matched
  std::string mProductVersion;
  uint64_t mCreationUnixTime = 0; // shown through LibrarianFileFormat::FormatCreationDate
  std::string mNotes;
};

// The checks, in this order; the first that fails gives false and leaves
// `info` untouched:
// 1. the file opens for reading;
// 2. magic "Mirx" and a FileInfo of container version 1;
// 3. exactly numPayloadsAfterFirst + 1 payload entries (2 for item, bundle
//    and set-list files, 11 for backups);
// 4. the first entry is "ExtendedFileInfo" with version 0;
// 5. the next sized message parses as an ExtendedFileInfo;
// 6. its `product_name` is exactly "lumenfold";
// 7. its `file_type` is exactly one of the accepted kinds.
// The entries after the first are not examined here.
bool ValidateFile(const std::string& path, const std::vector<std::string>& acceptedKinds, int numPayloadsAfterFirst,
                  ValidatedFileInfo& info);
// Checks 2 to 7 on a stream at the start of a file; leaves the stream after
// the record. On success the header goes to `header` when one is given.
bool ValidateStream(CodedStreamInput& input, const std::vector<std::string>& acceptedKinds,
                    int numPayloadsAfterFirst, ValidatedFileInfo& info, FileHeader* header = nullptr);

// One item of a file as the import takes it.
struct LibrarianFileItem {
  std::string mBuffer; // the stored-file image, as the file holds it
  MirxProtocolMessage::ObjectInfo mInfo;
  std::string mStorageType; // type of the image's first payload entry
  Poco::UUID mUuid;         // the metadata's UUID; null unless exactly 16 bytes
};

enum class ReadItemsResult {
  Read,
  // The file cannot be reopened, its header is unreadable or has fewer than
  // two entries, or the record cannot be skipped.
  FileUnreadable,
  // A declared item is missing or its metadata cannot be read (the file
  // states more items than it holds, or holds a damaged image).
  ItemUnreadable,
};

// Reads the items that a validated item, bundle or set-list file declares in
// its second payload entry, in file order. A count of 0 or less reads
// nothing; a file that holds more items than it declares gives only the
// declared ones. `items` is replaced on Read and cleared otherwise.
ReadItemsResult ReadFileItems(const std::string& path, std::vector<LibrarianFileItem>& items);
// The same from a stream at the start of a file.
ReadItemsResult ReadItemsFromStream(CodedStreamInput& input, std::vector<LibrarianFileItem>& items);

} // namespace Aldervine::Lumenfold
