#pragma once

#include <atomic>

namespace Aldervine {

// The one diagnostic sink of the process. Formatting happens on the caller's
// stack; each finished message reaches the sink in one Write call.
class Logger {
public:
  explicit Logger(bool appendNewline = false) : mAppendNewline(appendNewline) {}
  virtual ~Logger();

  // Writes one finished message as given.
  virtual int Write(const char* text);

  // Formats and writes one message (cut at 1023 characters).
  static void WriteFormattedToSystemLogger(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // The same, prefixed "function()@file(line): ".
  static void WriteFormattedWithFunctionFileLineToSystemLogger(const char* function, const char* file, int line,
                                                               const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  bool AppendsNewline() const { return mAppendNewline; }

  // Null means no logging at all.
  static std::atomic<Logger*> sSystemLogger;

  // Longest message text; one more than this is the buffer size.
  static constexpr int kMaxMessageLength = 1023;

private:
  bool mAppendNewline;
};

class ConsoleLogger : public Logger {
public:
  ConsoleLogger() : Logger(true) {}
  ~ConsoleLogger() override;
  int Write(const char* text) override;
};

extern ConsoleLogger gConsoleLogger;

namespace Debug {
// Whether a debugger is attached; asked once, then cached.
bool IsRunningUnderDebugger();
// Raises the breakpoint trap: a debugger stops there and may resume; without
// one the platform's default action ends the process.
void BreakAlways();
void BreakIfDebugging();
} // namespace Debug

namespace Check {
// Reports "<kind>: <condition>" through the prefixed log form.
void Report(const char* kind, const char* condition, const char* function, const char* file, int line);
} // namespace Check

} // namespace Aldervine

// Logs a message prefixed with the calling function, file and line.
#define LF_LOG(...) \
  ::Aldervine::Logger::WriteFormattedWithFunctionFileLineToSystemLogger(__func__, __FILE__, __LINE__, __VA_ARGS__)

// A state only a fault of our own code can produce: report, then trap.
#define LF_BUG(cond)                                                                    \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      ::Aldervine::Check::Report("BUG", #cond, __func__, __FILE__, __LINE__);           \
      ::Aldervine::Debug::BreakAlways();                                                \
    }                                                                                   \
  } while (0)

// A doubtful but survivable state: report; stop only under a debugger.
#define LF_WARNING(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      ::Aldervine::Check::Report("WARNING", #cond, __func__, __FILE__, __LINE__);       \
      ::Aldervine::Debug::BreakIfDebugging();                                           \
    }                                                                                   \
  } while (0)

// A BUG check that data from outside the process (instrument replies,
// notifications, files) can reach: it reports like LF_BUG but never kills the
// process; the caller takes its fallback. Evaluates to whether cond held.
#define LF_BUG_SOFT(cond)                                                                           \
  ((cond) ? true                                                                                    \
          : (::Aldervine::Check::Report("BUG", #cond, __func__, __FILE__, __LINE__),                \
             ::Aldervine::Debug::BreakIfDebugging(), false))
