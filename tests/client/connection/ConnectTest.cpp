/*
 * Exercises the client's connection lifecycle against a running simulator and a scripted
 * instrument: connecting by endpoints or by host and port, checking the server's API and product
 * identification, registering through ClientService.Add, and closing. Each fixture test connects
 * through ConnectToSimulator, then checks the client's getters and the server instrument's record
 * of calls. It closes again, so the next connection starts from a closed client. Failure cases are
 * arranged on the instrument or the transport before the connect call. The last test compares open
 * files, threads and resident memory before and after many connect/close cycles.
 */
#include "ClientTestSupport.h"

#include "core/API/Client/RemotePerformanceMixerFeedback.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "support/LogCapture.h"

#include "API/Message/ClientMessages.pb.h"

namespace lftest {
namespace {

using Aldervine::Client;

class ConnectTest : public ::testing::Test {
protected:
  // Set in SetUp so every connection attempt in the fixture, including the failing ones, runs
  // under the same two RPC timeouts.
  void SetUp() override { mClient.SetRpcTimeouts(1000, 4000); }

  // Connects to the simulator's RPC and notification addresses under the name that the first test
  // later finds in the ClientService.Add request. An empty product is accepted by
  // VerifyProductAndVersion with 0, as its "empty product" case shows.
  int ConnectToSimulator(const std::string& product = "") {
    return mClient.Connect("lumenfold Sound Librarian", mServer.RpcAddress(), mServer.NotificationAddress(), product);
  }

  // Members are destroyed in reverse order, so the simulator outlives the client that connects to
  // it.
  RunningSimulator mServer;
  TestClient mClient;
  ConnectionRecorder mRecorder;
};

TEST_F(ConnectTest, ConnectByEndpointsIdentifiesRegistersAndStartsTheServices) {
  ASSERT_TRUE(mClient.AddConnectionListener(&mRecorder));
  // A second registration of the same listener is rejected with false.
  EXPECT_FALSE(mClient.AddConnectionListener(&mRecorder));
  // Before any connection the client reports itself closed and has neither a sound library nor a
  // client service.
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_EQ(mClient.GetSoundLibrary(), nullptr);
  EXPECT_EQ(mClient.GetClientService(), nullptr);

  // 0 is success; the failure cases below return 1 or 2.
  ASSERT_EQ(ConnectToSimulator(), 0);
  EXPECT_FALSE(mClient.IsConnectionClosed());
  EXPECT_NE(mClient.GetClientID(), 0);
  // Exactly one "connected" event reaches the listener per successful connect.
  EXPECT_EQ(mRecorder.Names(), std::vector<std::string>{"connected"});
  EXPECT_EQ(mClient.GetProductNameCode(), "v52637");
  EXPECT_EQ(mClient.GetProductVersion(), "1.0.3");
  ASSERT_NE(mClient.GetSoundLibrary(), nullptr);
  ASSERT_NE(mClient.GetPerformanceMixerFeedback(), nullptr);
  EXPECT_NE(mClient.GetFileSystem(), nullptr);
  EXPECT_NE(mClient.GetEventManager(), nullptr);
  EXPECT_NE(mClient.GetUndoService(), nullptr);
  // The sound library reads the collections once per connection.
  EXPECT_EQ(mServer.GetInstrument().CallCount("SoundLibraryService.GetAllCollectionInfo"), 1);
  EXPECT_FALSE(mClient.GetSoundLibrary()->GetSampleCollections().empty());

  // Registration is a single ClientService.Add call; its recorded request bytes are parsed back
  // into a ClientAddRequest to check the name the client sent.
  const auto adds = mServer.GetInstrument().Calls("ClientService.Add");
  ASSERT_EQ(adds.size(), 1u);
  MirxProtocolMessage::ClientAddRequest add;
  ASSERT_TRUE(add.ParseFromString(adds[0].request));
  EXPECT_EQ(add.name(), "lumenfold Sound Librarian");

  const int id = mClient.GetClientID();
  // Close unregisters the client: the simulator's list of removed clients then holds exactly the
  // id assigned at connect.
  mClient.Close();
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_EQ(mClient.GetSoundLibrary(), nullptr);
  EXPECT_EQ(mClient.GetPerformanceMixerFeedback(), nullptr);
  EXPECT_NE(mClient.GetClientService(), nullptr); // stubs outlive the connection
  EXPECT_EQ(mServer.GetInstrument().RemovedClients(), std::vector<int32_t>{id});
  // The product strings too.
  EXPECT_EQ(mClient.GetProductNameCode(), "v52637");
  // The recorder is declared after the client and so is destroyed first; it is taken out of the
  // client's listeners here.
  mClient.RemoveConnectionListener(&mRecorder);
}

TEST_F(ConnectTest, ConnectByHostDropsTheTrailingDotAndFillsBothEndpointsWithTheAddress) {
  ASSERT_EQ(mClient.Connect("librarian", "127.0.0.1.", mServer.Port(), ""), 0);
  EXPECT_EQ(mClient.GetRpcEndpoint(), "tcp://127.0.0.1:" + std::to_string(mServer.Port()));
  EXPECT_EQ(mClient.GetNotificationEndpoint(), "tcp://127.0.0.1:" + std::to_string(mServer.Port() + 1));
  // The probe confirms that notifications actually arrive on the derived endpoint, not just that
  // its text is right.
  Probe probe(mClient, mServer);
  EXPECT_TRUE(probe.WaitForSubscription());
  mClient.Close();
}

TEST_F(ConnectTest, VerifyProductAndVersionCodes) {
  // VerifyProductAndVersion is called directly, on an already connected client.
  ASSERT_EQ(ConnectToSimulator(), 0); // makes the stubs
  LogCapture log;
  auto& instrument = mServer.GetInstrument();
  struct Case {
    const char* name;
    const char* apiName;
    int apiVersion;
    const char* productCode;
    std::string product;
    int expected;
    const char* logged;
  };
  // Return codes by case: 0 for a match, 3 for a product mismatch (compared with case), and 2 for
  // a different API name or version. In the API cases the instrument answers the product code "not
  // cached", and the checks after each case show the client's cached values do not change.
  const Case cases[] = {
      {"empty product", "Aldervine Development", 1, "v52637", "", 0, nullptr},
      {"same product", "Aldervine Development", 1, "v52637", "lumenfold", 0, nullptr},
      {"product names differ in case", "Aldervine Development", 1, "v52637", "Lumenfold", 3,
       "Incorrect server product lumenfold doesn't match required Lumenfold"},
      {"other API name", "Aldervine Developmen", 1, "not cached", "", 2,
       "Incorrect server API: Aldervine Developmen version 1 doesn't match required Aldervine Development version 1"},
      {"API version 2", "Aldervine Development", 2, "not cached", "", 2,
       "Incorrect server API: Aldervine Development version 2 doesn't match required Aldervine Development version 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    // Each case reprograms what the instrument answers to IdentifyServer before verifying.
    instrument.SetIdentification(c.apiName, c.apiVersion, c.productCode, "1.0.3");
    EXPECT_EQ(mClient.VerifyProductAndVersion(c.product), c.expected);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << log.All();
    }
    // A failed API check keeps what an earlier identification cached.
    EXPECT_EQ(mClient.GetProductName(), "lumenfold");
    EXPECT_EQ(mClient.GetProductNameCode(), "v52637");
  }

  instrument.SetIdentification("Aldervine Development", 1, "v52637", "1.0.3");
  // A reply carrying RESULT_GENERIC_FAILURE makes verification return 1.
  instrument.FailNthCall("ClientService.IdentifyServer", 1, MirxProtocolMessage::RESULT_GENERIC_FAILURE);
  EXPECT_EQ(mClient.VerifyProductAndVersion(""), 1);

  log.Clear();
  // A transport-level failure of the same call also gives 1, and the MRPC error is logged.
  mServer.FailNthCallInTransport("ClientService.IdentifyServer", 1);
  EXPECT_EQ(mClient.VerifyProductAndVersion(""), 1);
  EXPECT_TRUE(log.Contains("Client::IdentifyServer. MRPC Error: ")) << log.All();
  mClient.Close();
}

TEST_F(ConnectTest, AFailedIdentificationOrRegistrationLeavesTheClientClosed) {
  mClient.AddConnectionListener(&mRecorder);
  LogCapture log;
  auto& instrument = mServer.GetInstrument();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logged;
  };
  // The cases run in order on one instrument, each building on the state the previous one left.
  // The second restores API version 1, and the third restores a successful Add reply before making
  // the transport drop that call.
  const Case cases[] = {
      {"API version 2", [&] { instrument.SetIdentification("Aldervine Development", 2, "v52637", "1.0.3"); },
       "Incorrect server API"},
      {"registration refused",
       [&] {
         instrument.SetIdentification("Aldervine Development", 1, "v52637", "1.0.3");
         instrument.SetAddResponse(5, MirxProtocolMessage::RESULT_GENERIC_FAILURE);
       },
       nullptr},
      {"registration call fails",
       [&] {
         instrument.SetAddResponse(0, MirxProtocolMessage::RESULT_OK);
         mServer.FailNthCallInTransport("ClientService.Add", 1);
       },
       "Client::Add. MRPC Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    c.arrange();
    // Connect returns 1 in every case, even for the API mismatch, for which
    // VerifyProductAndVersion alone returned 2.
    EXPECT_EQ(ConnectToSimulator(), 1);
    EXPECT_TRUE(mClient.IsConnectionClosed());
    EXPECT_FALSE(mClient.IsThreadRunning());
    EXPECT_EQ(mClient.GetSoundLibrary(), nullptr);
    // No connection event is sent for a failed attempt, even when identification succeeded before
    // registration failed.
    EXPECT_TRUE(mRecorder.Events().empty());
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << log.All();
    }
  }
  // The Add transport fault is cleared; the final connect then shows the client can be reused
  // after all three failures.
  mServer.ClearTransportFaults();
  EXPECT_EQ(ConnectToSimulator(), 0);
  EXPECT_EQ(mRecorder.Names(), std::vector<std::string>{"connected"});
  mClient.Close();
  mClient.RemoveConnectionListener(&mRecorder);
}

// RESULT_OK with the client id 0 is a refusal too (the scripted instrument
// can answer it; the simulator always hands out an id).
TEST(ConnectRefusalTest, ClientIdZeroIsARefusal) {
  TestInstrument instrument;
  // The scripted instrument answers Add with success but client id 0.
  instrument.SetAddReply(MirxProtocolMessage::RESULT_OK, 0);
  TestClient client;
  client.SetRpcTimeouts(1000, 1000);
  // The client treats that answer as a refusal, returns 1 and stays closed.
  EXPECT_EQ(client.Connect("librarian", instrument.RpcEndpoint(), instrument.NotificationEndpoint(), ""), 1);
  EXPECT_TRUE(client.IsConnectionClosed());
}

TEST_F(ConnectTest, ANotificationEndpointThatCannotBeConnectedFailsAtOnce) {
  LogCapture log;
  // A notification endpoint with an unparsable port fails before any RPC is made: IdentifyServer
  // is never called.
  EXPECT_EQ(mClient.Connect("librarian", mServer.RpcAddress(), "tcp://127.0.0.1:notaport", ""), 1);
  EXPECT_TRUE(log.Contains("Client::Connect(tcp://127.0.0.1:notaport) failed: ")) << log.All();
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_EQ(mServer.GetInstrument().CallCount("ClientService.IdentifyServer"), 0);
}

TEST_F(ConnectTest, ConnectOnAConnectedClientIsRefused) {
  ASSERT_EQ(ConnectToSimulator(), 0);
  LogCapture log;
  // The second connect is refused with 1 before identification, since IdentifyServer was called
  // only once, and the first connection stays open.
  EXPECT_EQ(ConnectToSimulator(), 1);
  EXPECT_FALSE(mClient.IsConnectionClosed());
  EXPECT_EQ(mServer.GetInstrument().CallCount("ClientService.IdentifyServer"), 1);
  Probe probe(mClient, mServer);
  EXPECT_TRUE(probe.WaitForSubscription()); // the first connection still works
  mClient.Close();
}

// Failed attempts undo their sockets, and a long run of connections and closes
// leaves sockets, threads and memory where they were.
TEST_F(ConnectTest, RepeatedAttemptsAndCyclesLeaveNothingBehind) {
  // One full connect and close runs before the baseline is taken, so whatever a first connection
  // sets up once is already counted.
  ASSERT_EQ(ConnectToSimulator(), 0);
  mClient.Close();
  mServer.Endpoint().SetRecording(false);
  const int files = OpenFileCount();
  const int threads = ThreadCount();

  // Every attempt in the next loop is refused at registration, so each must release the sockets it
  // opened.
  mServer.GetInstrument().SetAddResponse(5, MirxProtocolMessage::RESULT_GENERIC_FAILURE);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(ConnectToSimulator(), 1);
  mServer.GetInstrument().SetAddResponse(0, MirxProtocolMessage::RESULT_OK);
  // Closed sockets are reaped by ZeroMQ's own thread, a little later.
  EXPECT_TRUE(Eventually([&] { return OpenFileCount() <= files + 2; })) << OpenFileCount() << " vs " << files;

  const long memory = ResidentKiB();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(ConnectToSimulator(), 0) << "cycle " << i;
    mClient.Close();
  }
  EXPECT_TRUE(Eventually([&] { return OpenFileCount() <= files + 2; })) << OpenFileCount() << " vs " << files;
  EXPECT_EQ(ThreadCount(), threads);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  // Sanitizers keep shadow memory and freed blocks in quarantine; resident
  // size says nothing about leaks there (LeakSanitizer does).
  EXPECT_LT(ResidentKiB() - memory, 8 * 1024);
#else
  (void)memory;
#endif
  // 101 removals come from the first connection plus the 100 cycles; the 20 refused registrations
  // add none.
  EXPECT_EQ(mServer.GetInstrument().RemovedClients().size(), 101u);
}

} // namespace
} // namespace lftest
