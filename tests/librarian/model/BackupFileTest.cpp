/*
 * Tests the backup file format end to end. BackupFileWriter takes per-kind record counts at Open,
 * then every record in kind order, then the system preferences, product and calibration messages,
 * and only a successful Close leaves a file at the path. BackupFileReader scans the whole file
 * when it opens, so it refuses broken framing before handing out any message. After that it gives
 * messages one at a time through ReadNext or SkipNext, while GetNextEntry tells which payload
 * entry comes next. The helpers build expected parts, write them through the writer, assemble
 * files by hand from the protobuf header messages, and drain a reader into (entry, bytes) pairs
 * for comparison.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "core/Storage/FileHeader.h"
#include "librarian/model/FileTestSupport.h"

#include "Storage/ExtendedFileInfo.pb.h"
#include "Storage/FileInfo.pb.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace Aldervine;
using namespace Aldervine::Lumenfold;
using namespace Aldervine::Lumenfold::BackupFile;
using lftest::Bytes;
using lftest::ReadFile;
using lftest::TempFolder;
using lftest::WriteFile;

namespace {

// Fixed creation time passed to every Open, so ValidateFile's mCreationUnixTime can be compared
// exactly.
constexpr uint64_t kTime = 1583417229;

// Four bytes, least significant first: Le32(0x80000003) gives 03 00 00 80. Bytes takes ints, so
// each byte is masked to 0..255 before the cast.
std::string Le32(uint32_t n) {
  return Bytes({static_cast<int>(n & 0xff), static_cast<int>((n >> 8) & 0xff), static_cast<int>((n >> 16) & 0xff),
                static_cast<int>(n >> 24)});
}

// Frames a message with a four-byte little-endian length before its bytes, as HandMadeBackup lays
// out every part; "cal" becomes 03 00 00 00 followed by "cal".
std::string Sized(const std::string& bytes) {
  return Le32(static_cast<uint32_t>(bytes.size())) + bytes;
}

// The parts of one backup, in file order.
struct Parts {
  // Records per kind, indexed by ObjectType. Counts and Messages both derive from these vectors,
  // so the counts given to Open always match what WriteBackup then writes.
  std::array<std::vector<std::string>, kNumRecordKinds> mRecords;
  std::string mSystemPreferences = "system preferences buffer";
  std::string mProduct = "product buffer";
  // Built with an explicit length of 16 so the embedded NUL is kept; this checks that calibration
  // data travels by length and not up to the first NUL.
  std::string mCalibration = std::string("calibration\0data", 16);

  // The count of each kind is its vector's size, for SomeParts 3, 1, 0, 1, 0, 0, 2.
  RecordCounts Counts() const {
    RecordCounts counts{};
    for (std::size_t k = 0; k < counts.size(); ++k)
      counts[k] = static_cast<int64_t>(mRecords[k].size());
    return counts;
  }
  // Every message after the record, in file order, with its entry.
  std::vector<std::pair<int, std::string>> Messages() const {
    // Record kind k is entry k + 1, because entry 0 is the ExtendedFileInfo. The three fixed
    // messages follow all records, which is the order a reader must return them in.
    std::vector<std::pair<int, std::string>> all;
    for (int k = 0; k < kNumRecordKinds; ++k)
      for (const auto& r : mRecords[static_cast<std::size_t>(k)])
        all.emplace_back(k + 1, r);
    all.emplace_back(kSystemPreferencesEntry, mSystemPreferences);
    all.emplace_back(kProductEntry, mProduct);
    all.emplace_back(kCalibrationEntry, mCalibration);
    return all;
  }
};

// Records are the instrument's opaque bytes: any bytes, even none.
Parts SomeParts() {
  Parts parts;
  // The third performance is non-text bytes ending in a NUL, given an explicit length of 3 so the
  // NUL stays.
  parts.mRecords[Performances] = {"perf one", "perf two", std::string("\xff\xfe\0", 3)};
  // One empty record: a zero-length message still counts as a record and must come back as an
  // empty string.
  parts.mRecords[Programs] = {""};
  parts.mRecords[WaveSequenceLanePresets] = {"lane"};
  // Seven records in all, the mNumRecords that the round-trip test expects.
  parts.mRecords[SetLists] = {"set list one", "set list two"};
  return parts; // wave sequences, effects and scales: none
}

// Writes parts in the only order the writer accepts: the counts at Open, every record kind by
// kind, then settings, product and calibration. It returns false at the first refused call, and &&
// skips the later calls, so Close is reached only when everything before it succeeded.
bool WriteBackup(const std::string& path, const Parts& parts, const std::string& notes = "my notes") {
  BackupFileWriter writer;
  if (!writer.Open(path, parts.Counts(), notes, "2.0.1", kTime))
    return false;
  for (int k = 0; k < kNumRecordKinds; ++k)
    for (const auto& r : parts.mRecords[static_cast<std::size_t>(k)])
      if (!writer.WriteRecord(static_cast<ObjectType>(k), r))
        return false;
  return writer.WriteSystemPreferences(parts.mSystemPreferences) && writer.WriteProduct(parts.mProduct) &&
         writer.WriteCalibrationData(parts.mCalibration) && writer.Close();
}

// A backup built by hand: entries 1 to 10 with the given counts, then the messages.
std::string HandMadeBackup(const std::vector<int>& counts, const std::vector<std::string>& messages,
                           const std::string& kind = "Backup") {
  // The header information uses entries named Entry1, Entry2 and so on after the leading
  // ExtendedFileInfo. The good file at the end of ScanRefusesFilesWhoseFramingDoesNotAddUp still
  // opens, so the scan goes by each entry's position and count.
  MirxProtocolMessage::FileInfo info;
  info.set_mirx_file_version(1);
  auto* first = info.add_payload_info();
  first->set_type("ExtendedFileInfo");
  for (std::size_t i = 0; i < counts.size(); ++i) {
    auto* entry = info.add_payload_info();
    entry->set_type("Entry" + std::to_string(i + 1));
    entry->set_num_items(counts[i]);
  }
  MirxProtocolMessage::ExtendedFileInfo record;
  // The reader checks the file type: the Bundle case below sets another one and is refused.
  record.set_file_type(kind);
  record.set_product_name("lumenfold");
  // The magic, then the sized information and extended record, then each sized message. Nothing
  // here makes the messages agree with the counts, which lets the framing cases build files that
  // do not add up.
  std::string file = "Mirx" + Sized(info.SerializeAsString()) + Sized(record.SerializeAsString());
  for (const auto& m : messages)
    file += Sized(m);
  return file;
}

// Drains a reader into (entry, message) pairs; GetNextEntry reaches kNumPayloadEntries after the
// last message, which ends the loop.
std::vector<std::pair<int, std::string>> ReadAll(BackupFileReader& reader) {
  std::vector<std::pair<int, std::string>> all;
  while (reader.GetNextEntry() < kNumPayloadEntries) {
    // Taken before ReadNext, because ReadNext moves the reader on to the following entry.
    const int entry = reader.GetNextEntry();
    std::string message;
    // A failed read stops the drain, so the comparison with the expected messages shows where the
    // reading ended.
    if (!reader.ReadNext(message))
      break;
    all.emplace_back(entry, message);
  }
  return all;
}

// ---------------------------------------------------------------- layout

TEST(BackupFile, FileInformationOf213Bytes) {
  // One record per kind gives every num_items field a one-byte value, the 213-byte baseline that
  // the varint test varies.
  RecordCounts ones;
  ones.fill(1);
  const FileHeader header = MakeHeader(ones);
  const std::string info = header.mFileInfo.SerializeAsString();
  ASSERT_EQ(info.size(), 213u);
  // The first 40 bytes hold the file version, the ExtendedFileInfo entry, and the Performances
  // entry with its count of one.
  EXPECT_EQ(info.substr(0, 40), Bytes({0x08, 0x01, 0x12, 0x12, 0x0a, 0x10}) + "ExtendedFileInfo" +
                                    Bytes({0x12, 0x10, 0x0a, 0x0c}) + "Performances" + Bytes({0x18, 0x01}));

  const auto& entries = header.mFileInfo.payload_info();
  ASSERT_EQ(entries.size(), kNumPayloadEntries);
  const char* types[] = {"ExtendedFileInfo", "Performances", "Programs", "Wave Sequence Presets",
                         "Wave Sequence Lane Presets", "Effect Presets", "Scales", "Set Lists",
                         "SystemPreferences", "Product", "Calibration"};
  // Entry 0 is the ExtendedFileInfo with no items; entries 1 to 10 carry the seven record kinds'
  // counts and the three single messages.
  for (int i = 0; i < kNumPayloadEntries; ++i) {
    EXPECT_EQ(entries[i].type(), types[i]);
    EXPECT_EQ(entries[i].version(), 0);
    EXPECT_EQ(entries[i].num_items(), i == 0 ? 0 : 1);
  }

  TempFolder dir;
  Parts parts;
  for (auto& records : parts.mRecords)
    records = {"r"};
  ASSERT_TRUE(WriteBackup(dir / "b.lfbackup", parts));
  // A written file starts with the magic and then the information's length of 213 as four
  // little-endian bytes, the same framing as Sized.
  EXPECT_EQ(ReadFile(dir / "b.lfbackup").substr(0, 8), "Mirx" + Bytes({0xd5, 0, 0, 0}));
}

TEST(BackupFile, CountsChangeTheInformationByVarintBytes) {
  struct Case {
    int64_t mCount; // of performances; every other kind has 1
    std::size_t mSize;
  } cases[] = {{0, 211}, {1, 213}, {127, 213}, {128, 214}, {16383, 214}, {16384, 215}, {INT32_MAX, 217}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mCount);
    RecordCounts counts;
    counts.fill(1);
    counts[Performances] = c.mCount;
    EXPECT_EQ(MakeHeader(counts).mFileInfo.ByteSizeLong(), c.mSize);
  }
}

TEST(BackupFile, KindNames) {
  const char* names[] = {"Performances", "Programs", "Wave Sequence Presets", "Wave Sequence Lane Presets",
                         "Effect Presets", "Scales", "Set Lists", "Global Settings", "Calibration Data"};
  for (int i = 0; i < kNumObjectTypes; ++i)
    EXPECT_STREQ(ObjectTypeName[i], names[i]);
}

// ---------------------------------------------------------------- round trip

TEST(BackupFile, WrittenKindByKindAndReadBackInOrder) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  const Parts parts = SomeParts();
  // Notes other than WriteBackup's default, so they are checked to come back from both
  // ValidateFile and the reader.
  ASSERT_TRUE(WriteBackup(path, parts, "before the tour"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.lfbackup"});

  ValidatedFileInfo info;
  ASSERT_TRUE(ValidateFile(path, {"Backup"}, 10, info));
  EXPECT_EQ(info.mNotes, "before the tour");
  EXPECT_EQ(info.mProductVersion, "2.0.1");
  EXPECT_EQ(info.mCreationUnixTime, kTime);

  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(path));
  EXPECT_EQ(reader.GetContents().mRecordCounts, parts.Counts());
  // Seven is the sum of SomeParts' counts: 3 + 1 + 1 + 2.
  EXPECT_EQ(reader.GetContents().mNumRecords, 7);
  EXPECT_EQ(reader.GetContents().mInfo.mNotes, "before the tour");
  EXPECT_EQ(ReadAll(reader), parts.Messages());
  std::string more;
  // After the calibration data the reader is at its end, and both reading and skipping fail.
  EXPECT_FALSE(reader.ReadNext(more));
  EXPECT_FALSE(reader.SkipNext());
}

// The restore skips the kinds it does not restore and reads the others.
TEST(BackupFile, SkippingAndReadingFollowTheEntries) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  const Parts parts = SomeParts();
  ASSERT_TRUE(WriteBackup(path, parts));
  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(path));
  std::vector<int> entries;
  std::string message;
  // The three performances, all under entry 1, are skipped without being read.
  for (int i = 0; i < 3; ++i) {
    entries.push_back(reader.GetNextEntry());
    ASSERT_TRUE(reader.SkipNext());
  }
  entries.push_back(reader.GetNextEntry());
  ASSERT_TRUE(reader.ReadNext(message));
  EXPECT_EQ(message, "");
  entries.push_back(reader.GetNextEntry());
  ASSERT_TRUE(reader.ReadNext(message));
  EXPECT_EQ(message, "lane");
  // Both set lists come under entry 7. The settings, entry 8, are skipped next, while product and
  // calibration are read.
  for (int i = 0; i < 2; ++i) {
    entries.push_back(reader.GetNextEntry());
    ASSERT_TRUE(reader.SkipNext());
  }
  entries.push_back(reader.GetNextEntry());
  ASSERT_TRUE(reader.SkipNext());
  entries.push_back(reader.GetNextEntry());
  ASSERT_TRUE(reader.ReadNext(message));
  EXPECT_EQ(message, "product buffer");
  entries.push_back(reader.GetNextEntry());
  ASSERT_TRUE(reader.ReadNext(message));
  EXPECT_EQ(message, parts.mCalibration);
  // After the last message, GetNextEntry reports 11, which is kNumPayloadEntries and marks the
  // end.
  entries.push_back(reader.GetNextEntry());
  // Kinds without records (2, 4, 5) are passed over.
  EXPECT_EQ(entries, (std::vector<int>{1, 1, 1, 2, 4, 7, 7, 8, 9, 10, 11}));
}

// An instrument with no items of some kind is backed up with that kind empty.
TEST(BackupFile, EveryKindMayBeEmpty) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  // A default Parts has no records but keeps the three fixed messages, which Close insists on, as
  // UnfinishedBackupFailsClose shows.
  Parts parts;
  ASSERT_TRUE(WriteBackup(path, parts));
  BackupFileReader reader;
  ASSERT_TRUE(reader.Open(path));
  EXPECT_EQ(reader.GetContents().mNumRecords, 0);
  // With zero records, the first entry to read is the settings.
  EXPECT_EQ(reader.GetNextEntry(), kSystemPreferencesEntry);
  EXPECT_EQ(ReadAll(reader), parts.Messages());
}

// ---------------------------------------------------------------- writer

// A message out of place fails the writer for good: no later message ever
// takes an earlier one's place, and no file appears.
TEST(BackupFile, WriterRefusesMessagesOutOfPlace) {
  using Step = std::function<bool(BackupFileWriter&)>;
  // record(kind) builds a step that writes one record of that kind; every Step returns the
  // writer's result.
  const auto record = [](ObjectType kind) { return Step([kind](BackupFileWriter& w) { return w.WriteRecord(kind, "r"); }); };
  const Step settings = [](BackupFileWriter& w) { return w.WriteSystemPreferences("s"); };
  const Step product = [](BackupFileWriter& w) { return w.WriteProduct("p"); };
  const Step calibration = [](BackupFileWriter& w) { return w.WriteCalibrationData("c"); };
  struct Case {
    const char* mWhat;
    std::vector<Step> mSteps; // the last one is refused
  } cases[] = {
      {"a later kind before an earlier one is complete", {record(Performances), record(Programs)}},
      {"an earlier kind after a later one", {record(Performances), record(Performances), record(SetLists), record(Performances)}},
      {"more records than stated", {record(Performances), record(Performances), record(Performances)}},
      {"a kind stated empty", {record(Performances), record(Performances), record(Scales)}},
      {"settings before the records", {record(Performances), settings}},
      {"product before the settings", {record(Performances), record(Performances), record(SetLists), product}},
      {"calibration twice",
       {record(Performances), record(Performances), record(SetLists), settings, product, calibration, calibration}},
      {"not a record kind", {[](BackupFileWriter& w) { return w.WriteRecord(GlobalSettings, "x"); }}},
  };
  // Two performances and one set list are stated, so the only accepted order is performance,
  // performance, set list, settings, product, calibration. Each case departs from that order at
  // its last step.
  RecordCounts counts{};
  counts[Performances] = 2;
  counts[SetLists] = 1;
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mWhat);
    // Rewritten for each case, so the check afterwards proves that a refused writer leaves the
    // earlier file as it was.
    WriteFile(path, "previous");
    BackupFileWriter writer;
    ASSERT_TRUE(writer.Open(path, counts, "", "", kTime));
    // All steps but the last must be accepted, which shows that the last one alone causes the
    // refusal.
    for (std::size_t i = 0; i + 1 < c.mSteps.size(); ++i)
      ASSERT_TRUE(c.mSteps[i](writer));
    EXPECT_FALSE(c.mSteps.back()(writer));
    EXPECT_TRUE(writer.HasFailed());
    // Once the writer has failed, even a call that would otherwise be in order is refused.
    EXPECT_FALSE(writer.WriteCalibrationData("c")); // nothing more is taken
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(ReadFile(path), "previous");
    // Nothing partial is left beside the target.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.lfbackup"});
  }
}

// A backup that stops early (a part the instrument did not deliver, a
// failed call) is never finished: Close refuses it at every point instead of
// leaving a file whose later parts would be read in the wrong place.
TEST(BackupFile, UnfinishedBackupFailsClose) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  const Parts parts = SomeParts();
  const auto messages = parts.Messages();
  // stop runs from 0 to one short of all messages, so every backup here lacks at least the
  // calibration data.
  for (std::size_t stop = 0; stop < messages.size(); ++stop) {
    SCOPED_TRACE(stop);
    BackupFileWriter writer;
    ASSERT_TRUE(writer.Open(path, parts.Counts(), "", "", kTime));
    for (std::size_t i = 0; i < stop; ++i) {
      const auto& [entry, bytes] = messages[i];
      // Entries 1 to kNumRecordKinds are records of kind entry - 1; the remaining entries go to
      // the three fixed writers.
      const bool written = entry <= kNumRecordKinds ? writer.WriteRecord(static_cast<ObjectType>(entry - 1), bytes)
                           : entry == kSystemPreferencesEntry ? writer.WriteSystemPreferences(bytes)
                           : entry == kProductEntry           ? writer.WriteProduct(bytes)
                                                              : writer.WriteCalibrationData(bytes);
      ASSERT_TRUE(written);
    }
    // Every call was accepted, so Close alone has to notice that the backup is incomplete.
    EXPECT_FALSE(writer.HasFailed());
    EXPECT_FALSE(writer.Close());
    // No file existed before, and Close creates none, not even a partial one.
    EXPECT_TRUE(dir.Entries().empty());
  }
}

TEST(BackupFile, WriterRefusesCountsTheHeaderCannotState) {
  TempFolder dir;
  // Both values lie just outside 0..INT32_MAX; INT32_MAX itself is stated in the varint test.
  for (int64_t count : {int64_t{-1}, int64_t{INT32_MAX} + 1}) {
    RecordCounts counts{};
    counts[Scales] = count;
    BackupFileWriter writer;
    EXPECT_FALSE(writer.Open(dir / "b.lfbackup", counts, "", "", kTime));
    // A writer whose Open failed takes no records.
    EXPECT_FALSE(writer.WriteRecord(Performances, "r"));
  }
  BackupFileWriter writer;
  WriteFile(dir / "plain", "x");
  // The path's parent is a regular file, so the backup cannot be created there. Open fails and the
  // folder gains nothing.
  EXPECT_FALSE(writer.Open(dir / "plain/b.lfbackup", RecordCounts{}, "", "", kTime));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
}

TEST(BackupFile, CancelKeepsWhatWasAtThePath) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  WriteFile(path, "previous");
  {
    BackupFileWriter writer;
    ASSERT_TRUE(writer.Open(path, SomeParts().Counts(), "", "", kTime));
    ASSERT_TRUE(writer.WriteRecord(Performances, "r"));
    // Abandons the backup after one record has already been written.
    writer.Discard();
  }
  {
    BackupFileWriter writer; // destroyed while writing
    ASSERT_TRUE(writer.Open(path, SomeParts().Counts(), "", "", kTime));
  }
  // Neither Discard nor destruction before Close alters the earlier file.
  EXPECT_EQ(ReadFile(path), "previous");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.lfbackup"});
}

// Runs in the death-test child, so the limit and the signal setting stay out of the test process.
// Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the process.
void WriteBackupBeyondFileSizeLimit(const std::string& path) {
  std::signal(SIGXFSZ, SIG_IGN);
  // 64 KiB, while 40 records of 8 KiB make 320 KiB, so the limit is crossed partway through the
  // records.
  struct rlimit limit = {64 * 1024, 64 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  RecordCounts counts{};
  counts[Performances] = 40;
  BackupFileWriter writer;
  // Exit codes tell the parent what happened: 2 when Open fails, 3 when Close succeeds despite the
  // limit, 4 when Close fails but no record write was refused. Only 0, a refused write together
  // with a failed Close, passes.
  if (!writer.Open(path, counts, "", "", kTime))
    std::exit(2);
  int refused = 0;
  for (int i = 0; i < 40; ++i)
    refused += writer.WriteRecord(Performances, std::string(8192, 'r')) ? 0 : 1;
  // Results are ignored: Close must fail whatever these calls return.
  writer.WriteSystemPreferences("s");
  writer.WriteProduct("p");
  writer.WriteCalibrationData("c");
  // The disk's refusal shows at a write or, for the last buffered bytes, at Close.
  std::exit(writer.Close() ? 3 : (refused > 0 ? 0 : 4));
}

TEST(BackupFile, DiskErrorStopsTheWriter) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  WriteFile(path, "previous");
  // The child must exit 0; back in the parent, the earlier file is untouched and nothing else is
  // in the folder.
  EXPECT_EXIT(WriteBackupBeyondFileSizeLimit(path), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(path), "previous");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.lfbackup"});
}

// ---------------------------------------------------------------- pre-scan

TEST(BackupFile, ScanRefusesEveryTruncation) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  ASSERT_TRUE(WriteBackup(path, SomeParts()));
  const std::string whole = ReadFile(path);
  // Every proper prefix, from empty to one byte short. The scan at open must refuse each one, and
  // ReadNext afterwards must hand out nothing.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    BackupFileReader reader;
    const std::string cut = whole.substr(0, size);
    ASSERT_FALSE(reader.OpenBuffer(cut.data(), cut.size())) << "cut at " << size;
    std::string message;
    ASSERT_FALSE(reader.ReadNext(message));
  }
  BackupFileReader reader;
  // The whole file opens from memory just as it does from disk.
  EXPECT_TRUE(reader.OpenBuffer(whole.data(), whole.size()));
}

TEST(BackupFile, ScanRefusesFilesWhoseFramingDoesNotAddUp) {
  // Two performances, no other records: counts of entries 1 to 10.
  const std::vector<int> good = {2, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  const std::vector<std::string> messages = {"p1", "p2", "sys", "prod", "cal"};
  // A copy of good with one entry's count replaced; entry is 1-based, like the file's entries.
  auto with = [&](int entry, int count) {
    auto counts = good;
    counts[static_cast<std::size_t>(entry - 1)] = count;
    return counts;
  };
  // Each case breaks one rule: a count that disagrees with the messages, a negative or huge count,
  // a fixed entry stated 0 or 2 times, or bytes after the last message. Others have a length
  // running past the end, a length differing from the true 3 only in its top bit, only nine counts
  // after the ExtendedFileInfo, or a file type other than Backup.
  struct Case {
    const char* mWhat;
    std::string mBytes;
  } cases[] = {
      {"a kind states one record more", HandMadeBackup(with(1, 3), messages)},
      {"a kind states one record fewer", HandMadeBackup(with(1, 1), messages)},
      {"a negative count", HandMadeBackup(with(2, -1), messages)},
      {"a count far beyond the file", HandMadeBackup(with(3, INT32_MAX), messages)},
      {"no settings message stated", HandMadeBackup(with(8, 0), messages)},
      {"two calibration messages stated", HandMadeBackup(with(10, 2), {"p1", "p2", "sys", "prod", "cal", "c2"})},
      {"a message after the calibration data", HandMadeBackup(good, {"p1", "p2", "sys", "prod", "cal", "more"})},
      {"a stray byte at the end", HandMadeBackup(good, messages) + "x"},
      {"a length beyond the file", HandMadeBackup(good, {"p1", "p2", "sys", "prod"}) + Le32(100) + "cal"},
      {"a length with the top bit", HandMadeBackup(good, {"p1", "p2", "sys", "prod"}) + Le32(0x80000003u) + "cal"},
      {"nine further entries", HandMadeBackup({2, 0, 0, 0, 0, 0, 1, 1, 1}, messages)},
      {"another kind of file", HandMadeBackup(good, messages, "Bundle")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mWhat);
    BackupFileReader reader;
    EXPECT_FALSE(reader.OpenBuffer(c.mBytes.data(), c.mBytes.size()));
    // A refused reader sits at the end marker, so a loop like ReadAll reads nothing from it.
    EXPECT_EQ(reader.GetNextEntry(), kNumPayloadEntries);
  }
  const std::string bytes = HandMadeBackup(good, messages);
  BackupFileReader reader;
  ASSERT_TRUE(reader.OpenBuffer(bytes.data(), bytes.size()));
  // The unmodified hand-made file reads back with each message under its stated entry.
  EXPECT_EQ(ReadAll(reader), (std::vector<std::pair<int, std::string>>{
                                 {1, "p1"}, {1, "p2"}, {8, "sys"}, {9, "prod"}, {10, "cal"}}));
}

// The scan and the reading use the one open file: a file put in its place
// meanwhile changes nothing that is read.
TEST(BackupFile, ReaderKeepsTheFileItScanned) {
  TempFolder dir;
  const std::string path = dir / "b.lfbackup";
  const Parts parts = SomeParts();
  ASSERT_TRUE(WriteBackup(path, parts));
  BackupFileReader reader;
  // Opened, and therefore scanned, before the path is replaced.
  ASSERT_TRUE(reader.Open(path));
  Parts other;
  other.mCalibration = "other";
  ASSERT_TRUE(WriteBackup(dir / "other", other));
  // Puts a different backup at the path; the reader still returns the first file's messages from
  // what it opened.
  ASSERT_EQ(std::rename((dir / "other").c_str(), path.c_str()), 0);
  EXPECT_EQ(ReadAll(reader), parts.Messages());

  BackupFileReader missing;
  // A path that does not exist fails Open.
  EXPECT_FALSE(missing.Open(dir / "missing"));
}

} // namespace
