/*
 * Measures the system logger's formatting into a sink that only counts its writes, and the
 * conversion of ParameterValue to and from the protobuf Value message for an int, a short text and
 * a long text. Each logger benchmark swaps the global system logger for its local sink and puts
 * the previous one back before it returns. After the timed loop, each benchmark checks its work:
 * the logger ones that the sink saw one write per iteration, the conversion ones that a round trip
 * gives a value of the same kind and text.
 */
#include "core/Parameter/ParameterValue.h"
#include "core/Util/Logger.h"

#include "Parameter/Value.pb.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Aldervine::ParameterValue;

// Counts bytes instead of writing them, so the benchmark measures formatting.
class DiscardLogger : public Aldervine::Logger {
public:
  DiscardLogger() : Logger(true) {}
  int Write(const char* text) override {
    // DoNotOptimize keeps the write from being dropped as unused work.
    benchmark::DoNotOptimize(text);
    ++mWrites;
    return 0;
  }
  long long mWrites = 0;
};

// Every iteration must have reached the sink once.
void CheckWrites(benchmark::State& state, const DiscardLogger& sink) {
  // A count other than the number of iterations fails the run, whether messages were dropped or
  // written more than once.
  if (sink.mWrites != state.iterations())
    lfbench::Fail(state, std::to_string(sink.mWrites) + " messages written in " + std::to_string(state.iterations()) +
                             " iterations");
}

void BM_LogPrefixed1023(benchmark::State& state) {
  DiscardLogger sink;
  // The sink is a local, so the previous logger returned by exchange must be stored back before
  // the function returns.
  Aldervine::Logger* saved = Aldervine::Logger::sSystemLogger.exchange(&sink);
  const std::string text(1023, 'x');
  for (auto _ : state)
    Aldervine::Logger::WriteFormattedWithFunctionFileLineToSystemLogger("StopThread", __FILE__, __LINE__, "%s",
                                                                        text.c_str());
  Aldervine::Logger::sSystemLogger.store(saved);
  CheckWrites(state, sink);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPrefixed1023);

void BM_LogPlainShort(benchmark::State& state) {
  DiscardLogger sink;
  Aldervine::Logger* saved = Aldervine::Logger::sSystemLogger.exchange(&sink);
  for (auto _ : state)
    Aldervine::Logger::WriteFormattedToSystemLogger("RemoteUndoManager::Undo. MRPC Error: %s\n", "deadline exceeded");
  Aldervine::Logger::sSystemLogger.store(saved);
  CheckWrites(state, sink);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPlainShort);

// ParameterValue to and from the Value message: the path of every value the
// device client sends or receives. Arguments: 0 int32, 1 inline text, 2 heap text.
ParameterValue MakeBenchValue(int64_t kind) {
  switch (kind) {
  case 0:
    return ParameterValue(int32_t{12345});
  case 1:
    return ParameterValue("Warm Analog Pad");
  default:
    return ParameterValue(std::string(200, 'x').c_str());
  }
}

bool Same(const ParameterValue& a, const ParameterValue& b) {
  // Two values count as the same when their kinds match and their ToString forms match.
  return a.GetKind() == b.GetKind() && a.ToString() == b.ToString();
}

void BM_ParameterValueToMessage(benchmark::State& state) {
  const ParameterValue value = MakeBenchValue(state.range(0));
  MirxProtocolMessage::Value message;
  for (auto _ : state) {
    // The same message is overwritten on every iteration, so the check after the loop reads what
    // the last iteration wrote.
    value.ToMessageValue(&message);
    benchmark::DoNotOptimize(message);
  }
  ParameterValue back;
  back.FromMessageValue(message);
  if (!Same(back, value))
    lfbench::Fail(state, "the message does not give the value back");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterValueToMessage)->Arg(0)->Arg(1)->Arg(2);

void BM_ParameterValueFromMessage(benchmark::State& state) {
  MirxProtocolMessage::Value message;
  // The message is built once, outside the loop, so only FromMessageValue is timed.
  MakeBenchValue(state.range(0)).ToMessageValue(&message);
  ParameterValue value;
  for (auto _ : state) {
    value.FromMessageValue(message);
    benchmark::DoNotOptimize(value);
  }
  // A fresh value is made for the comparison, built the same way as the one written into the
  // message.
  if (!Same(value, MakeBenchValue(state.range(0))))
    lfbench::Fail(state, "the value read is not the one written");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterValueFromMessage)->Arg(0)->Arg(1)->Arg(2);

} // namespace

LF_BENCHMARK_MAIN()
