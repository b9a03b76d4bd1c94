#include "support/BenchMain.h"

#include "core/Util/Logger.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lfbench {

namespace {

// One write(2) per message, as the console logger does, but on standard error.
class StandardErrorLogger : public Aldervine::Logger {
public:
  StandardErrorLogger() : Logger(true) {}
  int Write(const char* text) override {
    std::string_view rest(text);
    while (!rest.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return -1;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  }
};

// Made once and never destroyed, so that a thread that logs late still finds it.
StandardErrorLogger* TheLogger() {
  static StandardErrorLogger* logger = new StandardErrorLogger();
  return logger;
}

// Passes everything on to the display reporter the command line chose and
// keeps the benchmarks that reported an error.
class ErrorWatch : public benchmark::BenchmarkReporter {
public:
  explicit ErrorWatch(benchmark::BenchmarkReporter* display) : mDisplay(display) {}

  bool ReportContext(const Context& context) override { return mDisplay->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.error_occurred)
        mFailed.push_back(run.benchmark_name() + ": " + run.error_message);
    mDisplay->ReportRuns(runs);
  }
  void Finalize() override { mDisplay->Finalize(); }

  const std::vector<std::string>& Failed() const { return mFailed; }

private:
  benchmark::BenchmarkReporter* mDisplay;
  std::vector<std::string> mFailed;
};

std::vector<std::pair<const void*, std::shared_ptr<void>>>& SharedObjects() {
  static auto* objects = new std::vector<std::pair<const void*, std::shared_ptr<void>>>();
  return *objects;
}

void TearDownShared() {
  std::lock_guard<std::recursive_mutex> lock(detail::SharedLock());
  auto& objects = SharedObjects();
  while (!objects.empty()) {
    std::shared_ptr<void> newest = std::move(objects.back().second);
    objects.pop_back();
    newest.reset();
  }
}

} // namespace

void LogToStandardError() {
  Aldervine::Logger* current = Aldervine::Logger::sSystemLogger.load();
  // A benchmark that silenced the log on purpose stays silent.
  if (current == &Aldervine::gConsoleLogger)
    Aldervine::Logger::sSystemLogger.compare_exchange_strong(current, TheLogger());
}

int RunBenchmarks(int argc, char** argv) {
  LogToStandardError();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ErrorWatch watch(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&watch);
  benchmark::Shutdown();
  TearDownShared();
  for (const std::string& failure : watch.Failed())
    std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
  return watch.Failed().empty() ? 0 : 1;
}

void Fail(benchmark::State& state, const std::string& what) {
  if (state.error_occurred())
    return; // the first error is the one that counts
  std::fprintf(stderr, "benchmark error: %s\n", what.c_str());
  state.SkipWithError(what.c_str());
}

namespace detail {

std::recursive_mutex& SharedLock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

void* FindShared(const void* key) {
  for (auto& [k, object] : SharedObjects())
    if (k == key)
      return object.get();
  return nullptr;
}

void KeepShared(const void* key, std::shared_ptr<void> object) {
  SharedObjects().emplace_back(key, std::move(object));
}

} // namespace detail

} // namespace lfbench
