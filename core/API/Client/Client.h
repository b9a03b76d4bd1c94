#pragma once

#include "core/API/Client/ObjectDirectory.h"
#include "core/API/Client/ObjectDirectoryMaps.h"
#include "core/API/Client/ServerMessageListenerRegistry.h"
#include "core/Object/ObjectID.h"
#include "core/Threading/Thread.h"
#include "core/Util/ListenerList.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <zmq.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace MirxProtocolMessage {
class ServerPublishMessage;
class ClientService_Stub;
class ObjectService_Stub;
class ParameterDescriptorService_Stub;
class UndoService_Stub;
class EventService_Stub;
class SoundLibraryService_Stub;
class FileSystemService_Stub;
} // namespace MirxProtocolMessage

namespace mrpc {
class application;
}

namespace Poco {
class Event;
}

namespace Aldervine {

class Object;
class ParameterDescriptorRemapping;
class ParameterDescriptorRemappingList;
class RemoteEventManager;
class RemoteFileSystem;
class RemoteObject;
class RemotePerformanceMixerFeedback;
class RemoteSoundLibrary;

// The device client: the one object through which the system talks to an
// instrument. It owns the RPC runtime and one stub per instrument service, the
// subscription to the instrument's notifications and the "Client" thread that
// receives them, the directory of mirrored objects, the registry of
// notification listeners, and the service objects built on the stubs.
//
// Threads: Connect, Close and the destructor run on the thread that owns the
// client (the message thread); the "Client" thread runs the notification
// passes, every listener call and every deferred deletion of a mirror; the
// directory, the registry and MakeCheckpoint are used from any thread.
//
// Lock order (never the reverse; none is held while a listener is called,
// except the directory lock around ClientClosed):
//   mDirectoryMutex -> registry lock -> mPendingDeleteMutex
//   mDirectoryMutex -> mCheckpointMutex
//   mConnectionListenerMutex is a leaf (never held during a listener call).
// mCheckpointMutex is held across the Checkpoint call only, and taken by the
// "Client" thread only while no other lock is held.
class Client : public ObjectDirectory, public Thread {
public:
  // How the application follows the connection.
  class ConnectionListener {
  public:
    virtual ~ConnectionListener() = default;
    virtual void ConnectedToServer(Client* client) = 0;
    virtual void DisconnectedFromServer(Client* client) = 0;
    virtual void ClientClosed(Client*) {}
  };

  // One waiting caller of MakeCheckpoint. The event is shared between the
  // entry and the waiter, so that a close that drops the entry leaves the
  // waiter's event valid until its wait ends.
  struct WaitedCheckpoint {
    std::shared_ptr<Poco::Event> mEvent;
    uint32_t mCheckpointID = 0;
  };

  Client();
  ~Client() override;

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The object at the path, through the id the instrument gives for it.
  boost::intrusive_ptr<Object> GetObjectFromDirectory(const std::string& fullPath) override;
  virtual const char* GetRequiredApiName();
  virtual int GetRequiredApiVersion();
  // Makes the stubs of further services; called by every Connect.
  virtual void RegisterAdditionalServices();

  // 0 on success, 1 on failure. Only on a closed client (IsConnectionClosed).
  int Connect(const std::string& name, const std::string& host, int port, const std::string& product);
  int Connect(const std::string& name, const std::string& rpcEndpoint, const std::string& notificationEndpoint,
              const std::string& product);

  // 0 identified; 1 call failed or not RESULT_OK; 2 API name or version
  // differ; 3 the product differs from a non-empty product argument.
  int VerifyProductAndVersion(const std::string& product);

  // Whether it appended (a listener is registered once).
  bool AddConnectionListener(ConnectionListener* listener);
  // Returns when no call of that listener runs on another thread.
  void RemoveConnectionListener(ConnectionListener* listener);

  void SetRpcTimeouts(int timeoutMs, int longTimeoutMs) {
    mRpcTimeout = timeoutMs;
    mLongRpcTimeout = longTimeoutMs;
  }
  int GetRpcTimeout() const { return mRpcTimeout; }
  int GetLongRpcTimeout() const { return mLongRpcTimeout; }
  int GetClientID() const { return mClientID; }
  bool IsConnectionClosed() const { return mWasConnectionClosed.load(); }

  // From the last identification whose API check passed; kept after a close.
  const std::string& GetProductName() const { return mProductName; }
  const std::string& GetProductNameCode() const { return mProductNameCode; }
  const std::string& GetProductVersion() const { return mProductVersion; }

  // Null while closed (the sound library and the mixer feedback). The sound
  // library is dropped by the close, possibly on the "Client" thread: a caller
  // on another thread that uses it across calls holds it through
  // GetSoundLibraryShared, which keeps it alive until released.
  RemoteSoundLibrary* GetSoundLibrary() const;
  std::shared_ptr<RemoteSoundLibrary> GetSoundLibraryShared() const;
  RemoteFileSystem* GetFileSystem() const { return mFileSystem.get(); }
  RemoteEventManager* GetEventManager() const { return mEventManager.get(); }
  RemotePerformanceMixerFeedback* GetPerformanceMixerFeedback() const { return mPerformanceMixerFeedback.get(); }

  // Null before the first Connect; a close keeps them.
  MirxProtocolMessage::ClientService_Stub* GetClientService() const { return mClientService.get(); }
  MirxProtocolMessage::ObjectService_Stub* GetObjectService() const { return mObjectService.get(); }
  MirxProtocolMessage::ParameterDescriptorService_Stub* GetParameterDescriptorService() const {
    return mParameterDescriptorService.get();
  }
  MirxProtocolMessage::UndoService_Stub* GetUndoService() const { return mUndoService.get(); }
  MirxProtocolMessage::EventService_Stub* GetEventService() const { return mEventService.get(); }
  MirxProtocolMessage::SoundLibraryService_Stub* GetSoundLibraryService() const {
    return mSoundLibraryService.get();
  }
  MirxProtocolMessage::FileSystemService_Stub* GetFileSystemService() const { return mFileSystemService.get(); }

  const std::string& GetRpcEndpoint() const { return mRpcEndpoint; }
  const std::string& GetNotificationEndpoint() const { return mNotificationEndpoint; }

  // Notification thread, heartbeat, checkpoints and closing.

  // One pass: false when the client must stop.
  bool PollServerPublishMessage(uint32_t awaitedCheckpointID, bool awaitingCheckpoint);
  // Whether the instrument published the checkpoint within the time-out.
  // Callable from any thread, the "Client" thread included.
  bool MakeCheckpoint(int timeoutMs);
  void SetCurrentServerDateTime();
  // Closes a connected client; does nothing on a closed one.
  void Close();
  void InternalClose(bool closedByServer);
  // Whether the calling thread is this client's "Client" thread.
  bool IsClientThread() const;

  // While it lives, the calling thread counts as this client's "Client"
  // thread: the notification thread runs under one, and so does a test that
  // hands a mirror its notifications directly in place of that thread.
  class ClientThreadScope {
  public:
    explicit ClientThreadScope(const Client& client);
    ~ClientThreadScope();
    ClientThreadScope(const ClientThreadScope&) = delete;
    ClientThreadScope& operator=(const ClientThreadScope&) = delete;

  private:
    const Client* mPrevious;
  };

  // Object directory.

  // Null when the instrument has no such object or the client is closed.
  template <class Key>
  boost::intrusive_ptr<Object> GetObjectInternal(const Key& key);
  RemoteObject* GetObjectWithoutCreating(const ObjectID& id);
  RemoteObject* GetObjectWithoutCreating(const std::string& path);
  void AddObjectToMap(const std::string& path, RemoteObject* object);
  void UnregisterObject(RemoteObject* object);
  void UnregisterDescendants(const ObjectID& id);
  void UpdatePathMapForDescendants(const ObjectID& id, const std::string& newName);
  void DeleteObjectLater(RemoteObject* object);
  void DoPendingDeleteObjects();

  ObjectID GetObjectID(const std::string& path);
  bool CollectModulationTargets(const ObjectID& id, std::vector<boost::intrusive_ptr<Object>>& targets);
  boost::shared_ptr<const ParameterDescriptorRemapping> GetParameterDescriptorRemapping(const std::string& name);

  // Notification listeners; ignored while the client is closed. Removal
  // waits for a call of that listener running on another thread.
  void AddServerMessageListener(const ObjectID& id, ServerMessageListener* listener);
  void RemoveServerMessageListener(const ObjectID& id, ServerMessageListener* listener);
  // Called only by the notification thread.
  void NotifyToListener(const MirxProtocolMessage::ServerPublishMessage& message);

  // Observers for tests and diagnostics.
  std::size_t GetNumMirroredObjects() const;
  std::size_t GetNumPendingDeletes() const;
  std::size_t GetNumWaitedCheckpoints() const;
  // Consecutive notification passes that received nothing.
  int GetNumSilentPolls() const { return mNumSilentPolls.load(); }
  const ServerMessageListenerRegistry& GetListenerRegistry() const { return mListenerRegistry; }

protected:
  void Run() override;
  // Close, then wait for the "Client" thread to end. Every derived
  // destructor calls it first: the thread must be gone before the object it
  // runs on is taken apart.
  void CloseAndStopThread();

  mrpc::application* GetRpcApplication() const { return mRpcApplication.get(); }

private:
  // Step 16 of Connect and the failure paths: the sockets go, nothing else.
  void UndoSockets(bool disconnectNotification);
  void RenameInDirectory(const ObjectID& id, const std::string& newName);
  void TellConnectionListeners(void (ConnectionListener::*call)(Client*));
  void DeleteRetiredServices();
  bool PumpUntilCheckpoint(const std::shared_ptr<Poco::Event>& event, uint32_t checkpointID, int timeoutMs);
  void RemoveWaitedCheckpoint(uint32_t checkpointID, const std::shared_ptr<Poco::Event>& event);
  // A new reference to the mirror of the key, taken under the directory
  // lock; null when none is mapped (or it is queued for deletion).
  template <class Key>
  boost::intrusive_ptr<Object> FindMirror(const Key& key);
  RemoteObject* FindInDirectory(const ObjectID& id) { return mDirectory.FindByID(id); }
  RemoteObject* FindInDirectory(const std::string& path) { return mDirectory.FindByPath(path); }

  std::string mName = "Unnamed Client";
  int mRpcTimeout = 100000;
  int mLongRpcTimeout = 100000;
  std::atomic<int> mClientID{-1};
  // Written by the closing thread and read by every thread.
  std::atomic<bool> mWasConnectionClosed{true};
  // A close is under way: no new mirror enters the directory, and a close
  // started from inside the close (a listener) does nothing.
  std::atomic<bool> mClosing{false};
  std::string mProductName;
  std::string mProductNameCode;
  std::string mProductVersion;

  // The vector answers membership; the list calls them and lets a removal
  // wait for a call in progress on another thread.
  std::mutex mConnectionListenerMutex;
  std::vector<ConnectionListener*> mConnectionListenerVector;
  ListenerList<ConnectionListener> mConnectionListeners;

  ServerMessageListenerRegistry mListenerRegistry;

  mutable std::recursive_mutex mDirectoryMutex;
  ObjectDirectoryMaps<RemoteObject> mDirectory;

  std::unique_ptr<RemoteEventManager> mEventManager;
  std::unique_ptr<RemoteFileSystem> mFileSystem;
  // Guards the pointer mSoundLibrary only (a leaf lock).
  mutable std::mutex mSoundLibraryMutex;
  std::shared_ptr<RemoteSoundLibrary> mSoundLibrary;
  std::unique_ptr<RemotePerformanceMixerFeedback> mPerformanceMixerFeedback;
  // Services of a connection closed from inside a listener call on the
  // "Client" thread: deleted once that call has unwound.
  std::shared_ptr<RemoteSoundLibrary> mRetiredSoundLibrary;
  std::unique_ptr<RemotePerformanceMixerFeedback> mRetiredPerformanceMixerFeedback;

  std::vector<boost::shared_ptr<ParameterDescriptorRemappingList>> mParameterDescriptorRemappingLists;

  // Used by the "Client" thread while it runs, otherwise by the owner.
  std::unique_ptr<zmq::socket_t> mSubscribeSocket;
  std::unique_ptr<zmq::socket_t> mStopSocket;
  std::string mStopEndpoint;
  // The stop endpoint as Close uses it; written and read by the owner only.
  std::string mStopSignalEndpoint;
  std::string mNotificationEndpoint;
  std::string mRpcEndpoint;
  std::unique_ptr<mrpc::application> mRpcApplication;
  zmq::message_t mReceiveMessage;
  // Written by the "Client" thread; read by observers.
  std::atomic<int> mNumSilentPolls{0};
  zmq::pollitem_t mPollItems[2] = {};

  std::unique_ptr<MirxProtocolMessage::ClientService_Stub> mClientService;
  std::unique_ptr<MirxProtocolMessage::ObjectService_Stub> mObjectService;
  std::unique_ptr<MirxProtocolMessage::ParameterDescriptorService_Stub> mParameterDescriptorService;
  std::unique_ptr<MirxProtocolMessage::UndoService_Stub> mUndoService;
  std::unique_ptr<MirxProtocolMessage::EventService_Stub> mEventService;
  std::unique_ptr<MirxProtocolMessage::SoundLibraryService_Stub> mSoundLibraryService;
  std::unique_ptr<MirxProtocolMessage::FileSystemService_Stub> mFileSystemService;

  mutable std::mutex mPendingDeleteMutex;
  std::set<RemoteObject*> mPendingDeletes;

  mutable std::mutex mCheckpointMutex;
  std::vector<WaitedCheckpoint> mWaitedCheckpoints;
};

} // namespace Aldervine
