#pragma once

// A client connected to an in-process simulator over loopback, with helpers
// to hold the "Client" thread (so that notifications queue up) and to wait
// for what it delivers.

#include "core/API/Client/Client.h"
#include "core/API/Client/RemoteObject.h"
#include "core/API/Client/ServerMessageListener.h"
#include "simulator/SimulatorServer.h"

#include "API/Message/ServerMessages.pb.h"

#include "client/TestClient.h"
#include "support/TestEvent.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <chrono>
#include <string>

namespace clienttest {

namespace MP = MirxProtocolMessage;
using namespace std::chrono_literals;

// Holds the "Client" thread inside a listener call until released, so that
// the notifications published meanwhile wait in the queue.
class ClientThreadBlocker : public Aldervine::ServerMessageListener {
public:
  static constexpr int64_t kID = 900000000001; // an id the simulator never hands out

  void ServerMessageReceived(const MP::ServerPublishMessage&) override {
    mEntered.Set();
    mRelease.Wait(60s);
  }
  lftest::Event mEntered;
  lftest::Event mRelease;
};

class ConnectedClient : public ::testing::Test {
protected:
  ConnectedClient() : mServer(Options()) {
    mServer.Start();
    mClient.SetRpcTimeouts(5000, 10000);
    EXPECT_EQ(mClient.Connect("client tests", mServer.RpcAddress(), mServer.NotificationAddress(), ""), 0);
    // Notices published before the subscription arrives are lost.
    EXPECT_TRUE(mServer.Notifications().WaitForSubscriptions(1, 10s));
    EXPECT_TRUE(mClient.MakeCheckpoint(10000));
  }

  ~ConnectedClient() override {
    // The tests drop their mirrors first; a checkpoint lets the "Client"
    // thread delete them before the close.
    mClient.MakeCheckpoint(5000);
    mClient.Close();
    mServer.Stop(false);
  }

  static Aldervine::Simulator::ServerOptions Options() {
    Aldervine::Simulator::ServerOptions o;
    o.port = 0;
    o.instrument.items = 120;
    return o;
  }

  Aldervine::Simulator::Instrument& Sim() { return mServer.GetInstrument(); }

  boost::intrusive_ptr<Aldervine::RemoteObject> Mirror(const std::string& path) {
    boost::intrusive_ptr<Aldervine::Object> object = mClient.GetObjectInternal(path);
    return boost::intrusive_ptr<Aldervine::RemoteObject>(static_cast<Aldervine::RemoteObject*>(object.get()));
  }

  // Everything published so far has been handled when this returns true.
  bool Sync() { return mClient.MakeCheckpoint(10000); }

  void Publish(const MP::ServerPublishMessage& message) { Sim().Publish(message); }

  // Holds the "Client" thread until the returned guard's release.
  void BlockClientThread(ClientThreadBlocker& blocker) {
    mClient.AddServerMessageListener(Aldervine::ObjectID(ClientThreadBlocker::kID), &blocker);
    MP::ServerPublishMessage m;
    m.set_object_id(ClientThreadBlocker::kID);
    m.mutable_object_enablement_changed();
    Publish(m);
    ASSERT_TRUE(blocker.mEntered.Wait(10s));
  }
  void Unblock(ClientThreadBlocker& blocker) {
    blocker.mRelease.Set();
    mClient.RemoveServerMessageListener(Aldervine::ObjectID(ClientThreadBlocker::kID), &blocker);
  }

  Aldervine::Simulator::SimulatorServer mServer;
  lftest::TestClient mClient;
};

} // namespace clienttest
