// Construction, connection, identification and the connection listeners.

#include "core/API/Client/Client.h"

#include "core/API/API.h"
#include "core/API/Client/HostAddress.h"
#include "core/API/Client/RemoteEventManager.h"
#include "core/API/Client/RemoteFileSystem.h"
#include "core/API/Client/RemoteObject.h"
#include "core/API/Client/RemotePerformanceMixerFeedback.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Util/Logger.h"
#include "core/Util/NotificationFrame.h"
#include "core/Util/STLHelper.h"

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/EventMessages.mrpc.h"
#include "API/Message/FileSystemMessages.mrpc.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "API/Message/UndoMessages.mrpc.h"

#include "library/mrpc/mrpc.h"

#include <Poco/Event.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/HostEntry.h>

#include <cstdio>
#include <exception>

namespace Aldervine {

namespace {

// Each connection binds its own stop endpoint: an inproc name is released
// only when its socket is reaped, which may come after the next Connect.
std::atomic<unsigned> sStopEndpointSerial{0};

// Each stub gets its own channel from the application, all on the same endpoint.
template <class Stub>
void MakeStub(std::unique_ptr<Stub>& stub, mrpc::application& application, const std::string& endpoint) {
  stub.reset(new Stub(application.create_rpc_channel(endpoint), true));
}

} // namespace

// The remote managers are made first; the RPC application then runs on the process-wide ZeroMQ
// context, which is created here if this is the first request for it.
Client::Client() : Thread("Client") {
  mEventManager = std::make_unique<RemoteEventManager>(this);
  mFileSystem = std::make_unique<RemoteFileSystem>(this);
  mrpc::application::options options;
  options.worker_threads = 3;
  options.context = API::GetZeroMQContext();
  options.io_threads = 1;
  mRpcApplication = std::make_unique<mrpc::application>(options);
}

Client::~Client() {
  // Closes and joins first, so the client thread no longer touches sockets or services while they
  // are destroyed.
  CloseAndStopThread();
  DoPendingDeleteObjects();
  DeleteRetiredServices();
  // The stubs' channels are connections of the runtime: they go first.
  mClientService.reset();
  mObjectService.reset();
  mParameterDescriptorService.reset();
  mUndoService.reset();
  mEventService.reset();
  mSoundLibraryService.reset();
  mFileSystemService.reset();
  // Exceptions from terminate are logged and swallowed, so none escapes the destructor.
  try {
    mRpcApplication->terminate();
  } catch (...) {
    Logger::WriteFormattedToSystemLogger("Uncaught exception in shutting down rpc application");
  }
  mRpcApplication.reset();
}

void Client::CloseAndStopThread() {
  Close();
  // A thread that closed the connection itself may still be returning.
  if (!IsClientThread())
    StopThread(-1);
}

const char* Client::GetRequiredApiName() { return ""; }

int Client::GetRequiredApiVersion() { return 0; }

void Client::RegisterAdditionalServices() {}

int Client::Connect(const std::string& name, const std::string& host, int port, const std::string& product) {
  // A trailing dot is dropped before resolution: "host.local." becomes "host.local".
  std::string resolvedHost = host;
  if (!resolvedHost.empty() && resolvedHost.back() == '.')
    resolvedHost.pop_back();
  std::string hostText = resolvedHost;
  try {
    const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(
        resolvedHost, Poco::Net::DNS::DNS_HINT_AI_CANONNAME | Poco::Net::DNS::DNS_HINT_AI_ADDRCONFIG);
    hostText = ChooseEndpointHost(resolvedHost, entry.addresses());
  } catch (const std::exception& e) {
    LF_LOG("%s", e.what());
    return 1;
  }
  // Notifications use the next port: port 5000 gives RPC on 5000 and notifications on 5001.
  return Connect(name, FormatTcpEndpoint(hostText, port), FormatTcpEndpoint(hostText, port + 1), product);
}

// Returns 0 on success and 1 on any failure, including a refused call; the client must be closed
// and the call must come from another thread.
int Client::Connect(const std::string& name, const std::string& rpcEndpoint,
                    const std::string& notificationEndpoint, const std::string& product) {
  // Replacing the sockets of a running notification thread would pull them
  // from under it.
  if (!IsConnectionClosed() || IsClientThread()) {
    LF_LOG("Client::Connect(%s) refused: the client is not closed", notificationEndpoint.c_str());
    return 1;
  }
  // The thread of an earlier connection that ended itself is joined, and
  // what it left for deletion is deleted, before anything is replaced.
  StopThread(-1);
  DeleteRetiredServices();
  DoPendingDeleteObjects();

  mName = name;
  mRpcEndpoint = rpcEndpoint;
  mNotificationEndpoint = notificationEndpoint;

  zmq::context_t* context = API::GetZeroMQContext();
  try {
    if (context == nullptr)
      throw zmq::error_t();
    // The previous connection's sockets are released before new ones are made.
    mSubscribeSocket.reset();
    mStopSocket.reset();
    mSubscribeSocket = std::make_unique<zmq::socket_t>(*context, zmq::socket_type::sub);
    mStopSocket = std::make_unique<zmq::socket_t>(*context, zmq::socket_type::pair);
    // A high-water mark of 0 means ZeroMQ queues incoming notifications without limit.
    mSubscribeSocket->set(zmq::sockopt::rcvhwm, 0);
    // A notification larger than any real one is refused by ZeroMQ before
    // it is allocated (the publisher's connection is then dropped and made
    // again; the heartbeat covers the gap).
    mSubscribeSocket->set(zmq::sockopt::maxmsgsize, static_cast<int64_t>(kMaxNotificationFrameBytes));
    mNumSilentPolls = 0;
    // The name joins this object's address with a process-wide serial, so repeated Connects on one
    // client bind distinct names, for example serial 3 and then serial 4.
    char stopEndpoint[128];
    std::snprintf(stopEndpoint, sizeof stopEndpoint, "inproc://%p:%u", static_cast<void*>(this),
                  sStopEndpointSerial.fetch_add(1));
    mStopEndpoint = stopEndpoint;
    mStopSignalEndpoint = mStopEndpoint;
    mStopSocket->bind(mStopEndpoint);
    // Linger 0 drops pending messages at once when a socket closes.
    mSubscribeSocket->set(zmq::sockopt::linger, 0);
    mStopSocket->set(zmq::sockopt::linger, 0);
    mSubscribeSocket->set(zmq::sockopt::ipv6, 1);
    mSubscribeSocket->connect(mNotificationEndpoint);
    // The empty prefix subscribes to every message.
    mSubscribeSocket->set(zmq::sockopt::subscribe, "");
  } catch (const zmq::error_t& e) {
    Logger::WriteFormattedToSystemLogger("Client::Connect(%s) failed: %s", mNotificationEndpoint.c_str(), e.what());
    // false: the subscribe socket may not have connected yet, so no disconnect is attempted.
    UndoSockets(false);
    return 1;
  }

  try {
    MakeStub(mClientService, *mRpcApplication, mRpcEndpoint);
    MakeStub(mObjectService, *mRpcApplication, mRpcEndpoint);
    MakeStub(mParameterDescriptorService, *mRpcApplication, mRpcEndpoint);
    MakeStub(mUndoService, *mRpcApplication, mRpcEndpoint);
    MakeStub(mEventService, *mRpcApplication, mRpcEndpoint);
    MakeStub(mSoundLibraryService, *mRpcApplication, mRpcEndpoint);
    MakeStub(mFileSystemService, *mRpcApplication, mRpcEndpoint);
    RegisterAdditionalServices();
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Client::Connect(%s) failed: %s", mRpcEndpoint.c_str(), e.what());
    UndoSockets(true);
    return 1;
  }

  // 0 marks failure: the id is set only when Add answers RESULT_OK, and Add is skipped entirely
  // when identification fails.
  mClientID = 0;
  if (VerifyProductAndVersion(product) == 0) {
    MirxProtocolMessage::ClientAddRequest request;
    request.set_name(mName);
    MirxProtocolMessage::ClientAddResponse response;
    try {
      mClientService->Add(request, &response, static_cast<long>(mRpcTimeout));
      if (response.result() == MirxProtocolMessage::RESULT_OK)
        mClientID = response.client_id();
    } catch (const std::exception& e) {
      Logger::WriteFormattedToSystemLogger("Client::Add. MRPC Error: %s\n", e.what());
    }
  }

  if (mClientID == 0) {
    UndoSockets(true);
    return 1;
  }

  // Order here: marked open, listener registry opened, poll set built (index 0 subscribe, 1 stop),
  // services made, thread started, listeners told.
  mWasConnectionClosed = false;
  mListenerRegistry.Open();
  mPollItems[0] = zmq::pollitem_t{mSubscribeSocket->handle(), 0, ZMQ_POLLIN, 0};
  mPollItems[1] = zmq::pollitem_t{mStopSocket->handle(), 0, ZMQ_POLLIN, 0};
  // The services of the connection are made before the thread starts, so
  // that a close by the instrument on that thread cannot meet them half
  // built. Nothing is lost meanwhile: notifications queue in the socket.
  {
    // Built outside the lock and swapped in under it, so readers of the library never wait on its
    // construction.
    auto library = std::make_shared<RemoteSoundLibrary>(this);
    std::lock_guard<std::mutex> lock(mSoundLibraryMutex);
    mSoundLibrary = std::move(library);
  }
  mPerformanceMixerFeedback = std::make_unique<RemotePerformanceMixerFeedback>(this);
  StartThread(5, kPolicyNormal, -1);
  // Listeners are told on the connecting thread, after the client thread has started.
  TellConnectionListeners(&ConnectionListener::ConnectedToServer);
  return 0;
}

// Errors from disconnect and unbind are ignored; the poll items are emptied so no stale socket
// handle remains in them.
void Client::UndoSockets(bool disconnectNotification) {
  if (mSubscribeSocket && disconnectNotification && !mNotificationEndpoint.empty()) {
    try {
      mSubscribeSocket->disconnect(mNotificationEndpoint);
    } catch (const zmq::error_t&) {
      // The socket is closed below either way.
    }
  }
  if (mStopSocket && !mStopEndpoint.empty()) {
    try {
      mStopSocket->unbind(mStopEndpoint);
    } catch (const zmq::error_t&) {
    }
  }
  mSubscribeSocket.reset();
  mStopSocket.reset();
  mPollItems[0] = zmq::pollitem_t{};
  mPollItems[1] = zmq::pollitem_t{};
}

// Returns 0 on a match, 1 with no stub or on a call error or non-OK result, 2 for a wrong API name
// or version, and 3 for a wrong product. An empty product accepts any.
int Client::VerifyProductAndVersion(const std::string& product) {
  if (!mClientService)
    return 1;
  MirxProtocolMessage::ClientIdentifyServerRequest request;
  MirxProtocolMessage::ClientIdentifyServerResponse response;
  try {
    mClientService->IdentifyServer(request, &response, static_cast<long>(mRpcTimeout));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Client::IdentifyServer. MRPC Error: %s\n", e.what());
    return 1;
  }
  if (response.result() != MirxProtocolMessage::RESULT_OK)
    return 1;
  const char* requiredName = GetRequiredApiName();
  const int requiredVersion = GetRequiredApiVersion();
  if (response.api_name() == requiredName && response.api_version() == requiredVersion) {
    // Product details are stored even when the product check below then returns 3.
    mProductName = response.product_name();
    mProductNameCode = response.product_name_code();
    mProductVersion = response.product_version();
    if (product.empty() || mProductName == product)
      return 0;
    Logger::WriteFormattedToSystemLogger("Incorrect server product %s doesn't match required %s\n",
                                         mProductName.c_str(), product.c_str());
    return 3;
  }
  Logger::WriteFormattedToSystemLogger("Incorrect server API: %s version %d doesn't match required %s version %d\n",
                                       response.api_name().c_str(), response.api_version(), requiredName,
                                       requiredVersion);
  return 2;
}

bool Client::AddConnectionListener(ConnectionListener* listener) {
  std::lock_guard<std::mutex> lock(mConnectionListenerMutex);
  // A duplicate returns false and is not added to the notifier a second time.
  if (!STLHelper::push_back_unique(mConnectionListenerVector, listener))
    return false;
  mConnectionListeners.Add(listener);
  return true;
}

void Client::RemoveConnectionListener(ConnectionListener* listener) {
  {
    std::lock_guard<std::mutex> lock(mConnectionListenerMutex);
    auto it = std::find(mConnectionListenerVector.begin(), mConnectionListenerVector.end(), listener);
    // An unknown listener returns here without touching the notifier.
    if (it == mConnectionListenerVector.end())
      return;
    mConnectionListenerVector.erase(it);
  }
  // Waits (without the lock) for a call of this listener on another thread.
  mConnectionListeners.Remove(listener);
}

void Client::TellConnectionListeners(void (ConnectionListener::*call)(Client*)) {
  mConnectionListeners.Notify([this, call](ConnectionListener* listener) { (listener->*call)(this); });
}

RemoteSoundLibrary* Client::GetSoundLibrary() const {
  std::lock_guard<std::mutex> lock(mSoundLibraryMutex);
  // The raw pointer does not keep the library alive; GetSoundLibraryShared hands out shared
  // ownership instead.
  return mSoundLibrary.get();
}

std::shared_ptr<RemoteSoundLibrary> Client::GetSoundLibraryShared() const {
  std::lock_guard<std::mutex> lock(mSoundLibraryMutex);
  return mSoundLibrary;
}

// Run at the start of Connect and in the destructor; both first join any thread that could still
// be using these objects.
void Client::DeleteRetiredServices() {
  mRetiredSoundLibrary.reset();
  mRetiredPerformanceMixerFeedback.reset();
}

} // namespace Aldervine
