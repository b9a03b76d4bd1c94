// Round trips of the RPC runtime against raw ZeroMQ in one process, so that
// the ratios hold on a noisy machine.
//
//   BM_RawZmqPingPong      DEALER -> ROUTER echo -> DEALER with the frames of
//                          an empty call (four at the DEALER, five at the
//                          ROUTER); no runtime. Threads(8): 8 DEALERs.
//   BM_MrpcCall            a blocking call with an empty request against the
//                          simulator's RPC endpoint. Threads(8): one channel.
//   BM_MrpcAsyncPipelined  64 calls in flight, completed by closures.
//   BM_Hop*                the hand-offs a call adds to a raw round trip,
//                          each measured as a ping-pong between two threads.
//
// Every benchmark reports calls/s and the p50 and p99 of the per-call
// latency in microseconds.
#include "library/mrpc/mrpc.h"
#include "simulator/RpcEndpoint.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/empty.pb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
  const std::string& Endpoint() const { return mEndpoint; }

private:
  void Run() {
    zmq::message_t frames[5];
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
  }

  zmq::context_t mContext;
  zmq::socket_t mRouter;
  std::string mEndpoint;
  std::thread mThread;
};

RawEcho& SharedRawEcho() {
  static RawEcho* echo = new RawEcho(); // lives until the process ends
  return *echo;
}

zmq::context_t& ClientContext() {
  static zmq::context_t* context = [] {
    auto* c = new zmq::context_t();
    zmq_ctx_set(c->handle(), ZMQ_IO_THREADS, 1);
    return c;
  }();
  return *context;
}

void BM_RawZmqPingPong(benchmark::State& state) {
  RawEcho& echo = SharedRawEcho();
  zmq::socket_t dealer(ClientContext(), ZMQ_DEALER);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect(echo.Endpoint());
  const std::string header = RequestHeaderBytes();
  std::uint64_t id = static_cast<std::uint64_t>(state.thread_index()) << 40;
  zmq::message_t reply;
  Latencies latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    ++id;
    dealer.send(zmq::message_t(), zmq::send_flags::sndmore);
    dealer.send(zmq::message_t(&id, sizeof id), zmq::send_flags::sndmore);
    dealer.send(zmq::message_t(header.data(), header.size()), zmq::send_flags::sndmore);
    dealer.send(zmq::message_t(), zmq::send_flags::none);
    do {
      (void)dealer.recv(reply);
    } while (reply.more());
    latencies.Add(Clock::now() - start);
  }
  latencies.Report(state);
}
BENCHMARK(BM_RawZmqPingPong)->UseRealTime();
BENCHMARK(BM_RawZmqPingPong)->Threads(8)->UseRealTime();

// ---- the runtime -----------------------------------------------------------

const google::protobuf::MethodDescriptor* EmptyMethod() {
  static const google::protobuf::MethodDescriptor* method = [] {
    static google::protobuf::DescriptorPool pool(google::protobuf::DescriptorPool::generated_pool());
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
    return pool.BuildFile(file)->service(0)->method(0);
  }();
  return method;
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
  Aldervine::Simulator::RpcEndpoint server;
  std::unique_ptr<mrpc::application> app;
  std::unique_ptr<mrpc::rpc_channel> channel;
};

MrpcSetup& SharedMrpc() {
  static MrpcSetup* setup = new MrpcSetup(); // lives until the process ends
  return *setup;
}

void BM_MrpcCall(benchmark::State& state) {
  MrpcSetup& setup = SharedMrpc();
  const google::protobuf::MethodDescriptor* method = EmptyMethod();
  const google::protobuf::Empty request;
  google::protobuf::Empty response;
  Latencies latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    mrpc::rpc call;
    call.set_deadline(1000);
    setup.channel->call_method("Bench", method, request, &response, &call, nullptr);
    call.wait();
    if (call.get_status() != mrpc::status::OK) {
      state.SkipWithError(call.to_string().c_str());
      break;
    }
    latencies.Add(Clock::now() - start);
  }
  latencies.Report(state);
}
BENCHMARK(BM_MrpcCall)->UseRealTime();
BENCHMARK(BM_MrpcCall)->Threads(8)->UseRealTime();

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
};

void PipelinedDone(PipelinedCall* call, Pipeline* pipeline, int, int) {
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - call->start).count();
  if (call->call.get_status() != mrpc::status::OK)
    ++pipeline->failures;
  {
    std::lock_guard<std::mutex> guard(pipeline->lock);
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
    call->call.set_deadline(1000);
    setup.channel->call_method("Bench", method, request, &call->response, &call->call,
                               mrpc::new_callback(&PipelinedDone, call, &pipeline, 0, 0));
  }
  for (int i = 0; i < 64; ++i)
    pipeline.slots.acquire();
  if (pipeline.failures.load() != 0)
    state.SkipWithError("calls failed");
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

BENCHMARK_MAIN();
