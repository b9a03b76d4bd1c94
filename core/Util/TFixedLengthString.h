#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace Aldervine {

// A fixed character buffer on the stack: formatting never allocates, and output
// that does not fit is cut at N-1 characters.
template <std::size_t N>
class TFixedLengthString {
  static_assert(N > 0, "a fixed-length string needs room for its terminator");

public:
  TFixedLengthString() { mBuffer[0] = '\0'; }
  virtual ~TFixedLengthString() = default;

  void AssignFormatted(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    AssignFormattedV(format, args);
    va_end(args);
  }

  void AssignFormattedV(const char* format, va_list args) {
    const int written = std::vsnprintf(mBuffer, N, format, args);
    if (written < 0)
      mBuffer[0] = '\0';
    mLength = written < 0 ? 0 : (static_cast<std::size_t>(written) < N ? static_cast<std::size_t>(written) : N - 1);
  }

  // Appends one character when there is room; returns whether it was appended.
  bool Append(char c) {
    if (mLength + 1 >= N)
      return false;
    mBuffer[mLength++] = c;
    mBuffer[mLength] = '\0';
    return true;
  }

  const char* c_str() const { return mBuffer; }
  std::size_t Length() const { return mLength; }
  static constexpr std::size_t Capacity() { return N - 1; }

private:
  char mBuffer[N];
  std::size_t mLength = 0;
};

} // namespace Aldervine
