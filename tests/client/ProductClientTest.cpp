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
  TestInstrument instrument;
  auto* client = new LumenfoldClient();
  EXPECT_EQ(DUVClient::sInstance, client);
  EXPECT_TRUE(DUVClient::sHasBeenCreated);
  EXPECT_STREQ(client->GetRequiredApiName(), "Aldervine Development");
  EXPECT_EQ(client->GetRequiredApiVersion(), 1);

  // Never connected: nothing is sent.
  client->ShowPopupMessage("Transferring data", -1);
  client->PreventActivity(true);
  EXPECT_EQ(instrument.Endpoint().RequestCount(), 0u);

  client->SetRpcTimeouts(1000, 4000);
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    ASSERT_EQ(client->Connect("lumenfold Sound Librarian", instrument.RpcEndpoint(),
                              instrument.NotificationEndpoint(), ""),
              0);
    client->ShowPopupMessage("", -1);
    client->PreventActivity(false);
    client->Close();
  }
  const auto popups = instrument.Requests("ProductService", "ShowPopupMessage");
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_NE(popups[0].peer, popups[1].peer); // a new stub on each connection
  MirxProtocolMessage::Orlune::ShowPopupMessageRequest popup;
  ASSERT_TRUE(popup.ParseFromString(popups[1].payload));
  EXPECT_EQ(popup.text(), "");
  EXPECT_EQ(popup.time_ms(), -1);
  const auto prevents = instrument.Requests("ProductService", "PreventActivity");
  ASSERT_EQ(prevents.size(), 2u);
  MirxProtocolMessage::Orlune::PreventActivityRequest prevent;
  ASSERT_TRUE(prevent.ParseFromString(prevents[1].payload));
  EXPECT_FALSE(prevent.prevent());

  // An instrument that does not answer costs the ordinary deadline and a log
  // line.
  ASSERT_EQ(client->Connect("lumenfold Sound Librarian", instrument.RpcEndpoint(), instrument.NotificationEndpoint(),
                            ""),
            0);
  Aldervine::Simulator::MethodKnobs silent;
  silent.dropReply = true;
  instrument.Endpoint().SetKnobs("ProductService", "PreventActivity", silent);
  {
    LogCapture log;
    client->PreventActivity(true);
    EXPECT_TRUE(log.Contains("LumenfoldClient::PreventActivity. MRPC Error: ")) << log.All();
  }

  delete client; // closes the connection on the way
  EXPECT_EQ(DUVClient::sInstance, nullptr);
  EXPECT_TRUE(DUVClient::sHasBeenCreated);
  EXPECT_EQ(instrument.Calls("ClientService", "Remove"), 3u);
}

} // namespace
} // namespace lftest
