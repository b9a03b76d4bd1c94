/*
 * These tests cover logging to the system logger. One form writes the formatted text, adding a
 * newline unless the text already ends in one or fills the 1023-character limit. The other form
 * prefixes "function()@file(line): " and takes the file path literally. A null system logger drops
 * messages, and deleting the installed logger puts the console logger back. The check macros, the
 * debugger query and the fixed-length string are tested here too.
 */
#include "core/Util/Logger.h"
#include "core/Util/TFixedLengthString.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using Aldervine::Logger;

namespace {

// Flags any message count other than one, and returns the first message or an empty string so the
// caller can still compare.
std::string Only(const lftest::LogCapture& log) {
  auto messages = log.Messages();
  EXPECT_EQ(messages.size(), 1u);
  return messages.empty() ? std::string() : messages.front();
}

TEST(Logger, NewlineRuleAndCut) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string l1022(1022, 'a');
  const std::string l1023(1023, 'b');
  const std::string l2000(2000, 'c');
  // The message limit is 1023 characters. A 1022-character text still has room for the added
  // newline. A 1023-character text gets no newline, and a 2000-character text is cut to its first
  // 1023.
  const Case cases[] = {
      {"", "\n"},
      {"hello", "hello\n"},
      {"ends\n", "ends\n"},
      {l1022, l1022 + "\n"},
      {l1023, l1023},
      {l2000, l2000.substr(0, 1023)},
  };
  for (const auto& c : cases) {
    lftest::LogCapture log;
    Logger::WriteFormattedToSystemLogger("%s", c.text.c_str());
    EXPECT_EQ(Only(log), c.expected) << "input length " << c.text.size();
  }
}

TEST(Logger, PrefixedFormReadsFunctionFileLine) {
  lftest::LogCapture log;
  Logger::WriteFormattedWithFunctionFileLineToSystemLogger("StopThread", "core/Threading/Thread.cpp", 456,
                                                           "Thread '%s' is killed by force, due to timeout.", "Client");
  EXPECT_EQ(Only(log), "StopThread()@core/Threading/Thread.cpp(456): Thread 'Client' is killed by force, due to timeout.\n");
}

TEST(Logger, PercentSignsAreSafeInBothForms) {
  lftest::LogCapture log;
  // With no arguments, "%%" still becomes a single '%'.
  Logger::WriteFormattedToSystemLogger("100%% done");
  // A '%' in the file path must not be taken as a conversion.
  Logger::WriteFormattedWithFunctionFileLineToSystemLogger("F", "/tmp/100%s/x%n.cpp", 1, "50%% of %d", 8);
  auto messages = log.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "100% done\n");
  EXPECT_EQ(messages[1], "F()@/tmp/100%s/x%n.cpp(1): 50% of 8\n");
}

TEST(Logger, NullSystemLoggerWritesNothing) {
  lftest::LogCapture log;
  // With the pointer set to null, both forms must return without writing. The saved logger is put
  // back before the check, so later tests log as usual.
  Logger* saved = Logger::sSystemLogger.exchange(nullptr);
  Logger::WriteFormattedToSystemLogger("lost");
  Logger::WriteFormattedWithFunctionFileLineToSystemLogger("f", "f.cpp", 1, "lost");
  Logger::sSystemLogger.store(saved);
  EXPECT_TRUE(log.Messages().empty());
}

TEST(Logger, DestroyingInstalledLoggerRestoresConsole) {
  auto* logger = new Logger(false);
  Logger* saved = Logger::sSystemLogger.exchange(logger);
  delete logger;
  // Deleting the logger that is currently installed resets the pointer to the console logger
  // instead of leaving it dangling.
  EXPECT_EQ(Logger::sSystemLogger.load(), &Aldervine::gConsoleLogger);
  Logger::sSystemLogger.store(saved);
}

TEST(Checks, WarningReportsAndContinues) {
  lftest::LogCapture log;
  int value = 0;
  LF_WARNING(value == 1);
  const std::string line = Only(log);
  // The warning carries the "()@" prefix, then the failed condition as written in the source.
  EXPECT_NE(line.find("()@"), std::string::npos);
  EXPECT_NE(line.find(": WARNING: value == 1\n"), std::string::npos);
}

TEST(Checks, SoftBugReportsAndLetsTheCallerFallBack) {
  lftest::LogCapture log;
  const int undoManagerId = 0;
  // LF_BUG_SOFT returns the condition's value, so a false result lets the caller take its fallback
  // path after the report.
  const bool held = LF_BUG_SOFT(undoManagerId != 0);
  EXPECT_FALSE(held);
  EXPECT_NE(Only(log).find(": BUG: undoManagerId != 0\n"), std::string::npos);
  EXPECT_TRUE(LF_BUG_SOFT(undoManagerId == 0));
}

TEST(ChecksDeathTest, BugTrapsWithoutDebugger) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        lftest::StderrLogger toStderr;
        LF_BUG(1 + 1 == 3);
      },
      "BUG: 1 \\+ 1 == 3");
}

TEST(Debug, NoDebuggerUnderTest) {
  // The test runner is not traced; the answer is asked once and cached.
  EXPECT_FALSE(Aldervine::Debug::IsRunningUnderDebugger());
  EXPECT_FALSE(Aldervine::Debug::IsRunningUnderDebugger());
}

TEST(FixedLengthString, CutsAtCapacity) {
  Aldervine::TFixedLengthString<8> s;
  EXPECT_STREQ(s.c_str(), "");
  // Capacity 8 includes the terminator, so "abcdef-12345" keeps only its first 7 characters.
  // Append then returns false, because the string is full.
  s.AssignFormatted("%s-%d", "abcdef", 12345);
  EXPECT_STREQ(s.c_str(), "abcdef-");
  EXPECT_EQ(s.Length(), 7u);
  EXPECT_FALSE(s.Append('x'));
}

} // namespace
