#pragma once

// The backup file: every user item of seven kinds, the instrument's two
// settings objects and its calibration data in one file.
//
// Layout: the magic "Mirx"; a sized FileInfo with eleven payload entries:
//   0      "ExtendedFileInfo", 0, 0   (one sized record follows all the same)
//   1..7   ObjectTypeName of kinds 0..6, 0, the number of records of the kind
//   8      "SystemPreferences", 0, 1
//   9      "Product", 0, 1
//   10     "Calibration", 0, 1
// then the sized ExtendedFileInfo record (kind "Backup", the user's notes);
// then the records of kinds 0 to 6 in order, each a sized message holding the
// bytes the instrument exported; then the buffers of "|System Preferences"
// and "|lumenfold" and the calibration data, one sized message each. Nothing
// follows. Records and buffers are the instrument's own: stored and given
// back unchanged, never judged here.

#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "core/Storage/CodedStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Aldervine {
class FileHeader;
}

namespace Aldervine::Lumenfold::BackupFile {

// The nine item kinds of a backup; the first seven are records of the sound
// database, the last two the settings objects and the calibration data.
enum ObjectType : int {
  Performances = 0,
  Programs = 1,
  WaveSequencePresets = 2,
  WaveSequenceLanePresets = 3,
  EffectPresets = 4,
  Scales = 5,
  SetLists = 6,
  GlobalSettings = 7,
  CalibrationData = 8,
};
inline constexpr int kNumObjectTypes = 9;
inline constexpr int kNumRecordKinds = 7;

// Texts of the kinds: they label the restore's choices, name the record
// payloads of the file and appear in the workers' messages.
extern const char* const ObjectTypeName[kNumObjectTypes];

// Payload entries of the file information.
inline constexpr int kNumPayloadEntries = 11;
inline constexpr int kSystemPreferencesEntry = 8;
inline constexpr int kProductEntry = 9;
inline constexpr int kCalibrationEntry = 10;
inline constexpr const char* kSystemPreferencesPayload = "SystemPreferences";
inline constexpr const char* kProductPayload = "Product";
inline constexpr const char* kCalibrationPayload = "Calibration";

// The entry that holds the records of kinds 0 to 6.
constexpr int GetRecordEntry(ObjectType kind) {
  return static_cast<int>(kind) + 1;
}

// Records per kind 0 to 6. A kind may have none: it is stored as an entry of
// count 0 and restored as empty.
using RecordCounts = std::array<int64_t, kNumRecordKinds>;

// The file information of a backup with these counts; counts must lie in
// 0..INT32_MAX.
FileHeader MakeHeader(const RecordCounts& counts);

} // namespace Aldervine::Lumenfold::BackupFile

namespace Aldervine::Lumenfold {

// Writes a backup file as the backup worker hands it the parts, kind by kind,
// without holding the file in memory. The counts go into the header first, so
// the writer expects exactly that many records of each kind, in kind order,
// then the two settings buffers and the calibration data. Anything else (a
// write that fails, a message out of order, too many or too few) fails the
// writer for good: it never lets a later message slip into an earlier
// message's place. The file appears at its path only through Close(), whole;
// until then the path keeps what it had.
//
// Not thread-safe: the backup worker's own object.
class BackupFileWriter {
public:
  BackupFileWriter();
  // An unfinished file is dropped; the path keeps what it had.
  ~BackupFileWriter();

  BackupFileWriter(const BackupFileWriter&) = delete;
  BackupFileWriter& operator=(const BackupFileWriter&) = delete;

  // Creates the file (and missing parent folders) and writes the header and
  // the ExtendedFileInfo record. False when a count lies outside 0..INT32_MAX
  // or the file cannot be created.
  bool Open(const std::string& path, const BackupFile::RecordCounts& counts, const std::string& notes,
            const std::string& productVersion, uint64_t creationUnixTime);

  // The next record of kind 0 to 6. False (and the writer failed) when the
  // kind's records are complete, an earlier kind's are not, or the write fails.
  bool WriteRecord(BackupFile::ObjectType kind, const std::string& record);
  // The buffers of "|System Preferences" and "|lumenfold", then the calibration
  // data, each after everything before it; false as above.
  bool WriteSystemPreferences(const std::string& buffer);
  bool WriteProduct(const std::string& buffer);
  bool WriteCalibrationData(const std::string& data);

  // True only when every stated message was written and the file is on disk
  // at its path. On false the path keeps what it had, no temporary file
  // remains, and the caller reports a write error.
  bool Close();
  // Abandons the file (cancel, or the instrument did not deliver a part).
  void Discard();

  bool HasFailed() const { return mFailed; }

private:
  bool WriteNext(int entry, const std::string& bytes);

  CodedStreamOutput mStream;
  // Messages still expected per payload entry; the writer is at mEntry.
  std::array<int64_t, BackupFile::kNumPayloadEntries> mRemaining{};
  int mEntry = 1;
  bool mOpen = false;
  bool mFailed = false;
};

// What the pre-scan of a backup file found.
struct BackupFileContents {
  ValidatedFileInfo mInfo;
  BackupFile::RecordCounts mRecordCounts{};
  int64_t mNumRecords = 0; // all kinds together
};

// Reads a backup file for the restore. Open checks the whole file's framing
// before the restore deletes anything on the instrument: the checks of
// ValidateFile for the kind "Backup" with ten further entries, a record count
// of 0 or more for kinds 0 to 6 and exactly one message for each of the last
// three entries, every sized message's length within the file, exactly the
// stated number of messages per entry, and nothing after the calibration
// data (trailing messages would mean that the counts do not match the
// records, and every later part would be read in the wrong place). No
// declared count sizes an allocation. The records' contents are not judged.
//
// Then the messages are handed out in file order, entry by entry.
//
// Not thread-safe: the restore worker's own object.
class BackupFileReader {
public:
  BackupFileReader();
  ~BackupFileReader();

  BackupFileReader(const BackupFileReader&) = delete;
  BackupFileReader& operator=(const BackupFileReader&) = delete;

  // False when the file cannot be opened or fails the scan; the restore then
  // reports "Failed to read backup file at '" + file name + "'".
  bool Open(const std::string& path);
  // The same over bytes in memory, which must outlive the reader.
  bool OpenBuffer(const void* bytes, std::size_t size);

  // Valid after a successful Open.
  const BackupFileContents& GetContents() const { return mContents; }

  // Payload entry (1 to 10) of the next message; kNumPayloadEntries after
  // the last one. Entries with no messages are passed over.
  int GetNextEntry() const { return mEntry; }
  // The next message, or skips it. False after the last message, or when the
  // file no longer reads as it was scanned (then every later call is false).
  bool ReadNext(std::string& message);
  bool SkipNext();

private:
  bool Scan();
  bool StartReading();
  bool OpenStream(CodedStreamInput& input);
  bool TakeNext(std::string* message);
  void Advance();

  int mFileDescriptor = -1;
  const void* mBytes = nullptr;
  std::size_t mSize = 0;
  std::unique_ptr<CodedStreamInput> mInput;
  BackupFileContents mContents;
  std::array<int64_t, BackupFile::kNumPayloadEntries> mRemaining{};
  int mEntry = BackupFile::kNumPayloadEntries;
  bool mFailed = true;
};

} // namespace Aldervine::Lumenfold
