/*
 * Drives Client connection setup and teardown against a TestInstrument. The tests cover connecting
 * by endpoints or by host, the return codes of the product and API checks, the cleanup after a
 * failed identification or registration, a refused second connect, and socket, thread and memory
 * use over many cycles. The instrument records each request, so tests count calls and parse
 * payloads after the fact. Failures are injected through identity and add-reply settings or
 * through per-method knobs on the instrument's endpoint.
 */
#include "ClientTestSupport.h"

#include "core/API/Client/RemotePerformanceMixerFeedback.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "support/LogCapture.h"

#include "API/Message/ClientMessages.pb.h"

namespace lftest {
namespace {

using Aldervine::Client;

// Members are destroyed in reverse order, so the client closes before its instrument goes. The
// recorder goes first, which is why tests remove it from the client themselves.
class ConnectTest : public ::testing::Test {
protected:
  // An empty product skips the product comparison, as the "empty product" case shows.
  int ConnectToInstrument(const std::string& product = "") {
    return mClient.Connect("lumenfold Sound Librarian", mInstrument.RpcEndpoint(), mInstrument.NotificationEndpoint(),
                           product);
  }

  TestInstrument mInstrument;
  TestClient mClient;
  ConnectionRecorder mRecorder;
};

TEST_F(ConnectTest, ConnectByEndpointsIdentifiesRegistersAndStartsTheServices) {
  mClient.SetRpcTimeouts(1000, 4000);
  ASSERT_TRUE(mClient.AddConnectionListener(&mRecorder));
  // Adding the same listener again is refused.
  EXPECT_FALSE(mClient.AddConnectionListener(&mRecorder));
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_EQ(mClient.GetSoundLibrary(), nullptr);

  // Connect returns 0 on success and 1 on any failure, as the later tests check.
  ASSERT_EQ(ConnectToInstrument(), 0);
  EXPECT_FALSE(mClient.IsConnectionClosed());
  // The ID comes from the instrument's reply to the ClientService Add request.
  EXPECT_EQ(mClient.GetClientID(), 7);
  EXPECT_EQ(mRecorder.Names(), std::vector<std::string>{"connected"});
  EXPECT_EQ(mClient.GetProductNameCode(), "v52637");
  EXPECT_EQ(mClient.GetProductVersion(), "1.0.3");
  ASSERT_NE(mClient.GetSoundLibrary(), nullptr);
  ASSERT_NE(mClient.GetPerformanceMixerFeedback(), nullptr);
  EXPECT_NE(mClient.GetFileSystem(), nullptr);
  EXPECT_NE(mClient.GetEventManager(), nullptr);
  // Asked once; the entry whose UUID is not 16 bytes is refused.
  EXPECT_EQ(mInstrument.Calls("SoundLibraryService", "GetAllCollectionInfo"), 1u);
  const auto collections = mClient.GetSoundLibrary()->GetSampleCollections();
  ASSERT_EQ(collections.size(), 1u);
  EXPECT_EQ(collections.begin()->second.mName, "Factory");
  EXPECT_EQ(collections.begin()->second.mVendorName, "Mirx");

  // One registration request per connect, and it carries the name passed to Connect.
  const auto adds = mInstrument.Requests("ClientService", "Add");
  ASSERT_EQ(adds.size(), 1u);
  MirxProtocolMessage::ClientAddRequest add;
  ASSERT_TRUE(add.ParseFromString(adds[0].payload));
  EXPECT_EQ(add.name(), "lumenfold Sound Librarian");

  // Close drops the service objects but not the cached product strings.
  mClient.Close();
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_EQ(mClient.GetSoundLibrary(), nullptr);
  EXPECT_EQ(mClient.GetPerformanceMixerFeedback(), nullptr);
  // The product strings outlive the connection.
  EXPECT_EQ(mClient.GetProductNameCode(), "v52637");
  mClient.RemoveConnectionListener(&mRecorder);
}

TEST(ConnectByHostTest, TrailingDotIsDroppedAndTheAddressFillsBothEndpoints) {
  TestInstrument instrument(true);
  TestClient client;
  ASSERT_EQ(client.Connect("librarian", "127.0.0.1.", instrument.RpcPort(), ""), 0);
  EXPECT_EQ(client.GetRpcEndpoint(), "tcp://127.0.0.1:" + std::to_string(instrument.RpcPort()));
  EXPECT_EQ(client.GetNotificationEndpoint(), "tcp://127.0.0.1:" + std::to_string(instrument.RpcPort() + 1));
  // The probe proves that the derived notification endpoint actually delivers.
  Probe probe(client, instrument);
  EXPECT_TRUE(probe.WaitForSubscription());
  client.Close();
}

TEST_F(ConnectTest, VerifyProductAndVersionCodes) {
  ASSERT_EQ(ConnectToInstrument(), 0); // makes the stubs
  mClient.SetRpcTimeouts(1000, 1000);
  LogCapture log;
  struct Case {
    const char* name;
    TestInstrument::Identity identity;
    std::string product;
    int expected;
    const char* logged;
  };
  // Return codes: 0 accepted, 1 call failed or result not OK, 2 API name or version mismatch, 3
  // product mismatch. The product comparison is case-sensitive, so "Lumenfold" against "lumenfold"
  // gives 3.
  TestInstrument::Identity good;
  TestInstrument::Identity otherName = good;
  otherName.apiName = "Aldervine Developmen";
  // The failing identities carry "not cached" strings, so the checks after each case show they
  // were never stored.
  otherName.productName = "not cached";
  TestInstrument::Identity version2 = good;
  version2.apiVersion = 2;
  version2.productNameCode = "not cached";
  TestInstrument::Identity failed = good;
  failed.result = MirxProtocolMessage::RESULT_GENERIC_FAILURE;
  const Case cases[] = {
      {"empty product", good, "", 0, nullptr},
      {"same product", good, "lumenfold", 0, nullptr},
      {"other product", good, "Lumenfold", 3, "Incorrect server product lumenfold doesn't match required Lumenfold"},
      {"other API name", otherName, "", 2,
       "Incorrect server API: Aldervine Developmen version 1 doesn't match required Aldervine Development version 1"},
      {"API version 2", version2, "", 2,
       "Incorrect server API: Aldervine Development version 2 doesn't match required Aldervine Development version 1"},
      {"result not OK", failed, "", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared so each case's expected line is looked for only in its own output.
    log.Clear();
    mInstrument.SetIdentity(c.identity);
    EXPECT_EQ(mClient.VerifyProductAndVersion(c.product), c.expected);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << log.All();
    }
    // A failed API check keeps what an earlier identification cached.
    EXPECT_EQ(mClient.GetProductName(), "lumenfold");
    EXPECT_EQ(mClient.GetProductNameCode(), "v52637");
  }

  Aldervine::Simulator::MethodKnobs failing;
  // Only the next IdentifyServer call fails at transport level. After 7 calls, failNth is 8. The
  // check returns 1 and logs the MRPC error.
  failing.failNth = static_cast<int>(mInstrument.Calls("ClientService", "IdentifyServer")) + 1;
  mInstrument.Endpoint().SetKnobs("ClientService", "IdentifyServer", failing);
  mInstrument.SetIdentity(good);
  log.Clear();
  EXPECT_EQ(mClient.VerifyProductAndVersion(""), 1);
  EXPECT_TRUE(log.Contains("Client::IdentifyServer. MRPC Error: ")) << log.All();
  mClient.Close();
}

TEST_F(ConnectTest, AFailedIdentificationOrRegistrationLeavesTheClientClosed) {
  mClient.SetRpcTimeouts(1000, 1000);
  mClient.AddConnectionListener(&mRecorder);
  LogCapture log;
  TestInstrument::Identity version2;
  version2.apiVersion = 2;

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logged;
  };
  // Arrangements are cumulative, because each case keeps what the earlier ones set, so the order
  // of the cases matters.
  const Case cases[] = {
      {"API version 2", [&] { mInstrument.SetIdentity(version2); }, "Incorrect server API"},
      {"registration refused",
       [&] {
         // Undoes the version 2 identity of the previous case.
         mInstrument.SetIdentity({});
         mInstrument.SetAddReply(MirxProtocolMessage::RESULT_GENERIC_FAILURE, 7);
       },
       nullptr},
      {"client id 0", [&] { mInstrument.SetAddReply(MirxProtocolMessage::RESULT_OK, 0); }, nullptr},
      {"registration call fails",
       [&] {
         mInstrument.SetAddReply(MirxProtocolMessage::RESULT_OK, 7);
         Aldervine::Simulator::MethodKnobs failing;
         failing.failNth = static_cast<int>(mInstrument.Calls("ClientService", "Add")) + 1;
         mInstrument.Endpoint().SetKnobs("ClientService", "Add", failing);
       },
       "Client::Add. MRPC Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    c.arrange();
    // Every failure returns 1 and leaves no thread, no services and no listener call behind.
    EXPECT_EQ(ConnectToInstrument(), 1);
    EXPECT_TRUE(mClient.IsConnectionClosed());
    EXPECT_FALSE(mClient.IsThreadRunning());
    EXPECT_EQ(mClient.GetSoundLibrary(), nullptr);
    EXPECT_TRUE(mRecorder.Events().empty());
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << log.All();
    }
  }
  // The last case left a good identity and add reply, so clearing the knob alone lets the next
  // connect succeed.
  mInstrument.Endpoint().ClearKnobs();
  EXPECT_EQ(ConnectToInstrument(), 0);
  EXPECT_EQ(mRecorder.Names(), std::vector<std::string>{"connected"});
  mClient.Close();
  mClient.RemoveConnectionListener(&mRecorder);
}

TEST_F(ConnectTest, ANotificationEndpointThatCannotBeConnectedFailsAtOnce) {
  LogCapture log;
  // The bad port fails before any RPC, so IdentifyServer is never called.
  EXPECT_EQ(mClient.Connect("librarian", mInstrument.RpcEndpoint(), "tcp://127.0.0.1:notaport", ""), 1);
  EXPECT_TRUE(log.Contains("Client::Connect(tcp://127.0.0.1:notaport) failed: ")) << log.All();
  EXPECT_TRUE(mClient.IsConnectionClosed());
  EXPECT_EQ(mInstrument.Calls("ClientService", "IdentifyServer"), 0u);
}

TEST_F(ConnectTest, ConnectOnAConnectedClientIsRefused) {
  ASSERT_EQ(ConnectToInstrument(), 0);
  LogCapture log;
  // The refused attempt makes no identification call, so the count stays 1 and the first
  // connection is untouched.
  EXPECT_EQ(ConnectToInstrument(), 1);
  EXPECT_FALSE(mClient.IsConnectionClosed());
  EXPECT_EQ(mInstrument.Calls("ClientService", "IdentifyServer"), 1u);
  Probe probe(mClient, mInstrument);
  EXPECT_TRUE(probe.WaitForSubscription()); // the first connection still works
  mClient.Close();
}

// Failed attempts undo their sockets, and a long run of connections and closes
// leaves sockets, threads and memory where they were.
TEST_F(ConnectTest, RepeatedAttemptsAndCyclesLeaveNothingBehind) {
  mClient.SetRpcTimeouts(1000, 1000);
  // The baselines are taken after one full connect and close, so whatever the first connection
  // creates and keeps is already counted.
  ASSERT_EQ(ConnectToInstrument(), 0);
  mClient.Close();
  mInstrument.Endpoint().SetRecording(false);
  const int files = OpenFileCount();
  const int threads = ThreadCount();

  // These 20 attempts fail at registration, after their sockets were opened.
  mInstrument.SetAddReply(MirxProtocolMessage::RESULT_GENERIC_FAILURE, 7);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(ConnectToInstrument(), 1);
  mInstrument.SetAddReply(MirxProtocolMessage::RESULT_OK, 7);
  // Closed sockets are reaped by ZeroMQ's own thread, a little later.
  EXPECT_TRUE(WaitUntil([&] { return OpenFileCount() <= files + 2; })) << OpenFileCount() << " vs " << files;

  // The bound allows 8 MiB of resident growth over 100 cycles.
  const long memory = ResidentKiB();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(ConnectToInstrument(), 0) << "cycle " << i;
    mClient.Close();
  }
  EXPECT_TRUE(WaitUntil([&] { return OpenFileCount() <= files + 2; })) << OpenFileCount() << " vs " << files;
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_LT(ResidentKiB() - memory, 8 * 1024);
  // 101 is the warm-up cycle plus the 100 cycles. Refused registrations send no Remove.
  EXPECT_EQ(mInstrument.Calls("ClientService", "Remove"), 101u);
}

} // namespace
} // namespace lftest
