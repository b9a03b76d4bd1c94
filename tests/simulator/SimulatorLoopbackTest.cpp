// The simulator over loopback, driven through the project's own stubs and RPC
// runtime: what a connecting client sees, the notification stream and its
// ordering, and the sound library end to end.

#include "simulator/CommandLine.h"
#include "simulator/Notices.h"
#include "simulator/SimulatorServer.h"

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/EventMessages.mrpc.h"
#include "API/Message/FileSystemMessages.mrpc.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "API/Message/UndoMessages.mrpc.h"
#include "library/mrpc/mrpc.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "NoticeSubscriber.h"

#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using namespace Aldervine::Simulator;
using namespace std::chrono_literals;

// The deadline passed with every stub call in these tests.
constexpr long kDeadline = 4000;

// A server on loopback with 500 seeded items, a subscriber on its notification address, and stubs
// for three services that share one application.
class SimulatorLoopback : public ::testing::Test {
protected:
  // mServer is declared before mApplication, so it is built and started first. The destructor
  // stops it while the stubs and the subscriber still exist.
  SimulatorLoopback() : mServer(Options()), mApplication(mrpc::application::options{}) {
    mServer.Start();
    mNotices = std::make_unique<simtest::NoticeSubscriber>(mServer.NotificationAddress());
    client = Make<MP::ClientService_Stub>();
    object = Make<MP::ObjectService_Stub>();
    library = Make<MP::SoundLibraryService_Stub>();
    // The subscription must be in place before notices are asserted on (slow joiner).
    EXPECT_TRUE(mServer.Notifications().WaitForSubscriptions(1, 5s));
    // A ping arriving shows that frames reach this subscriber, so no later check waits on a
    // connection that is still being made.
    EXPECT_TRUE(Next([](const MP::ServerPublishMessage& m) { return m.has_server_ping(); }).has_value());
  }
  ~SimulatorLoopback() override { mServer.Stop(false); }

  static ServerOptions Options() {
    ServerOptions o;
    // Port 0, so the tests read the actual addresses back from RpcAddress() and
    // NotificationAddress().
    o.port = 0;
    o.instrument.items = 500;
    return o;
  }
  template <typename Stub> std::unique_ptr<Stub> Make() {
    return std::make_unique<Stub>(mApplication.create_rpc_channel(mServer.RpcAddress()), true);
  }
  // The next notice that passes the filter (pings are skipped unless wanted), within a bound.
  template <typename Filter> std::optional<MP::ServerPublishMessage> Next(Filter filter) {
    return mNotices->Next(filter);
  }
  // The next frame that is not a ping, as it came.
  std::optional<std::string> NextFrame() {
    // A frame that does not parse is kept too, so malformed notices reach the caller.
    return mNotices->NextFrame([](const std::string& bytes) {
      MP::ServerPublishMessage m;
      return !(m.ParseFromString(bytes) && m.has_server_ping());
    });
  }
  // Everything published up to the checkpoint notice of a fresh checkpoint, pings left out.
  std::vector<MP::ServerPublishMessage> UpToCheckpoint() {
    MP::CheckpointResponse r;
    client->Checkpoint(MP::CheckpointRequest(), &r, kDeadline);
    std::vector<MP::ServerPublishMessage> seen;
    Next([&](const MP::ServerPublishMessage& m) {
      if (m.has_checkpoint() && m.checkpoint().checkpoint_id() == r.checkpoint_id())
        return true;
      if (!m.has_server_ping())
        seen.push_back(m);
      return false;
    });
    return seen;
  }

  SimulatorServer mServer;
  mrpc::application mApplication;
  std::unique_ptr<simtest::NoticeSubscriber> mNotices;
  std::unique_ptr<MP::ClientService_Stub> client;
  std::unique_ptr<MP::ObjectService_Stub> object;
  std::unique_ptr<MP::SoundLibraryService_Stub> library;
};

// Runs the sequence a client performs: identify, register, resolve the root object "|", list
// collections, then unregister. The instrument must record exactly that client id as removed.
TEST_F(SimulatorLoopback, ConnectsAsTheDeviceClientDoes) {
  MP::ClientIdentifyServerResponse id;
  client->IdentifyServer(MP::ClientIdentifyServerRequest(), &id, kDeadline);
  EXPECT_EQ(id.api_name(), "Aldervine Development");
  EXPECT_EQ(id.api_version(), 1);
  EXPECT_EQ(id.product_name_code(), "v52637");
  MP::ClientAddRequest add;
  add.set_name("lumenfold Sound Librarian");
  MP::ClientAddResponse added;
  client->Add(add, &added, kDeadline);
  EXPECT_NE(added.client_id(), 0);
  MP::GetDigestRequest root;
  root.mutable_object_path()->set_path("|");
  MP::GetDigestResponse digest;
  object->GetDigest(root, &digest, kDeadline);
  EXPECT_EQ(digest.result(), MP::RESULT_OK);
  EXPECT_GT(digest.object_id(), 1);
  MP::GetAllCollectionInfoResponse collections;
  library->GetAllCollectionInfo(MP::GetAllCollectionInfoRequest(), &collections, kDeadline);
  EXPECT_GT(collections.collection_info_size(), 0);
  MP::ClientRemoveRequest remove;
  remove.set_client_id(added.client_id());
  MP::ClientRemoveResponse removed;
  client->Remove(remove, &removed, kDeadline);
  EXPECT_EQ(mServer.GetInstrument().RemovedClients(), std::vector<int32_t>{added.client_id()});
}

// Every notice a call causes is out before its reply; the checkpoint notice
// comes after everything published before it, in both orders of notice and reply.
TEST_F(SimulatorLoopback, NoticesPrecedeRepliesAndCheckpointsAreBarriers) {
  MP::GetIDRequest getId;
  // The id is resolved once, so both rounds change the same object.
  getId.set_object_path("|lumenfold|Set List Slot");
  MP::GetIDResponse id;
  object->GetID(getId, &id, kDeadline);
  // Runs first with the checkpoint notice after the reply and then before it. The values differ
  // between rounds, so each set changes the value left by the round before.
  for (bool before : {false, true}) {
    mServer.GetInstrument().SetCheckpointBeforeReply(before);
    const uint64_t framesBefore = mServer.Notifications().FramesSent();
    MP::SetValueRequest set;
    set.mutable_object_path()->set_id(id.object_id());
    set.mutable_value()->set_int_value(before ? 7 : 8);
    set.set_change_type(MP::OBJECT_CHANGED_INTERNALLY);
    MP::SetValueResponse r;
    object->SetValue(set, &r, kDeadline);
    // FramesSent grew before the reply returned, so the notice was published first.
    EXPECT_GT(mServer.Notifications().FramesSent(), framesBefore); // already published when the reply came
    const auto seen = UpToCheckpoint();
    // Exactly one notice, the value change, comes before the checkpoint notice.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].object_id(), id.object_id());
    EXPECT_EQ(seen[0].object_value_changed().value().int_value(), before ? 7 : 8);
  }
}

// The checkpoint notice follows its reply even when the reply is held back:
// it is released by the reply going out, not by a guess at how long that takes.
TEST_F(SimulatorLoopback, CheckpointNoticeWaitsForItsHeldReply) {
  // Pings are off so that FramesSent counts only real notices.
  mServer.Notifications().SetPings(false);
  mServer.Endpoint().SetHoldReplies(true);
  const uint64_t before = mServer.Notifications().FramesSent();
  MP::CheckpointResponse r;
  // The call runs on its own thread because it blocks while its reply is held.
  std::thread caller([&] { client->Checkpoint(MP::CheckpointRequest(), &r, kDeadline); });
  ASSERT_TRUE(mServer.Endpoint().WaitForHeldReplies(1, 5s));
  EXPECT_EQ(mServer.Notifications().FramesSent(), before); // nothing while the reply waits
  // Holding is turned off first, so only the already held reply is released and any later reply
  // goes out at once.
  mServer.Endpoint().SetHoldReplies(false);
  mServer.Endpoint().ReleaseHeldReplies(false);
  caller.join();
  // The checkpoint notice is published only after its reply went out, and it carries that reply's
  // id.
  const auto notice = Next([](const MP::ServerPublishMessage& m) { return m.has_checkpoint(); });
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->checkpoint().checkpoint_id(), r.checkpoint_id());
}

// The expected shape of one ready-made notice: whether it parses, which oneof member is set, and
// its object id. check adds tests specific to the case.
struct NoticeCase {
  std::string name;
  bool parses;
  int member; // 0: no member set
  int64_t objectId;
  std::function<void(const MP::ServerPublishMessage&)> check;
};

// Every ready-made notice reaches a subscriber as the frame its name promises.
TEST_F(SimulatorLoopback, ReadyMadeNoticesOnDemand) {
  // Pings are off so that NextFrame returns the published notice itself.
  mServer.Notifications().SetPings(false);
  const std::vector<NoticeCase> cases = {
      {"unparsable", false, 0, 0, nullptr},
      {"empty", true, 0, 0, nullptr},
      {"unknown-field", true, 0, 0, [](const auto& m) { EXPECT_FALSE(m.GetReflection()->GetUnknownFields(m).empty()); }},
      {"two-members", true, 41, 77, nullptr}, // the last member wins
      {"20", true, 20, 77, nullptr},
      {"21", true, 21, 77, [](const auto& m) { EXPECT_FALSE(m.object_enablement_changed().enabled()); }},
      {"22", true, 22, 77, [](const auto& m) { EXPECT_FALSE(m.object_renamed().name().empty()); }},
      {"42", true, 42, 77, nullptr},
      {"60", true, 60, 77, nullptr},
      {"80", true, 80, 77, nullptr},
      {"400", true, 400, 77, [](const auto& m) { EXPECT_EQ(m.performance_mixer_feedback().feedback_object_id_size(), 2); }},
      {"odd-id-range", true, 300, 1, [](const auto& m) { EXPECT_EQ(m.sound_library_sound_added().id_range_size() % 2, 1); }},
      {"view-updated-on-1", true, 305, 1, nullptr},
      {"stray-checkpoint", true, 600, 1,
       [](const auto& m) { EXPECT_EQ(m.checkpoint().checkpoint_id(), kStrayCheckpointId); }},
      {"collections-unequal", true, 303, 1,
       [](const auto& m) {
         EXPECT_NE(m.sound_library_collection_added().name_size(), m.sound_library_collection_added().uuid_size());
       }},
      {"collection-bad-uuid", true, 304, 1,
       [](const auto& m) { EXPECT_EQ(m.sound_library_collection_removed().uuid(0), "not-a-uuid"); }},
      {"preload-short-uuid", true, 306, 1,
       [](const auto& m) { EXPECT_EQ(m.sound_library_collection_preload_changed().uuid().size(), 15u); }},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    covered.insert(c.name);
    // 77 is the object id passed in. Cases that expect id 1 show notices that keep their own id.
    ASSERT_TRUE(mServer.GetInstrument().PublishNotice(c.name, 77));
    const auto frame = NextFrame();
    ASSERT_TRUE(frame.has_value());
    MP::ServerPublishMessage m;
    EXPECT_EQ(m.ParseFromString(*frame), c.parses);
    if (!c.parses)
      continue;
    // The oneof case number must equal the member number; for example, "400" gives case 400.
    EXPECT_EQ(static_cast<int>(m.server_message_type_case()), c.member);
    EXPECT_EQ(m.object_id(), c.objectId);
    if (c.check)
      c.check(m);
  }
  // The table must cover every name that NoticeNames() offers, no more and no fewer.
  EXPECT_EQ(covered, std::set<std::string>(NoticeNames().begin(), NoticeNames().end()));
  // An unknown name is refused.
  EXPECT_FALSE(mServer.GetInstrument().PublishNotice("no-such-notice"));
}

TEST_F(SimulatorLoopback, SoundLibraryEndToEnd) {
  MP::CreateViewRequest create;
  // A view of performances, sorted by name in ascending order.
  create.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PERFORMANCE);
  auto* key = create.mutable_sort_condition()->add_sort_key_order();
  key->set_key(SD::SortCondition::KEY_NAME);
  key->set_order(SD::SortCondition::ORDER_ASCENDING);
  MP::CreateViewResponse view;
  library->CreateView(create, &view, kDeadline);
  MP::CountResultsRequest count;
  count.set_view_id(view.view_id());
  MP::CountResultsResponse counted;
  library->CountResults(count, &counted, kDeadline);
  // There are more than 20 results, so a first page of 20 is full.
  ASSERT_GT(counted.count(), 20);
  MP::ReadRecordsRequest read;
  read.set_view_id(view.view_id());
  read.set_limit(20);
  MP::ReadRecordsResponse page;
  library->ReadRecords(read, &page, kDeadline);
  ASSERT_EQ(page.record_size(), 20);

  MP::ExportToBufferRequest exportRequest;
  // Exports the fourth record of the page.
  exportRequest.add_row_id(page.record(3).id());
  MP::ExportToBufferResponse exported;
  library->ExportToBuffer(exportRequest, &exported, kDeadline);
  ASSERT_EQ(exported.buffer_size(), 1);

  MP::ImportFromBufferRequest import;
  import.add_buffer(exported.buffer(0));
  import.set_make_unique(true);
  MP::ImportFromBufferResponse imported;
  library->ImportFromBuffer(import, &imported, kDeadline);
  ASSERT_EQ(imported.imported_record_size(), 1);
  // The row of the imported copy, which the sound-added notice must name.
  const int64_t copy = imported.imported_record(0).row_id();
  const auto seen = UpToCheckpoint();
  ASSERT_EQ(seen.size(), 2u); // 300 on id 1, then 305 on the view
  EXPECT_EQ(seen[0].object_id(), 1);
  // The range in the sound-added notice starts at the copy's row.
  EXPECT_EQ(seen[0].sound_library_sound_added().id_range(0), copy);
  EXPECT_EQ(seen[1].object_id(), view.view_id());
  EXPECT_TRUE(seen[1].has_sound_database_view_updated());

  // The copy's image is the original with only its metadata record replaced.
  exportRequest.set_row_id(0, copy);
  // Exports the copy by reusing the request with its row id replaced.
  MP::ExportToBufferResponse copied;
  library->ExportToBuffer(exportRequest, &copied, kDeadline);
  ASSERT_EQ(copied.buffer_size(), 1);
  import.Clear();
  import.add_buffer(copied.buffer(0));
  import.set_dry_run(true);
  // A dry run of the copy's own export must report nothing imported or updated.
  library->ImportFromBuffer(import, &imported, kDeadline);
  EXPECT_EQ(imported.num_records_imported() + imported.num_records_updated(), 0);
  EXPECT_TRUE(UpToCheckpoint().empty()); // a dry run publishes nothing
}

TEST_F(SimulatorLoopback, TransportFaultsAndQuit) {
  // Only the first IdentifyServer call fails in the transport; the next one gets a normal reply.
  mServer.FailNthCallInTransport("ClientService.IdentifyServer", 1);
  MP::ClientIdentifyServerResponse id;
  EXPECT_THROW(client->IdentifyServer(MP::ClientIdentifyServerRequest(), &id, kDeadline), mrpc::rpc_error);
  client->IdentifyServer(MP::ClientIdentifyServerRequest(), &id, kDeadline);
  EXPECT_EQ(id.api_version(), 1);

  mServer.Notifications().SetPings(false);
  // With pings off, the next notice seen must be the quitting notice.
  mServer.Notifications().PublishQuit();
  EXPECT_TRUE(Next([](const MP::ServerPublishMessage& m) { return m.has_server_quitting(); }).has_value());
}

// The command line's switches reach the running server: notices for every
// new subscriber, reply faults by name.
TEST(SimulatorCommandLine, SwitchesReachTheServer) {
  CommandLine cl;
  std::string error;
  // Two --notify switches and one reply fault given by name. Status3 surfaces below as application
  // error -3.
  ASSERT_TRUE(ParseCommandLine({"--port", "0", "--items", "50", "--notify", "stray-checkpoint", "--notify", "22@42",
                                "--reply-fault", "ClientService.IdentifyServer=Status3"},
                               cl, error))
      << error;
  SimulatorServer server(cl.server);
  server.Start();
  // Each switch is applied to the server after it has started.
  for (auto& apply : cl.switches)
    apply(server);
  zmq::context_t context(1);
  zmq::socket_t sub(context, zmq::socket_type::sub);
  sub.set(zmq::sockopt::linger, 0);
  sub.set(zmq::sockopt::subscribe, "");
  sub.connect(server.NotificationAddress());
  std::vector<std::pair<int, int64_t>> seen;
  const auto until = std::chrono::steady_clock::now() + 5s;
  // Reads until two non-ping notices arrive or 5 s pass, recording each notice's oneof member and
  // object id.
  while (seen.size() < 2 && std::chrono::steady_clock::now() < until) {
    zmq::pollitem_t item{static_cast<void*>(sub), 0, ZMQ_POLLIN, 0};
    zmq::poll(&item, 1, 100ms);
    zmq::message_t frame;
    MP::ServerPublishMessage m;
    if ((item.revents & ZMQ_POLLIN) && sub.recv(frame, zmq::recv_flags::dontwait) &&
        m.ParseFromArray(frame.data(), static_cast<int>(frame.size())) && !m.has_server_ping())
      seen.emplace_back(static_cast<int>(m.server_message_type_case()), m.object_id());
  }
  // The notices arrive in the order given: stray-checkpoint as member 600 on id 1, then 22@42 as
  // member 22 on object 42.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int64_t>>{{600, 1}, {22, 42}}));

  mrpc::application application(mrpc::application::options{});
  MP::ClientService_Stub client(application.create_rpc_channel(server.RpcAddress()), true);
  MP::ClientIdentifyServerResponse id;
  try {
    client.IdentifyServer(MP::ClientIdentifyServerRequest(), &id, kDeadline);
    // Reached only if the call returned normally.
    ADD_FAILURE() << "no reply fault";
  } catch (const mrpc::rpc_error& e) {
    EXPECT_EQ(e.get_application_error(), -3); // the fault's "cancelled on purpose"
  }
  server.Stop(false);
}

TEST(SimulatorCommandLine, RefusesBadArguments) {
  // Each argument list must be refused with a message. Some are refused only in combination, such
  // as --items with --kind-counts.
  const std::vector<std::vector<std::string>> bad = {
      {"--items", "0"},          {"--items", "100001"},        {"--port", "70000"},
      {"--notify", "nonsense"},  {"--notify", "22@x"},         {"--reply-fault", "ClientService.Add=Nope"},
      {"--reply-fault", "Add"},  {"--fail", "ClientService.Add=0"}, {"--delay"},
      {"--unknown"},
      {"--fail", "ClientService.Add=1:9"},         {"--fail", "ClientService.Add=always"},
      {"--kind-counts", "performance=x"},          {"--kind-counts", "sample=1"},
      {"--items", "10", "--kind-counts", "performance=5"},
      {"--fail-kind", "program"},                  {"--fail-kind", "program=list"},
      {"--fail-kind", "sample=view"},              {"--fail-kind", "program=count:0"},
      {"--send", "wipe"},                          {"--control", "/tmp/x", "--send", "wipe", "--port", "0"},
      {"--control", "/tmp/x", "--send", "two\nlines"},
  };
  for (const auto& args : bad) {
    CommandLine cl;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, cl, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

// The knobs the command line adds for the backup tests reach the instrument:
// exact counts per kind, a refusal of every call, a failing kind query and an
// OK answer without content.
TEST(SimulatorCommandLine, KindCountsAndContentFaults) {
  CommandLine cl;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--port", "0", "--kind-counts", "performance=5,program=7,setlist=1", "--fail",
                                "FileSystemService.SetCalibrationData=every:3", "--fail-kind", "program=count",
                                "--fail", "ObjectService.WriteToBuffer=1:0"},
                               cl, error))
      << error;
  SimulatorServer server(cl.server);
  server.Start();
  for (auto& apply : cl.switches)
    apply(server);
  Instrument& sim = server.GetInstrument();
  // The kind counts set the size: 5 + 7 + 1 = 13 records.
  EXPECT_EQ(sim.WithDatabase([](const SoundDatabase& db) { return db.Size(); }), 13u);

  MP::SetCalibrationDataRequest calibration;
  calibration.set_calibration_data("x");
  // Both of two calls must fail with a file I/O result.
  for (int i = 0; i < 2; ++i) {
    MP::SetCalibrationDataResponse r;
    // Called through Handle directly, bypassing the transport. Only the result inside the payload
    // is checked.
    r.ParseFromString(sim.Handle("FileSystemService", "SetCalibrationData", calibration.SerializeAsString()).payload);
    EXPECT_EQ(r.result(), MP::RESULT_FILE_IO_ERROR);
  }
  MP::CreateViewRequest view;
  view.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PROGRAM);
  MP::CreateViewResponse created;
  created.ParseFromString(sim.Handle("SoundLibraryService", "CreateView", view.SerializeAsString()).payload);
  MP::CountResultsRequest count;
  count.set_view_id(created.view_id());
  MP::CountResultsResponse counted;
  counted.ParseFromString(sim.Handle("SoundLibraryService", "CountResults", count.SerializeAsString()).payload);
  // Creating the program view succeeds, but counting it fails under --fail-kind program=count.
  EXPECT_EQ(counted.result(), MP::RESULT_GENERIC_FAILURE);
  MP::WriteToBufferRequest write;
  write.mutable_object_path()->set_path("|lumenfold");
  MP::WriteToBufferResponse written;
  // Status 0 and RESULT_OK, yet the buffer is empty: the fault removes the content, not the
  // success.
  const RpcReply reply = sim.Handle("ObjectService", "WriteToBuffer", write.SerializeAsString());
  EXPECT_EQ(reply.status, 0);
  ASSERT_TRUE(written.ParseFromString(reply.payload));
  EXPECT_EQ(written.result(), MP::RESULT_OK);
  EXPECT_TRUE(written.buffer().empty());
  server.Stop(false);
}

// One method's replies wait while every other call is answered; released,
// the held one arrives. The call was served: its effect is there at once.
TEST_F(SimulatorLoopback, HoldsOneMethodsRepliesUntilReleased) {
  mServer.HoldReplies("SoundLibraryService.DeleteSound", true);
  // The third seeded performance; the range [row, row + 1) deletes only that one.
  const int64_t row = mServer.GetInstrument().Seed().performanceRows.at(2);
  MP::DeleteSoundRequest q;
  q.add_id_range(row);
  q.add_id_range(row + 1);
  MP::DeleteSoundResponse r;
  bool answered = false;
  // The call runs on its own thread because it blocks while its reply is held. answered is read
  // only after join.
  std::thread caller([&] {
    library->DeleteSound(q, &r, kDeadline);
    answered = true;
  });
  ASSERT_TRUE(mServer.Endpoint().WaitForHeldReplies(1, 5s));
  // The record is already gone while the reply is held: the call was served, and only its answer
  // waits.
  EXPECT_FALSE(mServer.GetInstrument().WithDatabase([row](const SoundDatabase& db) { return db.Find(row) != nullptr; }));
  MP::ClientIdentifyServerResponse id;
  client->IdentifyServer(MP::ClientIdentifyServerRequest(), &id, kDeadline); // not held
  EXPECT_EQ(id.api_version(), 1);
  EXPECT_EQ(mServer.Endpoint().HeldReplyCount(), 1u);
  mServer.HoldReplies("SoundLibraryService.DeleteSound", false);
  // The release reports exactly one reply let go.
  EXPECT_EQ(mServer.Endpoint().ReleaseHeldReplies(false), 1u);
  caller.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(r.result(), MP::RESULT_OK);
}

// A delayed reply never comes sooner than its delay (an upper bound would be a timing test).
TEST_F(SimulatorLoopback, DelaysOneMethodsReplies) {
  mServer.SetDelay("ClientService.IdentifyServer", 150);
  MP::ClientIdentifyServerResponse id;
  const auto start = std::chrono::steady_clock::now();
  client->IdentifyServer(MP::ClientIdentifyServerRequest(), &id, kDeadline);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_EQ(id.api_version(), 1);
  // Removes the delay set above.
  mServer.ClearTransportFaults();
}

} // namespace
