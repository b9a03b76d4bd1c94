/*
 * Exercises CodedStreamOutput and CodedStreamInput, which write and read messages and strings each
 * preceded by a four-byte little-endian length, over string streams, memory buffers, pipes and
 * files. Every read must refuse a length the available bytes cannot hold, including lengths with
 * the top bit set and files of 2 GiB or more. File output replaces its target only when it ends
 * without error: a failed, discarded or errored write leaves the previous file and no extra entry
 * in the folder, and a replacement keeps the file's permissions and any symlink. Golden encodings
 * pin the ObjectInfo and ExtendedFileInfo wire format.
 */
#include "core/Storage/CodedStream.h"
#include "support/LogCapture.h"
#include "support/PrivateFolder.h"
#include "support/Bytes.h"

#include "Storage/ExtendedFileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using Aldervine::CodedStreamInput;
using Aldervine::CodedStreamOutput;
namespace fs = std::filesystem;

namespace {

using lftest::Bytes;

// A fresh folder per test, removed afterwards.
class TempFolder : public lftest::PrivateFolder {
public:
  TempFolder() : PrivateFolder("lf-coded") {}
  // Every entry of the folder, to catch temporary files left behind.
  std::vector<std::string> Entries() const {
    // Sorted so comparisons with an expected list don't depend on directory order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The inner scope destroys the output before the bytes are taken, so anything it emits on
// destruction is included; Close is expected to succeed for every caller.
template <typename Fill>
std::string WriteToString(Fill fill) {
  std::stringstream stream;
  {
    CodedStreamOutput output;
    output.Open(&stream);
    fill(output);
    EXPECT_TRUE(output.Close());
  }
  return stream.str();
}

// Sets a string, a repeated field, a 64-bit time and a flag, so round trips cover several kinds of
// field.
MirxProtocolMessage::ObjectInfo SampleInfo() {
  MirxProtocolMessage::ObjectInfo info;
  info.set_name("Glass Pad");
  info.add_tag("warm");
  info.add_tag("slow");
  info.set_created_unix_time(1700000000);
  info.set_write_protected(true);
  return info;
}

TEST(CodedStream, SizedMessagesRoundTripWithLittleEndianPrefixes) {
  const auto info = SampleInfo();
  const std::string text(300, 'x');
  const std::string bytes = WriteToString([&](CodedStreamOutput& out) {
    out.WriteSizedMessage(info);
    out.WriteSizedMessage(MirxProtocolMessage::ObjectInfo());
    out.WriteSizedMessage(text);
  });

  const auto size = static_cast<uint32_t>(info.ByteSizeLong());
  ASSERT_GE(bytes.size(), 4u);
  // The size is below 65536 for this sample, so only the two low bytes can be non-zero.
  EXPECT_EQ(bytes.substr(0, 4), Bytes({int(size & 0xFF), int((size >> 8) & 0xFF), 0, 0}));
  // The empty message is four zero bytes; the 300-byte string begins 2C 01 00 00.
  EXPECT_EQ(bytes.substr(4 + size, 4), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(bytes.substr(8 + size, 4), Bytes({0x2C, 0x01, 0, 0}));

  CodedStreamInput input;
  ASSERT_TRUE(input.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())));
  MirxProtocolMessage::ObjectInfo back;
  // The stale note makes the read prove it clears the message instead of merging into it: the full
  // serializations must match, note gone.
  back.set_note("stale");
  ASSERT_TRUE(input.ReadSizedMessage(&back));
  EXPECT_EQ(back.SerializeAsString(), info.SerializeAsString());
  ASSERT_TRUE(input.ReadSizedMessage(&back));
  EXPECT_EQ(back.ByteSizeLong(), 0u);
  std::string textBack;
  ASSERT_TRUE(input.ReadSizedMessage(&textBack));
  EXPECT_EQ(textBack, text);
  EXPECT_FALSE(input.SkipSizedMessage()); // at the end
}

// Lengths the data cannot hold are refused before anything is read, even when
// the bytes that are there would parse.
TEST(CodedStream, ImpossibleLengthsAreRefusedByEveryRead) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // After each four-byte prefix only two payload bytes follow, so lengths 16 and 3 exceed the data
  // by 14 and 1; with the top bit set a length would be negative as a signed 32-bit value; three
  // bytes cannot hold a prefix at all.
  const Case cases[] = {
      {"three bytes", Bytes({1, 0, 0})},
      {"length beyond the data", Bytes({0x10, 0, 0, 0, 0x08, 0x01})},
      {"length one beyond", Bytes({0x03, 0, 0, 0, 0x08, 0x01})},
      {"top bit set", Bytes({0x02, 0, 0, 0x80, 0x08, 0x01})},
      {"all bits set", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x01})},
      {"largest positive length", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0x08, 0x01})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int kind = 0; kind < 3; ++kind) {
      CodedStreamInput input;
      input.OpenBuffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
      MirxProtocolMessage::ObjectInfo message;
      std::string text;
      // Message reads, string reads and skips each check the length on their own, so all three are
      // tried for every case.
      const bool ok = kind == 0 ? input.ReadSizedMessage(&message)
                    : kind == 1 ? input.ReadSizedMessage(&text)
                                : input.SkipSizedMessage();
      EXPECT_FALSE(ok) << "read kind " << kind;
    }
  }
}

TEST(CodedStream, MessageThatEndsBeforeItsLengthIsRefused) {
  // An end-group tag (0x0C) stops a parse early; the rest of the declared
  // bytes would otherwise be taken as the next message.
  const std::string bytes = Bytes({0x04, 0, 0, 0, 0x0C, 0x12, 0x01, 0x41});
  CodedStreamInput input;
  input.OpenBuffer(bytes.data(), static_cast<int>(bytes.size()));
  MirxProtocolMessage::ObjectInfo message;
  EXPECT_FALSE(input.ReadSizedMessage(&message));
}

// A pipe has no known end: a declared length is believed only as far as bytes
// actually arrive.
TEST(CodedStream, PipeReadsInBoundedChunks) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const auto info = SampleInfo();
  const std::string payload = WriteToString([&](CodedStreamOutput& out) {
    out.WriteSizedMessage(info);
    out.WriteSizedMessage(std::string(100000, 'q'));
  });
  // After the real payload comes a prefix declaring 0x7FFFFFFF bytes, followed by only three bytes
  // before the writer closes the pipe.
  const std::string lie = Bytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
  // A separate writer is needed because the 100000-byte string can exceed what the pipe holds,
  // which would block a write made on this thread; the loop resumes after partial writes and stops
  // on error.
  std::thread writer([&] {
    const std::string all = payload + lie;
    size_t done = 0;
    while (done < all.size()) {
      const ssize_t n = ::write(fds[1], all.data() + done, all.size() - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });

  CodedStreamInput input;
  input.UseFileDescriptor(fds[0], true);
  MirxProtocolMessage::ObjectInfo back;
  EXPECT_TRUE(input.ReadSizedMessage(&back));
  EXPECT_EQ(back.name(), "Glass Pad");
  std::string text;
  EXPECT_TRUE(input.ReadSizedMessage(&text));
  EXPECT_EQ(text.size(), 100000u);
  // Once the pipe closes after three bytes the lying length fails, and the string is left empty
  // rather than holding the previous 100000 bytes.
  EXPECT_FALSE(input.ReadSizedMessage(&text));
  EXPECT_TRUE(text.empty());
  writer.join();
}

TEST(CodedStream, OpenCreatesFoldersOnlyWhenAsked) {
  TempFolder dir;
  const fs::path nested = dir / "a/b/c/file.bin";
  {
    CodedStreamOutput output;
    // With the last argument false, the missing folders a/b/c are not made, the open fails and
    // nothing is created.
    EXPECT_FALSE(output.DoOpen(nested.string(), 0, true, false));
  }
  EXPECT_FALSE(fs::exists(dir / "a"));
  {
    CodedStreamOutput output;
    ASSERT_TRUE(output.DoOpen(nested.string(), 0, true, true));
    output.WriteSizedMessage(std::string("abc"));
    EXPECT_TRUE(output.Close());
  }
  // The file holds the length prefix 3 followed by the three bytes.
  EXPECT_EQ(ReadFile(nested), Bytes({3, 0, 0, 0}) + "abc");

  CodedStreamInput input;
  ASSERT_TRUE(input.Open(nested.string(), 0));
  std::string back;
  EXPECT_TRUE(input.ReadSizedMessage(&back));
  EXPECT_EQ(back, "abc");
}

TEST(CodedStream, TruncateReplacesAndOffsetWritesInPlace) {
  TempFolder dir;
  const fs::path file = dir / "f.bin";
  WriteFile(file, std::string(20, '.'));
  {
    CodedStreamOutput output;
    // At offset 0 the output replaces the whole 20-byte file with "xy", committed here by the
    // destructor rather than Close.
    ASSERT_TRUE(output.DoOpen(file.string(), 0, true, true));
    output.WriteRaw("xy", 2);
  } // the destructor commits
  EXPECT_EQ(ReadFile(file), "xy");

  WriteFile(file, std::string(20, '.'));
  {
    CodedStreamOutput output;
    // At offset 5 the two bytes overwrite positions 5 and 6 and the other dots stay: 5 + 2 + 13 =
    // 20 bytes.
    ASSERT_TRUE(output.DoOpen(file.string(), 5, true, true));
    output.WriteRaw("xy", 2);
    EXPECT_TRUE(output.Close());
  }
  EXPECT_EQ(ReadFile(file), "....." + std::string("xy") + std::string(13, '.'));

  CodedStreamInput input;
  // Input opened at offset 5 starts reading at the written bytes.
  ASSERT_TRUE(input.Open(file.string(), 5));
  char two[3] = {};
  EXPECT_TRUE(input.ReadRaw(two, 2));
  EXPECT_STREQ(two, "xy");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.bin"});
}

// A write that fails, is marked incomplete or is dropped never replaces the
// previous file, and leaves no temporary file behind.
TEST(CodedStream, FailedWriteKeepsThePreviousFile) {
  TempFolder dir;
  const fs::path file = dir / "backup.mirx";
  // Way 0 sets an error and closes, way 1 discards and closes, way 2 sets an error and lets the
  // destructor run; each must keep "previous".
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    WriteFile(file, "previous");
    lftest::LogCapture log;
    {
      CodedStreamOutput output;
      ASSERT_TRUE(output.DoOpen(file.string(), 0, true, true));
      output.WriteSizedMessage(std::string(1000, 'n'));
      if (way == 0) {
        output.SetError();
        EXPECT_TRUE(output.HadError());
        EXPECT_FALSE(output.Close());
      } else if (way == 1) {
        output.Discard();
        EXPECT_FALSE(output.Close());
      } else {
        output.SetError(); // destroyed without Close
      }
    }
    EXPECT_EQ(ReadFile(file), "previous");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"backup.mirx"});
  }
}

// Runs in a child: the file-size limit makes write(2) fail with EFBIG.
void WriteBeyondFileSizeLimit(const std::string& path) {
  // Exceeding the limit raises SIGXFSZ, which by default kills the process; ignoring it makes the
  // write fail instead.
  std::signal(SIGXFSZ, SIG_IGN);
  // A 64 KiB limit, far below the 1 MiB string written next.
  struct rlimit limit = {64 * 1024, 64 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  CodedStreamOutput output;
  if (!output.DoOpen(path, 0, true, true))
    std::exit(2);
  output.WriteSizedMessage(std::string(1 << 20, 'z'));
  // Exit code 2 means the open failed, 3 means Close wrongly succeeded, 0 means the error was
  // reported.
  std::exit(output.Close() ? 3 : 0);
}

// A real write error is reported, and the previous file stays.
TEST(CodedStream, DiskErrorIsReportedAndKeepsThePreviousFile) {
  TempFolder dir;
  const fs::path file = dir / "export.mirx";
  WriteFile(file, "previous");
  // The child process carries the file-size limit so the test process stays unaffected.
  EXPECT_EXIT(WriteBeyondFileSizeLimit(file.string()),
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(file), "previous");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"export.mirx"});
}

TEST(CodedStream, ReplacingKeepsPermissionsAndRefusesReadOnlyTargets) {
  TempFolder dir;
  const fs::path file = dir / "p.bin";
  WriteFile(file, "old");
  // Mode 0600 is set beforehand so the check after replacement shows these bits were carried over.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  {
    CodedStreamOutput output;
    ASSERT_TRUE(output.DoOpen(file.string(), 0, true, true));
    output.WriteRaw("new", 3);
    ASSERT_TRUE(output.Close());
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  if (::geteuid() != 0) { // root may write anything
    fs::permissions(file, fs::perms::owner_read);
    CodedStreamOutput output;
    // The read-only target must be refused at open, leaving its contents intact.
    EXPECT_FALSE(output.DoOpen(file.string(), 0, true, true));
    EXPECT_EQ(ReadFile(file), "new");
  }
}

TEST(CodedStream, ReplacingThroughALinkKeepsTheLink) {
  TempFolder dir;
  const fs::path real = dir / "real.bin";
  const fs::path link = dir / "link.bin";
  WriteFile(real, "old");
  fs::create_symlink(real, link);
  {
    CodedStreamOutput output;
    ASSERT_TRUE(output.DoOpen(link.string(), 0, true, true));
    output.WriteRaw("new", 3);
    ASSERT_TRUE(output.Close());
  }
  // The link stays a link and its target receives the new contents, with no extra entry in the
  // folder.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.bin", "real.bin"}));
}

TEST(CodedStream, FilesOfTwoGibibytesAreRefused) {
  TempFolder dir;
  const fs::path file = dir / "huge.mirx";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 0x80000000 is 2^31 bytes, one more than the largest signed 32-bit value.
    ASSERT_EQ(::ftruncate(fd, 0x80000000LL), 0); // sparse: costs no disk
    ::close(fd);
  }
  lftest::LogCapture log;
  CodedStreamInput input;
  EXPECT_FALSE(input.Open(file.string(), 0));
  EXPECT_TRUE(log.Contains("limited to"));

  CodedStreamInput byDescriptor;
  byDescriptor.UseFileDescriptor(::open(file.c_str(), O_RDONLY), true);
  // Opening by descriptor must refuse the same oversized file.
  EXPECT_FALSE(byDescriptor.SkipSizedMessage());

  // Output that would pass 2 GiB is refused before a byte of it is taken.
  std::stringstream stream;
  CodedStreamOutput output;
  output.Open(&stream);
  output.WriteSizedMessage(std::string("abc"));
  static const char one = 0;
  // Seven bytes are already written, so 0x7FFFFFFF more passes 2^31 − 1; the source is a single
  // char, so the refusal must come before any copy.
  output.WriteRaw(&one, 0x7FFFFFFF);
  EXPECT_TRUE(output.HadError());
  EXPECT_FALSE(output.Close());
}

TEST(ObjectInfoRecord, GoldenEncodingsAndMerge) {
  MirxProtocolMessage::ObjectInfo empty;
  // An empty message encodes to nothing, so its sized form is just a zero prefix.
  EXPECT_EQ(empty.SerializeAsString(), "");
  EXPECT_EQ(WriteToString([&](CodedStreamOutput& out) { out.WriteSizedMessage(empty); }), Bytes({0, 0, 0, 0}));

  MirxProtocolMessage::ObjectInfo locked;
  locked.set_write_protected(true);
  // Exact bytes pin the flag's and the time's field numbers and wire types, so changing either in
  // the schema shows up here.
  EXPECT_EQ(locked.SerializeAsString(), Bytes({0xD8, 0x01, 0x01}));

  MirxProtocolMessage::ObjectInfo created;
  created.set_created_unix_time(1);
  EXPECT_EQ(created.SerializeAsString(), Bytes({0x51, 1, 0, 0, 0, 0, 0, 0, 0}));

  MirxProtocolMessage::ObjectInfo target = SampleInfo();
  MirxProtocolMessage::ObjectInfo source;
  source.add_tag("bright");
  // Merging appends repeated tags and leaves the unset name alone, giving three tags.
  target.MergeFrom(source);
  EXPECT_EQ(target.name(), "Glass Pad");
  ASSERT_EQ(target.tag_size(), 3);
  EXPECT_EQ(target.tag(2), "bright");

  MirxProtocolMessage::ExtendedFileInfo file;
  file.set_creation_unix_time(2);
  file.set_file_type("Backup");
  // The file type comes first in the encoding even though the time was set first: output follows
  // field-number order, not the order of the setters.
  EXPECT_EQ(file.SerializeAsString(), Bytes({0x0A, 6}) + "Backup" + Bytes({0x21, 2, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
