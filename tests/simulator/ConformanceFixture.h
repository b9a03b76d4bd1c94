/*
 * Shared setup for the per-service case lists. A MethodCase names a method and pairs an optional
 * arrange step with an act that calls through a stub, checks the reply and returns the notices the
 * call must cause. Conformance starts a SimulatorServer with fixed options, subscribes to its
 * notices and gives each service a stub on its own channel. Its helpers wrap frequent requests.
 * UpToCheckpoint returns every notice published before its own checkpoint, relying on notices
 * arriving in call order; the REQUIRE macros and member-number constants let cases stop early and
 * name the notices they expect.
 */
#pragma once

// The conformance suite's fixture: the simulator over loopback, the client's
// stubs for every service, and the checkpoint barrier that collects the
// notices a call caused. The cases of each service are in a file of their own
// (Conformance<Service>Test.cpp); ConformanceTest.cpp runs them all.

#include "NoticeSubscriber.h"

#include "simulator/SimulatorServer.h"
#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/SeedGenerator.h"

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/EventMessages.mrpc.h"
#include "API/Message/FileSystemMessages.mrpc.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "API/Message/UndoMessages.mrpc.h"
#include "ProductMessages.mrpc.h"
#include "library/mrpc/mrpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace conformance {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using namespace Aldervine::Simulator;
using namespace std::chrono_literals;

// The deadline passed to every stub call made by the cases and by the helpers below.
inline constexpr long kDeadline = 5000;

// A notice as (member number, object id).
using Notices = std::vector<std::pair<int, int64_t>>;

// ASSERT for the cases, which return their notices: fail and stop the case.
#define REQUIRE_EQ(a, b)                                                                                          \
  do {                                                                                                            \
    EXPECT_EQ(a, b);                                                                                              \
    if (!((a) == (b)))                                                                                            \
      return Notices{};                                                                                           \
  } while (0)
// Like REQUIRE_EQ, this evaluates both arguments twice, once for the report and once for the
// check, so they must have no side effects. The early return compiles only inside a function
// returning Notices, such as an act.
#define REQUIRE_GT(a, b)                                                                                          \
  do {                                                                                                            \
    EXPECT_GT(a, b);                                                                                              \
    if (!((a) > (b)))                                                                                             \
      return Notices{};                                                                                           \
  } while (0)

// Path addresses an object by its path string and Id by its numeric id; each sets one field of
// ObjectPath.
inline MP::ObjectPath Path(const std::string& path) {
  MP::ObjectPath p;
  p.set_path(path);
  return p;
}

inline MP::ObjectPath Id(int64_t id) {
  MP::ObjectPath p;
  p.set_id(id);
  return p;
}

// Appends first and first + count to a repeated field; for example, first 5 and count 2 add 5 and
// 7.
template <typename R> void SetRange(R* out, int64_t first, int64_t count = 1) {
  out->Add(first);
  out->Add(first + count);
}

// Declared ahead because the functions in MethodCase take a Conformance.
class Conformance;

// One parameter of the suite. An empty arrange (nullptr) means the case needs no setup.
struct MethodCase {
  std::string method; // "Service.Method"
  // Puts the instrument in the state the call needs (its notices are not the call's).
  std::function<void(Conformance&)> arrange;
  // Makes the call through the stub, checks the reply and returns the notices it must cause.
  std::function<Notices(Conformance&)> act;
};

// Each MethodCase becomes its own test on a fresh fixture, so the server, instrument and
// subscriber start anew for every case.
class Conformance : public ::testing::TestWithParam<MethodCase> {
public:
  // mApplication is built before the body runs, so Make can create channels. The subscriber
  // connects only after the server has started, and the final wait for one subscription keeps a
  // case from publishing before anyone listens.
  Conformance() : server(Options()), mApplication(mrpc::application::options{}) {
    server.Start();
    server.Notifications().SetPings(false); // every frame counted below is a notice of a call
    mNotices = std::make_unique<simtest::NoticeSubscriber>(server.NotificationAddress());
    client = Make<MP::ClientService_Stub>();
    event = Make<MP::EventService_Stub>();
    files = Make<MP::FileSystemService_Stub>();
    undo = Make<MP::UndoService_Stub>();
    object = Make<MP::ObjectService_Stub>();
    descriptor = Make<MP::ParameterDescriptorService_Stub>();
    library = Make<MP::SoundLibraryService_Stub>();
    product = Make<MP::Orlune::ProductService_Stub>();
    EXPECT_TRUE(server.Notifications().WaitForSubscriptions(1, 5s));
  }
  // Stops the server before any member is destroyed.
  ~Conformance() override { server.Stop(false); }

  // A fixed seed and item count give every case the same instrument contents, so paths and rows
  // such as performanceRows are predictable.
  static ServerOptions Options() {
    ServerOptions o;
    o.port = 0;
    o.instrument.items = 300;
    o.instrument.seed = 7;
    return o;
  }
  // Each stub gets its own channel from mApplication to the server's RPC address.
  template <typename Stub> std::unique_ptr<Stub> Make() {
    return std::make_unique<Stub>(mApplication.create_rpc_channel(server.RpcAddress()), true);
  }

  Instrument& Sim() { return server.GetInstrument(); }
  // The count of notification frames the server has published; with pings off, each frame is a
  // notice.
  uint64_t Sent() { return server.Notifications().FramesSent(); }

  // The next notice that passes the filter, within a bound.
  template <typename Filter> std::optional<MP::ServerPublishMessage> Next(Filter filter) {
    // An empty optional means that no notice passed the filter within the subscriber's bound.
    return mNotices->Next(filter);
  }
  // Everything published before the notice of a fresh checkpoint.
  Notices UpToCheckpoint() {
    // Notices come in call order, as the Checkpoint case checks, so everything before this
    // checkpoint's notice came from earlier calls. The filter records each such notice and returns
    // true only for the matching id.
    MP::CheckpointResponse r;
    client->Checkpoint(MP::CheckpointRequest(), &r, kDeadline);
    Notices seen;
    const bool found = Next([&](const MP::ServerPublishMessage& m) {
      if (m.has_checkpoint() && m.checkpoint().checkpoint_id() == r.checkpoint_id())
        return true;
      // server_message_type_case gives the number of the oneof member that is set, which is what
      // the k constants below name.
      seen.emplace_back(static_cast<int>(m.server_message_type_case()), m.object_id());
      return false;
    }).has_value();
    // If the checkpoint never arrives the case fails, but it still receives what was seen.
    EXPECT_TRUE(found) << "checkpoint " << r.checkpoint_id() << " never came";
    return seen;
  }

  // Shorthands for state the cases need.
  int64_t ObjectId(const std::string& path) { return Sim().ObjectId(path); }
  MP::GetDigestResponse Digest(const MP::ObjectPath& path) {
    MP::GetDigestRequest q;
    *q.mutable_object_path() = path;
    MP::GetDigestResponse r;
    object->GetDigest(q, &r, kDeadline);
    return r;
  }
  // Reads the undo manager id from the root object's digest; each call costs a GetDigest round
  // trip, and DescriptorOf works the same way.
  int64_t UndoManager() { return Digest(Path("|lumenfold")).undo_manager_id(); }
  int64_t DescriptorOf(const std::string& path) { return Digest(Path(path)).value_descriptor_id(); }
  // Counts the matching records straight from the simulator's database, without RPC, to give cases
  // an expected total.
  int64_t CountOfType(int32_t dataType) {
    return Sim().WithDatabase([dataType](const SoundDatabase& db) {
      return std::count_if(db.Records().begin(), db.Records().end(),
                           [dataType](const auto& r) { return r.second->dataType == dataType; });
    });
  }
  // Creates a view over one data type, sorted by a single key, ascending unless asked otherwise.
  int64_t NewView(int32_t dataType, SD::SortCondition::Key key = SD::SortCondition::KEY_NAME,
                  bool descending = false) {
    MP::CreateViewRequest q;
    q.mutable_search_condition()->add_data_type(static_cast<SD::DataType>(dataType));
    auto* k = q.mutable_sort_condition()->add_sort_key_order();
    k->set_key(key);
    k->set_order(descending ? SD::SortCondition::ORDER_DESCENDING : SD::SortCondition::ORDER_ASCENDING);
    MP::CreateViewResponse r;
    library->CreateView(q, &r, kDeadline);
    return r.view_id();
  }
  std::vector<SD::Record> Page(int64_t view, int64_t offset, int64_t limit) {
    MP::ReadRecordsRequest q;
    q.set_view_id(view);
    q.set_offset(offset);
    q.set_limit(limit);
    MP::ReadRecordsResponse r;
    library->ReadRecords(q, &r, kDeadline);
    return {r.record().begin(), r.record().end()};
  }
  SD::Record Record(int64_t row) {
    MP::ReadRecordRequest q;
    q.set_row_id(row);
    MP::ReadRecordResponse r;
    library->ReadRecord(q, &r, kDeadline);
    return r.record();
  }
  std::string Export(int64_t row) {
    MP::ExportToBufferRequest q;
    q.add_row_id(row);
    MP::ExportToBufferResponse r;
    library->ExportToBuffer(q, &r, kDeadline);
    // An empty string stands for a reply that does not hold exactly one buffer.
    return r.buffer_size() == 1 ? r.buffer(0) : std::string();
  }
  MP::ImportFromBufferResponse Import(const std::string& image, bool makeUnique, bool dryRun = false) {
    MP::ImportFromBufferRequest q;
    q.add_buffer(image);
    q.set_make_unique(makeUnique);
    q.set_dry_run(dryRun);
    MP::ImportFromBufferResponse r;
    library->ImportFromBuffer(q, &r, kDeadline);
    return r;
  }
  // A row of a performance other than the Init Performance.
  int64_t SomePerformance() { return Sim().Seed().performanceRows.at(3); }
  // Writes at the given offset. A result other than RESULT_OK is reported, but the case carries
  // on.
  void WriteFile(const std::string& path, const std::string& bytes, uint64_t offset = 0) {
    MP::WriteFileRequest q;
    q.set_file_path(path);
    q.set_buffer(bytes);
    q.set_file_offset_bytes(offset);
    MP::WriteFileResponse r;
    files->WriteFile(q, &r, kDeadline);
    EXPECT_EQ(r.result(), MP::RESULT_OK);
  }
  // This helper and the undo helpers below first look up the undo manager, which costs an extra
  // call.
  void BeginTransaction(const std::string& name) {
    MP::BeginNewTransactionRequest q;
    q.set_undo_manager_id(UndoManager());
    q.set_action_name(name);
    MP::BeginNewTransactionResponse r;
    undo->BeginNewTransaction(q, &r, kDeadline);
  }
  MP::UndoStatus UndoStatus() {
    MP::GetStatusRequest q;
    q.set_undo_manager_id(UndoManager());
    MP::GetStatusResponse r;
    undo->GetStatus(q, &r, kDeadline);
    return r.status();
  }
  void UndoOnce() {
    MP::UndoRequest q;
    q.set_undo_manager_id(UndoManager());
    MP::UndoResponse r;
    undo->Undo(q, &r, kDeadline);
  }
  // Inserts count new tracks at index start under the tracks folder of the current performance.
  MP::CreateChildResponse CreateTracks(int start, int count) {
    MP::CreateChildRequest q;
    *q.mutable_object_path() = Path("|Current Performance|Tracks");
    q.set_start_index(start);
    q.set_num_objects(count);
    MP::CreateChildResponse r;
    object->CreateChildObject(q, &r, kDeadline);
    return r;
  }

  // Declared before the stubs and mApplication, so it is built first and destroyed last.
  SimulatorServer server;
  std::unique_ptr<MP::ClientService_Stub> client;
  std::unique_ptr<MP::EventService_Stub> event;
  std::unique_ptr<MP::FileSystemService_Stub> files;
  std::unique_ptr<MP::UndoService_Stub> undo;
  std::unique_ptr<MP::ObjectService_Stub> object;
  std::unique_ptr<MP::ParameterDescriptorService_Stub> descriptor;
  std::unique_ptr<MP::SoundLibraryService_Stub> library;
  std::unique_ptr<MP::Orlune::ProductService_Stub> product;

private:
  // Creates the channels that the stubs use.
  mrpc::application mApplication;
  std::unique_ptr<simtest::NoticeSubscriber> mNotices;
};

// Member numbers of the notices.
inline constexpr int kDeleted = 20, kValueChanged = 41, kInfoChanged = 43, kDatabaseIdChanged = 44, kChildAdded = 61,
              kChildRemoved = 62, kChildRearranged = 64, kUndoStatus = 100, kSoundAdded = 300, kSoundRemoved = 301,
              kSoundChanged = 302, kViewUpdated = 305, kPreloadChanged = 306;

inline const std::string kTracks = "|Current Performance|Tracks";

// Test names show the method, not the bytes of the case.
inline void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.method; }

// The cases of each service, one per method the client's stubs can send.
std::vector<MethodCase> ClientCases();
std::vector<MethodCase> EventCases();
std::vector<MethodCase> FileSystemCases();
std::vector<MethodCase> UndoCases();
std::vector<MethodCase> ObjectCases();
std::vector<MethodCase> DescriptorCases();
std::vector<MethodCase> SoundLibraryCases();
std::vector<MethodCase> ProductCases();

} // namespace conformance
