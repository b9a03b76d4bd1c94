// Round trips of the RPC runtime against raw ZeroMQ in one process, so that
// the ratios hold on a noisy machine.
//
//   BM_RawZmqPingPong      DEALER -> ROUTER echo -> DEALER with the frames of
//                          an empty call (four at the DEALER, five at the
//                          ROUTER); no runtime. Threads(8): 8 DEALERs.
//   BM_MrpcCall            a blocking call with an empty request against the
//                          simulator's RPC endpoint. Threads(8): one channel.
//   BM_MrpcAsyncPipelined  64 calls in flight, completed by closures.
//   BM_Paired              one caller alternating a raw round trip (to the
//                          raw echo and to the simulator) and a blocking call:
//                          the latency ratio under the same load.
//   BM_MrpcCallHops        the median of each stretch of a blocking call.
//   BM_Hop*                the hand-offs a call adds to a raw round trip,
//                          each measured as a ping-pong between two threads.
//
// Every benchmark reports calls/s and the p50 and p99 of the per-call
// latency in microseconds.
#include "library/mrpc/mrpc.h"
#include "simulator/RpcEndpoint.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/empty.pb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Per-thread latency samples, reported as counters averaged over threads.
class Latencies {
public:
  Latencies() { mSamples.reserve(1 << 20); }
  void Add(Clock::duration d) { mSamples.push_back(std::chrono::duration<double, std::micro>(d).count()); }
  void Report(benchmark::State& state) {
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (mSamples.empty())
      return;
    std::sort(mSamples.begin(), mSamples.end());
    auto at = [&](double q) { return mSamples[static_cast<std::size_t>(q * static_cast<double>(mSamples.size() - 1))]; };
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
  }

private:
  std::vector<double> mSamples;
};

std::string RequestHeaderBytes() {
  mrpc::rpc_request_header header;
  header.set_service("Bench");
  header.set_method("Empty");
  return header.SerializeAsString();
}

// ---- raw ZeroMQ ----------------------------------------------------------

// The server side of the raw case: a ROUTER in a context of its own (as in
// another process) echoing the empty call's reply frames.
class RawEcho {
public:
  RawEcho() : mRouter(mContext, ZMQ_ROUTER) {
    mRouter.set(zmq::sockopt::linger, 0);
    mRouter.bind("tcp://127.0.0.1:*");
    mEndpoint = mRouter.get(zmq::sockopt::last_endpoint);
    mThread = std::thread([this] { Run(); });
  }
  ~RawEcho() {
    mContext.shutdown(); // the thread's receive fails with ETERM
    mThread.join();
  }
  const std::string& Endpoint() const { return mEndpoint; }

private:
  void Run() {
    zmq::message_t frames[5];
    try {
      for (;;) {
        std::size_t count = 0;
        bool more = true;
        while (more) {
          zmq::message_t& target = frames[std::min<std::size_t>(count, 4)];
          if (!mRouter.recv(target))
            return;
          more = target.more();
          ++count;
        }
        mRouter.send(frames[0], zmq::send_flags::sndmore);
        mRouter.send(zmq::message_t(), zmq::send_flags::sndmore);
        mRouter.send(frames[2], zmq::send_flags::sndmore);
        mRouter.send(zmq::message_t(), zmq::send_flags::sndmore); // status 0 header
        mRouter.send(zmq::message_t(), zmq::send_flags::none);    // empty response
      }
    } catch (const zmq::error_t&) {
      // The context is ending.
    }
  }

  zmq::context_t mContext;
  zmq::socket_t mRouter;
  std::string mEndpoint;
  std::thread mThread;
};

RawEcho& SharedRawEcho() {
  return lfbench::Shared<RawEcho>();
}

struct ClientSide {
  ClientSide() { zmq_ctx_set(context.handle(), ZMQ_IO_THREADS, 1); }
  zmq::context_t context;
};

zmq::context_t& ClientContext() {
  return lfbench::Shared<ClientSide>().context;
}

// Sends the empty call's four frames with the id and reads the reply; false
// unless the reply is the four frames [empty][the same id][header][response].
bool RawRoundTrip(zmq::socket_t& dealer, const std::string& header, std::uint64_t id, zmq::message_t& reply) {
  dealer.send(zmq::message_t(), zmq::send_flags::sndmore);
  dealer.send(zmq::message_t(&id, sizeof id), zmq::send_flags::sndmore);
  dealer.send(zmq::message_t(header.data(), header.size()), zmq::send_flags::sndmore);
  dealer.send(zmq::message_t(), zmq::send_flags::none);
  int frames = 0;
  bool sameId = false;
  do {
    if (!dealer.recv(reply))
      return false; // no reply within the socket's receive timeout
    if (frames == 1)
      sameId = reply.size() == sizeof id && std::memcmp(reply.data(), &id, sizeof id) == 0;
    ++frames;
  } while (reply.more());
  return frames == 4 && sameId;
}

// A DEALER on the client context; a reply that never comes fails the
// benchmark instead of hanging it.
void SetUpDealer(zmq::socket_t& dealer, const std::string& endpoint) {
  dealer.set(zmq::sockopt::linger, 0);
  dealer.set(zmq::sockopt::rcvtimeo, 30000);
  dealer.connect(endpoint);
}

std::string SimulatorEndpoint();

void BM_RawZmqPingPong(benchmark::State& state) {
  zmq::socket_t dealer(ClientContext(), ZMQ_DEALER);
  SetUpDealer(dealer, SharedRawEcho().Endpoint());
  const std::string header = RequestHeaderBytes();
  std::uint64_t id = static_cast<std::uint64_t>(state.thread_index()) << 40;
  zmq::message_t reply;
  Latencies latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    ++id;
    if (!RawRoundTrip(dealer, header, id, reply)) {
      lfbench::Fail(state, "the raw echo's reply is missing or malformed");
      break;
    }
    latencies.Add(Clock::now() - start);
  }
  latencies.Report(state);
}
BENCHMARK(BM_RawZmqPingPong)->UseRealTime();
BENCHMARK(BM_RawZmqPingPong)->Threads(8)->UseRealTime();

// ---- the runtime -----------------------------------------------------------

// "Bench.Empty", declared here only (no schema file is compiled).
struct BenchService {
  BenchService() {
    google::protobuf::Empty::descriptor();
    google::protobuf::FileDescriptorProto file;
    file.set_name("bench/bench_service.proto");
    file.set_package("bench");
    file.set_syntax("proto3");
    file.add_dependency("google/protobuf/empty.proto");
    auto* service = file.add_service();
    service->set_name("Bench");
    auto* m = service->add_method();
    m->set_name("Empty");
    m->set_input_type(".google.protobuf.Empty");
    m->set_output_type(".google.protobuf.Empty");
    method = pool.BuildFile(file)->service(0)->method(0);
  }
  google::protobuf::DescriptorPool pool{google::protobuf::DescriptorPool::generated_pool()};
  const google::protobuf::MethodDescriptor* method = nullptr;
};

const google::protobuf::MethodDescriptor* EmptyMethod() {
  return lfbench::Shared<BenchService>().method;
}

// The simulator's endpoint with Bench.Empty, and one runtime with one channel
// (as the device client shares one stub between its threads).
struct MrpcSetup {
  MrpcSetup() {
    server.SetRecording(false);
    server.Service("Bench").AddMethod("Empty", [](const std::string&) {
      return Aldervine::Simulator::RpcReply::Ok();
    });
    server.Bind();
    server.Start();
    mrpc::application::options options;
    options.worker_threads = 3;
    options.context = &ClientContext();
    app = std::make_unique<mrpc::application>(options);
    channel.reset(app->create_rpc_channel(server.Endpoint()));
  }
  ~MrpcSetup() {
    channel.reset();
    app.reset();
    server.Stop();
  }
  Aldervine::Simulator::RpcEndpoint server;
  std::unique_ptr<mrpc::application> app;
  std::unique_ptr<mrpc::rpc_channel> channel;
};

MrpcSetup& SharedMrpc() {
  return lfbench::Shared<MrpcSetup>();
}

// One blocking call of Bench.Empty; false (after failing the benchmark) when
// it did not end OK.
bool EmptyCall(benchmark::State& state, mrpc::rpc_channel& channel, const google::protobuf::MethodDescriptor* method) {
  const google::protobuf::Empty request;
  google::protobuf::Empty response;
  mrpc::rpc call;
  call.set_deadline(10000);
  channel.call_method("Bench", method, request, &response, &call, nullptr);
  call.wait();
  if (call.get_status() == mrpc::status::OK)
    return true;
  lfbench::Fail(state, call.to_string());
  return false;
}

std::string SimulatorEndpoint() {
  return SharedMrpc().server.Endpoint();
}

void BM_MrpcCall(benchmark::State& state) {
  MrpcSetup& setup = SharedMrpc();
  const google::protobuf::MethodDescriptor* method = EmptyMethod();
  Latencies latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!EmptyCall(state, *setup.channel, method))
      break;
    latencies.Add(Clock::now() - start);
  }
  latencies.Report(state);
}
BENCHMARK(BM_MrpcCall)->UseRealTime();
BENCHMARK(BM_MrpcCall)->Threads(8)->UseRealTime();

// The same caller alternates a raw round trip to the raw echo, a raw round
// trip to the simulator's endpoint and a blocking call, so that all three
// see the same load on a shared machine; the ratios are the point.
void BM_Paired(benchmark::State& state) {
  MrpcSetup& setup = SharedMrpc();
  const google::protobuf::MethodDescriptor* method = EmptyMethod();
  zmq::socket_t toEcho(ClientContext(), ZMQ_DEALER);
  zmq::socket_t toSimulator(ClientContext(), ZMQ_DEALER);
  SetUpDealer(toEcho, SharedRawEcho().Endpoint());
  SetUpDealer(toSimulator, SimulatorEndpoint());
  const std::string header = RequestHeaderBytes();
  std::uint64_t id = 0;
  zmq::message_t reply;
  std::vector<double> rawEcho, rawSimulator, mrpcCall;
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  for (auto _ : state) {
    auto t0 = Clock::now();
    const bool echoed = RawRoundTrip(toEcho, header, ++id, reply);
    auto t1 = Clock::now();
    const bool simulated = RawRoundTrip(toSimulator, header, ++id, reply);
    auto t2 = Clock::now();
    if (!echoed || !simulated) {
      lfbench::Fail(state, echoed ? "the simulator's raw reply is missing or malformed"
                                  : "the raw echo's reply is missing or malformed");
      break;
    }
    if (!EmptyCall(state, *setup.channel, method))
      break;
    auto t3 = Clock::now();
    rawEcho.push_back(us(t1 - t0));
    rawSimulator.push_back(us(t2 - t1));
    mrpcCall.push_back(us(t3 - t2));
  }
  auto pct = [](std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
  };
  state.counters["raw_echo_p50_us"] = pct(rawEcho, 0.5);
  state.counters["raw_sim_p50_us"] = pct(rawSimulator, 0.5);
  state.counters["mrpc_p50_us"] = pct(mrpcCall, 0.5);
  state.counters["raw_echo_p99_us"] = pct(rawEcho, 0.99);
  state.counters["raw_sim_p99_us"] = pct(rawSimulator, 0.99);
  state.counters["mrpc_p99_us"] = pct(mrpcCall, 0.99);
}
BENCHMARK(BM_Paired)->UseRealTime();

struct PipelinedCall {
  mrpc::rpc call;
  google::protobuf::Empty response;
  Clock::time_point start;
};

struct Pipeline {
  std::counting_semaphore<64> slots{64};
  std::mutex lock;
  std::vector<double> samples;
  std::atomic<int> failures{0};
  std::string firstFailure; // under lock
};

void PipelinedDone(PipelinedCall* call, Pipeline* pipeline, int, int) {
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - call->start).count();
  {
    std::lock_guard<std::mutex> guard(pipeline->lock);
    if (call->call.get_status() != mrpc::status::OK && pipeline->failures++ == 0)
      pipeline->firstFailure = call->call.to_string();
    pipeline->samples.push_back(us);
  }
  delete call;
  pipeline->slots.release();
}

void BM_MrpcAsyncPipelined(benchmark::State& state) {
  MrpcSetup& setup = SharedMrpc();
  const google::protobuf::MethodDescriptor* method = EmptyMethod();
  const google::protobuf::Empty request;
  Pipeline pipeline;
  pipeline.samples.reserve(1 << 20);
  for (auto _ : state) {
    pipeline.slots.acquire();
    auto* call = new PipelinedCall;
    call->start = Clock::now();
    call->call.set_deadline(10000);
    setup.channel->call_method("Bench", method, request, &call->response, &call->call,
                               mrpc::new_callback(&PipelinedDone, call, &pipeline, 0, 0));
  }
  for (int i = 0; i < 64; ++i)
    pipeline.slots.acquire();
  if (pipeline.failures.load() != 0)
    lfbench::Fail(state, std::to_string(pipeline.failures.load()) + " calls failed, the first " + pipeline.firstFailure);
  else if (pipeline.samples.size() != static_cast<std::size_t>(state.iterations()))
    lfbench::Fail(state, std::to_string(pipeline.samples.size()) + " calls completed of " +
                             std::to_string(state.iterations()));
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::sort(pipeline.samples.begin(), pipeline.samples.end());
  if (!pipeline.samples.empty()) {
    auto at = [&](double q) {
      return pipeline.samples[static_cast<std::size_t>(q * static_cast<double>(pipeline.samples.size() - 1))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
  }
}
BENCHMARK(BM_MrpcAsyncPipelined)->UseRealTime();

// ---- where the time of a blocking call goes --------------------------------

struct HopLog {
  std::mutex lock;
  std::condition_variable added;
  std::vector<std::array<std::uint64_t, 5>> runtime; // from the workers, in call order
};
HopLog gHopLog;

void RecordHops(const std::uint64_t (&times)[5]) {
  std::lock_guard<std::mutex> guard(gHopLog.lock);
  gHopLog.runtime.push_back({times[0], times[1], times[2], times[3], times[4]});
  gHopLog.added.notify_all();
}

// One thread making blocking calls, with the runtime's hop clock on: the
// median of each stretch of the call, in microseconds.
void BM_MrpcCallHops(benchmark::State& state) {
  MrpcSetup& setup = SharedMrpc();
  const google::protobuf::MethodDescriptor* method = EmptyMethod();
  const google::protobuf::Empty request;
  google::protobuf::Empty response;
  std::vector<std::uint64_t> woke;
  woke.reserve(1 << 20);
  {
    std::lock_guard<std::mutex> guard(gHopLog.lock);
    gHopLog.runtime.clear();
  }
  mrpc::internal::hop_trace_sink.store(&RecordHops);
  for (auto _ : state) {
    mrpc::rpc call;
    call.set_deadline(10000);
    setup.channel->call_method("Bench", method, request, &response, &call, nullptr);
    call.wait();
    woke.push_back(mrpc::internal::hop_clock_ns());
    if (call.get_status() != mrpc::status::OK) {
      lfbench::Fail(state, call.to_string());
      break;
    }
  }
  // The last worker may still be on its way to the log.
  std::unique_lock<std::mutex> guard(gHopLog.lock);
  const bool logged = gHopLog.added.wait_for(guard, std::chrono::seconds(10),
                                             [&] { return gHopLog.runtime.size() >= woke.size(); });
  mrpc::internal::hop_trace_sink.store(nullptr);
  if (state.error_occurred())
    return;
  if (!logged || woke.empty()) {
    lfbench::Fail(state, std::to_string(gHopLog.runtime.size()) + " calls traced of " + std::to_string(woke.size()));
    return;
  }
  const std::size_t n = woke.size();
  auto median = [&](auto stretch) {
    std::vector<double> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
      values.push_back(stretch(gHopLog.runtime[i], woke[i]) / 1000.0);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  using T = const std::array<std::uint64_t, 5>&;
  auto diff = [](std::uint64_t later, std::uint64_t earlier) {
    return static_cast<double>(static_cast<std::int64_t>(later - earlier));
  };
  state.counters["1_caller_to_connmgr_us"] = median([&](T t, std::uint64_t) { return diff(t[1], t[0]); });
  state.counters["2_connmgr_to_server_and_back_us"] = median([&](T t, std::uint64_t) { return diff(t[2], t[1]); });
  state.counters["3_connmgr_to_worker_us"] = median([&](T t, std::uint64_t) { return diff(t[3], t[2]); });
  state.counters["4_worker_callback_us"] = median([&](T t, std::uint64_t) { return diff(t[4], t[3]); });
  state.counters["5_worker_to_caller_us"] = median([&](T t, std::uint64_t w) { return diff(w, t[3]); });
  state.counters["total_us"] = median([&](T t, std::uint64_t w) { return diff(w, t[0]); });
}
BENCHMARK(BM_MrpcCallHops)->UseRealTime();

// ---- the hand-offs ---------------------------------------------------------

// caller -> connmgr and connmgr -> worker: an in-process DEALER/ROUTER pair
// between two threads; one round trip is two such hops.
void BM_HopInprocPingPong(benchmark::State& state) {
  zmq::context_t& context = ClientContext();
  zmq::socket_t router(context, ZMQ_ROUTER);
  router.set(zmq::sockopt::linger, 0);
  static int run = 0;
  const std::string endpoint = "inproc://hop-" + std::to_string(++run);
  router.bind(endpoint);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    zmq::socket_t dealer(context, ZMQ_DEALER);
    dealer.set(zmq::sockopt::linger, 0);
    dealer.connect(endpoint);
    dealer.send(zmq::message_t(), zmq::send_flags::none);
    zmq::message_t frame;
    while (dealer.recv(frame)) {
      if (frame.size() == 1)
        break;
      dealer.send(frame, zmq::send_flags::none);
    }
  });
  zmq::message_t identity, frame;
  (void)router.recv(identity);
  (void)router.recv(frame);
  Latencies latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    router.send(zmq::message_t(identity.data(), identity.size()), zmq::send_flags::sndmore);
    router.send(zmq::message_t(8), zmq::send_flags::none);
    (void)router.recv(identity);
    (void)router.recv(frame);
    if (frame.size() != 8) {
      lfbench::Fail(state, "the peer's frame is not the one sent");
      break;
    }
    latencies.Add(Clock::now() - start);
  }
  router.send(zmq::message_t(identity.data(), identity.size()), zmq::send_flags::sndmore);
  router.send(zmq::message_t(1), zmq::send_flags::none);
  peer.join();
  latencies.Report(state);
}
BENCHMARK(BM_HopInprocPingPong)->UseRealTime();

// worker -> caller: the call's event (mutex and condition variable); one
// round trip is two such hops.
void BM_HopEventPingPong(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable changed;
  int turn = 0; // 1: the peer's turn, 2: ours, 3: stop
  std::thread peer([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return turn != 0 && turn != 2; });
      if (turn == 3)
        return;
      turn = 2;
      changed.notify_all();
    }
  });
  Latencies latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::unique_lock<std::mutex> guard(lock);
    turn = 1;
    changed.notify_all();
    changed.wait(guard, [&] { return turn == 2; });
    turn = 0;
    guard.unlock();
    latencies.Add(Clock::now() - start);
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    turn = 3;
    changed.notify_all();
  }
  peer.join();
  latencies.Report(state);
}
BENCHMARK(BM_HopEventPingPong)->UseRealTime();

} // namespace

LF_BENCHMARK_MAIN()
