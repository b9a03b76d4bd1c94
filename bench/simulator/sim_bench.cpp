// The simulator must never be the bottleneck of a client benchmark: paging
// and counting a sorted, filtered 100,000-item view, and simple calls over
// one loopback connection.

#include "simulator/SimulatorServer.h"

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "library/mrpc/mrpc.h"
#include "proto/mrpc.pb.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using namespace Aldervine::Simulator;

// Drops every frame it is given, so the notifications the instrument publishes cost nothing beyond
// the call that produces them.
class NullSink : public NotificationSink {
public:
  void PublishFrame(const std::string&) override {}
};

// Built once: it fills an instrument with 100,000 items, creates a filtered, sorted view over them
// and counts the view's rows; if any step fails, viewId or rows stays 0, and TheView turns that
// into a benchmark failure.
struct BigView {
  BigView() {
    InstrumentOptions options;
    options.items = 100000;
    // sink is declared before instrument, so it is already constructed when it is passed here and
    // is destroyed only after instrument.
    instrument = std::make_unique<Instrument>(options, sink);
    MP::CreateViewRequest create;
    create.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PERFORMANCE);
    create.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PROGRAM);
    create.mutable_search_condition()->add_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
    create.mutable_search_condition()->add_exclude_additional_type("Volume Lane");
    // Two sort keys, category and then name, both in descending order.
    for (auto key : {SD::SortCondition::KEY_INSTRUMENT_CATEGORY, SD::SortCondition::KEY_NAME}) {
      auto* k = create.mutable_sort_condition()->add_sort_key_order();
      k->set_key(key);
      k->set_order(SD::SortCondition::ORDER_DESCENDING);
    }
    MP::CreateViewResponse view;
    // Only a zero status, a payload that parses and RESULT_OK together give a view id; anything
    // else leaves viewId at 0.
    const RpcReply created = instrument->Handle("SoundLibraryService", "CreateView", create.SerializeAsString());
    if (created.status == 0 && view.ParseFromString(created.payload) && view.result() == MP::RESULT_OK)
      viewId = view.view_id();
    MP::CountResultsRequest count;
    count.set_view_id(viewId);
    MP::CountResultsResponse counted;
    // The count is kept in rows; it bounds the offsets of BM_ReadRecords20 and is the expected
    // answer in BM_CountResults.
    const RpcReply reply = instrument->Handle("SoundLibraryService", "CountResults", count.SerializeAsString());
    if (reply.status == 0 && counted.ParseFromString(reply.payload) && counted.result() == MP::RESULT_OK)
      rows = counted.count();
  }
  NullSink sink;
  std::unique_ptr<Instrument> instrument;
  int64_t viewId = 0;
  int64_t rows = 0; // of the view
};

// The shared view, or null (the benchmark then has failed).
BigView* TheView(benchmark::State& state) {
  // Every caller gets the same BigView from lfbench::Shared, so the 100,000-item view is built for
  // the first benchmark and reused by the second.
  BigView& view = lfbench::Shared<BigView>();
  // More than 20 rows are required because BM_ReadRecords20 reduces offsets modulo rows - 20, and
  // every page it checks must hold 20 records.
  if (view.viewId != 0 && view.rows > 20)
    return &view;
  lfbench::Fail(state, "the view was not made or has no rows");
  return nullptr;
}

void BM_ReadRecords20(benchmark::State& state) {
  BigView* v = TheView(state);
  if (v == nullptr)
    return;
  MP::ReadRecordsRequest read;
  read.set_view_id(v->viewId);
  read.set_limit(20);
  int64_t offset = 0;
  for (auto _ : state) {
    // The offset sent is the one computed in the previous iteration, so the first request reads at
    // offset 0.
    read.set_offset(offset);
    // The offset moves in steps of 977 and wraps, which keeps it in [0, rows - 21]; with 100,000
    // rows the modulus is 99,980, offsets run 0, 977, 1954, and so on, and every page ends before
    // the last row, so each page is full.
    offset = (offset + 977) % (v->rows - 20);
    const RpcReply reply = v->instrument->Handle("SoundLibraryService", "ReadRecords", read.SerializeAsString());
    if (reply.status != 0 || reply.payload.empty()) {
      lfbench::Fail(state, "ReadRecords failed at offset " + std::to_string(read.offset()));
      break;
    }
  }
  // Parsing every page would be measured too; the last one stands for them.
  MP::ReadRecordsResponse page;
  // read still holds the last offset sent inside the loop; that page is fetched again outside the
  // timed loop, so parsing it adds nothing to the measured time.
  const RpcReply last = v->instrument->Handle("SoundLibraryService", "ReadRecords", read.SerializeAsString());
  // A loop that already failed keeps its own message; otherwise the page must parse and hold
  // exactly 20 records.
  if (!state.error_occurred() && (!page.ParseFromString(last.payload) || page.record_size() != 20))
    lfbench::Fail(state, "a page holds " + std::to_string(page.record_size()) + " records, not 20");
  state.counters["view_rows"] = static_cast<double>(v->rows);
}
BENCHMARK(BM_ReadRecords20)->Unit(benchmark::kMicrosecond);

void BM_CountResults(benchmark::State& state) {
  BigView* v = TheView(state);
  if (v == nullptr)
    return;
  MP::CountResultsRequest count;
  count.set_view_id(v->viewId);
  // The request is serialized once, so each iteration times only Handle.
  const std::string bytes = count.SerializeAsString();
  std::string payload;
  for (auto _ : state) {
    RpcReply reply = v->instrument->Handle("SoundLibraryService", "CountResults", bytes);
    if (reply.status != 0) {
      lfbench::Fail(state, "CountResults failed");
      break;
    }
    // Moving the payload keeps the last reply without copying it; it is parsed once after the loop
    // and its count is compared with rows.
    payload = std::move(reply.payload);
  }
  MP::CountResultsResponse counted;
  if (!state.error_occurred() && (!counted.ParseFromString(payload) || counted.count() != v->rows))
    lfbench::Fail(state, "CountResults counted " + std::to_string(counted.count()) + ", not " + std::to_string(v->rows));
}
BENCHMARK(BM_CountResults)->Unit(benchmark::kMicrosecond);

// Simple calls through the project's stub and runtime on one connection.
void BM_LoopbackSimpleCalls(benchmark::State& state) {
  // Port 0 is set, and the client connects to whatever RpcAddress() reports.
  ServerOptions options;
  options.port = 0;
  // 100 items are enough, because IdentifyServer does not read the library.
  options.instrument.items = 100;
  SimulatorServer server(options);
  server.Start();
  mrpc::application application{mrpc::application::options{}};
  {
    MP::ClientService_Stub stub(application.create_rpc_channel(server.RpcAddress()), true);
    MP::ClientIdentifyServerResponse response;
    for (auto _ : state) {
      response.Clear();
      try {
        // A failed call throws; the catch reports it, and the loop ends.
        stub.IdentifyServer(MP::ClientIdentifyServerRequest(), &response, 10000);
      } catch (const std::exception& e) {
        lfbench::Fail(state, std::string("IdentifyServer failed: ") + e.what());
        break;
      }
      if (response.result() != MP::RESULT_OK || response.api_name().empty()) {
        lfbench::Fail(state, "IdentifyServer answered without an API name");
        break;
      }
    }
  }
  // kIsRate divides the iteration count by the measured time, so with UseRealTime the counter
  // gives calls per wall-clock second.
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
  // With a linger of 0, closing the socket after a failure discards unsent requests instead of
  // waiting for them.
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect(server.RpcAddress());
  mrpc::rpc_request_header header;
  header.set_service("ClientService");
  header.set_method("IdentifyServer");
  // Each request sends only this header; its body frame is empty.
  const std::string headerBytes = header.SerializeAsString();
  // A reply that never comes fails the benchmark instead of hanging it.
  dealer.set(zmq::sockopt::rcvtimeo, 30000);
  constexpr int kInFlight = 100;
  int64_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInFlight; ++i) {
      // Ids run on across rounds: the first round sends 0 to 99, the second 100 to 199.
      const int64_t id = calls + i;
      // Each request is four frames: an empty delimiter, the 8-byte id, the header and an empty
      // body.
      dealer.send(zmq::message_t(), zmq::send_flags::sndmore);
      dealer.send(zmq::buffer(&id, sizeof id), zmq::send_flags::sndmore);
      dealer.send(zmq::buffer(headerBytes), zmq::send_flags::sndmore);
      dealer.send(zmq::message_t(), zmq::send_flags::none);
    }
    // Every reply: [empty][one of the ids sent][header][response].
    int answered = 0;
    for (int i = 0; i < kInFlight; ++i) {
      zmq::message_t frame;
      int frames = 0;
      bool known = false;
      do {
        // A timed-out recv ends this reply early; it then has fewer than four frames and is not
        // counted.
        if (!dealer.recv(frame, zmq::recv_flags::none))
          break;
        // Frame index 1 carries the id; it is decoded only if it is exactly 8 bytes long.
        if (frames == 1 && frame.size() == sizeof(int64_t)) {
          int64_t id = 0;
          std::memcpy(&id, frame.data(), sizeof id);
          known = id >= calls && id < calls + kInFlight;
        }
        ++frames;
      } while (frame.more());
      // A reply counts only if it has exactly four frames and an id from this round; the ids are
      // not checked for duplicates.
      answered += frames == 4 && known ? 1 : 0;
    }
    if (answered != kInFlight) {
      lfbench::Fail(state, std::to_string(kInFlight - answered) + " of " + std::to_string(kInFlight) +
                               " requests got no well-formed reply");
      break;
    }
    // calls advances only after a complete round, so the next round's ids do not overlap this
    // round's.
    calls += kInFlight;
  }
  // The rate uses calls rather than iterations, because each iteration makes 100 calls.
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  server.Stop(false);
}
BENCHMARK(BM_ServerPipelinedCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

LF_BENCHMARK_MAIN()
