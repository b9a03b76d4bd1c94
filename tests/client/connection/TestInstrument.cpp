/*
 * Serves a scripted instrument for loopback tests: an RPC endpoint whose handlers answer from
 * state the test sets under mLock, plus a ZeroMQ PUB socket for notifications. The constructor
 * binds both sockets, installs the handlers, starts the endpoint and then a thread that publishes
 * checkpoint notices held back until their reply is out. Every send goes through PublishBytes
 * under mPublisherLock, because handlers, the ping thread, the deferred thread and the test itself
 * may all publish, and a ZeroMQ socket must not be used from two threads at once. The destructor
 * stops pings, then the deferred thread, then the endpoint.
 */
#include "TestInstrument.h"

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "ProductMessages.pb.h"

#include <stdexcept>

namespace lftest {

namespace MPM = MirxProtocolMessage;
using Aldervine::Simulator::RpcReply;
using Aldervine::Simulator::RpcService;

namespace {

int PortOf(const std::string& endpoint) { return std::stoi(endpoint.substr(endpoint.rfind(':') + 1)); }

} // namespace

TestInstrument::TestInstrument(bool adjacentPorts) {
  // Linger 0 keeps closing the socket from blocking on unsent messages at teardown; a high-water
  // mark of 0 means no limit, so a slow subscriber does not make the publisher drop notices.
  mPublisher.set(zmq::sockopt::linger, 0);
  mPublisher.set(zmq::sockopt::sndhwm, 0);
  if (!adjacentPorts) {
    // The "*" port asks for an ephemeral port; last_endpoint then reports the one actually bound.
    mRpcEndpoint = mEndpoint.Bind("tcp://127.0.0.1:*");
    mPublisher.bind("tcp://127.0.0.1:*");
    mNotificationEndpoint = mPublisher.get(zmq::sockopt::last_endpoint);
  } else {
    // An ephemeral notification port whose predecessor is free as well.
    for (int attempt = 0;; ++attempt) {
      // Each attempt binds the publisher first and then tries the port just below it for RPC. If
      // that bind throws zmq::error_t, the publisher port is unbound and a new pair is tried;
      // attempts 0 to 50 retry, and attempt 51 rethrows, so at most 52 pairs are tried.
      mPublisher.bind("tcp://127.0.0.1:*");
      const std::string bound = mPublisher.get(zmq::sockopt::last_endpoint);
      const int port = PortOf(bound);
      try {
        mRpcEndpoint = mEndpoint.Bind("tcp://127.0.0.1:" + std::to_string(port - 1));
        mNotificationEndpoint = bound;
        break;
      } catch (const zmq::error_t&) {
        if (attempt > 50)
          throw;
        mPublisher.unbind(bound);
      }
    }
  }
  // Derived from the endpoint string in both branches, so it is correct whichever way the ports
  // were chosen.
  mRpcPort = PortOf(mRpcEndpoint);
  // The services are installed before the endpoint starts, and the deferred thread, which waits on
  // the endpoint, is started last.
  InstallServices();
  mEndpoint.Start();
  mDeferredThread = std::thread([this] { DeferredLoop(); });
}

// Pings stop first so no ping thread publishes during teardown. mStopping is set under mLock so
// that DeferredLoop's wait predicate sees it. Notices still queued are dropped, because the loop
// tests mStopping before popping, and the join can take up to the 10 s wait of a notice already
// popped.
TestInstrument::~TestInstrument() {
  StopPings();
  {
    std::lock_guard<std::mutex> lock(mLock);
    mStopping = true;
  }
  mDeferredChanged.notify_all();
  mDeferredThread.join();
  mEndpoint.Stop();
}

void TestInstrument::InstallServices() {
  RpcService& client = mEndpoint.Service("ClientService");
  client.AddTypedMethod<MPM::ClientIdentifyServerRequest, MPM::ClientIdentifyServerResponse>(
      "IdentifyServer", [this](const auto&, auto& response) {
        std::lock_guard<std::mutex> lock(mLock);
        response.set_result(static_cast<MPM::QueryResult>(mIdentity.result));
        response.set_api_name(mIdentity.apiName);
        response.set_api_version(mIdentity.apiVersion);
        response.set_product_name(mIdentity.productName);
        response.set_product_name_code(mIdentity.productNameCode);
        response.set_product_version(mIdentity.productVersion);
        return RpcReply::Ok();
      });
  // Replies with whatever SetAddReply last set, which defaults to result 0 and client id 7.
  client.AddTypedMethod<MPM::ClientAddRequest, MPM::ClientAddResponse>("Add", [this](const auto&, auto& response) {
    std::lock_guard<std::mutex> lock(mLock);
    response.set_result(static_cast<MPM::QueryResult>(mAddResult));
    response.set_client_id(mClientID);
    return RpcReply::Ok();
  });
  // Remove and SetDateTime accept any request and change no state here; they still show up in
  // Calls and Requests through the endpoint's own records.
  client.AddTypedMethod<MPM::ClientRemoveRequest, MPM::ClientRemoveResponse>(
      "Remove", [](const auto&, auto&) { return RpcReply::Ok(); });
  client.AddTypedMethod<MPM::SetDateTimeRequest, MPM::SetDateTimeResponse>(
      "SetDateTime", [](const auto&, auto&) { return RpcReply::Ok(); });
  client.AddTypedMethod<MPM::CheckpointRequest, MPM::CheckpointResponse>(
      "Checkpoint", [this](const auto&, auto& response) {
        MPM::ServerPublishMessage notice;
        CheckpointNotice when;
        {
          std::lock_guard<std::mutex> lock(mLock);
          response.set_checkpoint_id(mNextCheckpoint);
          notice.set_object_id(1);
          notice.mutable_checkpoint()->set_checkpoint_id(mNextCheckpoint);
          ++mNextCheckpoint;
          when = mCheckpointNotice;
        }
        if (when == CheckpointNotice::BeforeReply) {
          Publish(notice);
        } else if (when == CheckpointNotice::AfterReply) {
          std::lock_guard<std::mutex> lock(mLock);
          mDeferred.push_back(Deferred{mEndpoint.MessagesSent() + 1, notice});
          mDeferredChanged.notify_all();
        }
        return RpcReply::Ok();
      });

  RpcService& objects = mEndpoint.Service("ObjectService");
  // Starts at RESULT_NO_OBJECT and scans every object without stopping, so when several share a
  // path, the highest id wins because the map iterates in ascending id order.
  objects.AddTypedMethod<MPM::GetIDRequest, MPM::GetIDResponse>("GetID", [this](const auto& request, auto& response) {
    std::lock_guard<std::mutex> lock(mLock);
    response.set_result(MPM::RESULT_NO_OBJECT);
    for (const auto& [id, digest] : mObjects) {
      if (digest.full_path() == request.object_path()) {
        response.set_result(MPM::RESULT_OK);
        response.set_object_id(id);
      }
    }
    return RpcReply::Ok();
  });
  // The request's path selects by id when it has one, otherwise by full path. The whole stored
  // digest is copied into the response, so its result field is whatever the test stored, not one
  // set here.
  objects.AddTypedMethod<MPM::GetDigestRequest, MPM::GetDigestResponse>(
      "GetDigest", [this](const auto& request, auto& response) {
        std::lock_guard<std::mutex> lock(mLock);
        response.set_result(MPM::RESULT_NO_OBJECT);
        for (const auto& [id, digest] : mObjects) {
          const bool match = request.object_path().has_id() ? request.object_path().id() == id
                                                            : request.object_path().path() == digest.full_path();
          if (match)
            response = digest;
        }
        return RpcReply::Ok();
      });
  // Returns the targets in the order given to SetModulationTargets, or none if it was never
  // called.
  objects.AddTypedMethod<MPM::CollectModulationTargetsRequest, MPM::CollectModulationTargetsResponse>(
      "CollectModulationTargets", [this](const auto&, auto& response) {
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& digest : mModulationTargets)
          *response.add_digest() = digest;
        return RpcReply::Ok();
      });

  // Answers with one default-constructed digest per requested id, so the count matches the request
  // but every digest is empty.
  mEndpoint.Service("ParameterDescriptorService")
      .AddTypedMethod<MPM::GetParameterDescriptorMultipleDigestsRequest,
                      MPM::GetParameterDescriptorMultipleDigestsResponse>(
          "GetMultipleDigests", [](const auto& request, auto& response) {
            for (int i = 0; i < request.value_descriptor_id_size(); ++i)
              response.add_digest();
            return RpcReply::Ok();
          });

  // Returns two collections. The first UUID is built with an explicit length of 16, because it
  // contains a zero byte at which a plain C-string conversion would stop after 4 bytes. The second
  // UUID is only 5 bytes long.
  mEndpoint.Service("SoundLibraryService")
      .AddTypedMethod<MPM::GetAllCollectionInfoRequest, MPM::GetAllCollectionInfoResponse>(
          "GetAllCollectionInfo", [](const auto&, auto& response) {
            auto* info = response.add_collection_info();
            info->set_name("Factory");
            info->set_uuid(std::string("\x01\x02\x03\x04\x00\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16));
            info->set_storage_size_bytes(1000);
            auto* shortUuid = response.add_collection_info(); // refused: not 16 bytes
            shortUuid->set_name("Broken");
            shortUuid->set_uuid("short");
            return RpcReply::Ok();
          });

  // Both product methods accept any request and reply Ok; tests that need an unanswered call
  // withhold the reply at the endpoint instead.
  RpcService& product = mEndpoint.Service("ProductService");
  product.AddTypedMethod<MPM::Orlune::ShowPopupMessageRequest, MPM::Orlune::ShowPopupMessageResponse>(
      "ShowPopupMessage", [](const auto&, auto&) { return RpcReply::Ok(); });
  product.AddTypedMethod<MPM::Orlune::PreventActivityRequest, MPM::Orlune::PreventActivityResponse>(
      "PreventActivity", [](const auto&, auto&) { return RpcReply::Ok(); });
}

// Each setter takes mLock and affects only replies produced after it returns.
void TestInstrument::SetIdentity(const Identity& identity) {
  std::lock_guard<std::mutex> lock(mLock);
  mIdentity = identity;
}

void TestInstrument::SetAddReply(int result, int32_t clientId) {
  std::lock_guard<std::mutex> lock(mLock);
  mAddResult = result;
  mClientID = clientId;
}

void TestInstrument::SetCheckpointNotice(CheckpointNotice notice) {
  std::lock_guard<std::mutex> lock(mLock);
  mCheckpointNotice = notice;
}

void TestInstrument::AddObject(const MPM::GetDigestResponse& digest) {
  std::lock_guard<std::mutex> lock(mLock);
  // Objects are keyed by the digest's own object id, so adding the same id twice replaces the
  // earlier digest.
  mObjects[digest.object_id()] = digest;
}

void TestInstrument::RemoveObject(int64_t id) {
  std::lock_guard<std::mutex> lock(mLock);
  // Erasing an id that was never added does nothing.
  mObjects.erase(id);
}

void TestInstrument::SetModulationTargets(const std::vector<MPM::GetDigestResponse>& digests) {
  std::lock_guard<std::mutex> lock(mLock);
  mModulationTargets = digests;
}

void TestInstrument::Publish(const MPM::ServerPublishMessage& message) { PublishBytes(message.SerializeAsString()); }

// A separate lock from mLock, so a handler can publish without holding the state lock, as
// Checkpoint does.
void TestInstrument::PublishBytes(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mPublisherLock);
  mPublisher.send(zmq::buffer(bytes), zmq::send_flags::none);
}

// Ping and quit notices are addressed to object id 1 and carry an empty payload that only marks
// their kind.
void TestInstrument::PublishPing() {
  MPM::ServerPublishMessage ping;
  ping.set_object_id(1);
  ping.mutable_server_ping();
  Publish(ping);
}

void TestInstrument::PublishQuit() {
  MPM::ServerPublishMessage quit;
  quit.set_object_id(1);
  quit.mutable_server_quitting();
  Publish(quit);
}

// A second StartPings while already pinging returns without starting another thread.
void TestInstrument::StartPings() {
  std::lock_guard<std::mutex> lock(mPingLock);
  if (mPinging)
    return;
  mPinging = true;
  mPingThread = std::thread([this] { PingLoop(); });
}

// The flag is cleared under mPingLock before the notify, so the loop's predicate sees it. The join
// happens after the lock is released, because PingLoop needs mPingLock to leave its wait.
void TestInstrument::StopPings() {
  {
    std::lock_guard<std::mutex> lock(mPingLock);
    if (!mPinging)
      return;
    mPinging = false;
  }
  mPingChanged.notify_all();
  mPingThread.join();
}

// The first ping goes out at once and then one follows every 250 ms. The lock is released around
// PublishPing so a send never holds up StopPings, and the predicate wait returns early as soon as
// pinging stops.
void TestInstrument::PingLoop() {
  std::unique_lock<std::mutex> lock(mPingLock);
  while (mPinging) {
    lock.unlock();
    PublishPing();
    lock.lock();
    // The instrument's heartbeat period, not a synchronisation.
    mPingChanged.wait_for(lock, std::chrono::milliseconds(250), [this] { return !mPinging; });
  }
}

// Notices are published strictly first in, first out. mLock is released while waiting and
// publishing, so handlers, including the Checkpoint whose reply is awaited, can run meanwhile. The
// wait's outcome is not checked, so a notice is published once the call returns even if the count
// was never reached within 10 s.
void TestInstrument::DeferredLoop() {
  std::unique_lock<std::mutex> lock(mLock);
  for (;;) {
    mDeferredChanged.wait(lock, [this] { return mStopping || !mDeferred.empty(); });
    if (mStopping)
      return;
    Deferred next = mDeferred.front();
    mDeferred.pop_front();
    lock.unlock();
    mEndpoint.WaitForMessagesSent(next.afterMessagesSent, std::chrono::seconds(10));
    Publish(next.message);
    lock.lock();
  }
}

// Delegates to the endpoint's own per-method count.
std::uint64_t TestInstrument::Calls(const std::string& service, const std::string& method) const {
  return mEndpoint.CallCount(service, method);
}

// Copies the endpoint's recorded requests that match both names, keeping the order in which the
// endpoint recorded them.
std::vector<Aldervine::Simulator::RecordedRequest> TestInstrument::Requests(const std::string& service,
                                                                            const std::string& method) const {
  std::vector<Aldervine::Simulator::RecordedRequest> result;
  for (auto& request : mEndpoint.Requests())
    if (request.service == service && request.method == method)
      result.push_back(request);
  return result;
}

} // namespace lftest
