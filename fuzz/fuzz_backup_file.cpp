// Reads bytes as a backup file the way the restore does: the pre-scan of the
// whole file, then every message in file order, read or skipped.
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "core/Util/Logger.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Aldervine;
using namespace Aldervine::Lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    Logger::sSystemLogger.store(nullptr);
    google::protobuf::SetLogHandler(nullptr);
    return true;
  }();
  (void)quiet;

  BackupFileReader reader;
  if (!reader.OpenBuffer(data, size)) {
    std::string message;
    // A refused file hands out nothing.
    if (reader.GetNextEntry() != BackupFile::kNumPayloadEntries || reader.ReadNext(message))
      std::abort();
    return 0;
  }

  const BackupFileContents& contents = reader.GetContents();
  int64_t sum = 0;
  for (const int64_t count : contents.mRecordCounts) {
    if (count < 0)
      std::abort();
    sum += count;
  }
  // Every message takes at least its 4-byte length from the input.
  if (sum != contents.mNumRecords || static_cast<uint64_t>(sum) + 3 > size / 4)
    std::abort();

  // A scanned file yields exactly the stated messages, entry by entry.
  BackupFile::RecordCounts seen{};
  int64_t others = 0;
  int lastEntry = 1;
  std::string message;
  for (int64_t i = 0; reader.GetNextEntry() < BackupFile::kNumPayloadEntries; ++i) {
    const int entry = reader.GetNextEntry();
    if (entry < lastEntry)
      std::abort();
    lastEntry = entry;
    const bool ok = (i % 3 == 0) ? reader.SkipNext() : reader.ReadNext(message);
    if (!ok || message.size() > size)
      std::abort();
    if (entry <= BackupFile::kNumRecordKinds)
      ++seen[static_cast<std::size_t>(entry - 1)];
    else
      ++others;
  }
  if (seen != contents.mRecordCounts || others != 3 || reader.ReadNext(message) || reader.SkipNext())
    std::abort();
  return 0;
}
