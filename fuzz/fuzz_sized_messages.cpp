// Reads sized messages from a stream: memory, a regular file (known end) or a
// pipe (unknown end). The first two bytes pick the source and the order of reads.
#include "core/Storage/CodedStream.h"
#include "core/Util/Logger.h"

#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace Aldervine;

namespace {

// Loops because write may accept fewer bytes than asked; a zero or negative result returns false.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void ReadAll(CodedStreamInput& input, uint8_t order) {
  // The step cap bounds the run even when every read keeps succeeding.
  for (int step = 0; step < 100000; ++step) {
    bool ok = false;
    // The order byte holds four 2-bit selectors, used in turn and then repeated. For order 0x1B
    // (00 01 10 11), step 0 selects FileInfo (3), step 1 a skip (2), step 2 a string (1) and step
    // 3 ObjectInfo (0).
    switch ((order >> (2 * (step % 4))) & 3) {
    case 0: {
      MirxProtocolMessage::ObjectInfo info;
      ok = input.ReadSizedMessage(&info);
      break;
    }
    case 1: {
      std::string bytes;
      ok = input.ReadSizedMessage(&bytes);
      break;
    }
    case 2:
      ok = input.SkipSizedMessage();
      break;
    default: {
      MirxProtocolMessage::FileInfo header;
      ok = input.ReadSizedMessage(&header);
      break;
    }
    }
    if (!ok)
      return;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    Logger::sSystemLogger.store(nullptr);
    return true;
  }();
  (void)quiet;
  if (size < 2)
    return 0;
  // 0 reads from memory, 1 from a memfd (a regular file with a known end), 2 from a pipe (no known
  // end).
  const uint8_t source = data[0] % 3;
  const uint8_t order = data[1];
  data += 2;
  size -= 2;

  if (source == 0) {
    CodedStreamInput input;
    input.OpenBuffer(data, static_cast<int>(size));
    ReadAll(input, order);
  } else if (source == 1) {
    const int fd = ::memfd_create("fuzz_sized_messages", MFD_CLOEXEC);
    // The writes leave the offset at the end, so it is moved back to the start. A setup failure
    // aborts because it does not come from the input.
    if (fd < 0 || !WriteAll(fd, data, size) || ::lseek(fd, 0, SEEK_SET) != 0)
      std::abort();
    CodedStreamInput input;
    input.UseFileDescriptor(fd, true);
    ReadAll(input, order);
  } else {
    // Everything goes into the pipe before reading; keep within its capacity.
    if (size > 60000)
      return 0;
    int fds[2];
    if (::pipe(fds) != 0 || !WriteAll(fds[1], data, size))
      std::abort();
    ::close(fds[1]);
    CodedStreamInput input;
    input.UseFileDescriptor(fds[0], true);
    ReadAll(input, order);
  }
  return 0;
}
