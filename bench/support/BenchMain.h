#pragma once

// What every benchmark binary shares: its main, the objects its benchmarks
// share (a simulator, a client), and loud failures.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

namespace lfbench {

// Sends the product's log to standard error, so that standard output carries
// only the report (--benchmark_format=json gives JSON and nothing else).
void LogToStandardError();

// Runs the benchmarks the command line selects (logging to standard error),
// then destroys every Shared object, newest first, before it returns: never
// in the exit handlers, which run after the thread's own thread-local objects
// are gone. Returns the exit code: 1 when an argument is not understood or a
// benchmark reported an error, 0 otherwise.
int RunBenchmarks(int argc, char** argv);

// Fails the benchmark loudly: its report carries the error (SkipWithError),
// standard error names it, and the binary's exit code is not 0. Leave the
// benchmark's loop right after.
void Fail(benchmark::State& state, const std::string& what);

namespace detail {
std::recursive_mutex& SharedLock();
void* FindShared(const void* key);
void KeepShared(const void* key, std::shared_ptr<void> object);
} // namespace detail

// The one T of the binary, made by the first benchmark that asks (from any of
// its threads) and torn down by RunBenchmarks.
template <class T>
T& Shared() {
  static const char key = 0; // one address per T
  std::lock_guard<std::recursive_mutex> lock(detail::SharedLock());
  if (void* found = detail::FindShared(&key))
    return *static_cast<T*>(found);
  auto object = std::make_shared<T>();
  T& made = *object;
  detail::KeepShared(&key, std::move(object));
  return made;
}

} // namespace lfbench

#define LF_BENCHMARK_MAIN()                                                                                   \
  int main(int argc, char** argv) {                                                                           \
    return ::lfbench::RunBenchmarks(argc, argv);                                                              \
  }
