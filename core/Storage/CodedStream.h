#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace google::protobuf {
class MessageLite;
namespace io {
class ZeroCopyOutputStream;
class ZeroCopyInputStream;
class CodedOutputStream;
class CodedInputStream;
} // namespace io
} // namespace google::protobuf

namespace Aldervine {

// Writes length-prefixed messages (LE32 length, then the bytes) to a file or a
// string stream.
//
// A file opened at offset 0 with truncation is written to a temporary file
// beside the target and only renamed over it, after flush and fsync, when
// everything was written: a failed or abandoned write leaves the previous
// file as it was. Close() reports the outcome; the destructor closes too.
class CodedStreamOutput {
public:
  CodedStreamOutput();
  virtual ~CodedStreamOutput();

  CodedStreamOutput(const CodedStreamOutput&) = delete;
  CodedStreamOutput& operator=(const CodedStreamOutput&) = delete;

  bool DoOpen(const std::string& path, int offset, bool truncate, bool createDirectories);

  // The caller keeps the string stream alive for the life of this object and
  // takes its content only after Close() or destruction.
  void Open(std::stringstream* stream);

  void WriteSizedMessage(const google::protobuf::MessageLite& message);
  void WriteSizedMessage(const std::string& bytes);

  // Bytes without a length prefix (the file magic).
  void WriteRaw(const void* data, int size);

  // Whether anything failed so far: a write, a message too large, or SetError.
  bool HadError() const;

  // Marks the output as incomplete (a writer could not produce its part), so
  // that Close() fails and a file target is left untouched.
  void SetError();

  // Flushes everything to its destination; for a file also fsyncs, renames
  // the temporary file over the target and fsyncs the folder. True when every
  // byte reached its place. Idempotent.
  bool Close();

  // Drops what was written: the temporary file is deleted, the target stays
  // as it was. (A file opened in place keeps what already reached it.)
  void Discard();

  // Stored files are limited to what a signed 32-bit offset can address.
  static constexpr long long kMaxStoredBytes = 0x7FFFFFFFLL;

private:
  bool Prepare(long long bytesToAdd);
  bool FinishStreams();
  void ReleaseDescriptor();

  int mFileDescriptor = -1;
  bool mOwnsFileDescriptor = true;
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> mZeroCopyStream;
  std::unique_ptr<google::protobuf::io::CodedOutputStream> mCodedStream;

  std::stringstream* mStringStream = nullptr;
  std::string mTargetPath;    // the file the caller asked for
  std::string mTemporaryPath; // non-empty while writing through a temporary file
  long long mBytesWritten = 0;
  bool mError = false;
  bool mClosed = false;
  bool mCloseResult = false;
};

// Reads length-prefixed messages from a file, a descriptor or memory. Every
// length is checked against the bytes that remain before anything is read or
// allocated; a length with its top bit set is refused.
class CodedStreamInput {
public:
  CodedStreamInput();
  virtual ~CodedStreamInput();

  CodedStreamInput(const CodedStreamInput&) = delete;
  CodedStreamInput& operator=(const CodedStreamInput&) = delete;

  bool Open(const std::string& path, int offset);
  void UseFileDescriptor(int fileDescriptor, bool ownsFileDescriptor);
  bool OpenBuffer(const void* bytes, int length);

  bool ReadSizedMessage(google::protobuf::MessageLite* message);
  bool ReadSizedMessage(std::string* bytes);
  bool SkipSizedMessage();

  // Exactly size bytes without a prefix (the file magic); false when fewer remain.
  bool ReadRaw(void* buffer, int size);

private:
  bool ReadLength(uint32_t* length);
  bool ReadChunked(uint32_t length, std::string* bytes);
  void LimitTo(long long remaining);

  int mFileDescriptor = -1;
  bool mOwnsFileDescriptor = true;
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> mZeroCopyStream;
  std::unique_ptr<google::protobuf::io::CodedInputStream> mCodedStream;

  // False when the end of the data is unknown (a pipe): then lengths cannot
  // be checked up front and bytes are taken in bounded chunks.
  bool mEndKnown = false;
  bool mRefused = false;
};

} // namespace Aldervine
