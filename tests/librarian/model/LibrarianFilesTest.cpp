/*
 * Tests the librarian container format end to end: LibrarianFileWriter and
 * CreateSinglePayloadStream write files, ValidateFile and ValidateStream check the header and
 * record, and ReadFileItems and ReadItemsFromStream return the items. Helpers build the layout by
 * hand: the "Mirx" magic, a little-endian 32-bit length, the serialized FileInfo header, then a
 * length-prefixed ExtendedFileInfo record and length-prefixed item images. Building by hand lets
 * each part be broken on its own and compared with writer output. Writer tests check that any
 * unfinished, discarded or failing write leaves the previous file and no extra folder entry.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"
#include "core/Storage/CodedStream.h"
#include "librarian/model/FileTestSupport.h"

#include "Storage/ExtendedFileInfo.pb.h"
#include "Storage/FileInfo.pb.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Aldervine;
using namespace Aldervine::Lumenfold;
using lftest::Bytes;
using lftest::MakeImage;
using lftest::ReadFile;
using lftest::TempFolder;
using lftest::WriteFile;

namespace {

// The three file types that most ValidateFile calls accept, and one creation time shared by the
// writer and the expected bytes.
const std::vector<std::string> kImportKinds = {"SingleItem", "Bundle", "SetList"};
constexpr uint64_t kTime = 1583417229;

// Writes n low byte first. For example, 33 gives the bytes 33, 0, 0, 0 that the bundle test
// expects after the magic.
std::string Le32(uint32_t n) {
  return Bytes({static_cast<int>(n & 0xff), static_cast<int>((n >> 8) & 0xff), static_cast<int>((n >> 16) & 0xff),
                static_cast<int>(n >> 24)});
}

// This length-then-bytes framing wraps the header, the record and every item.
std::string Sized(const std::string& bytes) {
  return Le32(static_cast<uint32_t>(bytes.size())) + bytes;
}

// Each tuple becomes one payload_info entry (type, entry version, item count), and the version
// argument sets the container version. Tests put the ExtendedFileInfo entry first, which is the
// order the validator demands.
std::string Header(const std::vector<std::tuple<std::string, int, int>>& entries, int version = 1) {
  MirxProtocolMessage::FileInfo info;
  info.set_mirx_file_version(version);
  for (const auto& [type, entryVersion, count] : entries) {
    auto* entry = info.add_payload_info();
    entry->set_type(type);
    entry->set_version(entryVersion);
    entry->set_num_items(count);
  }
  return "Mirx" + Sized(info.SerializeAsString());
}

// Product version and creation time are fixed, so a rejection case only needs to vary the kind,
// product or notes.
std::string Record(const std::string& kind, const std::string& product = "lumenfold", const std::string& notes = {}) {
  MirxProtocolMessage::ExtendedFileInfo record;
  record.set_file_type(kind);
  record.set_product_name(product);
  record.set_product_version("1.2.3");
  record.set_creation_unix_time(kTime);
  record.set_user_notes(notes);
  return record.SerializeAsString();
}

// A file built by hand, so that each part can be made wrong on its own.
std::string HandMadeFile(int declared, const std::vector<std::string>& images, const std::string& kind = "Bundle") {
  // The declared count goes only into the Items entry and is independent of how many images
  // follow, so a file can claim more or fewer items than it holds.
  std::string file = Header({{"ExtendedFileInfo", 0, 0}, {"Items", 0, declared}}) + Sized(Record(kind));
  for (const auto& image : images)
    file += Sized(image);
  return file;
}

// Three different storage types. The fourth argument of the last image is the lane kind, read back
// later as "lfgateln".
std::vector<std::string> ThreeImages() {
  return {MakeImage("Performance", "Pad", 1), MakeImage("Program", "Bass", 2),
          MakeImage("RhythmicStepGeneratorLane", "Steps", 3, "Gate Lane")};
}

// Opens with an item count equal to the number of images. It returns false at the first failing
// step without calling Close, so the writer is then destroyed unfinished.
bool WriteWithWriter(const std::string& path, const std::string& kind, const std::string& payload,
                     const std::vector<std::string>& images) {
  LibrarianFileWriter writer;
  if (!writer.Open(path, kind, payload, static_cast<int>(images.size()), "1.2.3", kTime))
    return false;
  for (const auto& image : images) {
    if (!writer.WriteItem(image))
      return false;
  }
  return writer.Close();
}

// ---------------------------------------------------------------- layout

TEST(LibrarianFiles, ItemFileGoldenBytes) {
  TempFolder dir;
  const std::string path = dir / "Pad.lfperf";
  const std::string image = MakeImage("Performance", "Pad", 1);
  ASSERT_TRUE(WriteWithWriter(path, "SingleItem", "Item", {image}));

  // The 32-byte size asserted below must equal the length prefix written after "Mirx" in the
  // expected file. A single item uses the payload type "Item", not "Items".
  const std::string expectedHeader =
      Bytes({0x08, 0x01, 0x12, 0x12, 0x0a, 0x10}) + "ExtendedFileInfo" + Bytes({0x12, 0x08, 0x0a, 0x04}) + "Item" +
      Bytes({0x18, 0x01});
  ASSERT_EQ(expectedHeader.size(), 32u);
  const std::string expectedRecord = Bytes({0x0a, 0x0a}) + "SingleItem" + Bytes({0x12, 0x09}) + "lumenfold" +
                                     Bytes({0x1a, 0x05}) + "1.2.3" +
                                     Bytes({0x21, 0x8d, 0x07, 0x61, 0x5e, 0, 0, 0, 0}); // fixed64 1583417229
  // Nothing follows the last item: the file ends right after the sized image.
  const std::string expected = "Mirx" + Bytes({0x20, 0, 0, 0}) + expectedHeader + Sized(expectedRecord) + Sized(image);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Pad.lfperf"}); // no temporary file left
}

TEST(LibrarianFiles, BundleOfThreeHasHeaderOf33Bytes) {
  TempFolder dir;
  const std::string path = dir / "b.lfbundle";
  ASSERT_TRUE(WriteWithWriter(path, "Bundle", "Items", ThreeImages()));
  const std::string bytes = ReadFile(path);
  const std::string expectedHeader = Bytes({0x08, 0x01, 0x12, 0x12, 0x0a, 0x10}) + "ExtendedFileInfo" +
                                     Bytes({0x12, 0x09, 0x0a, 0x05}) + "Items" + Bytes({0x18, 0x03});
  ASSERT_EQ(expectedHeader.size(), 33u);
  EXPECT_EQ(bytes.substr(0, 8), "Mirx" + Bytes({33, 0, 0, 0}));
  EXPECT_EQ(bytes.substr(8, 33), expectedHeader);
  // The writer's output equals HandMadeFile, which makes the hand-built helper a trusted baseline
  // for the later cases that damage one part.
  EXPECT_EQ(bytes, HandMadeFile(3, ThreeImages()));
}

// Items come back exactly as written, and writing them again gives the same file.
TEST(LibrarianFiles, WrittenAndReadBackIsByteIdentical) {
  TempFolder dir;
  for (const char* kind : {"SingleItem", "Bundle", "SetList"}) {
    SCOPED_TRACE(kind);
    const bool single = std::string(kind) == "SingleItem";
    const auto images = single ? std::vector<std::string>{ThreeImages()[0]} : ThreeImages();
    const std::string first = dir / (std::string(kind) + "1");
    const std::string second = dir / (std::string(kind) + "2");
    ASSERT_TRUE(WriteWithWriter(first, kind, single ? "Item" : "Items", images));

    ValidatedFileInfo info;
    // The final 1 is the number of header entries after the ExtendedFileInfo one; see
    // ValidateCountsEntriesForTheCaller.
    ASSERT_TRUE(ValidateFile(first, kImportKinds, 1, info));
    EXPECT_EQ(info.mFileType, kind);
    EXPECT_EQ(info.mProductVersion, "1.2.3");
    EXPECT_EQ(info.mCreationUnixTime, kTime);
    EXPECT_EQ(info.mNotes, "");

    std::vector<LibrarianFileItem> items;
    ASSERT_EQ(ReadFileItems(first, items), ReadItemsResult::Read);
    ASSERT_EQ(items.size(), images.size());
    std::vector<std::string> again;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].mBuffer, images[i]);
      again.push_back(items[i].mBuffer);
    }
    // The second write uses the file type read back, so a field lost or changed by the reader
    // would show up as differing bytes.
    ASSERT_TRUE(WriteWithWriter(second, info.mFileType, single ? "Item" : "Items", again));
    EXPECT_EQ(ReadFile(second), ReadFile(first));
  }
}

// What the import needs of each item: metadata, storage type and the UUID,
// read with the length check.
TEST(LibrarianFiles, ItemsCarryMetadataTypeAndCheckedUuid) {
  TempFolder dir;
  const std::string path = dir / "b";
  // The last argument makes the UUID field 15 bytes instead of the 16 a UUID holds. The raw bytes
  // stay in mInfo while mUuid comes back null.
  const std::string shortUuid = MakeImage("Program", "Short", 9, {}, 15);
  WriteFile(path, HandMadeFile(3, {ThreeImages()[0], ThreeImages()[2], shortUuid}));
  std::vector<LibrarianFileItem> items;
  ASSERT_EQ(ReadFileItems(path, items), ReadItemsResult::Read);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].mStorageType, "Performance");
  EXPECT_EQ(items[0].mInfo.name(), "Pad");
  Poco::UUID expected;
  ASSERT_TRUE(UuidUtil::CopyFromBytes(items[0].mInfo.uuid(), expected));
  EXPECT_EQ(items[0].mUuid, expected);
  EXPECT_FALSE(items[0].mUuid.isNull());
  EXPECT_EQ(items[1].mStorageType, "RhythmicStepGeneratorLane");
  EXPECT_EQ(LibrarianFileFormat::GetItemFileExtension(items[1].mStorageType, items[1].mInfo), "lfgateln");
  EXPECT_EQ(items[2].mInfo.uuid().size(), 15u);
  EXPECT_TRUE(items[2].mUuid.isNull()); // never 15 bytes and one read past them
}

// ---------------------------------------------------------------- validation

struct RejectCase {
  const char* mWhat;
  std::string mBytes;
};

// Each case damages one part of an otherwise good file. ValidateFile must refuse it and leave
// every output field at its preset "kept" or 7. The good file passes afterwards, which shows that
// the refusals come from the damage. A missing path and entry counts of -1 and INT_MAX fail as
// well.
TEST(LibrarianFiles, ValidateRefusesEachWrongPartAndLeavesOutputs) {
  const std::string items = Sized(ThreeImages()[0]);
  const std::string twoEntries = Header({{"ExtendedFileInfo", 0, 0}, {"Items", 0, 1}});
  const std::string goodRecord = Sized(Record("Bundle"));
  const std::string good = twoEntries + goodRecord + items;
  // Invalid UTF-8 in the notes: field 5, two bytes that are no UTF-8.
  const std::string badUtf8 = Sized(Record("Bundle") + Bytes({0x2a, 0x02, 0xff, 0xfe}));

  // Only container version 1, an entry list of exactly two with ExtendedFileInfo of version 0
  // first, a complete parsable record, and the exact product "lumenfold" with an accepted,
  // non-empty, case-matching kind get through.
  const RejectCase cases[] = {
      {"empty file", ""},
      {"foreign magic", "Mirz" + good.substr(4)},
      {"truncated magic", "Mir"},
      {"container version 2", Header({{"ExtendedFileInfo", 0, 0}, {"Items", 0, 1}}, 2) + goodRecord + items},
      {"header length beyond the file", "Mirx" + Le32(1000) + twoEntries.substr(8)},
      {"header length with the top bit", "Mirx" + Le32(0x80000020u) + twoEntries.substr(8)},
      {"one entry", Header({{"ExtendedFileInfo", 0, 0}}) + goodRecord + items},
      {"three entries",
       Header({{"ExtendedFileInfo", 0, 0}, {"Items", 0, 1}, {"Items", 0, 0}}) + goodRecord + items},
      {"first entry version 1", Header({{"ExtendedFileInfo", 1, 0}, {"Items", 0, 1}}) + goodRecord + items},
      {"first entry in another case", Header({{"extendedFileInfo", 0, 0}, {"Items", 0, 1}}) + goodRecord + items},
      {"first entry not the record", Header({{"Items", 0, 1}, {"ExtendedFileInfo", 0, 0}}) + goodRecord + items},
      {"record missing", twoEntries},
      {"record cut short", twoEntries + goodRecord.substr(0, goodRecord.size() - 3)},
      {"record unparsable", twoEntries + Sized(Bytes({0x0a, 0x7f, 0x01})) + items},
      {"record with invalid UTF-8", twoEntries + badUtf8 + items},
      {"product in another case", twoEntries + Sized(Record("Bundle", "Lumenfold")) + items},
      {"no product", twoEntries + Sized(Record("Bundle", "")) + items},
      {"kind in another case", twoEntries + Sized(Record("bundle")) + items},
      {"kind not accepted", twoEntries + Sized(Record("Backup")) + items},
      {"no kind", twoEntries + Sized(Record("")) + items},
  };
  TempFolder dir;
  const std::string path = dir / "f";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mWhat);
    WriteFile(path, c.mBytes);
    ValidatedFileInfo info{"kept", "kept", 7, "kept"};
    EXPECT_FALSE(ValidateFile(path, kImportKinds, 1, info));
    EXPECT_EQ(info.mFileType, "kept");
    EXPECT_EQ(info.mProductVersion, "kept");
    EXPECT_EQ(info.mCreationUnixTime, 7u);
    EXPECT_EQ(info.mNotes, "kept");
  }
  WriteFile(path, good);
  ValidatedFileInfo info;
  EXPECT_TRUE(ValidateFile(path, kImportKinds, 1, info));
  EXPECT_FALSE(ValidateFile(dir / "missing", kImportKinds, 1, info));
  EXPECT_FALSE(ValidateFile(path, kImportKinds, -1, info));
  EXPECT_FALSE(ValidateFile(path, kImportKinds, INT_MAX, info));
}

// The count argument is the number of entries after ExtendedFileInfo. This header has 1 + 10
// entries and passes only with 10. The record's kind must also be in the accepted list, which is
// why kImportKinds fails. On success the type and notes are copied out.
TEST(LibrarianFiles, ValidateCountsEntriesForTheCaller) {
  TempFolder dir;
  const std::string path = dir / "f";
  std::vector<std::tuple<std::string, int, int>> entries = {{"ExtendedFileInfo", 0, 0}};
  for (int i = 0; i < 10; ++i)
    entries.emplace_back("Kind" + std::to_string(i), 0, 0);
  WriteFile(path, Header(entries) + Sized(Record("Backup", "lumenfold", "my notes")));
  ValidatedFileInfo info;
  EXPECT_FALSE(ValidateFile(path, {"Backup"}, 9, info));
  EXPECT_FALSE(ValidateFile(path, {"Backup"}, 11, info));
  EXPECT_FALSE(ValidateFile(path, kImportKinds, 10, info));
  ASSERT_TRUE(ValidateFile(path, {"SetList", "Backup"}, 10, info));
  EXPECT_EQ(info.mFileType, "Backup");
  EXPECT_EQ(info.mNotes, "my notes");
}

// ---------------------------------------------------------------- items

TEST(LibrarianFiles, DeclaredCountDecidesWhatIsRead) {
  TempFolder dir;
  const std::string path = dir / "f";
  const auto images = ThreeImages();
  // The Items entry's count decides what is read: extra images are ignored, and zero or a negative
  // count reads none yet still returns Read. A count above what the file holds gives
  // ItemUnreadable and no items.
  struct Case {
    int mDeclared;
    std::size_t mHeld;
    ReadItemsResult mResult;
    std::size_t mRead;
  } cases[] = {
      {3, 3, ReadItemsResult::Read, 3},
      {2, 3, ReadItemsResult::Read, 2}, // more in the file than declared: only the declared ones
      {0, 3, ReadItemsResult::Read, 0},
      {-5, 3, ReadItemsResult::Read, 0},
      {3, 2, ReadItemsResult::ItemUnreadable, 0}, // declares more than it holds
      {INT_MAX, 1, ReadItemsResult::ItemUnreadable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mDeclared) + " declared, " + std::to_string(c.mHeld) + " held");
    WriteFile(path, HandMadeFile(c.mDeclared, {images.begin(), images.begin() + static_cast<long>(c.mHeld)}));
    // The vector starts with one stale element, so every case also checks that it is cleared
    // before reading and left empty on failure.
    std::vector<LibrarianFileItem> items(1);
    EXPECT_EQ(ReadFileItems(path, items), c.mResult);
    EXPECT_EQ(items.size(), c.mRead);
  }
}

TEST(LibrarianFiles, DamagedOrUnreadableFilesAreTold) {
  TempFolder dir;
  const std::string path = dir / "f";
  std::vector<LibrarianFileItem> items;
  // FileUnreadable covers a missing file, a header with only the record entry, and a file that
  // ends right after the header. ItemUnreadable is kept for item frames that are present but
  // cannot be parsed.
  EXPECT_EQ(ReadFileItems(dir / "missing", items), ReadItemsResult::FileUnreadable);

  WriteFile(path, Header({{"ExtendedFileInfo", 0, 0}}) + Sized(Record("Bundle")));
  EXPECT_EQ(ReadFileItems(path, items), ReadItemsResult::FileUnreadable);

  WriteFile(path, Header({{"ExtendedFileInfo", 0, 0}, {"Items", 0, 1}}));
  EXPECT_EQ(ReadFileItems(path, items), ReadItemsResult::FileUnreadable);

  // An item that is no stored-file image: its metadata cannot be read.
  WriteFile(path, HandMadeFile(2, {ThreeImages()[0], "not an image"}));
  EXPECT_EQ(ReadFileItems(path, items), ReadItemsResult::ItemUnreadable);

  // An image whose metadata has a name that is no UTF-8.
  std::string image = ThreeImages()[0];
  const auto at = image.rfind("Pad"); // the metadata comes last
  ASSERT_NE(at, std::string::npos);
  // Swapping one byte keeps the frame length the same, so only the name's UTF-8 check can refuse
  // the item.
  image[at] = static_cast<char>(0xff);
  WriteFile(path, HandMadeFile(1, {image}));
  EXPECT_EQ(ReadFileItems(path, items), ReadItemsResult::ItemUnreadable);
}

// No cut of a good file is taken for a good file.
TEST(LibrarianFiles, EveryTruncationIsRefused) {
  const std::string whole = HandMadeFile(3, ThreeImages());
  // Feeds every prefix shorter than the whole file, empty included, to both readers through
  // in-memory streams. No prefix may pass validation and item reading together, and the item list
  // must stay empty each time, so a cut file never yields some of its items.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    ValidatedFileInfo info;
    std::vector<LibrarianFileItem> items;
    CodedStreamInput forValidation;
    CodedStreamInput forItems;
    forValidation.OpenBuffer(whole.data(), static_cast<int>(size));
    forItems.OpenBuffer(whole.data(), static_cast<int>(size));
    const bool valid = ValidateStream(forValidation, kImportKinds, 1, info);
    const ReadItemsResult result = ReadItemsFromStream(forItems, items);
    ASSERT_FALSE(valid && result == ReadItemsResult::Read) << "cut at " << size;
    ASSERT_TRUE(items.empty());
  }
}

// ---------------------------------------------------------------- writing

TEST(LibrarianFiles, WriterFinishesOnlyTheStatedNumberOfItems) {
  TempFolder dir;
  const std::string path = dir / "b.lfbundle";
  const auto images = ThreeImages();
  // The writer is opened for 3 items. Close must fail after 0, 1, 2 or 4 writes, and the fourth
  // WriteItem itself already returns false.
  for (int written = 0; written <= 4; ++written) {
    if (written == 3)
      continue;
    SCOPED_TRACE(written);
    WriteFile(path, "previous");
    LibrarianFileWriter writer;
    ASSERT_TRUE(writer.Open(path, "Bundle", "Items", 3, "", kTime));
    for (int i = 0; i < written; ++i)
      EXPECT_EQ(writer.WriteItem(images[static_cast<std::size_t>(i % 3)]), i < 3);
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(ReadFile(path), "previous");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.lfbundle"});
  }
}

// A failing batch or an early return drops the new file; the old one stays.
TEST(LibrarianFiles, AbandonedFileKeepsWhatWasThere) {
  TempFolder dir;
  const std::string path = dir / "b.lfbundle";
  WriteFile(path, "previous");
  {
    LibrarianFileWriter writer;
    ASSERT_TRUE(writer.Open(path, "Bundle", "Items", 2, "", kTime));
    ASSERT_TRUE(writer.WriteItem(ThreeImages()[0]));
    // Discard drops the new data at once, and later WriteItem and Close calls fail instead of
    // bringing the file back.
    writer.Discard();
    EXPECT_FALSE(writer.WriteItem(ThreeImages()[1]));
    EXPECT_FALSE(writer.Close());
  }
  {
    LibrarianFileWriter writer;
    ASSERT_TRUE(writer.Open(path, "Bundle", "Items", 1, "", kTime));
    ASSERT_TRUE(writer.WriteItem(ThreeImages()[0])); // destroyed unfinished
  }
  EXPECT_EQ(ReadFile(path), "previous");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.lfbundle"});

  // An absent target stays absent.
  {
    LibrarianFileWriter writer;
    // Open alone must not create the target, since a writer destroyed without Close leaves the
    // folder as it was.
    ASSERT_TRUE(writer.Open(dir / "new.lfbundle", "Bundle", "Items", 1, "", kTime));
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.lfbundle"});
}

// Each file goes into two folders that do not exist yet and must get mode 0666 with the masked
// bits cleared; for example, 022 gives 0644.
TEST(LibrarianFiles, NewFilesTakeMode0666UnderTheUmaskAndMissingFolders) {
  TempFolder dir;
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    const mode_t old = ::umask(mask);
    const std::string path = dir / ("sub" + std::to_string(mask)) + "/deeper/x.lfperf";
    const bool written = WriteWithWriter(path, "SingleItem", "Item", {ThreeImages()[0]});
    ::umask(old);
    ASSERT_TRUE(written);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(LibrarianFiles, FileThatCannotBeCreatedIsRefused) {
  TempFolder dir;
  WriteFile(dir / "plain", "x");
  LibrarianFileWriter writer;
  // A regular file in the path means no folder can be made there, so Open fails and the later
  // calls fail too. A negative item count is refused at Open, and the folder keeps only "plain".
  EXPECT_FALSE(writer.Open(dir / "plain/sub/x.lfbundle", "Bundle", "Items", 1, "", kTime));
  EXPECT_FALSE(writer.WriteItem(ThreeImages()[0]));
  EXPECT_FALSE(writer.Close());
  LibrarianFileWriter negative;
  EXPECT_FALSE(negative.Open(dir / "n.lfbundle", "Bundle", "Items", -1, "", kTime));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
}

// Runs in a child: the file-size limit makes the disk refuse the bytes.
void WriteItemBeyondFileSizeLimit(const std::string& path) {
  // Passing the size limit raises SIGXFSZ, which would kill the process. Ignoring the signal turns
  // the overrun into a failed write instead.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {64 * 1024, 64 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  LibrarianFileWriter writer;
  if (!writer.Open(path, "SingleItem", "Item", 1, "", kTime))
    std::exit(2);
  writer.WriteItem(std::string(1 << 20, 'z')); // may fail now or at Close
  // The 1 MiB item is larger than the 64 KiB limit. Exit code 2 means Open failed, 3 means Close
  // wrongly succeeded, and 0 means Close reported the failure as it should.
  std::exit(writer.Close() ? 3 : 0);
}

TEST(LibrarianFiles, DiskErrorFailsCloseAndKeepsThePreviousFile) {
  TempFolder dir;
  const std::string path = dir / "Pad.lfperf";
  WriteFile(path, "previous");
  // EXPECT_EXIT runs the function in a child, so the size limit and the ignored signal never
  // affect the test process itself.
  EXPECT_EXIT(WriteItemBeyondFileSizeLimit(path), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(path), "previous");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Pad.lfperf"});
}

// The free functions that the application's adapter and the backup use.
TEST(LibrarianFiles, CreateSinglePayloadStreamWritesHeaderAndRecord) {
  TempFolder dir;
  const std::string path = dir / "x";
  CodedStreamOutput stream;
  // Writes only the header and record, with no items. The expected record has no product version
  // because the empty string is passed for it. The second call fails because "x" is now a regular
  // file and cannot serve as a folder.
  ASSERT_TRUE(CreateSinglePayloadStream(stream, path, "SetList", "Items", 0, "some notes", "", kTime));
  ASSERT_TRUE(stream.Close());
  MirxProtocolMessage::ExtendedFileInfo record;
  record.set_file_type("SetList");
  record.set_product_name("lumenfold");
  record.set_creation_unix_time(kTime);
  record.set_user_notes("some notes");
  EXPECT_EQ(ReadFile(path), Header({{"ExtendedFileInfo", 0, 0}, {"Items", 0, 0}}) + Sized(record.SerializeAsString()));
  CodedStreamOutput again;
  EXPECT_FALSE(CreateSinglePayloadStream(again, dir / "x/y", "SetList", "Items", 0, "", "", kTime));
}

} // namespace
