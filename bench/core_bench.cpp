#include "core/Util/Logger.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Counts bytes instead of writing them, so the benchmark measures formatting.
class DiscardLogger : public Aldervine::Logger {
public:
  DiscardLogger() : Logger(true) {}
  int Write(const char* text) override {
    benchmark::DoNotOptimize(text);
    return 0;
  }
};

void BM_LogPrefixed1023(benchmark::State& state) {
  DiscardLogger sink;
  Aldervine::Logger* saved = Aldervine::Logger::sSystemLogger.exchange(&sink);
  const std::string text(1023, 'x');
  for (auto _ : state)
    Aldervine::Logger::WriteFormattedWithFunctionFileLineToSystemLogger("StopThread", __FILE__, __LINE__, "%s",
                                                                        text.c_str());
  Aldervine::Logger::sSystemLogger.store(saved);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPrefixed1023);

void BM_LogPlainShort(benchmark::State& state) {
  DiscardLogger sink;
  Aldervine::Logger* saved = Aldervine::Logger::sSystemLogger.exchange(&sink);
  for (auto _ : state)
    Aldervine::Logger::WriteFormattedToSystemLogger("RemoteUndoManager::Undo. MRPC Error: %s\n", "deadline exceeded");
  Aldervine::Logger::sSystemLogger.store(saved);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPlainShort);

} // namespace

BENCHMARK_MAIN();
