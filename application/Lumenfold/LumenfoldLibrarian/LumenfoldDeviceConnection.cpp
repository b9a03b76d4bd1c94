// The shell's device connection over the process's one product client.
#include "application/Lumenfold/LumenfoldLibrarian/LumenfoldDeviceConnection.h"

#include "Products/Orlune/MainLib/LumenfoldClient.h"
#include "core/API/Client/RemoteFileSystem.h"

#include <mutex>

namespace Aldervine::Lumenfold {

namespace {

// Forwards the client's connection events to the one application listener.
class LumenfoldDeviceConnection : public DeviceConnection, private Client::ConnectionListener {
public:
  explicit LumenfoldDeviceConnection(Orlune::LumenfoldClient& client) : mClient(client) {}

  ~LumenfoldDeviceConnection() override { mClient.RemoveConnectionListener(this); }

  void SetRpcTimeouts(int timeoutMs, int longTimeoutMs) override { mClient.SetRpcTimeouts(timeoutMs, longTimeoutMs); }
  int Connect(const std::string& name, const std::string& host, int port, const std::string& product) override {
    return mClient.Connect(name, host, port, product);
  }
  bool IsConnectionClosed() const override { return mClient.IsConnectionClosed(); }

  void AddConnectionListener(Listener* listener) override {
    {
      std::lock_guard<std::mutex> lock(mListenerMutex);
      mListener = listener;
    }
    mClient.AddConnectionListener(this);
  }
  void RemoveConnectionListener(Listener* listener) override {
    // The client's removal waits for a call of ours on its thread, so the
    // listener is not called once this returns.
    mClient.RemoveConnectionListener(this);
    std::lock_guard<std::mutex> lock(mListenerMutex);
    if (mListener == listener)
      mListener = nullptr;
  }

  std::string GetProductNameCode() const override { return mClient.GetProductNameCode(); }
  std::string GetProductVersion() const override { return mClient.GetProductVersion(); }
  boost::intrusive_ptr<Object> GetObject(const std::string& path) override {
    return mClient.GetObjectInternal(path);
  }
  void SetCurrentServerDateTime() override { mClient.SetCurrentServerDateTime(); }
  void PreventActivity(bool prevent) override { mClient.PreventActivity(prevent); }
  void WriteGlobalSettings() override {
    // Failures are logged by the file system's wrapper.
    if (auto* fileSystem = mClient.GetFileSystem())
      fileSystem->WriteGlobalSettings();
  }
  void Close() override { mClient.Close(); }

private:
  void ConnectedToServer(Client*) override {
    if (auto* listener = GetListener())
      listener->ConnectedToServer();
  }
  void DisconnectedFromServer(Client*) override {
    if (auto* listener = GetListener())
      listener->DisconnectedFromServer();
  }
  void ClientClosed(Client*) override {
    if (auto* listener = GetListener())
      listener->ClientClosed();
  }
  Listener* GetListener() {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    return mListener;
  }

  Orlune::LumenfoldClient& mClient;
  std::mutex mListenerMutex; // a leaf
  Listener* mListener = nullptr;
};

} // namespace

std::unique_ptr<DeviceConnection> CreateLumenfoldDeviceConnection() {
  // The client registers itself for deletion at shutdown; it is made once per
  // process, and an application started again in the same process (tests)
  // uses it again.
  auto* client = dynamic_cast<Orlune::LumenfoldClient*>(DUVClient::sInstance);
  if (client == nullptr)
    client = new Orlune::LumenfoldClient();
  return std::make_unique<LumenfoldDeviceConnection>(*client);
}

} // namespace Aldervine::Lumenfold
