#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

namespace lftest {

// The server end of the RPC framing on a loopback ROUTER socket: records the
// service, method and payload of every request and answers each as the test
// says (or not at all).
class RecordingPeer {
public:
  struct Request {
    std::string service;
    std::string method;
    std::string payload;
  };
  struct Reply {
    bool send = true;
    int status = 0; // rpc_response_header.status
    int applicationError = 0;
    std::string error;
    std::optional<std::string> payload = std::string(); // nullopt: no payload frame
  };
  using Answer = std::function<Reply(const Request&)>;

  RecordingPeer();
  ~RecordingPeer();
  RecordingPeer(const RecordingPeer&) = delete;
  RecordingPeer& operator=(const RecordingPeer&) = delete;

  // "tcp://127.0.0.1:<ephemeral port>".
  const std::string& Endpoint() const { return mEndpoint; }

  void SetAnswer(Answer answer);
  // Waits (bounded) until at least count requests have arrived.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<Request> Requests();

  // Answers a request that an earlier Reply{send = false} held back.
  void ReleaseHeld(const Reply& reply);

private:
  void Loop();
  void Send(const std::vector<zmq::message_t>& route, const Reply& reply);

  zmq::context_t mContext;
  zmq::socket_t mSocket;
  zmq::socket_t mWake;      // written by ReleaseHeld and the destructor
  zmq::socket_t mWakeRead;  // polled by the loop
  std::string mEndpoint;
  std::thread mThread;
  std::atomic<bool> mStop{false};

  std::mutex mMutex; // guards everything below
  std::condition_variable mArrived;
  std::vector<Request> mRequests;
  Answer mAnswer;
  std::vector<std::vector<zmq::message_t>> mHeld; // identity, empty, event id
  std::vector<Reply> mReleases;
};

} // namespace lftest
