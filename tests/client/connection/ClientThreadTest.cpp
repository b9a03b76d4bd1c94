/*
 * Exercises the client's notification thread against a running simulator. The tests cover
 * heartbeat loss, bad and oversized frames, a server quit, closes from either side, checkpoints
 * with the notice before or after the reply or never, listener dispatch order and reentrancy, and
 * the date and time sent. The fixture connects and waits for the subscription through a probe, so
 * each test starts with a working stream. A later probe Sync then proves that earlier publications
 * were dispatched before results are checked.
 */
#include "ClientTestSupport.h"

#include "support/LogCapture.h"

#include "API/Message/ClientMessages.pb.h"

#include <ctime>
#include <future>

namespace lftest {
namespace {

using Aldervine::Client;
using Aldervine::ObjectID;
using MirxProtocolMessage::ServerPublishMessage;

// A client connected to the simulator, with its subscription made.
class ClientThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    mClient.SetRpcTimeouts(1000, 4000);
    mClient.AddConnectionListener(&mRecorder);
    ASSERT_EQ(mClient.Connect("librarian", mServer.RpcAddress(), mServer.NotificationAddress(), ""), 0);
    mProbe = std::make_unique<Probe>(mClient, mServer);
    ASSERT_TRUE(mProbe->WaitForSubscription());
    // Drops the "connected" event so each test sees only its own events.
    mRecorder.Clear();
  }
  void TearDown() override {
    // The probe goes first because its destructor unregisters from the client.
    mProbe.reset();
    mClient.Close();
    mClient.RemoveConnectionListener(&mRecorder);
  }

  // Both close events, in order, on one thread; returns that thread.
  std::thread::id ExpectCloseEvents() {
    const auto events = mRecorder.Events();
    EXPECT_EQ(mRecorder.Names(), (std::vector<std::string>{"disconnected", "closed"}));
    // The Names check has already failed, so an empty thread ID is returned without indexing.
    if (events.size() != 2)
      return {};
    EXPECT_EQ(events[0].thread, events[1].thread);
    return events[0].thread;
  }

  Aldervine::Simulator::Instrument& Instrument() { return mServer.GetInstrument(); }
  void Publish(const ServerPublishMessage& message) { Instrument().Publish(message); }

  RunningSimulator mServer;
  TestClient mClient;
  ConnectionRecorder mRecorder;
  std::unique_ptr<Probe> mProbe;
};

TEST_F(ClientThreadTest, TwoSilentPassesAreToleratedAndTheThirdCloses) {
  // With pings off, the silent-poll count climbs. A ping at two resets it to 0, and three silent
  // passes in a row then close the client.
  mServer.Notifications().SetPings(false);
  ASSERT_TRUE(Eventually([&] { return mClient.GetNumSilentPolls() == 2; }));
  ServerPublishMessage ping;
  ping.set_object_id(1);
  ping.mutable_server_ping();
  Publish(ping);
  ASSERT_TRUE(Eventually([&] { return mClient.GetNumSilentPolls() == 0; }));
  EXPECT_FALSE(mClient.IsConnectionClosed());
  EXPECT_TRUE(mRecorder.Events().empty());

  ASSERT_TRUE(mRecorder.WaitFor("closed"));
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_NE(ExpectCloseEvents(), std::this_thread::get_id()); // told on the "Client" thread
  // A heartbeat close does not unregister from the instrument.
  EXPECT_TRUE(Instrument().RemovedClients().empty());
  mClient.Close(); // nothing left to close
  EXPECT_EQ(mRecorder.Events().size(), 2u);
  // Closed clients report client ID -1.
  EXPECT_EQ(mClient.GetClientID(), -1);
}

TEST_F(ClientThreadTest, AnUnparsableFrameCountsAsTraffic) {
  mServer.Notifications().SetPings(false);
  LogCapture log;
  ASSERT_TRUE(Eventually([&] { return mClient.GetNumSilentPolls() == 2; }));
  // Three bytes that do not parse. They are logged and dropped, but they still count as traffic.
  Instrument().PublishRaw(std::string("\xff\xff\xff", 3));
  ASSERT_TRUE(Eventually([&] { return log.Contains("ParseFromArray error message 3 bytes. Message dropped."); }))
      << log.All();
  // Counted from 0 again: the next silent pass is the first, not the third.
  ASSERT_TRUE(Eventually([&] { return mClient.GetNumSilentPolls() == 1; }));
  EXPECT_FALSE(mClient.IsConnectionClosed());
  // Pings are turned back on so the fixture's teardown closes a live connection.
  mServer.Notifications().SetPings(true);
}

// The notification socket refuses a frame beyond the size cap before it is
// allocated. ZeroMQ ends that subscription for good, so the instrument falls
// silent for this client, which then closes as after any heartbeat loss.
TEST_F(ClientThreadTest, AnOversizedNotificationEndsTheConnectionCleanly) {
  // A 5 MiB frame.
  Instrument().PublishRaw(std::string(5 * 1024 * 1024, '\x08'));
  ASSERT_TRUE(mRecorder.WaitFor("closed"));
  EXPECT_NE(ExpectCloseEvents(), std::this_thread::get_id());
  EXPECT_TRUE(mClient.IsConnectionClosed());
}

TEST_F(ClientThreadTest, ServerQuittingClosesWithoutUnregistering) {
  // The quit notice closes on the client thread without any Remove call, and the client can
  // connect again afterwards.
  mServer.Notifications().PublishQuit();
  ASSERT_TRUE(mRecorder.WaitFor("closed"));
  EXPECT_NE(ExpectCloseEvents(), std::this_thread::get_id());
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_EQ(mClient.GetSoundLibrary(), nullptr);
  EXPECT_TRUE(Instrument().RemovedClients().empty());
  mClient.Close();
  EXPECT_EQ(mRecorder.Events().size(), 2u);

  // And the client connects again.
  ASSERT_EQ(mClient.Connect("librarian", mServer.RpcAddress(), mServer.NotificationAddress(), ""), 0);
  Probe probe(mClient, mServer);
  EXPECT_TRUE(probe.WaitForSubscription());
}

TEST_F(ClientThreadTest, CloseByThisSideTellsTheListenersOnTheClosingThreadAndUnregisters) {
  // A local close tells the listeners on the calling thread, unregisters with the instrument, and
  // clears the notification endpoint while keeping the RPC endpoint.
  const int id = mClient.GetClientID();
  mClient.Close();
  EXPECT_EQ(ExpectCloseEvents(), std::this_thread::get_id());
  EXPECT_EQ(Instrument().RemovedClients(), std::vector<int32_t>{id});
  EXPECT_EQ(mClient.GetClientID(), -1);
  EXPECT_FALSE(mClient.IsThreadRunning());
  EXPECT_TRUE(mClient.GetNotificationEndpoint().empty());
  EXPECT_FALSE(mClient.GetRpcEndpoint().empty());
}

TEST_F(ClientThreadTest, AnUnansweredUnregistrationOnlyDelaysTheClose) {
  // With the Remove reply dropped, Close waits for the RPC deadline, logs the error, and still
  // finishes the close and both listener calls.
  mServer.DropReplies("ClientService.Remove", true);
  LogCapture log;
  mClient.Close();
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_TRUE(log.Contains("Client::Close. MRPC Error: ")) << log.All();
  EXPECT_EQ(mRecorder.Names(), (std::vector<std::string>{"disconnected", "closed"}));
}

TEST_F(ClientThreadTest, CheckpointWithTheNoticeBeforeOrAfterTheReply) {
  // Either order succeeds and leaves no waiting checkpoint registered.
  for (bool before : {true, false}) {
    Instrument().SetCheckpointBeforeReply(before);
    EXPECT_TRUE(mClient.MakeCheckpoint(5000));
    EXPECT_EQ(mClient.GetNumWaitedCheckpoints(), 0u);
  }
  // A failed result and a failed transport both return false. Only the transport failure logs an
  // MRPC error, and neither leaves a waiter registered.
  Instrument().FailNthCall("ClientService.Checkpoint", 1, MirxProtocolMessage::RESULT_GENERIC_FAILURE);
  EXPECT_FALSE(mClient.MakeCheckpoint(5000));
  mServer.FailNthCallInTransport("ClientService.Checkpoint", 1);
  LogCapture log;
  EXPECT_FALSE(mClient.MakeCheckpoint(5000));
  EXPECT_TRUE(log.Contains("MRPC Error: ")) << log.All();
  EXPECT_EQ(mClient.GetNumWaitedCheckpoints(), 0u);
}

TEST_F(ClientThreadTest, ACheckpointNoticeNobodyWaitsForReachesNoListener) {
  struct Counter : Aldervine::ServerMessageListener {
    std::atomic<int> calls{0};
    void ServerMessageReceived(const ServerPublishMessage&) override { ++calls; }
  } counter;
  // A broadcast listener would be the one to see a stray checkpoint notice.
  mClient.AddServerMessageListener(ObjectID::ServerBroadcast, &counter);
  ServerPublishMessage notice;
  notice.set_object_id(1);
  notice.mutable_checkpoint()->set_checkpoint_id(9999);
  Publish(notice);
  // Sync proves that the notice was dispatched before the count is read.
  ASSERT_TRUE(mProbe->Sync());
  EXPECT_EQ(counter.calls.load(), 0);
  mClient.RemoveServerMessageListener(ObjectID::ServerBroadcast, &counter);
}

// A listener takes a checkpoint on the "Client" thread: the thread pumps the
// notifications itself, dispatching nested into the same listener list.
TEST_F(ClientThreadTest, CheckpointTakenInsideAListenerCall) {
  struct Taker : Aldervine::ServerMessageListener {
    Client* client = nullptr;
    std::promise<bool> result;
    int calls = 0;
    void ServerMessageReceived(const ServerPublishMessage& message) override {
      ++calls;
      // The call counter keeps set_value from running twice, since a second call on the promise
      // would throw.
      if (!message.has_object_info_changed() || calls != 1)
        return;
      result.set_value(client->MakeCheckpoint(5000));
    }
  } taker;
  taker.client = &mClient;
  const ObjectID id(77);
  mClient.AddServerMessageListener(id, &taker);
  // The notice comes after the reply, so it arrives while the listener is still waiting inside its
  // own dispatch.
  Instrument().SetCheckpointBeforeReply(false);

  ServerPublishMessage trigger;
  trigger.set_object_id(77);
  trigger.mutable_object_info_changed();
  Publish(trigger);
  auto result = taker.result.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(result.get());
  ASSERT_TRUE(mProbe->Sync());
  // The nested dispatch unwinds back to depth 0.
  EXPECT_TRUE(Eventually([&] { return mClient.GetListenerRegistry().GetDispatchDepth() == 0; }));
  EXPECT_EQ(taker.calls, 1);
  mClient.RemoveServerMessageListener(id, &taker);
}

TEST_F(ClientThreadTest, DispatchInRegistrationOrderWithRemovalDuringDispatch) {
  struct Named : Aldervine::ServerMessageListener {
    std::function<void()> action;
    std::vector<std::string>* journal = nullptr;
    std::string name;
    void ServerMessageReceived(const ServerPublishMessage&) override {
      journal->push_back(name);
      if (action)
        action();
    }
  };
  std::vector<std::string> journal;
  Named a, b, c;
  a.name = "a", b.name = "b", c.name = "c";
  a.journal = b.journal = c.journal = &journal;
  const ObjectID id(55);
  // When a removes b during dispatch, b is skipped in that same dispatch and in every later one,
  // giving a, c, a, c.
  a.action = [&] { mClient.RemoveServerMessageListener(id, &b); };
  mClient.AddServerMessageListener(id, &a);
  mClient.AddServerMessageListener(id, &b);
  mClient.AddServerMessageListener(id, &c);
  ServerPublishMessage message;
  message.set_object_id(55);
  message.mutable_sound_database_view_updated();
  Publish(message);
  Publish(message);
  ASSERT_TRUE(mProbe->Sync());
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "c", "a", "c"}));
  mClient.RemoveServerMessageListener(id, &a);
  mClient.RemoveServerMessageListener(id, &c);
}

TEST_F(ClientThreadTest, AListenerClosesTheClientFromTheNotificationThread) {
  struct Closer : Aldervine::ServerMessageListener {
    Client* client = nullptr;
    // Close runs on the notification thread inside dispatch. The listeners hear of it there, one
    // Remove is sent, and the thread then ends.
    void ServerMessageReceived(const ServerPublishMessage&) override { client->Close(); }
  } closer;
  closer.client = &mClient;
  mClient.AddServerMessageListener(ObjectID(66), &closer);
  ServerPublishMessage message;
  message.set_object_id(66);
  message.mutable_object_deleted();
  Publish(message);
  ASSERT_TRUE(mRecorder.WaitFor("closed"));
  EXPECT_NE(ExpectCloseEvents(), std::this_thread::get_id());
  EXPECT_EQ(Instrument().RemovedClients().size(), 1u);
  EXPECT_TRUE(Eventually([&] { return !mClient.IsThreadRunning(); }));
}

TEST_F(ClientThreadTest, DateAndTimeAreSentAsUtcWithMonthsFromZero) {
  const std::time_t before = std::time(nullptr);
  mClient.SetCurrentServerDateTime();
  const std::time_t after = std::time(nullptr);
  const auto sentTimes = Instrument().DateTimes();
  ASSERT_EQ(sentTimes.size(), 1u);
  const MirxProtocolMessage::SetDateTimeRequest& sent = sentTimes[0];
  bool matched = false;
  // Every second between the two readings is tried, since the send may cross a second boundary.
  // The month is compared with tm_mon, which runs from 0, and the year with tm_year + 1900.
  for (std::time_t t = before; t <= after; ++t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    matched = matched || (sent.year() == static_cast<uint32_t>(utc.tm_year + 1900) &&
                          sent.month() == static_cast<uint32_t>(utc.tm_mon) &&
                          sent.day() == static_cast<uint32_t>(utc.tm_mday) &&
                          sent.hour() == static_cast<uint32_t>(utc.tm_hour) &&
                          sent.minute() == static_cast<uint32_t>(utc.tm_min) &&
                          sent.second() == static_cast<uint32_t>(utc.tm_sec));
  }
  EXPECT_TRUE(matched) << sent.ShortDebugString();
}

// The instrument answers the checkpoint but never publishes its notice (the
// scripted instrument can; the simulator always does).
class UnansweredCheckpointTest : public ::testing::Test {
protected:
  void SetUp() override {
    mClient.SetRpcTimeouts(1000, 4000);
    mInstrument.StartPings();
    // Set before connecting, so no checkpoint made on this connection ever gets its notice.
    mInstrument.SetCheckpointNotice(TestInstrument::CheckpointNotice::Never);
    ASSERT_EQ(mClient.Connect("librarian", mInstrument.RpcEndpoint(), mInstrument.NotificationEndpoint(), ""), 0);
  }
  void TearDown() override { mClient.Close(); }

  TestInstrument mInstrument;
  TestClient mClient;
};

TEST_F(UnansweredCheckpointTest, TheWaitEndsAtItsTimeOut) {
  // The 100 wait ends with false and leaves no waiter registered.
  EXPECT_FALSE(mClient.MakeCheckpoint(100));
  EXPECT_EQ(mClient.GetNumWaitedCheckpoints(), 0u);
}

// A close while another thread waits for a checkpoint leaves that waiter's
// event valid; it ends at its time-out.
TEST_F(UnansweredCheckpointTest, CloseWhileACheckpointIsAwaited) {
  // The waiter runs on another thread and is registered before Close runs. It still returns false
  // only when its 1500 wait ends.
  auto waiter = std::async(std::launch::async, [&] { return mClient.MakeCheckpoint(1500); });
  ASSERT_TRUE(Eventually([&] { return mClient.GetNumWaitedCheckpoints() == 1; }));
  mClient.Close();
  EXPECT_FALSE(waiter.get());
}

} // namespace
} // namespace lftest
