#include "ClientTestSupport.h"

#include "Products/Orlune/MainLib/LumenfoldClient.h"
#include "support/LogCapture.h"

#include "ProductMessages.pb.h"

namespace lftest {
namespace {

using Aldervine::DUVClient;
using Aldervine::Orlune::LumenfoldClient;

// A process builds one device client: a second one, or one after the first
// has gone, is a programming error that stops the program.
TEST(DUVClientDeathTest, ASecondDeviceClientIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        StderrLogger logger;
        auto* first = new LumenfoldClient();
        new LumenfoldClient();
        delete first;
      },
      "BUG: sInstance == nullptr");
  EXPECT_DEATH(
      {
        StderrLogger logger;
        delete new LumenfoldClient();
        new LumenfoldClient();
      },
      "BUG: !sHasBeenCreated");
}

// One test, since a process may build only one device client.
TEST(ProductClientTest, PopupAndActivityGoThroughTheProductStubOfEachConnection) {
  RunningSimulator server;
  auto& instrument = server.GetInstrument();
  auto* client = new LumenfoldClient();
  EXPECT_EQ(DUVClient::sInstance, client);
  EXPECT_TRUE(DUVClient::sHasBeenCreated);
  EXPECT_STREQ(client->GetRequiredApiName(), "Aldervine Development");
  EXPECT_EQ(client->GetRequiredApiVersion(), 1);

  // Never connected: nothing is sent.
  client->ShowPopupMessage("Transferring data", -1);
  client->PreventActivity(true);
  EXPECT_EQ(server.Endpoint().RequestCount(), 0u);

  client->SetRpcTimeouts(1000, 4000);
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    ASSERT_EQ(client->Connect("lumenfold Sound Librarian", server.RpcAddress(), server.NotificationAddress(), ""), 0);
    client->ShowPopupMessage(connection == 0 ? "Backing up" : "", -1);
    client->PreventActivity(connection == 0);
    client->Close();
  }
  EXPECT_EQ(instrument.Popups(), (std::vector<std::pair<std::string, int32_t>>{{"Backing up", -1}, {"", -1}}));
  EXPECT_EQ(instrument.ActivityLocks(), (std::vector<bool>{true, false}));
  std::vector<std::string> peers;
  for (const auto& request : server.Endpoint().Requests())
    if (request.method == "ShowPopupMessage")
      peers.push_back(request.peer);
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_NE(peers[0], peers[1]); // a new stub on each connection

  // An instrument that does not answer costs the ordinary deadline and a log
  // line.
  ASSERT_EQ(client->Connect("lumenfold Sound Librarian", server.RpcAddress(), server.NotificationAddress(), ""), 0);
  server.DropReplies("ProductService.PreventActivity", true);
  {
    LogCapture log;
    client->PreventActivity(true);
    EXPECT_TRUE(log.Contains("LumenfoldClient::PreventActivity. MRPC Error: ")) << log.All();
  }

  delete client; // closes the connection on the way
  EXPECT_EQ(DUVClient::sInstance, nullptr);
  EXPECT_TRUE(DUVClient::sHasBeenCreated);
  EXPECT_EQ(instrument.RemovedClients().size(), 3u);
}

} // namespace
} // namespace lftest
