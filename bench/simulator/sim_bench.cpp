// The simulator must never be the bottleneck of a client benchmark: paging
// and counting a sorted, filtered 100,000-item view, and simple calls over
// one loopback connection.

#include "simulator/SimulatorServer.h"

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "library/mrpc/mrpc.h"
#include "proto/mrpc.pb.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using namespace Aldervine::Simulator;

class NullSink : public NotificationSink {
public:
  void PublishFrame(const std::string&) override {}
};

struct BigView {
  BigView() {
    InstrumentOptions options;
    options.items = 100000;
    instrument = std::make_unique<Instrument>(options, sink);
    MP::CreateViewRequest create;
    create.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PERFORMANCE);
    create.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PROGRAM);
    create.mutable_search_condition()->add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
    create.mutable_search_condition()->add_exclude_additional_type("Volume Lane");
    for (auto key : {SD::SortCondition::KEY_INSTRUMENT_CATEGORY, SD::SortCondition::KEY_NAME}) {
      auto* k = create.mutable_sort_condition()->add_sort_key_order();
      k->set_key(key);
      k->set_order(SD::SortCondition::ORDER_DESCENDING);
    }
    MP::CreateViewResponse view;
    view.ParseFromString(instrument->Handle("SoundLibraryService", "CreateView", create.SerializeAsString()).payload);
    viewId = view.view_id();
  }
  NullSink sink;
  std::unique_ptr<Instrument> instrument;
  int64_t viewId = 0;
};

BigView& View() {
  static BigView view;
  return view;
}

void BM_ReadRecords20(benchmark::State& state) {
  BigView& v = View();
  MP::CountResultsRequest count;
  count.set_view_id(v.viewId);
  MP::CountResultsResponse counted;
  counted.ParseFromString(v.instrument->Handle("SoundLibraryService", "CountResults", count.SerializeAsString()).payload);
  MP::ReadRecordsRequest read;
  read.set_view_id(v.viewId);
  read.set_limit(20);
  int64_t offset = 0;
  for (auto _ : state) {
    read.set_offset(offset);
    offset = (offset + 977) % (counted.count() - 20);
    benchmark::DoNotOptimize(v.instrument->Handle("SoundLibraryService", "ReadRecords", read.SerializeAsString()));
  }
  state.counters["view_rows"] = static_cast<double>(counted.count());
}
BENCHMARK(BM_ReadRecords20)->Unit(benchmark::kMicrosecond);

void BM_CountResults(benchmark::State& state) {
  BigView& v = View();
  MP::CountResultsRequest count;
  count.set_view_id(v.viewId);
  const std::string bytes = count.SerializeAsString();
  for (auto _ : state)
    benchmark::DoNotOptimize(v.instrument->Handle("SoundLibraryService", "CountResults", bytes));
}
BENCHMARK(BM_CountResults)->Unit(benchmark::kMicrosecond);

// Simple calls through the project's stub and runtime on one connection.
void BM_LoopbackSimpleCalls(benchmark::State& state) {
  ServerOptions options;
  options.port = 0;
  options.instrument.items = 100;
  SimulatorServer server(options);
  server.Start();
  mrpc::application application{mrpc::application::options{}};
  MP::ClientService_Stub stub(application.create_rpc_channel(server.RpcAddress()), true);
  MP::ClientIdentifyServerResponse response;
  for (auto _ : state)
    stub.IdentifyServer(MP::ClientIdentifyServerRequest(), &response, 1000);
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  server.Stop(false);
}
BENCHMARK(BM_LoopbackSimpleCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The server's own rate on one connection: a DEALER keeps 100 requests in
// flight, so the client's round-trip latency does not count.
void BM_ServerPipelinedCalls(benchmark::State& state) {
  ServerOptions options;
  options.port = 0;
  options.instrument.items = 100;
  SimulatorServer server(options);
  server.Start();
  zmq::context_t context(1);
  zmq::socket_t dealer(context, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect(server.RpcAddress());
  mrpc::rpc_request_header header;
  header.set_service("ClientService");
  header.set_method("IdentifyServer");
  const std::string headerBytes = header.SerializeAsString();
  constexpr int kInFlight = 100;
  int64_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInFlight; ++i) {
      const int64_t id = calls + i;
      dealer.send(zmq::message_t(), zmq::send_flags::sndmore);
      dealer.send(zmq::buffer(&id, sizeof id), zmq::send_flags::sndmore);
      dealer.send(zmq::buffer(headerBytes), zmq::send_flags::sndmore);
      dealer.send(zmq::message_t(), zmq::send_flags::none);
    }
    for (int i = 0; i < kInFlight; ++i) {
      zmq::message_t frame;
      do {
        (void)dealer.recv(frame, zmq::recv_flags::none);
      } while (frame.more());
    }
    calls += kInFlight;
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  server.Stop(false);
}
BENCHMARK(BM_ServerPipelinedCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
