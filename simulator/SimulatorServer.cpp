/*
 * Wires an Instrument to the RPC endpoint and the notification publisher. Start binds the
 * endpoint, binds the publisher on the next port up, registers each instrument method as a handler
 * and starts both. The transport switches are kept per "Service.Method" under mKnobsLock and
 * pushed whole to the endpoint after every change. The endpoint is made in Start, so the switch
 * setters need Start to have run.
 */
#include "simulator/SimulatorServer.h"

#include "core/Util/Logger.h"

#include <stdexcept>

namespace Aldervine::Simulator {

namespace {

std::string Address(const std::string& host, int port) { return "tcp://" + host + ":" + std::to_string(port); }

} // namespace

SimulatorServer::SimulatorServer(const ServerOptions& options) : mOptions(options) {
  mPublisher = std::make_unique<Publisher>(mContext);
  mInstrument = std::make_unique<Instrument>(options.instrument, *mPublisher);
  if (!options.noticesOnSubscribe.empty())
    mPublisher->SetOnSubscribe([this] {
      for (const auto& [name, id] : mOptions.noticesOnSubscribe)
        mInstrument->PublishNotice(name, id);
    });
}

SimulatorServer::~SimulatorServer() { Stop(false); }

void SimulatorServer::Start() {
  // With port 0 both ports are free ones: bind the RPC port anywhere, then
  // try its neighbour for the notifications, and start over when it is taken.
  for (int attempt = 0;; ++attempt) {
    // Each try gets a new endpoint, so a failed one gives up its port before the next wildcard
    // bind.
    mEndpoint = std::make_unique<RpcEndpoint>(&mContext);
    try {
      mEndpoint->Bind(mOptions.port == 0 ? "tcp://" + mOptions.bind + ":*" : Address(mOptions.bind, mOptions.port));
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot bind " + Address(mOptions.bind, mOptions.port) + ": " + e.what());
    }
    mPort = mEndpoint->Port();
    try {
      mPublisher->Bind(Address(mOptions.bind, mPort + 1));
      break;
    } catch (const std::exception& e) {
      mEndpoint.reset();
      if (mOptions.port != 0 || attempt >= 100)
        throw std::runtime_error("cannot bind " + Address(mOptions.bind, mPort + 1) + ": " + e.what());
    }
  }
  // Handlers are registered before the endpoint thread starts.
  Register();
  mEndpoint->Start();
  mPublisher->Start();
  mRunning = true;
}

void SimulatorServer::Stop(bool publishQuit) {
  if (!mRunning)
    return;
  mRunning = false;
  // The publisher stops first, so the quit notice goes out while the endpoint still runs.
  mPublisher->Stop(publishQuit);
  mEndpoint->Stop();
}

std::string SimulatorServer::RpcAddress() const { return Address(mOptions.bind, mPort); }
std::string SimulatorServer::NotificationAddress() const { return Address(mOptions.bind, mPort + 1); }

void SimulatorServer::Register() {
  for (const auto& [service, method] : mInstrument->Methods()) {
    // Actions that follow a reply (the checkpoint notice) run once the endpoint has sent it.
    mEndpoint->Service(service).AddMethod(method, [this, service = service, method = method](const std::string& bytes) {
      return mInstrument->Handle(service, method, bytes);
    });
  }
}

MethodKnobs& SimulatorServer::Knobs(const std::string& method, std::string& service, std::string& name) {
  // Splits at the first dot: "Stage.Move" gives service "Stage" and name "Move", and text without
  // a dot is all service with an empty name. The returned entry holds every switch set for that
  // method so far, so each setter changes one field and sends the merged set.
  const size_t dot = method.find('.');
  service = method.substr(0, dot);
  name = dot == std::string::npos ? std::string() : method.substr(dot + 1);
  return mKnobs[method];
}

void SimulatorServer::SetDelay(const std::string& method, int milliseconds) {
  std::lock_guard<std::mutex> guard(mKnobsLock);
  std::string service, name;
  MethodKnobs& k = Knobs(method, service, name);
  k.delayMs = milliseconds;
  mEndpoint->SetKnobs(service, name, k);
}

void SimulatorServer::DropReplies(const std::string& method, bool drop) {
  std::lock_guard<std::mutex> guard(mKnobsLock);
  std::string service, name;
  MethodKnobs& k = Knobs(method, service, name);
  k.dropReply = drop;
  mEndpoint->SetKnobs(service, name, k);
}

void SimulatorServer::FailNthCallInTransport(const std::string& method, int nth) {
  std::lock_guard<std::mutex> guard(mKnobsLock);
  std::string service, name;
  MethodKnobs& k = Knobs(method, service, name);
  // Counts from now: after 3 calls, nth 2 gives failNth 5, so the second call from now fails and
  // only that one.
  k.failNth = static_cast<int>(mEndpoint->CallCount(service, name)) + nth;
  mEndpoint->SetKnobs(service, name, k);
}

void SimulatorServer::SetReplyFault(const std::string& method, ReplyFault fault) {
  std::lock_guard<std::mutex> guard(mKnobsLock);
  std::string service, name;
  MethodKnobs& k = Knobs(method, service, name);
  k.fault = fault;
  mEndpoint->SetKnobs(service, name, k);
}

void SimulatorServer::HoldReplies(const std::string& method, bool hold) {
  std::lock_guard<std::mutex> guard(mKnobsLock);
  std::string service, name;
  MethodKnobs& k = Knobs(method, service, name);
  k.hold = hold;
  mEndpoint->SetKnobs(service, name, k);
}

void SimulatorServer::ClearTransportFaults() {
  std::lock_guard<std::mutex> guard(mKnobsLock);
  mKnobs.clear();
  // Call counts survive the clear.
  mEndpoint->ClearKnobs();
}

} // namespace Aldervine::Simulator
