#pragma once

// Support for tests of the running application: a scripted instrument behind
// the device-connection interface and the librarian with that instrument.
// Alerts are read and answered by support/AlertWatcher.h.

#include "application/Lumenfold/Common/DeviceConnection.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "core/Database/SoundDatabaseViewBase.h"
#include "core/TestObject.h"
#include "support/AlertWatcher.h"
#include "support/ScriptedFileChooser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lftest {

// An instrument as the device client sees it: connection results, product
// code, firmware version and objects are set by the test; every call is
// recorded in order.
class FakeDeviceConnection : public Aldervine::Lumenfold::DeviceConnection {
public:
  FakeDeviceConnection() { mObjects["|"] = &mRoot; }

  void SetRpcTimeouts(int timeoutMs, int longTimeoutMs) override {
    Record("SetRpcTimeouts " + std::to_string(timeoutMs) + " " + std::to_string(longTimeoutMs));
  }
  int Connect(const std::string& name, const std::string& host, int port, const std::string& product) override {
    Record("Connect " + name + " " + host + " " + std::to_string(port) + " '" + product + "'");
    if (!mClosed)
      ++mConnectsOnLiveConnection;
    int result = 0;
    if (!mConnectResults.empty()) {
      result = mConnectResults.front();
      mConnectResults.pop_front();
    }
    if (result == 0) {
      mClosed = false;
      mConnectedHost = host;
    }
    return result;
  }
  bool IsConnectionClosed() const override { return mClosed; }
  void AddConnectionListener(Listener* listener) override {
    std::lock_guard<std::mutex> lock(mListenersMutex);
    for (auto* l : mListeners)
      if (l == listener)
        return;
    mListeners.push_back(listener);
  }
  void RemoveConnectionListener(Listener* listener) override {
    Record("RemoveConnectionListener");
    std::lock_guard<std::mutex> lock(mListenersMutex);
    std::erase(mListeners, listener);
  }
  std::string GetProductNameCode() const override { return mProductCode; }
  std::string GetProductVersion() const override { return mVersion; }
  boost::intrusive_ptr<Aldervine::Object> GetObject(const std::string& path) override {
    Record("GetObject " + path);
    const auto it = mObjects.find(path);
    return it == mObjects.end() || mClosed ? nullptr : it->second;
  }
  void SetCurrentServerDateTime() override { Record("SetCurrentServerDateTime"); }
  void PreventActivity(bool prevent) override { Record(prevent ? "PreventActivity 1" : "PreventActivity 0"); }
  void WriteGlobalSettings() override { Record("WriteGlobalSettings"); }
  // This instrument has no sound database, popup or calibration data.
  std::shared_ptr<Aldervine::SoundLibraryBase> GetSoundLibrary() override { return nullptr; }
  std::unique_ptr<Aldervine::SoundDatabaseViewBase> CreateDatabaseView() override { return nullptr; }
  void ShowPopupMessage(const std::string& text, int timeMs) override {
    Record("ShowPopupMessage '" + text + "' " + std::to_string(timeMs));
  }
  bool MakeCheckpoint(int) override { return !mClosed; }
  bool GetCalibrationData(std::string*) override { return false; }
  bool SetCalibrationData(const std::string&) override { return false; }
  void Close() override {
    Record("Close");
    if (mClosed)
      return;
    EndConnection();
  }

  // The instrument goes away: the client's own thread tells the listeners.
  void LoseConnection() {
    std::thread([this] { EndConnection(); }).join();
  }

  bool HasCall(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mCallsMutex);
    return std::find(mCalls->begin(), mCalls->end(), call) != mCalls->end();
  }
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> lock(mCallsMutex);
    return std::exchange(*mCalls, {});
  }
  // The log outlives the connection (the application deletes it at shutdown).
  std::shared_ptr<std::vector<std::string>> GetCallLog() const { return mCalls; }
  int CountCalls(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mCallsMutex);
    int n = 0;
    for (const auto& c : *mCalls)
      n += c.starts_with(prefix) ? 1 : 0;
    return n;
  }
  size_t NumListeners() {
    std::lock_guard<std::mutex> lock(mListenersMutex);
    return mListeners.size();
  }

  std::deque<int> mConnectResults; // then 0
  std::string mProductCode = "v52637";
  std::string mVersion = "1.0.3";
  std::map<std::string, Aldervine::Object*> mObjects;
  TestObject mRoot{"root"};
  std::atomic<bool> mClosed{true};
  std::string mConnectedHost;
  int mConnectsOnLiveConnection = 0;

private:
  void EndConnection() {
    mClosed = true;
    std::vector<Listener*> listeners;
    {
      std::lock_guard<std::mutex> lock(mListenersMutex);
      listeners = mListeners;
    }
    for (auto* l : listeners)
      l->DisconnectedFromServer();
    for (auto* l : listeners)
      l->ClientClosed();
  }
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mCallsMutex);
    mCalls->push_back(call);
  }

  mutable std::mutex mCallsMutex;
  std::shared_ptr<std::vector<std::string>> mCalls = std::make_shared<std::vector<std::string>>();
  std::mutex mListenersMutex;
  std::vector<Listener*> mListeners;
};

// The librarian with a scripted instrument and scripted file choosers. It does
// not quit the test's message loop and leaves the protobuf runtime alone at
// shutdown.
class TestLibrarianApplication : public Aldervine::Lumenfold::LibrarianApplication {
public:
  explicit TestLibrarianApplication(std::unique_ptr<FakeDeviceConnection> device) : mDevice(std::move(device)) {
    auto chooser = std::make_unique<ScriptedFileChooser>();
    mFileChooser = chooser.get();
    SetFileChooser(std::move(chooser));
  }

  void systemRequestedQuit() override { ++mQuitRequests; }

  // The application's file choosers, until shutdown.
  ScriptedFileChooser* mFileChooser = nullptr;

  int mQuitRequests = 0;
  int mProcessServicesReleased = 0;
  std::vector<juce::String> mOpenedDocuments;

protected:
  std::unique_ptr<Aldervine::Lumenfold::DeviceConnection> CreateDeviceConnection() override {
    return std::move(mDevice);
  }
  // The shutdown registry and protobuf can be shut down once per process;
  // the test process goes on.
  void ReleaseProcessServices() override { ++mProcessServicesReleased; }
  void OpenDocument(const juce::String& url) override { mOpenedDocuments.push_back(url); }

private:
  std::unique_ptr<FakeDeviceConnection> mDevice;
};

} // namespace lftest
