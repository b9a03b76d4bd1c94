#pragma once

#include "core/Util/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace lftest {

// Installs itself as the system logger for its lifetime and keeps every
// message, so tests can check what the code logged.
class LogCapture : public Aldervine::Logger {
public:
  LogCapture() : Logger(true) { mPrevious = sSystemLogger.exchange(this); }
  ~LogCapture() override {
    sSystemLogger.store(mPrevious);
    // Orders the destruction after every Write that got in first (an
    // in-process simulator logs from its own threads).
    std::lock_guard<std::mutex> guard(mLock);
  }

  int Write(const char* text) override {
    std::lock_guard<std::mutex> guard(mLock);
    mMessages.emplace_back(text);
    return 0;
  }

  std::vector<std::string> Messages() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mMessages;
  }

  std::string All() const {
    std::string all;
    for (const auto& m : Messages())
      all += m;
    return all;
  }

  bool Contains(const std::string& text) const { return All().find(text) != std::string::npos; }

  void Clear() {
    std::lock_guard<std::mutex> guard(mLock);
    mMessages.clear();
  }

private:
  Aldervine::Logger* mPrevious = nullptr;
  mutable std::mutex mLock;
  std::vector<std::string> mMessages;
};

} // namespace lftest

#include <cstdio>

namespace lftest {

// Sends log lines to standard error, where death tests look for them.
class StderrLogger : public Aldervine::Logger {
public:
  StderrLogger() : Logger(true) { mPrevious = sSystemLogger.exchange(this); }
  ~StderrLogger() override { sSystemLogger.store(mPrevious); }
  int Write(const char* text) override {
    std::fputs(text, stderr);
    std::fflush(stderr);
    return 0;
  }

private:
  Aldervine::Logger* mPrevious = nullptr;
};

} // namespace lftest
