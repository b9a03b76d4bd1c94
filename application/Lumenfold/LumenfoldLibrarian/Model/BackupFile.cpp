/*
 * Writes and reads backup files: a header lists each payload entry with its message count,
 * followed by the extended file info and then sized messages grouped by entry, in entry order. The
 * writer checks on each write that messages keep that order and that no entry gets more than its
 * count, and keeps the file only when every count is used up. The reader first scans the whole
 * input to check counts, message lengths and trailing bytes, then rereads from the start and hands
 * out messages one at a time, stopping for good at the first read that fails.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"
#include "core/Storage/FileHeader.h"
#include "core/Util/Logger.h"

#include <climits>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace Aldervine::Lumenfold::BackupFile {

// Indexed by ObjectType; MakeHeader takes the first kNumRecordKinds names as the payload names of
// the record entries.
const char* const ObjectTypeName[kNumObjectTypes] = {
    "Performances", "Programs", "Wave Sequence Presets", "Wave Sequence Lane Presets", "Effect Presets",
    "Scales",       "Set Lists", "Global Settings",      "Calibration Data",
};

// Entry 0 is the extended info with no counted messages, then one entry per record kind with its
// count, then three entries of one message each; Scan and StartReading expect exactly this layout.
FileHeader MakeHeader(const RecordCounts& counts) {
  FileHeader header;
  header.AddPayload(LibrarianFileFormat::kExtendedFileInfoPayload, 0, 0);
  for (int kind = 0; kind < kNumRecordKinds; ++kind)
    header.AddPayload(ObjectTypeName[kind], 0, static_cast<int>(counts[static_cast<std::size_t>(kind)]));
  header.AddPayload(kSystemPreferencesPayload, 0, 1);
  header.AddPayload(kProductPayload, 0, 1);
  header.AddPayload(kCalibrationPayload, 0, 1);
  return header;
}

} // namespace Aldervine::Lumenfold::BackupFile

namespace Aldervine::Lumenfold {

using namespace BackupFile;

// ---------------------------------------------------------------- writer

BackupFileWriter::BackupFileWriter() = default;

BackupFileWriter::~BackupFileWriter() {
  // A writer still open is discarded rather than closed.
  if (mOpen)
    Discard();
}

bool BackupFileWriter::Open(const std::string& path, const RecordCounts& counts, const std::string& notes,
                            const std::string& productVersion, uint64_t creationUnixTime) {
  // A writer opens once: after an open or after any failure it refuses.
  if (mOpen || mFailed)
    return false;
  for (const int64_t count : counts) {
    // Counts are checked before the file is touched; a bad count only marks the writer failed.
    if (count < 0 || count > INT32_MAX) { // what the header's int32 counts can state
      mFailed = true;
      return false;
    }
  }
  if (!mStream.DoOpen(path, 0, true, true)) {
    mFailed = true;
    return false;
  }
  MakeHeader(counts).Write(mStream);
  WriteExtendedFileInfo(mStream, LibrarianFileFormat::kKindBackup, notes, productVersion, creationUnixTime);
  // One check covers both the header and the extended info.
  if (mStream.HadError()) {
    mFailed = true;
    mStream.Discard();
    return false;
  }
  // Every entry starts expecting one message, entry 0 none because its info is already written,
  // and each record entry its count; an entry with a count of 0 is passed over by WriteNext.
  mRemaining.fill(1);
  mRemaining[0] = 0;
  for (int kind = 0; kind < kNumRecordKinds; ++kind)
    mRemaining[static_cast<std::size_t>(GetRecordEntry(static_cast<ObjectType>(kind)))] =
        counts[static_cast<std::size_t>(kind)];
  mEntry = 1;
  mOpen = true;
  return true;
}

bool BackupFileWriter::WriteNext(int entry, const std::string& bytes) {
  if (!mOpen || mFailed) {
    mFailed = true;
    return false;
  }
  // Entries before this one may be passed only when complete.
  while (mEntry < entry && mRemaining[static_cast<std::size_t>(mEntry)] == 0)
    ++mEntry;
  if (mEntry != entry || mRemaining[static_cast<std::size_t>(entry)] == 0) {
    Logger::WriteFormattedToSystemLogger(
        "BackupFileWriter: a message of entry %d cannot follow entry %d with %lld messages still to come\n", entry,
        mEntry, static_cast<long long>(mEntry < kNumPayloadEntries ? mRemaining[static_cast<std::size_t>(mEntry)] : 0));
    mFailed = true;
    return false;
  }
  mStream.WriteSizedMessage(bytes);
  if (mStream.HadError()) {
    mFailed = true;
    return false;
  }
  // Counted down only after the message is written without error.
  --mRemaining[static_cast<std::size_t>(entry)];
  return true;
}

bool BackupFileWriter::WriteRecord(ObjectType kind, const std::string& record) {
  // Only the record kinds can go through here; any other type fails the writer, so every later
  // write fails and Close discards the file.
  if (kind < 0 || kind >= kNumRecordKinds) {
    mFailed = true;
    return false;
  }
  return WriteNext(GetRecordEntry(kind), record);
}

bool BackupFileWriter::WriteSystemPreferences(const std::string& buffer) {
  return WriteNext(kSystemPreferencesEntry, buffer);
}

bool BackupFileWriter::WriteProduct(const std::string& buffer) {
  return WriteNext(kProductEntry, buffer);
}

bool BackupFileWriter::WriteCalibrationData(const std::string& data) {
  return WriteNext(kCalibrationEntry, data);
}

bool BackupFileWriter::Close() {
  if (!mOpen)
    return false;
  mOpen = false;
  bool complete = !mFailed;
  // A file missing any promised message, or after any failure, is discarded instead of closed, and
  // Close reports false; a second Close also reports false.
  for (const int64_t left : mRemaining)
    complete = complete && left == 0;
  if (!complete) {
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

void BackupFileWriter::Discard() {
  mOpen = false;
  // Marking the writer failed also keeps Open from reusing it.
  mFailed = true;
  mStream.Discard();
}

// ---------------------------------------------------------------- reader

BackupFileReader::BackupFileReader() = default;

BackupFileReader::~BackupFileReader() {
  // The stream reading from the descriptor is dropped before the descriptor is closed.
  mInput.reset();
  if (mFileDescriptor != -1)
    ::close(mFileDescriptor);
}

bool BackupFileReader::Open(const std::string& path) {
  // A reader opens once, from a path or from a buffer.
  if (mFileDescriptor != -1 || mBytes != nullptr)
    return false;
  // One descriptor for the scan and the reading: a file replaced at its path
  // meanwhile does not change what is read.
  mFileDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (mFileDescriptor == -1)
    return false;
  return Scan() && StartReading();
}

bool BackupFileReader::OpenBuffer(const void* bytes, std::size_t size) {
  // Sizes beyond INT_MAX are refused because OpenStream passes the size as an int.
  if (mFileDescriptor != -1 || mBytes != nullptr || size > static_cast<std::size_t>(INT_MAX))
    return false;
  static const char kNothing = 0;
  // A null buffer becomes one static byte with size 0, so mBytes is set and the reader counts as
  // opened on an empty input.
  mBytes = bytes != nullptr ? bytes : &kNothing;
  mSize = bytes != nullptr ? size : 0;
  return Scan() && StartReading();
}

bool BackupFileReader::OpenStream(CodedStreamInput& input) {
  if (mFileDescriptor != -1) {
    // Each pass, the scan and then the read, starts again from the beginning of the same
    // descriptor.
    if (::lseek(mFileDescriptor, 0, SEEK_SET) != 0)
      return false;
    input.UseFileDescriptor(mFileDescriptor, false);
    return true;
  }
  return input.OpenBuffer(mBytes, static_cast<int>(mSize));
}

// Everything is checked before any message is handed out; the counts reach mContents only when the
// whole input passes.
bool BackupFileReader::Scan() {
  try {
    CodedStreamInput input;
    FileHeader header;
    BackupFileContents contents;
    if (!OpenStream(input) ||
        !ValidateStream(input, {LibrarianFileFormat::kKindBackup}, kNumPayloadEntries - 1, contents.mInfo, &header))
      return false;
    const auto& entries = header.mFileInfo.payload_info();
    for (int entry = 1; entry < kNumPayloadEntries; ++entry) {
      const int64_t count = entries[entry].num_items();
      // The records may be none; each of the last three parts is one message.
      if (entry <= kNumRecordKinds ? count < 0 : count != 1)
        return false;
      // Skipping checks each length against the bytes left; the count only
      // bounds the loop, and the file's size bounds the count.
      for (int64_t i = 0; i < count; ++i) {
        if (!input.SkipSizedMessage())
          return false;
      }
      if (entry <= kNumRecordKinds) {
        contents.mRecordCounts[static_cast<std::size_t>(entry - 1)] = count;
        contents.mNumRecords += count;
      }
    }
    char extra = 0;
    // One byte left after the last message is trailing data, and the file is rejected.
    if (input.ReadRaw(&extra, 1))
      return false;
    mContents = std::move(contents);
    return true;
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception while scanning a backup file: %s\n", e.what());
    return false;
  }
}

// The second pass reads the header again, skips the extended-info message, and requires each
// record count to equal the scanned one; with 5 programs scanned and 6 in the header now, reading
// does not start.
bool BackupFileReader::StartReading() {
  mInput = std::make_unique<CodedStreamInput>();
  FileHeader header;
  if (!OpenStream(*mInput) || !header.Read(*mInput) || !mInput->SkipSizedMessage() ||
      header.mFileInfo.payload_info_size() != kNumPayloadEntries)
    return false;
  mRemaining.fill(1);
  mRemaining[0] = 0;
  for (int kind = 0; kind < kNumRecordKinds; ++kind) {
    const int entry = GetRecordEntry(static_cast<ObjectType>(kind));
    // What is read must be what was scanned.
    if (header.mFileInfo.payload_info(entry).num_items() != mContents.mRecordCounts[static_cast<std::size_t>(kind)])
      return false;
    mRemaining[static_cast<std::size_t>(entry)] = mContents.mRecordCounts[static_cast<std::size_t>(kind)];
  }
  mEntry = 1;
  mFailed = false;
  // Skips entries with nothing to read, so mEntry names the entry of the next message.
  Advance();
  return true;
}

void BackupFileReader::Advance() {
  // Reaching kNumPayloadEntries means every message has been taken.
  while (mEntry < kNumPayloadEntries && mRemaining[static_cast<std::size_t>(mEntry)] == 0)
    ++mEntry;
}

bool BackupFileReader::TakeNext(std::string* message) {
  // Messages come out in entry order; false once all are taken or after a failure, which stays.
  if (mFailed || mEntry >= kNumPayloadEntries)
    return false;
  const bool ok = message != nullptr ? mInput->ReadSizedMessage(message) : mInput->SkipSizedMessage();
  if (!ok) {
    // The file changed under the reader: stop rather than read in the wrong place.
    mFailed = true;
    mEntry = kNumPayloadEntries;
    return false;
  }
  --mRemaining[static_cast<std::size_t>(mEntry)];
  Advance();
  return true;
}

bool BackupFileReader::ReadNext(std::string& message) {
  try {
    // An exception from the stream also ends reading for good.
    return TakeNext(&message);
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception while reading a backup file: %s\n", e.what());
    mFailed = true;
    return false;
  }
}

bool BackupFileReader::SkipNext() {
  // Takes the next message without copying it, keeping the count and position in step with
  // ReadNext.
  return TakeNext(nullptr);
}

} // namespace Aldervine::Lumenfold
