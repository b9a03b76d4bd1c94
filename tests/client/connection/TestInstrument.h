#pragma once

// A scripted instrument for the device client's loopback tests: the
// simulator's RPC endpoint with the client, object, descriptor, sound-library
// and product services the client calls, and a publisher for notifications.

#include "simulator/RpcEndpoint.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lftest {

class TestInstrument {
public:
  struct Identity {
    int result = 0; // QueryResult
    std::string apiName = "Aldervine Development";
    int apiVersion = 1;
    std::string productName = "lumenfold";
    std::string productNameCode = "v52637";
    std::string productVersion = "1.0.3";
  };

  enum class CheckpointNotice { BeforeReply, AfterReply, Never };

  // adjacentPorts: the notification port is the RPC port + 1, as a client
  // connecting by host expects.
  explicit TestInstrument(bool adjacentPorts = false);
  ~TestInstrument();

  TestInstrument(const TestInstrument&) = delete;
  TestInstrument& operator=(const TestInstrument&) = delete;

  const std::string& RpcEndpoint() const { return mRpcEndpoint; }
  const std::string& NotificationEndpoint() const { return mNotificationEndpoint; }
  int RpcPort() const { return mRpcPort; }
  Aldervine::Simulator::RpcEndpoint& Endpoint() { return mEndpoint; }

  void SetIdentity(const Identity& identity);
  void SetAddReply(int result, int32_t clientId);
  void SetCheckpointNotice(CheckpointNotice notice);

  // Served by GetDigest (by id and by path) and GetID.
  void AddObject(const MirxProtocolMessage::GetDigestResponse& digest);
  void RemoveObject(int64_t id);
  void SetModulationTargets(const std::vector<MirxProtocolMessage::GetDigestResponse>& digests);

  void Publish(const MirxProtocolMessage::ServerPublishMessage& message);
  void PublishBytes(const std::string& bytes);
  void PublishPing();
  void PublishQuit();

  // A ping every 250 ms from now on, or no more pings.
  void StartPings();
  void StopPings();

  std::uint64_t Calls(const std::string& service, const std::string& method) const;
  std::vector<Aldervine::Simulator::RecordedRequest> Requests(const std::string& service,
                                                              const std::string& method) const;

private:
  void InstallServices();
  void PingLoop();
  void DeferredLoop();

  zmq::context_t mContext{1};
  zmq::socket_t mPublisher{mContext, zmq::socket_type::pub};
  std::mutex mPublisherLock;
  Aldervine::Simulator::RpcEndpoint mEndpoint;
  std::string mRpcEndpoint;
  std::string mNotificationEndpoint;
  int mRpcPort = 0;

  mutable std::mutex mLock;
  Identity mIdentity;
  int mAddResult = 0;
  int32_t mClientID = 7;
  CheckpointNotice mCheckpointNotice = CheckpointNotice::BeforeReply;
  uint32_t mNextCheckpoint = 100;
  std::map<int64_t, MirxProtocolMessage::GetDigestResponse> mObjects;
  std::vector<MirxProtocolMessage::GetDigestResponse> mModulationTargets;

  // Notices published once the reply they follow has gone out.
  struct Deferred {
    std::uint64_t afterMessagesSent;
    MirxProtocolMessage::ServerPublishMessage message;
  };
  std::deque<Deferred> mDeferred;
  std::condition_variable mDeferredChanged;
  bool mStopping = false;
  std::thread mDeferredThread;

  std::mutex mPingLock;
  std::condition_variable mPingChanged;
  bool mPinging = false;
  std::thread mPingThread;
};

} // namespace lftest
