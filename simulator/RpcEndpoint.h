#pragma once

#include "simulator/RpcService.h"

#include "proto/mrpc.pb.h"

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Aldervine::Simulator {

// Ways to answer badly, for tests of the client. Faults named "...First"
// send a malformed message the client must drop, then the proper reply.
enum class ReplyFault {
  None,
  NoReply,                 // never answer
  DuplicateReply,          // the reply twice
  UnknownIdFirst,          // a reply carrying an id that was never sent
  ShortIdFirst,            // a reply whose id frame is cut to 7 bytes
  NonEmptyFirstFrameFirst, // a reply whose first frame is not empty
  OneFrameFirst,           // a message of one empty frame
  EmptyAndIdOnly,          // [empty][id] in place of the reply
  GarbageHeader,           // a header frame that does not parse
  TruncatedHeader,         // a failure header cut short
  TruncatedPayload,        // status 0 and the payload cut by one byte
  Status0NoPayload,        // status 0 and no payload frame
  Status0BrokenPayload,    // status 0 and a payload that does not parse
  Status3,                 // status 3 (CANCELLED) with a code and a text
  ExtraFrames,             // the reply followed by two more frames
  InvalidUtf8Error,        // a failure header whose error text is not UTF-8
};

const char* ReplyFaultName(ReplyFault fault);
// The fault of that name (as ReplyFaultName gives it); false for none.
bool ReplyFaultFromName(const std::string& name, ReplyFault& fault);

// Per-method switches; all off by default.
struct MethodKnobs {
  int delayMs = 0;              // answer this long after the request came
  int failNth = 0;              // the Nth call of the method (from 1) gets failReply
  RpcReply failReply = RpcReply::Failure(-5, "Failed on purpose");
  bool dropReply = false;       // never answer
  bool hold = false;            // keep the reply until ReleaseHeldReplies, as SetHoldReplies does for all
  ReplyFault fault = ReplyFault::None;
};

struct RecordedRequest {
  std::string service;
  std::string method;
  std::string payload;
  std::string eventId; // the 8 bytes as they came
  std::string peer;    // the ROUTER's identity of the connection
  std::string header;  // the request header as it came
};

// The server side of the RPC framing: a ROUTER that takes
// [identity][empty][id][header][payload], dispatches by service and method
// name, and answers [identity][empty][id][header][payload]. Handlers run on
// the endpoint's one thread; every control below is safe from any thread.
class RpcEndpoint {
public:
  // Null: the endpoint makes its own context, as a separate process would.
  explicit RpcEndpoint(zmq::context_t* context = nullptr);
  ~RpcEndpoint();

  RpcEndpoint(const RpcEndpoint&) = delete;
  RpcEndpoint& operator=(const RpcEndpoint&) = delete;

  // Before Start. "tcp://127.0.0.1:*" takes a free port. Returns the bound
  // endpoint ("tcp://127.0.0.1:41234").
  std::string Bind(const std::string& endpoint = "tcp://127.0.0.1:*");
  std::string Endpoint() const;
  int Port() const;

  void Start();
  void Stop();

  void AddService(std::shared_ptr<RpcService> service);
  // The service of that name, made empty if it does not exist yet.
  RpcService& Service(const std::string& name);

  void SetKnobs(const std::string& service, const std::string& method, const MethodKnobs& knobs);
  void ClearKnobs();

  // While held, replies wait; released ones go out at once, in arrival order
  // or reversed.
  void SetHoldReplies(bool hold);
  std::size_t HeldReplyCount() const;
  std::size_t ReleaseHeldReplies(bool reverseOrder);

  // Every well-formed request, in arrival order (off: keep nothing).
  void SetRecording(bool on);
  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  void ClearRequests();
  // Requests that were not [identity][empty][8-byte id][header][payload].
  std::uint64_t MalformedRequestCount() const;
  // Messages sent to clients (a duplicate counts twice).
  std::uint64_t MessagesSent() const;
  // Calls of one method so far (what failNth counts).
  std::uint64_t CallCount(const std::string& service, const std::string& method) const;

  bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const;
  bool WaitForMessagesSent(std::uint64_t count, std::chrono::milliseconds bound) const;
  bool WaitForHeldReplies(std::size_t count, std::chrono::milliseconds bound) const;

private:
  using Frames = std::vector<std::string>;
  struct Outgoing {
    std::string peer;
    std::vector<Frames> messages; // each without the peer frame
    std::function<void()> afterSent;
  };

  void Run();
  void Wake();
  void HandleRequest(std::vector<zmq::message_t>& frames);
  void SendOutgoing(Outgoing& outgoing);
  bool SendDue(); // whether it sent anything

  zmq::context_t* mContext;
  bool mOwnsContext;
  std::unique_ptr<zmq::socket_t> mRouter;
  std::string mEndpoint;
  int mPort = 0;
  int mWakeFd = -1;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  mrpc::rpc_request_header mHeader; // the endpoint thread's, reused

  // Guards everything below.
  mutable std::mutex mLock;
  mutable std::condition_variable mChanged;
  std::map<std::string, std::shared_ptr<RpcService>> mServices;
  std::map<std::pair<std::string, std::string>, MethodKnobs> mKnobs;
  std::map<std::pair<std::string, std::string>, std::uint64_t> mCallCounts;
  bool mHold = false;
  std::vector<Outgoing> mHeld;
  std::multimap<std::chrono::steady_clock::time_point, Outgoing> mScheduled;
  std::vector<Outgoing> mReleased;
  bool mRecording = true;
  std::vector<RecordedRequest> mRequests;
  std::uint64_t mMalformed = 0;
  std::uint64_t mSent = 0;
};

} // namespace Aldervine::Simulator
