// Reads bytes as an item, bundle or set-list file the way the import does:
// the check before reading, then every declared item with its metadata,
// storage type and UUID, and the extension and date that are shown for them;
// and every set list in it rewritten to copies of the file's performances,
// as an import that makes them unique does.
#include "application/Lumenfold/LumenfoldLibrarian/Model/ImportModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "core/Storage/CodedStream.h"
#include "core/Storage/StorableObjectBase.h"
#include "core/Util/Logger.h"

#include "Database/SoundList.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Aldervine;
using namespace Aldervine::Lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    Logger::sSystemLogger.store(nullptr);
    google::protobuf::SetLogHandler(nullptr); // invalid UTF-8 is reported by the result
    return true;
  }();
  (void)quiet;
  if (size > INT_MAX)
    return 0;

  static const std::vector<std::string> kinds = {LibrarianFileFormat::kKindSingleItem,
                                                 LibrarianFileFormat::kKindBundle, LibrarianFileFormat::kKindSetList};
  ValidatedFileInfo info;
  CodedStreamInput forValidation;
  forValidation.OpenBuffer(data, static_cast<int>(size));
  if (ValidateStream(forValidation, kinds, 1, info))
    LibrarianFileFormat::FormatCreationDate(info.mCreationUnixTime);

  std::vector<LibrarianFileItem> items;
  CodedStreamInput forItems;
  forItems.OpenBuffer(data, static_cast<int>(size));
  const ReadItemsResult result = ReadItemsFromStream(forItems, items);
  // Items come only with success, and each took at least its 4-byte length
  // from the input: nothing was made from a count alone.
  if (result != ReadItemsResult::Read && !items.empty())
    std::abort();
  if (items.size() > size / 4)
    std::abort();
  UuidCopyMap copies;
  for (const auto& item : items) {
    if (item.mBuffer.size() > size)
      std::abort();
    LibrarianFileFormat::GetItemFileExtension(item.mStorageType, item.mInfo);
    if (item.mStorageType == kImportPerformanceType && !item.mUuid.isNull()) {
      // A copy's UUID: another one, derived so that runs repeat.
      Poco::UUID copy(item.mUuid.toString().substr(0, 24) + "c0ffeec0ffee");
      copies[item.mUuid] = copy;
    }
  }
  for (const auto& item : items) {
    if (item.mStorageType != kImportSetListType)
      continue;
    std::string revised;
    if (ReviseSetListImage(item.mBuffer, copies, revised) != SetListRevision::kRevised)
      continue;
    // What was revised reads back as a set list of as many slots.
    MirxProtocolMessage::SoundList before, after;
    MirxProtocolMessage::ObjectInfo info;
    if (!StorableObjectBase::ReadFromFileBufferStatic(item.mBuffer, before, "SoundList", 0, &info) ||
        !StorableObjectBase::ReadFromFileBufferStatic(revised, after, "SoundList", 0, &info) ||
        before.item_size() != after.item_size())
      std::abort();
  }
  return 0;
}
