#include "core/Util/Logger.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace Aldervine::Debug {

namespace {
// 0 not yet asked, 1 a debugger is attached, -1 none.
std::atomic<signed char> testResult{0};

// A tracer's pid stands in /proc/self/status; when the file cannot be read we
// answer "no debugger", so that no trap stops a process nobody watches.
bool AskKernel() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr)
    return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      long pid = 0;
      traced = std::sscanf(line + 10, "%ld", &pid) == 1 && pid != 0;
      break;
    }
  }
  std::fclose(status);
  return traced;
}
} // namespace

bool IsRunningUnderDebugger() {
  signed char result = testResult.load(std::memory_order_relaxed);
  if (result == 0) {
    result = AskKernel() ? 1 : -1;
    testResult.store(result, std::memory_order_relaxed);
  }
  return result > 0;
}

void BreakAlways() {
  std::raise(SIGTRAP);
}

void BreakIfDebugging() {
  if (IsRunningUnderDebugger())
    std::raise(SIGTRAP);
}

} // namespace Aldervine::Debug
