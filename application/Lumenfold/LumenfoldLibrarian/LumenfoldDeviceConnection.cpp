// The shell's device connection over the process's one product client.
#include "application/Lumenfold/LumenfoldLibrarian/LumenfoldDeviceConnection.h"

#include "application/Lumenfold/Common/ThreadChecks.h"

#include "Products/Orlune/MainLib/LumenfoldClient.h"
#include "core/API/Client/RemoteFileSystem.h"
#include "core/API/Client/RemoteSoundDatabaseView.h"
#include "core/API/Client/RemoteSoundLibrary.h"

namespace Aldervine::Lumenfold {

// Forwards the client's connection events to the one application listener.
class LumenfoldDeviceConnection::Forwarder : public Client::ConnectionListener {
public:
  // Each event looks up the current listener under the mutex and is dropped when none is set; the
  // listener runs after the lock is released.
  explicit Forwarder(LumenfoldDeviceConnection& owner) : mOwner(owner) {}

  void ConnectedToServer(Client*) override {
    if (auto* listener = mOwner.GetListener())
      listener->ConnectedToServer();
  }
  void DisconnectedFromServer(Client*) override {
    if (auto* listener = mOwner.GetListener())
      listener->DisconnectedFromServer();
  }
  void ClientClosed(Client*) override {
    if (auto* listener = mOwner.GetListener())
      listener->ClientClosed();
  }

private:
  LumenfoldDeviceConnection& mOwner;
};

LumenfoldDeviceConnection::LumenfoldDeviceConnection(Orlune::LumenfoldClient& client)
    : mClient(client), mForwarder(std::make_unique<Forwarder>(*this)) {}

// The client outlives this connection, so the forwarder must be unregistered here, before
// mForwarder is destroyed with the members, or the client could call a deleted object.
LumenfoldDeviceConnection::~LumenfoldDeviceConnection() { mClient.RemoveConnectionListener(mForwarder.get()); }

void LumenfoldDeviceConnection::SetRpcTimeouts(int timeoutMs, int longTimeoutMs) {
  LF_CHECK_MESSAGE_THREAD();
  mClient.SetRpcTimeouts(timeoutMs, longTimeoutMs);
}

int LumenfoldDeviceConnection::Connect(const std::string& name, const std::string& host, int port,
                                       const std::string& product) {
  LF_CHECK_MESSAGE_THREAD();
  return mClient.Connect(name, host, port, product);
}

void LumenfoldDeviceConnection::AddConnectionListener(Listener* listener) {
  LF_CHECK_MESSAGE_THREAD();
  {
    // Only one listener is held: adding another replaces it. It is set before the forwarder is
    // registered, so the first event the client delivers already finds a listener.
    std::lock_guard<std::mutex> lock(mListenerMutex);
    mListener = listener;
  }
  mClient.AddConnectionListener(mForwarder.get());
}

void LumenfoldDeviceConnection::RemoveConnectionListener(Listener* listener) {
  LF_CHECK_MESSAGE_THREAD();
  // The client's removal waits for a call of ours on its thread, so the
  // listener is not called once this returns.
  mClient.RemoveConnectionListener(mForwarder.get());
  std::lock_guard<std::mutex> lock(mListenerMutex);
  // Cleared only while it still matches, so removing a listener that has already been replaced
  // leaves the newer one in place.
  if (mListener == listener)
    mListener = nullptr;
}

// Returns a copy taken under the lock; the mutex is not held while the caller uses it.
DeviceConnection::Listener* LumenfoldDeviceConnection::GetListener() {
  std::lock_guard<std::mutex> lock(mListenerMutex);
  return mListener;
}

std::string LumenfoldDeviceConnection::GetProductNameCode() const {
  LF_CHECK_MESSAGE_THREAD();
  return mClient.GetProductNameCode();
}

std::string LumenfoldDeviceConnection::GetProductVersion() const {
  LF_CHECK_MESSAGE_THREAD();
  return mClient.GetProductVersion();
}

void LumenfoldDeviceConnection::SetCurrentServerDateTime() {
  LF_CHECK_MESSAGE_THREAD();
  mClient.SetCurrentServerDateTime();
}

void LumenfoldDeviceConnection::WriteGlobalSettings() {
  LF_CHECK_MESSAGE_THREAD();
  // Failures are logged by the file system's wrapper.
  if (auto* fileSystem = mClient.GetFileSystem())
    fileSystem->WriteGlobalSettings();
}

void LumenfoldDeviceConnection::Close() {
  LF_CHECK_MESSAGE_THREAD();
  mClient.Close();
}

// This and the calls below carry no message-thread check.
bool LumenfoldDeviceConnection::IsConnectionClosed() const { return mClient.IsConnectionClosed(); }

boost::intrusive_ptr<Object> LumenfoldDeviceConnection::GetObject(const std::string& path) {
  return mClient.GetObjectInternal(path);
}

std::shared_ptr<SoundLibraryBase> LumenfoldDeviceConnection::GetSoundLibrary() {
  return mClient.GetSoundLibraryShared();
}

std::unique_ptr<SoundDatabaseViewBase> LumenfoldDeviceConnection::CreateDatabaseView() {
  // No view while the connection is closed or the client has no sound-library service; callers get
  // null and must handle it.
  if (mClient.IsConnectionClosed() || mClient.GetSoundLibraryService() == nullptr)
    return nullptr;
  return std::make_unique<RemoteSoundDatabaseView>(&mClient, nullptr);
}

std::unique_ptr<SoundDatabaseViewBase>
LumenfoldDeviceConnection::CreateFilteredDatabaseView(const SoundDatabaseViewBase::SearchCondition& search) {
  if (mClient.IsConnectionClosed() || mClient.GetSoundLibraryService() == nullptr)
    return nullptr;
  auto view = std::make_unique<RemoteSoundDatabaseView>(&mClient, nullptr, google::protobuf::RepeatedField<int>(),
                                                        SoundDatabaseViewBase::SortCondition(), search);
  // A view the instrument did not make has no id to ask under.
  if (!view->IsRegistered())
    return nullptr;
  return view;
}

void LumenfoldDeviceConnection::ShowPopupMessage(const std::string& text, int timeMs) {
  mClient.ShowPopupMessage(text.c_str(), timeMs);
}

void LumenfoldDeviceConnection::PreventActivity(bool prevent) { mClient.PreventActivity(prevent); }

bool LumenfoldDeviceConnection::MakeCheckpoint(int timeoutMs) { return mClient.MakeCheckpoint(timeoutMs); }

// Without a file system this reports failure; otherwise it passes on the file system's result.
bool LumenfoldDeviceConnection::GetCalibrationData(std::string* data) {
  auto* fileSystem = mClient.GetFileSystem();
  return fileSystem != nullptr && fileSystem->GetCalibrationData(data);
}

// Without a file system this reports failure, as reading does.
bool LumenfoldDeviceConnection::SetCalibrationData(const std::string& data) {
  auto* fileSystem = mClient.GetFileSystem();
  return fileSystem != nullptr && fileSystem->SetCalibrationData(data);
}

std::unique_ptr<DeviceConnection> CreateLumenfoldDeviceConnection() {
  // The client registers itself for deletion at shutdown; it is made once per
  // process, and an application started again in the same process (tests)
  // uses it again.
  auto* client = dynamic_cast<Orlune::LumenfoldClient*>(DUVClient::sInstance);
  // A client left from an earlier start is reused only when it is a LumenfoldClient; for any other
  // type the cast gives null and a new client is made.
  if (client == nullptr)
    client = new Orlune::LumenfoldClient();
  // The connection holds only a reference, so it never deletes the client.
  return std::make_unique<LumenfoldDeviceConnection>(*client);
}

} // namespace Aldervine::Lumenfold
