#include "core/Util/Logger.h"

#include "core/Util/TFixedLengthString.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Aldervine {

ConsoleLogger gConsoleLogger;
std::atomic<Logger*> Logger::sSystemLogger{&gConsoleLogger};

namespace {

// One write(2) of the whole text, so lines of different threads never mix.
int WriteToStandardOutput(const char* text) {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(STDOUT_FILENO, text + done, length - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}

void FinishAndWrite(Logger* logger, TFixedLengthString<Logger::kMaxMessageLength + 1>& message) {
  if (logger->AppendsNewline()) {
    const std::size_t length = message.Length();
    // A message of exactly 1023 characters stays without a newline.
    if (length == 0 || (message.c_str()[length - 1] != '\n' && length <= Logger::kMaxMessageLength - 1))
      message.Append('\n');
  }
  logger->Write(message.c_str());
}

} // namespace

Logger::~Logger() {
  Logger* self = this;
  sSystemLogger.compare_exchange_strong(self, &gConsoleLogger);
}

int Logger::Write(const char* text) {
  return WriteToStandardOutput(text);
}

void Logger::WriteFormattedToSystemLogger(const char* format, ...) {
  Logger* logger = sSystemLogger.load();
  if (logger == nullptr)
    return;
  TFixedLengthString<kMaxMessageLength + 1> message;
  va_list args;
  va_start(args, format);
  message.AssignFormattedV(format, args);
  va_end(args);
  FinishAndWrite(logger, message);
}

void Logger::WriteFormattedWithFunctionFileLineToSystemLogger(const char* function, const char* file, int line,
                                                              const char* format, ...) {
  Logger* logger = sSystemLogger.load();
  if (logger == nullptr)
    return;
  // The origin is formatted on its own and never used as a format: a '%' in a
  // file path must not be read as a conversion.
  TFixedLengthString<512> prefix;
  prefix.AssignFormatted("%s()@%s(%d): ", function ? function : "", file ? file : "", line);

  TFixedLengthString<kMaxMessageLength + 1> text;
  va_list args;
  va_start(args, format);
  text.AssignFormattedV(format, args);
  va_end(args);

  TFixedLengthString<kMaxMessageLength + 1> message;
  message.AssignFormatted("%s%s", prefix.c_str(), text.c_str());
  FinishAndWrite(logger, message);
}

ConsoleLogger::~ConsoleLogger() {
  // The process is ending; later messages have nowhere to go.
  Logger* self = this;
  sSystemLogger.compare_exchange_strong(self, nullptr);
}

int ConsoleLogger::Write(const char* text) {
  return WriteToStandardOutput(text);
}

namespace Check {
void Report(const char* kind, const char* condition, const char* function, const char* file, int line) {
  Logger::WriteFormattedWithFunctionFileLineToSystemLogger(function, file, line, "%s: %s", kind, condition);
}
} // namespace Check

} // namespace Aldervine
