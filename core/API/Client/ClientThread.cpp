// The "Client" thread: notification passes, heartbeat, checkpoints, closing.

#include "core/API/Client/Client.h"

#include "core/API/API.h"
#include "core/API/Client/RemoteObject.h"
#include "core/API/Client/RemotePerformanceMixerFeedback.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Util/Logger.h"
#include "core/Util/NotificationFrame.h"
#include "core/Util/TimeUtil.h"

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/ServerMessages.pb.h"

#include <Poco/Event.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>

namespace Aldervine {

namespace {

// The client whose "Client" thread is the calling thread, if any.
thread_local const Client* tClientOfThisThread = nullptr;

bool IsValidPathElement(const std::string& name) {
  return name.find('|') == std::string::npos && name.find('\n') == std::string::npos;
}

} // namespace

bool Client::IsClientThread() const { return tClientOfThisThread == this; }

Client::ClientThreadScope::ClientThreadScope(const Client& client) : mPrevious(tClientOfThisThread) {
  tClientOfThisThread = &client;
}

Client::ClientThreadScope::~ClientThreadScope() { tClientOfThisThread = mPrevious; }

void Client::Run() {
  const ClientThreadScope scope(*this);
  while (!mExitRequested.load()) {
    if (!PollServerPublishMessage(0, false))
      break;
    // No listener call is on the stack here.
    DeleteRetiredServices();
    // A listener may have closed the connection from this thread.
    if (IsConnectionClosed())
      break;
  }
  DeleteRetiredServices();
}

bool Client::PollServerPublishMessage(uint32_t awaitedCheckpointID, bool awaitingCheckpoint) {
  if (!mSubscribeSocket || !mStopSocket)
    return false;

  try {
    zmq::poll(mPollItems, 2, std::chrono::milliseconds(MirxProtocolMessage::SERVER_HEARTBEAT_INTERVAL_MS));
  } catch (const zmq::error_t& e) {
    if (e.num() != EINTR) {
      Logger::WriteFormattedToSystemLogger("ZMQ poll error: %s\n", e.what());
      InternalClose(true);
      return false;
    }
    // An interrupted poll counts as a silent pass.
    mPollItems[0].revents = 0;
    mPollItems[1].revents = 0;
  }

  if ((mPollItems[1].revents & ZMQ_POLLIN) != 0) {
    // The stop byte stays unread, so that an outer pass sees it too.
    Logger::WriteFormattedToSystemLogger("Client received internal stop signal");
    return false;
  }

  if ((mPollItems[0].revents & ZMQ_POLLIN) != 0) {
    bool received = false;
    try {
      received = mSubscribeSocket->recv(mReceiveMessage, zmq::recv_flags::dontwait).has_value();
    } catch (const zmq::error_t& e) {
      if (e.num() != EINTR) {
        Logger::WriteFormattedToSystemLogger("ZMQ subscribe recv error: %s\n", e.what());
        InternalClose(true);
        return false;
      }
    }
    mNumSilentPolls = 0;

    MirxProtocolMessage::ServerPublishMessage message;
    bool parsed = false;
    if (!received)
      Logger::WriteFormattedToSystemLogger("ParseFromArray error message %d bytes. Message dropped.\n",
                                           static_cast<int>(mReceiveMessage.size()));
    else
      parsed = ParseNotificationFrame(mReceiveMessage.data(), mReceiveMessage.size(), message) ==
               NotificationParseStatus::kOk;

    if (parsed) {
      switch (message.server_message_type_case()) {
      case MirxProtocolMessage::ServerPublishMessage::kServerQuitting:
        InternalClose(true);
        return false;
      case MirxProtocolMessage::ServerPublishMessage::kServerPing:
        break;
      case MirxProtocolMessage::ServerPublishMessage::kObjectRenamed:
        RenameInDirectory(ObjectID(message.object_id()), message.object_renamed().name());
        NotifyToListener(message);
        break;
      case MirxProtocolMessage::ServerPublishMessage::kObjectChildChanged:
        UnregisterDescendants(ObjectID(message.object_child_changed().old_child_object_id()));
        NotifyToListener(message);
        break;
      case MirxProtocolMessage::ServerPublishMessage::kCheckpoint: {
        const uint32_t id = message.checkpoint().checkpoint_id();
        {
          std::lock_guard<std::mutex> lock(mCheckpointMutex);
          for (WaitedCheckpoint& waited : mWaitedCheckpoints)
            if (waited.mCheckpointID == id)
              waited.mEvent->set();
        }
        if (awaitingCheckpoint && id == awaitedCheckpointID)
          return true;
        break;
      }
      default:
        NotifyToListener(message);
        break;
      }
    }
    // Not inside a listener call: a nested pass (a checkpoint taken by a
    // listener) leaves the deletions to the outer one.
    if (mListenerRegistry.GetDispatchDepth() == 0)
      DoPendingDeleteObjects();
    return true;
  }

  // Neither socket readable: the poll timed out or was interrupted. The
  // third silent pass in a row means the instrument has gone.
  if (mNumSilentPolls++ >= 2) {
    InternalClose(true);
    return false;
  }
  if (mListenerRegistry.GetDispatchDepth() == 0)
    DoPendingDeleteObjects();
  return true;
}

void Client::RenameInDirectory(const ObjectID& id, const std::string& newName) {
  // A name that would break the paths is not applied (the mirror refuses it
  // as well).
  if (!IsValidPathElement(newName)) {
    LF_LOG("Rename of object %lld to an invalid name ignored", static_cast<long long>(id.GetID()));
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
  mDirectory.RenameObject(id, newName);
  mDirectory.UpdatePathsOfDescendants(id, newName);
}

bool Client::MakeCheckpoint(int timeoutMs) {
  std::shared_ptr<Poco::Event> event;
  uint32_t checkpointID = 0;
  {
    // Held across the call, so that the notice cannot be handled before the
    // caller is listed.
    std::lock_guard<std::mutex> lock(mCheckpointMutex);
    if (!mClientService || IsConnectionClosed())
      return false;
    MirxProtocolMessage::CheckpointRequest request;
    MirxProtocolMessage::CheckpointResponse response;
    try {
      mClientService->Checkpoint(request, &response, static_cast<long>(mRpcTimeout));
    } catch (const std::exception& e) {
      LF_LOG("MRPC Error: %s\n", e.what());
      return false;
    }
    if (response.result() != MirxProtocolMessage::RESULT_OK)
      return false;
    event = std::make_shared<Poco::Event>(Poco::Event::EVENT_MANUALRESET);
    checkpointID = response.checkpoint_id();
    mWaitedCheckpoints.push_back(WaitedCheckpoint{event, checkpointID});
  }

  bool result = false;
  if (!IsClientThread())
    result = event->tryWait(timeoutMs > 0 ? timeoutMs : 0);
  else
    result = PumpUntilCheckpoint(event, checkpointID, timeoutMs);
  RemoveWaitedCheckpoint(checkpointID, event);
  return result;
}

bool Client::PumpUntilCheckpoint(const std::shared_ptr<Poco::Event>& event, uint32_t checkpointID, int timeoutMs) {
  const uint32_t start = TimeUtil::GetMillisecondCounter();
  const uint32_t limit = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
  while (!IsConnectionClosed() && mSubscribeSocket) {
    const bool goOn = PollServerPublishMessage(checkpointID, true);
    if (event->tryWait(0))
      return true;
    if (!goOn)
      return false;
    // Unsigned difference: a wrap of the counter neither ends nor lengthens
    // the wait.
    if (static_cast<uint32_t>(TimeUtil::GetMillisecondCounter() - start) > limit)
      return false;
  }
  return false;
}

void Client::RemoveWaitedCheckpoint(uint32_t checkpointID, const std::shared_ptr<Poco::Event>& event) {
  std::lock_guard<std::mutex> lock(mCheckpointMutex);
  for (auto it = mWaitedCheckpoints.begin(); it != mWaitedCheckpoints.end(); ++it) {
    if (it->mCheckpointID == checkpointID && it->mEvent == event) {
      mWaitedCheckpoints.erase(it);
      return;
    }
  }
}

void Client::SetCurrentServerDateTime() {
  if (!mClientService)
    return;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  MirxProtocolMessage::SetDateTimeRequest request;
  request.set_year(static_cast<uint32_t>(utc.tm_year + 1900));
  request.set_month(static_cast<uint32_t>(utc.tm_mon));
  request.set_day(static_cast<uint32_t>(utc.tm_mday));
  request.set_hour(static_cast<uint32_t>(utc.tm_hour));
  request.set_minute(static_cast<uint32_t>(utc.tm_min));
  request.set_second(static_cast<uint32_t>(utc.tm_sec));
  MirxProtocolMessage::SetDateTimeResponse response;
  try {
    mClientService->SetDateTime(request, &response, static_cast<long>(mRpcTimeout));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("Client::SetDateTime. MRPC Error: %s\n", e.what());
  }
}

void Client::Close() {
  // The flags only: the "Client" thread may be closing the sockets itself.
  if (IsConnectionClosed())
    return;
  if (mClosing.load()) {
    // Closing already, on the "Client" thread: wait for it to end.
    if (!IsClientThread())
      StopThread(-1);
    return;
  }
  if (IsClientThread()) {
    // A listener closes from the notification thread: the thread cannot wait
    // for itself; it ends once the current pass has unwound.
    InternalClose(false);
    return;
  }
  std::unique_ptr<zmq::socket_t> signal;
  try {
    zmq::context_t* context = API::GetZeroMQContext();
    if (context == nullptr)
      throw zmq::error_t();
    signal = std::make_unique<zmq::socket_t>(*context, zmq::socket_type::pair);
    signal->set(zmq::sockopt::linger, 0);
    // The owner's copy of the endpoint: the thread may be clearing its own.
    // Should the thread have unbound it already, the byte goes nowhere and
    // the exit request below ends the thread.
    signal->connect(mStopSignalEndpoint);
    const char stop = 0;
    for (;;) {
      try {
        signal->send(zmq::const_buffer(&stop, 1), zmq::send_flags::dontwait);
        break; // sent, or EAGAIN (counted as sent)
      } catch (const zmq::error_t& e) {
        if (e.num() != EINTR)
          throw;
      }
    }
  } catch (const zmq::error_t& e) {
    // The exit request below still ends the thread, after its current
    // pass (at most one heartbeat interval).
    LF_LOG("Client::Close stop signal failed: %s", e.what());
  }
  // Sets the exit request and joins: the thread has ended when this
  // returns, whichever way it ended.
  StopThread(-1);
  InternalClose(false);
  signal.reset();
}

void Client::InternalClose(bool closedByServer) {
  if (IsConnectionClosed() || mClosing.exchange(true))
    return;

  TellConnectionListeners(&ConnectionListener::DisconnectedFromServer);

  // Holders elsewhere (views' caches, workers) may keep the library alive
  // past this point; the client only drops its own reference.
  std::shared_ptr<RemoteSoundLibrary> library;
  {
    std::lock_guard<std::mutex> lock(mSoundLibraryMutex);
    library.swap(mSoundLibrary);
  }
  if (IsClientThread() && mListenerRegistry.GetDispatchDepth() > 0) {
    // A listener of one of them may be on the stack below this close.
    mRetiredSoundLibrary = std::move(library);
    mRetiredPerformanceMixerFeedback = std::move(mPerformanceMixerFeedback);
  } else {
    library.reset();
    mPerformanceMixerFeedback.reset();
  }
  DoPendingDeleteObjects();

  if (!closedByServer) {
    try {
      if (mSubscribeSocket)
        mSubscribeSocket->set(zmq::sockopt::unsubscribe, "");
    } catch (const zmq::error_t&) {
      // The socket is closed below either way.
    }
    if (mClientService) {
      MirxProtocolMessage::ClientRemoveRequest request;
      request.set_client_id(mClientID);
      MirxProtocolMessage::ClientRemoveResponse response;
      try {
        mClientService->Remove(request, &response, 500L);
      } catch (const std::exception& e) {
        Logger::WriteFormattedToSystemLogger("Client::Close. MRPC Error: %s\n", e.what());
      }
    }
  }
  mClientID = -1;

  UndoSockets(true);
  mNotificationEndpoint.clear();
  mStopEndpoint.clear();

  std::set<RemoteObject*> leftForDeletion;
  {
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    mListenerRegistry.Clear();
    if (mDirectory.GetNumObjects() != 0)
      Logger::WriteFormattedToSystemLogger("WARNING: Closing client with %zu objects in object map",
                                           mDirectory.GetNumObjects());
    mDirectory.Clear();
    {
      // Mirrors released while this close ran are deleted below, outside
      // the directory lock, instead of being forgotten.
      std::lock_guard<std::mutex> pending(mPendingDeleteMutex);
      leftForDeletion.swap(mPendingDeletes);
    }
    {
      std::lock_guard<std::mutex> checkpoints(mCheckpointMutex);
      mWaitedCheckpoints.clear();
    }
    mWasConnectionClosed = true;
    mClosing = false;
    TellConnectionListeners(&ConnectionListener::ClientClosed);
  }
  {
    std::lock_guard<std::mutex> pending(mPendingDeleteMutex);
    mPendingDeletes.insert(leftForDeletion.begin(), leftForDeletion.end());
  }
  DoPendingDeleteObjects();
}

} // namespace Aldervine
