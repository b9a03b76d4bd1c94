#pragma once

// The simulated instrument on the network: the RPC endpoint on a port, the
// notification stream on the port + 1, and the instrument behind both.

#include "simulator/Instrument.h"
#include "simulator/Publisher.h"
#include "simulator/RpcEndpoint.h"

#include <zmq.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Aldervine::Simulator {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 50000; // 0: a free pair of ports (port, port + 1)
  InstrumentOptions instrument;
  // Ready-made notices (Notices.h: name, object id) published to every new subscriber.
  std::vector<std::pair<std::string, int64_t>> noticesOnSubscribe;
};

class SimulatorServer {
public:
  explicit SimulatorServer(const ServerOptions& options);
  ~SimulatorServer();
  SimulatorServer(const SimulatorServer&) = delete;
  SimulatorServer& operator=(const SimulatorServer&) = delete;

  // Binds both sockets and starts serving; throws std::runtime_error naming
  // the address when a port is taken.
  void Start();
  // Publishes the quit notice (when asked) and stops.
  void Stop(bool publishQuit = true);

  int Port() const { return mPort; }
  std::string RpcAddress() const;
  std::string NotificationAddress() const;

  Instrument& GetInstrument() { return *mInstrument; }
  Publisher& Notifications() { return *mPublisher; }
  // Transport switches: delays, lost replies, malformed frames, held replies.
  RpcEndpoint& Endpoint() { return *mEndpoint; }

  // Transport faults by "Service.Method".
  void SetDelay(const std::string& method, int milliseconds);
  void DropReplies(const std::string& method, bool drop);
  void FailNthCallInTransport(const std::string& method, int nth);
  void SetReplyFault(const std::string& method, ReplyFault fault);
  // Replies of the method wait (the call is served, its notices are out)
  // until Endpoint().ReleaseHeldReplies; Endpoint().WaitForHeldReplies
  // tells when one is waiting. For a disconnection in the middle of an action.
  void HoldReplies(const std::string& method, bool hold);
  void ClearTransportFaults();

private:
  void Register();
  MethodKnobs& Knobs(const std::string& method, std::string& service, std::string& name);

  ServerOptions mOptions;
  zmq::context_t mContext{1};
  std::unique_ptr<Publisher> mPublisher;
  std::unique_ptr<Instrument> mInstrument;
  std::unique_ptr<RpcEndpoint> mEndpoint;
  int mPort = 0;
  bool mRunning = false;

  std::mutex mKnobsLock;
  std::map<std::string, MethodKnobs> mKnobs;
};

} // namespace Aldervine::Simulator
