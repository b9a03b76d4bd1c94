/*
 * Checks a librarian file's header and ExtendedFileInfo record, then reads the stored-file images
 * that follow it. The public functions open the path and wrap the workers in a catch of
 * std::exception that logs and reports failure. On failure, validation leaves its outputs
 * unchanged and reading clears its items. Reading starts again from the header and skips the
 * record without checking it, so a file is expected to pass validation first.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "core/Storage/CodedStream.h"
#include "core/Storage/FileHeader.h"
#include "core/Storage/StorableObjectBase.h"
#include "core/Util/Logger.h"
#include "core/Util/UuidUtil.h"

#include "Storage/ExtendedFileInfo.pb.h"

#include <exception>

namespace Aldervine::Lumenfold {

namespace {

bool ValidateOpenStream(CodedStreamInput& input, const std::vector<std::string>& acceptedKinds,
                        int numPayloadsAfterFirst, ValidatedFileInfo& info, FileHeader& header) {
  if (!header.Read(input))
    return false;
  const auto& entries = header.mFileInfo.payload_info();
  // In 64 bits: the caller's number plus one must not wrap.
  if (numPayloadsAfterFirst < 0 || static_cast<long long>(entries.size()) != numPayloadsAfterFirst + 1LL)
    return false;
  // The count check above guarantees at least one entry, so index 0 exists.
  if (entries[0].type() != LibrarianFileFormat::kExtendedFileInfoPayload || entries[0].version() != 0)
    return false;
  MirxProtocolMessage::ExtendedFileInfo record;
  if (!input.ReadSizedMessage(&record))
    return false;
  if (record.product_name() != LibrarianFileFormat::kProductName)
    return false;
  // info is written only here, on a match, so every earlier false leaves the caller's record as it
  // was.
  for (const auto& kind : acceptedKinds) {
    if (record.file_type() == kind) {
      info.mFileType = kind;
      info.mProductVersion = record.product_version();
      info.mCreationUnixTime = record.creation_unix_time();
      info.mNotes = record.user_notes();
      return true;
    }
  }
  return false;
}

ReadItemsResult ReadItems(CodedStreamInput& input, std::vector<LibrarianFileItem>& items) {
  FileHeader header;
  // Fewer than two entries would put payload_info(1) out of range; the skipped message is the
  // ExtendedFileInfo record, which sits before the items.
  if (!header.Read(input) || header.mFileInfo.payload_info_size() < 2 || !input.SkipSizedMessage())
    return ReadItemsResult::FileUnreadable;
  const int declared = header.mFileInfo.payload_info(1).num_items();
  // The declared count is only a bound on the loop: every item is read before
  // room is made for it, so a count far beyond the file's bytes costs nothing.
  std::vector<LibrarianFileItem> read;
  for (int i = 0; i < declared; ++i) {
    LibrarianFileItem item;
    if (!input.ReadSizedMessage(&item.mBuffer))
      return ReadItemsResult::ItemUnreadable;
    // Parses the image's own metadata and storage type; a buffer that reads as a message but does
    // not parse counts as an unreadable item.
    if (!StorableObjectBase::ReadObjectInfoFromBuffer(item.mBuffer, &item.mInfo, &item.mStorageType))
      return ReadItemsResult::ItemUnreadable;
    UuidUtil::CopyFromBytes(item.mInfo.uuid(), item.mUuid);
    read.push_back(std::move(item));
  }
  // items is touched only after every declared item was read, so a failure part-way leaves it as
  // it was.
  items = std::move(read);
  return ReadItemsResult::Read;
}

} // namespace

bool ValidateStream(CodedStreamInput& input, const std::vector<std::string>& acceptedKinds,
                    int numPayloadsAfterFirst, ValidatedFileInfo& info, FileHeader* header) {
  try {
    // Read into a local so that the caller's header stays unchanged unless every check passed.
    FileHeader read;
    if (!ValidateOpenStream(input, acceptedKinds, numPayloadsAfterFirst, info, read))
      return false;
    if (header != nullptr)
      *header = std::move(read);
    return true;
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception while validating a librarian file: %s\n", e.what());
    return false;
  }
}

bool ValidateFile(const std::string& path, const std::vector<std::string>& acceptedKinds, int numPayloadsAfterFirst,
                  ValidatedFileInfo& info) {
  CodedStreamInput input;
  if (!input.Open(path, 0))
    return false;
  return ValidateStream(input, acceptedKinds, numPayloadsAfterFirst, info);
}

ReadItemsResult ReadItemsFromStream(CodedStreamInput& input, std::vector<LibrarianFileItem>& items) {
  // Starts as ItemUnreadable so that a thrown exception reports that result and items is cleared
  // below.
  ReadItemsResult result = ReadItemsResult::ItemUnreadable;
  try {
    result = ReadItems(input, items);
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception while reading a librarian file: %s\n", e.what());
  }
  if (result != ReadItemsResult::Read)
    items.clear();
  return result;
}

ReadItemsResult ReadFileItems(const std::string& path, std::vector<LibrarianFileItem>& items) {
  CodedStreamInput input;
  if (!input.Open(path, 0)) {
    items.clear();
    return ReadItemsResult::FileUnreadable;
  }
  return ReadItemsFromStream(input, items);
}

} // namespace Aldervine::Lumenfold
