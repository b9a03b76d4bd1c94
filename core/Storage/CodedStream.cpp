/*
 * Implements the length-prefixed protobuf streams. CodedStreamOutput opens either a file or a
 * string stream and stacks a protobuf CodedOutputStream over a zero-copy stream. A file is written
 * in place at an offset, or through a uniquely named temporary file beside the target when it is
 * rewritten from offset 0. Prepare counts the bytes before each write, and Close flushes, fsyncs,
 * renames and syncs the folder. CodedStreamInput reads from a file, a descriptor or memory; when
 * the end is known it sets a protobuf byte limit so each declared length is checked against what
 * remains, and otherwise it reads in 64 KiB chunks.
 */
#include "core/Storage/CodedStream.h"

#include "core/Util/Logger.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Aldervine {

namespace pbio = google::protobuf::io;

namespace {

// A name beside the target that no other writer of this process or another
// one picks; O_EXCL guards against the rest.
std::string TemporaryPathFor(const std::string& target) {
  // fetch_add gives each call in this process a distinct suffix and the pid separates processes,
  // e.g. "a.bin.tmp-4211-0", then "a.bin.tmp-4211-1".
  static std::atomic<unsigned> sCounter{0};
  return target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sCounter.fetch_add(1));
}

int OpenTemporaryBeside(const std::string& target, std::string* temporaryPath) {
  // Retries only when the name is already taken; any other open error, or 100 taken names in a
  // row, gives -1.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryPathFor(target);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *temporaryPath = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  return -1;
}

// The rename is durable only once the folder entry is on disk.
bool SyncFolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, so the current folder is synced instead.
  if (folder.empty())
    folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
  ::close(fd);
  return ok;
}

void ReportFailure(const std::string& path, const char* step, int error) {
  Logger::WriteFormattedToSystemLogger("CodedStreamOutput, %s of '%s' failed: %s (%d)\n", step, path.c_str(),
                                       std::strerror(error), error);
}

} // namespace

// ---------------------------------------------------------------- output

CodedStreamOutput::CodedStreamOutput() = default;

// A caller who never calls Close still gets the flush, rename and sync, but the result is lost.
CodedStreamOutput::~CodedStreamOutput() {
  if (!mClosed)
    Close();
}

// Opening is one-shot: an object that is already open or already closed refuses, and so does a
// negative offset.
bool CodedStreamOutput::DoOpen(const std::string& path, int offset, bool truncate, bool createDirectories) {
  if (mCodedStream || mClosed || offset < 0)
    return false;

  // Folder checks run before any descriptor is opened. createDirectories builds the whole chain;
  // without it the parent must already be a folder.
  try {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (createDirectories) {
      if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error)
          return false;
      }
    } else if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }

  int fd = -1;
  std::string target = path;
  // Only a full rewrite goes through a temporary file; writing at an offset or without truncation
  // edits the file in place, so those writes are not atomic.
  if (offset == 0 && truncate) {
    // Replace the file a link points to, not the link.
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
      // If canonical fails, for instance on a dangling link, the link path itself stays the target
      // and the rename replaces the link.
      const auto resolved = std::filesystem::canonical(path, error);
      if (!error)
        target = resolved.string();
    }
    struct stat existing {};
    const bool targetExists = ::stat(target.c_str(), &existing) == 0;
    // Refuse what opening the target itself would have refused.
    if (targetExists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
      return false;
    // The temporary is created in the target's own folder, so the later rename stays within one
    // file system.
    fd = OpenTemporaryBeside(target, &mTemporaryPath);
    if (fd < 0)
      return false;
    if (targetExists && S_ISREG(existing.st_mode))
      ::fchmod(fd, existing.st_mode & 07777); // replacing a file keeps its permissions
  } else {
    // Opened without O_TRUNC, so bytes past the last one written keep their old content.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
      return false;
    if (::lseek(fd, offset, SEEK_SET) < 0) {
      ::close(fd);
      return false;
    }
  }

  // This is the resolved file when a link was followed, so the rename and the log messages use it.
  mTargetPath = target;
  mFileDescriptor = fd;
  mOwnsFileDescriptor = true;
  // FileOutputStream does not close fd by default; Close or Discard closes it.
  mZeroCopyStream = std::make_unique<pbio::FileOutputStream>(fd);
  mCodedStream = std::make_unique<pbio::CodedOutputStream>(mZeroCopyStream.get());
  return true;
}

// Misuse here (already open, already closed, or a null stream) becomes the sticky error, so every
// later write is skipped and Close fails.
void CodedStreamOutput::Open(std::stringstream* stream) {
  if (mCodedStream || mClosed || stream == nullptr) {
    mError = true;
    return;
  }
  mStringStream = stream;
  mZeroCopyStream = std::make_unique<pbio::OstreamOutputStream>(stream);
  mCodedStream = std::make_unique<pbio::CodedOutputStream>(mZeroCopyStream.get());
}

// Example: after the 4-byte magic, a 100-byte message adds 104 and brings the total to 108. A
// write that would pass kMaxStoredBytes sets the sticky error and writes nothing.
bool CodedStreamOutput::Prepare(long long bytesToAdd) {
  // A write before a successful open, or after Close, becomes an error instead of a use of the
  // null stream.
  if (!mCodedStream || mClosed)
    mError = true;
  if (mError)
    return false;
  if (mBytesWritten + bytesToAdd > kMaxStoredBytes) {
    Logger::WriteFormattedToSystemLogger(
        "CodedStreamOutput, refusing to write %lld bytes after %lld: stored data is limited to %lld bytes\n",
        bytesToAdd, mBytesWritten, kMaxStoredBytes);
    mError = true;
    return false;
  }
  mBytesWritten += bytesToAdd;
  return true;
}

void CodedStreamOutput::WriteSizedMessage(const google::protobuf::MessageLite& message) {
  // ByteSizeLong caches the sizes that SerializeWithCachedSizes relies on, so the message must not
  // change between the two calls.
  const size_t size = message.ByteSizeLong();
  if (!Prepare(4 + static_cast<long long>(size)))
    return;
  mCodedStream->WriteLittleEndian32(static_cast<uint32_t>(size));
  message.SerializeWithCachedSizes(mCodedStream.get());
}

void CodedStreamOutput::WriteSizedMessage(const std::string& bytes) {
  if (!Prepare(4 + static_cast<long long>(bytes.size())))
    return;
  mCodedStream->WriteLittleEndian32(static_cast<uint32_t>(bytes.size()));
  mCodedStream->WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
}

void CodedStreamOutput::WriteRaw(const void* data, int size) {
  if (size < 0 || !Prepare(size))
    return;
  mCodedStream->WriteRaw(data, size);
}

bool CodedStreamOutput::HadError() const {
  // Also reports the protobuf stream's own failure flag, which is set when a write to the
  // underlying stream fails.
  return mError || (mCodedStream && mCodedStream->HadError());
}

void CodedStreamOutput::SetError() {
  mError = true;
}

// Destroys the streams in the order that pushes every buffered byte down:
// coded stream, then the zero-copy stream. True when nothing failed.
bool CodedStreamOutput::FinishStreams() {
  bool ok = !mError;
  if (mCodedStream) {
    if (mCodedStream->HadError())
      ok = false;
    // Destroying the coded stream hands its unused buffer back to the zero-copy stream, so it must
    // happen before the flush below.
    mCodedStream.reset();
  }
  // Only a file stream has a flush result and an errno; the string case is judged by the
  // stringstream state below.
  if (auto* file = dynamic_cast<pbio::FileOutputStream*>(mZeroCopyStream.get())) {
    if (!file->Flush()) {
      if (ok)
        ReportFailure(mTargetPath, "writing", file->GetErrno());
      ok = false;
    }
  }
  mZeroCopyStream.reset();
  if (mStringStream != nullptr) {
    mStringStream->flush();
    if (!mStringStream->good())
      ok = false;
  }
  return ok;
}

// Closes only a descriptor this object opened, and resets the field either way so it is never
// closed twice.
void CodedStreamOutput::ReleaseDescriptor() {
  if (mFileDescriptor != -1 && mOwnsFileDescriptor)
    ::close(mFileDescriptor);
  mFileDescriptor = -1;
}

// Later calls return the first result and leave the file alone.
bool CodedStreamOutput::Close() {
  if (mClosed)
    return mCloseResult;
  mClosed = true;

  bool ok = FinishStreams();
  if (mFileDescriptor != -1) {
    // fsync runs only if everything so far succeeded; otherwise the temporary is deleted below
    // anyway.
    if (ok && ::fsync(mFileDescriptor) != 0) {
      ReportFailure(mTargetPath, "syncing", errno);
      ok = false;
    }
    if (mOwnsFileDescriptor && ::close(mFileDescriptor) != 0 && ok) {
      ReportFailure(mTargetPath, "closing", errno);
      ok = false;
    }
    mFileDescriptor = -1;
  }

  // A temporary path marks a full rewrite: success renames it over the target in one step, and
  // failure deletes it.
  if (!mTemporaryPath.empty()) {
    if (ok && ::rename(mTemporaryPath.c_str(), mTargetPath.c_str()) != 0) {
      ReportFailure(mTargetPath, "replacing", errno);
      ok = false;
    }
    if (!ok) {
      ::unlink(mTemporaryPath.c_str());
      Logger::WriteFormattedToSystemLogger("CodedStreamOutput, '%s' was not written and keeps its previous content\n",
                                           mTargetPath.c_str());
    } else if (!SyncFolderOf(mTargetPath)) {
      // The rename has already taken place, so the new content stays; false here only means the
      // change may not survive a crash.
      ReportFailure(mTargetPath, "syncing the folder", errno);
      ok = false;
    }
    mTemporaryPath.clear();
  }

  mCloseResult = ok;
  return ok;
}

// Marks the object closed with a failed result, so a later Close returns false without flushing,
// syncing or renaming.
void CodedStreamOutput::Discard() {
  if (mClosed)
    return;
  mClosed = true;
  mCloseResult = false;
  mCodedStream.reset();
  mZeroCopyStream.reset();
  ReleaseDescriptor();
  if (!mTemporaryPath.empty()) {
    ::unlink(mTemporaryPath.c_str());
    mTemporaryPath.clear();
  }
}

// ---------------------------------------------------------------- input

CodedStreamInput::CodedStreamInput() = default;

// The coded stream goes first, then the zero-copy stream it reads from, and both before their
// descriptor is closed.
CodedStreamInput::~CodedStreamInput() {
  mCodedStream.reset();
  mZeroCopyStream.reset();
  if (mFileDescriptor != -1 && mOwnsFileDescriptor)
    ::close(mFileDescriptor);
}

void CodedStreamInput::LimitTo(long long remaining) {
  // The clamp keeps the int cast from overflowing. The total limit stops reads at the end, and the
  // pushed limit lets BytesUntilLimit tell ReadLength how much remains.
  const int limit = static_cast<int>(std::clamp<long long>(remaining, 0, CodedStreamOutput::kMaxStoredBytes));
  mCodedStream->SetTotalBytesLimit(limit);
  mCodedStream->PushLimit(limit);
  mEndKnown = true;
}

bool CodedStreamInput::Open(const std::string& path, int offset) {
  if (mCodedStream || offset < 0)
    return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // The first lseek measures the size; the second moves to the requested offset.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, offset, SEEK_SET) < 0) {
    ::close(fd);
    return false;
  }
  if (size > CodedStreamOutput::kMaxStoredBytes) {
    Logger::WriteFormattedToSystemLogger("CodedStreamInput, '%s' has %lld bytes: stored files are limited to %lld\n",
                                         path.c_str(), static_cast<long long>(size), CodedStreamOutput::kMaxStoredBytes);
    ::close(fd);
    return false;
  }
  UseFileDescriptor(fd, true);
  return !mRefused;
}

void CodedStreamInput::UseFileDescriptor(int fileDescriptor, bool ownsFileDescriptor) {
  mFileDescriptor = fileDescriptor;
  mOwnsFileDescriptor = ownsFileDescriptor;

  // For a regular file the end is known, so every length can be checked
  // against what is left. Other descriptors (pipes) are read in bounded
  // chunks. Measured before the coded stream takes its first block.
  long long remaining = -1;
  struct stat info {};
  if (::fstat(fileDescriptor, &info) == 0 && S_ISREG(info.st_mode)) {
    // A descriptor handed in mid-file has only the bytes after its position left: size 1000 at
    // position 8 leaves 992.
    const off_t position = ::lseek(fileDescriptor, 0, SEEK_CUR);
    if (info.st_size > CodedStreamOutput::kMaxStoredBytes) {
      Logger::WriteFormattedToSystemLogger(
          "CodedStreamInput, a file of %lld bytes is refused: stored files are limited to %lld\n",
          static_cast<long long>(info.st_size), CodedStreamOutput::kMaxStoredBytes);
      // The streams are still built, so later reads fail through mRefused instead of on a null
      // stream.
      mRefused = true;
    } else if (position >= 0) {
      remaining = static_cast<long long>(info.st_size) - position;
    }
  }

  mZeroCopyStream = std::make_unique<pbio::FileInputStream>(fileDescriptor);
  mCodedStream = std::make_unique<pbio::CodedInputStream>(mZeroCopyStream.get());
  // With no known remainder, mEndKnown stays false and reads go through ReadChunked.
  if (remaining >= 0)
    LimitTo(remaining);
}

bool CodedStreamInput::OpenBuffer(const void* bytes, int length) {
  if (mCodedStream)
    return false;
  // Null or negative input becomes an empty buffer that opens but yields nothing.
  if (bytes == nullptr || length < 0)
    length = 0;
  static const uint8_t kNothing = 0;
  mCodedStream = std::make_unique<pbio::CodedInputStream>(
      length > 0 ? static_cast<const uint8_t*>(bytes) : &kNothing, length);
  LimitTo(length);
  mOwnsFileDescriptor = false;
  return true;
}

bool CodedStreamInput::ReadLength(uint32_t* length) {
  if (!mCodedStream || mRefused)
    return false;
  if (!mCodedStream->ReadLittleEndian32(length))
    return false;
  // Lengths of stored data are below 2 GiB; a set top bit is corrupt data.
  if ((*length & 0x80000000u) != 0)
    return false;
  // With a known end, a length above the bytes left is refused before any allocation; e.g. a
  // length of 5000 with 992 bytes left fails.
  return !mEndKnown || static_cast<long long>(*length) <= mCodedStream->BytesUntilLimit();
}

bool CodedStreamInput::ReadChunked(uint32_t length, std::string* bytes) {
  // The declared length may be a lie: grow only as bytes actually arrive.
  constexpr uint32_t kChunk = 64 * 1024;
  bytes->clear();
  uint32_t left = length;
  // E.g. a length of 150000 reads 65536, 65536 and then 18928 bytes; a stream that ends early
  // stops growth at the chunk that failed.
  while (left > 0) {
    const uint32_t n = std::min(left, kChunk);
    const size_t old = bytes->size();
    bytes->resize(old + n);
    if (!mCodedStream->ReadRaw(bytes->data() + old, static_cast<int>(n))) {
      bytes->clear();
      return false;
    }
    left -= n;
  }
  return true;
}

bool CodedStreamInput::ReadSizedMessage(google::protobuf::MessageLite* message) {
  uint32_t length = 0;
  if (message == nullptr || !ReadLength(&length))
    return false;
  if (!mEndKnown) {
    std::string bytes;
    if (!ReadChunked(length, &bytes))
      return false;
    return message->ParseFromString(bytes);
  }
  // Confines the parse to exactly length bytes, so it cannot run into the next record.
  const auto limit = mCodedStream->PushLimit(static_cast<int>(length));
  // A parse that stops early (an end-group tag) has not read the message whole.
  const bool ok = message->ParseFromCodedStream(mCodedStream.get()) && mCodedStream->BytesUntilLimit() == 0;
  // Restores the outer limit that LimitTo set; this runs whether or not the parse succeeded.
  mCodedStream->PopLimit(limit);
  return ok;
}

bool CodedStreamInput::ReadSizedMessage(std::string* bytes) {
  uint32_t length = 0;
  if (bytes == nullptr || !ReadLength(&length))
    return false;
  if (!mEndKnown)
    return ReadChunked(length, bytes);
  return mCodedStream->ReadString(bytes, static_cast<int>(length));
}

bool CodedStreamInput::SkipSizedMessage() {
  uint32_t length = 0;
  if (!ReadLength(&length))
    return false;
  // Skip fails when fewer than length bytes remain; ReadLength already refused a length with the
  // top bit set, so the int cast stays positive.
  return mCodedStream->Skip(static_cast<int>(length));
}

bool CodedStreamInput::ReadRaw(void* buffer, int size) {
  if (!mCodedStream || mRefused || size < 0)
    return false;
  return mCodedStream->ReadRaw(buffer, size);
}

} // namespace Aldervine
