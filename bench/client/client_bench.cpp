// The device client against the in-process simulator over loopback:
// notification dispatch throughput on the "Client" thread, and the time of a
// whole connection (identify, register, collections) and its close.

#include "core/API/Client/Client.h"
#include "core/API/DUV/DUVConstants.h"
#include "core/Util/Logger.h"
#include "simulator/SimulatorServer.h"
#include "support/BenchMain.h"

#include "API/Message/ServerMessages.pb.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

using namespace Aldervine;
namespace MP = MirxProtocolMessage;

// The destructor calls CloseAndStopThread, which also covers the early returns after a failed
// connect, where Close is never reached.
class BenchClient : public Client {
public:
  ~BenchClient() override { CloseAndStopThread(); }
  const char* GetRequiredApiName() override { return DUVConstants::AldervineApiName; }
  int GetRequiredApiVersion() override { return 1; }
};

// Port 0 leaves the choice of port to the server, so the benchmarks read the addresses back
// through RpcAddress and NotificationAddress instead of fixing them.
Simulator::ServerOptions Options() {
  Simulator::ServerOptions options;
  options.port = 0;
  options.instrument.items = 50;
  return options;
}

// Counts what reaches it and wakes a waiter at a target count.
class Counter : public ServerMessageListener {
public:
  // fetch_add returns the count before this notice, so adding 1 gives the count including it. With
  // a target of 10000, the 10000th notice sees 9999, and 9999 + 1 >= 10000 wakes the waiter.
  // Taking the lock before notifying stops a wakeup from being lost while the waiter is between
  // its check and its sleep.
  void ServerMessageReceived(const MP::ServerPublishMessage&) override {
    if (mCount.fetch_add(1) + 1 >= mTarget.load()) {
      std::lock_guard<std::mutex> lock(mLock);
      mChanged.notify_all();
    }
  }
  // Any notices counted before the wait starts still satisfy the predicate. It returns false when
  // the bound, 30 s by default, passes first.
  bool WaitFor(int64_t target, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    mTarget = target;
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, bound, [&] { return mCount.load() >= target; });
  }
  int64_t Count() const { return mCount.load(); }

private:
  std::atomic<int64_t> mCount{0};
  // INT64_MAX means no notice wakes anyone until a WaitFor sets a real target.
  std::atomic<int64_t> mTarget{INT64_MAX};
  std::mutex mLock;
  std::condition_variable mChanged;
};

void BM_NotificationDispatch(benchmark::State& state) {
  Logger::sSystemLogger.store(nullptr); // the simulator logs every connection
  Simulator::SimulatorServer server(Options());
  server.Start();
  BenchClient client;
  client.SetRpcTimeouts(10000, 30000);
  if (client.Connect("bench", server.RpcAddress(), server.NotificationAddress(), "") != 0) {
    lfbench::Fail(state, "connect failed");
    return;
  }
  const ObjectID id(4242);
  Counter counter;
  client.AddServerMessageListener(id, &counter);
  // Notices of another object until one arrives: the subscription is then in
  // place, and every notice of the measured object will arrive.
  const ObjectID primerId(4243);
  Counter primer;
  client.AddServerMessageListener(primerId, &primer);

  // A value change with its text: a typical notification.
  MP::ServerPublishMessage message;
  message.set_object_id(id.GetID());
  auto* changed = message.mutable_object_value_changed();
  changed->mutable_value()->set_int_value(64);
  changed->set_value_as_text("64 %");
  const std::string frame = message.SerializeAsString();

  MP::ServerPublishMessage primerMessage = message;
  primerMessage.set_object_id(primerId.GetID());
  const std::string primerFrame = primerMessage.SerializeAsString();
  // Each attempt republishes and waits 100 ms, so 300 attempts bound the priming at about 30 s.
  for (int i = 0; i < 300 && primer.Count() == 0; ++i) {
    server.Notifications().PublishFrame(primerFrame);
    primer.WaitFor(1, std::chrono::milliseconds(100));
  }
  // The primer is unregistered before the timed loop, so only the measured object's listener runs
  // during timing.
  client.RemoveServerMessageListener(primerId, &primer);
  if (primer.Count() == 0) {
    lfbench::Fail(state, "no notification arrived");
    // counter is declared after client and so is destroyed first; it is unregistered on this path
    // as well as at the end.
    client.RemoveServerMessageListener(id, &counter);
    return;
  }
  // This is a running total, because Counter counts across iterations. With a batch of 10000, the
  // third iteration waits for 30000.
  int64_t received = 0;

  const int64_t batch = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < batch; ++i)
      server.Notifications().PublishFrame(frame);
    received += batch;
    // The wait is inside the timed iteration, so the time covers publication through dispatch on
    // the client's side.
    if (!counter.WaitFor(received)) {
      lfbench::Fail(state, "notifications lost");
      break;
    }
  }
  // Any difference fails the run, including more notices arriving than were published.
  if (!state.error_occurred() && counter.Count() != received)
    lfbench::Fail(state, std::to_string(counter.Count()) + " notifications arrived, " + std::to_string(received) +
                             " expected");
  state.SetItemsProcessed(state.iterations() * batch);
  client.RemoveServerMessageListener(id, &counter);
  client.Close();
}
// Arg sets the batch size. UseRealTime reports wall time, since dispatch runs on another thread
// and not on the benchmark's own thread.
BENCHMARK(BM_NotificationDispatch)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Connect(benchmark::State& state) {
  Logger::sSystemLogger.store(nullptr);
  Simulator::SimulatorServer server(Options());
  server.Start();
  server.Endpoint().SetRecording(false);
  BenchClient client;
  client.SetRpcTimeouts(10000, 30000);
  // Each iteration runs a full connect and close on the same client object.
  for (auto _ : state) {
    if (client.Connect("bench", server.RpcAddress(), server.NotificationAddress(), "") != 0) {
      lfbench::Fail(state, "connect failed");
      break;
    }
    client.Close();
  }
}
BENCHMARK(BM_Connect)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

LF_BENCHMARK_MAIN()
