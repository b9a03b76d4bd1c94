#pragma once

#include "application/Lumenfold/Common/DeviceConnection.h"

#include <memory>
#include <mutex>

namespace Aldervine::Orlune {
class LumenfoldClient;
}

namespace Aldervine::Lumenfold {

// The process's device client for the lumenfold, made once at start-up.
std::unique_ptr<DeviceConnection> CreateLumenfoldDeviceConnection();

// The device connection over one product client (built only with the device
// client). Tests derive from it to aim the same client at a simulator. The
// operations of the connection's life are checked to run on the message
// thread; the rest may be called from any thread (DeviceConnection).
class LumenfoldDeviceConnection : public DeviceConnection {
public:
  explicit LumenfoldDeviceConnection(Orlune::LumenfoldClient& client);
  ~LumenfoldDeviceConnection() override;

  void SetRpcTimeouts(int timeoutMs, int longTimeoutMs) override;
  int Connect(const std::string& name, const std::string& host, int port, const std::string& product) override;
  void AddConnectionListener(Listener* listener) override;
  void RemoveConnectionListener(Listener* listener) override;
  std::string GetProductNameCode() const override;
  std::string GetProductVersion() const override;
  void SetCurrentServerDateTime() override;
  void WriteGlobalSettings() override;
  void Close() override;

  bool IsConnectionClosed() const override;
  boost::intrusive_ptr<Object> GetObject(const std::string& path) override;
  std::shared_ptr<SoundLibraryBase> GetSoundLibrary() override;
  std::unique_ptr<SoundDatabaseViewBase> CreateDatabaseView() override;
  std::unique_ptr<SoundDatabaseViewBase>
  CreateFilteredDatabaseView(const SoundDatabaseViewBase::SearchCondition& search) override;
  void ShowPopupMessage(const std::string& text, int timeMs) override;
  void PreventActivity(bool prevent) override;
  bool MakeCheckpoint(int timeoutMs) override;
  bool GetCalibrationData(std::string* data) override;
  bool SetCalibrationData(const std::string& data) override;

  Orlune::LumenfoldClient& GetClient() const { return mClient; }

private:
  class Forwarder;
  Listener* GetListener();

  Orlune::LumenfoldClient& mClient;
  std::unique_ptr<Forwarder> mForwarder;
  std::mutex mListenerMutex; // a leaf
  Listener* mListener = nullptr;
};

} // namespace Aldervine::Lumenfold
