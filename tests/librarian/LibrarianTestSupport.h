#pragma once

// The running librarian connected to an in-process simulator over loopback:
// the application's device connection goes through the process's one product
// client to the simulator's ephemeral port (whatever port the application
// asks for). Objects can be stood in for by path, for instrument objects the
// mirror cannot write yet or that a test wants missing.

#include "Products/Orlune/MainLib/LumenfoldClient.h"
#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lftest {

// The one product client of the test process (a process builds it once).
inline Aldervine::Orlune::LumenfoldClient& ProcessClient() {
  static auto* client = [] {
    auto* existing = dynamic_cast<Aldervine::Orlune::LumenfoldClient*>(Aldervine::DUVClient::sInstance);
    return existing != nullptr ? existing : new Aldervine::Orlune::LumenfoldClient();
  }();
  return *client;
}

class SimulatorDeviceConnection : public Aldervine::Lumenfold::DeviceConnection,
                                  private Aldervine::Client::ConnectionListener {
public:
  SimulatorDeviceConnection(Aldervine::Orlune::LumenfoldClient& client, int port) : mClient(client), mPort(port) {}
  ~SimulatorDeviceConnection() override { mClient.RemoveConnectionListener(this); }

  void SetRpcTimeouts(int timeoutMs, int longTimeoutMs) override { mClient.SetRpcTimeouts(timeoutMs, longTimeoutMs); }
  int Connect(const std::string& name, const std::string&, int, const std::string& product) override {
    return mClient.Connect(name, "127.0.0.1", mPort, product);
  }
  bool IsConnectionClosed() const override { return mClient.IsConnectionClosed(); }
  void AddConnectionListener(Listener* listener) override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mListener = listener;
    }
    mClient.AddConnectionListener(this);
  }
  void RemoveConnectionListener(Listener* listener) override {
    mClient.RemoveConnectionListener(this);
    std::lock_guard<std::mutex> lock(mMutex);
    if (mListener == listener)
      mListener = nullptr;
  }
  std::string GetProductNameCode() const override { return mClient.GetProductNameCode(); }
  std::string GetProductVersion() const override { return mClient.GetProductVersion(); }
  boost::intrusive_ptr<Aldervine::Object> GetObject(const std::string& path) override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (const auto it = mStandIns.find(path); it != mStandIns.end())
        return it->second;
    }
    return mClient.GetObjectInternal(path);
  }
  void SetCurrentServerDateTime() override { mClient.SetCurrentServerDateTime(); }
  void PreventActivity(bool prevent) override { mClient.PreventActivity(prevent); }
  void WriteGlobalSettings() override {}
  void Close() override { mClient.Close(); }

  // The object answered for the path; null makes the path missing.
  void StandIn(const std::string& path, Aldervine::Object* object) {
    std::lock_guard<std::mutex> lock(mMutex);
    mStandIns[path] = object;
  }

private:
  void ConnectedToServer(Aldervine::Client*) override {
    if (auto* listener = GetListener())
      listener->ConnectedToServer();
  }
  void DisconnectedFromServer(Aldervine::Client*) override {
    if (auto* listener = GetListener())
      listener->DisconnectedFromServer();
  }
  void ClientClosed(Aldervine::Client*) override {
    if (auto* listener = GetListener())
      listener->ClientClosed();
  }
  Listener* GetListener() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mListener;
  }

  Aldervine::Orlune::LumenfoldClient& mClient;
  const int mPort;
  std::mutex mMutex; // a leaf
  Listener* mListener = nullptr;
  std::map<std::string, Aldervine::Object*> mStandIns;
};

// The librarian over that connection. It does not quit the test's message
// loop and leaves the process's singletons alone at shutdown.
class SimulatorLibrarianApplication : public Aldervine::Lumenfold::LibrarianApplication {
public:
  explicit SimulatorLibrarianApplication(std::unique_ptr<SimulatorDeviceConnection> device)
      : mDevice(std::move(device)) {}

  void systemRequestedQuit() override {}

protected:
  std::unique_ptr<Aldervine::Lumenfold::DeviceConnection> CreateDeviceConnection() override {
    return std::move(mDevice);
  }
  void ReleaseProcessServices() override {}
  void OpenDocument(const juce::String&) override {}

private:
  std::unique_ptr<SimulatorDeviceConnection> mDevice;
};

} // namespace lftest
