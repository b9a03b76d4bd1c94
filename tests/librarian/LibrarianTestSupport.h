#pragma once

// The running librarian connected to an in-process simulator over loopback:
// the application's device connection goes through the process's one product
// client to the simulator's ephemeral port (whatever port the application
// asks for). Objects can be stood in for by path, for instrument objects the
// mirror cannot write yet or that a test wants missing.

#include "Products/Orlune/MainLib/LumenfoldClient.h"
#include "application/Lumenfold/LumenfoldLibrarian/LumenfoldDeviceConnection.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "support/ScriptedFileChooser.h"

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

// The product's device connection, aimed at the simulator's port on loopback
// whatever host and port the application asks for.
class SimulatorDeviceConnection : public Aldervine::Lumenfold::LumenfoldDeviceConnection {
public:
  SimulatorDeviceConnection(Aldervine::Orlune::LumenfoldClient& client, int port)
      : LumenfoldDeviceConnection(client), mPort(port) {}

  int Connect(const std::string& name, const std::string&, int, const std::string& product) override {
    return LumenfoldDeviceConnection::Connect(name, "127.0.0.1", mPort, product);
  }
  boost::intrusive_ptr<Aldervine::Object> GetObject(const std::string& path) override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (const auto it = mStandIns.find(path); it != mStandIns.end())
        return it->second;
    }
    return LumenfoldDeviceConnection::GetObject(path);
  }

  // The object answered for the path; null makes the path missing.
  void StandIn(const std::string& path, Aldervine::Object* object) {
    std::lock_guard<std::mutex> lock(mMutex);
    mStandIns[path] = object;
  }

private:
  const int mPort;
  std::mutex mMutex; // a leaf
  std::map<std::string, Aldervine::Object*> mStandIns;
};

// The librarian over that connection, with scripted file choosers. It does
// not quit the test's message loop and leaves the process's singletons alone
// at shutdown.
class SimulatorLibrarianApplication : public Aldervine::Lumenfold::LibrarianApplication {
public:
  explicit SimulatorLibrarianApplication(std::unique_ptr<SimulatorDeviceConnection> device)
      : mDevice(std::move(device)) {
    auto chooser = std::make_unique<ScriptedFileChooser>();
    mFileChooser = chooser.get();
    SetFileChooser(std::move(chooser));
  }

  void systemRequestedQuit() override {}

  // The application's file choosers, until shutdown.
  ScriptedFileChooser* mFileChooser = nullptr;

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
