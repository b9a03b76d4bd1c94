// Built while the device client is not part of the build: every connection
// attempt fails, so the application stays in its waiting display.
#include "application/Lumenfold/LumenfoldLibrarian/LumenfoldDeviceConnection.h"

#include "core/Database/SoundDatabaseViewBase.h"
#include "core/Util/Logger.h"

namespace Aldervine::Lumenfold {

namespace {

// Every member does nothing, or reports a closed connection, a null object, an empty string or
// false. Callers that check IsConnectionClosed or test a returned pointer for null stop there.
// Connect logs the host and returns 1 for every attempt.
class NoDeviceConnection : public DeviceConnection {
public:
  void SetRpcTimeouts(int, int) override {}
  int Connect(const std::string&, const std::string& host, int, const std::string&) override {
    LF_LOG("Cannot connect to '%s': this build has no device client\n", host.c_str());
    return 1;
  }
  bool IsConnectionClosed() const override { return true; }
  void AddConnectionListener(Listener*) override {}
  void RemoveConnectionListener(Listener*) override {}
  std::string GetProductNameCode() const override { return {}; }
  std::string GetProductVersion() const override { return {}; }
  boost::intrusive_ptr<Object> GetObject(const std::string&) override { return nullptr; }
  void SetCurrentServerDateTime() override {}
  void WriteGlobalSettings() override {}
  void Close() override {}
  std::shared_ptr<SoundLibraryBase> GetSoundLibrary() override { return nullptr; }
  std::unique_ptr<SoundDatabaseViewBase> CreateDatabaseView() override { return nullptr; }
  void ShowPopupMessage(const std::string&, int) override {}
  void PreventActivity(bool) override {}
  bool MakeCheckpoint(int) override { return false; }
  bool GetCalibrationData(std::string*) override { return false; }
  bool SetCalibrationData(const std::string&) override { return false; }
};

} // namespace

// Same factory name as the real client's, so the rest of the application links and runs unchanged
// and just gets a connection that never opens.
std::unique_ptr<DeviceConnection> CreateLumenfoldDeviceConnection() {
  return std::make_unique<NoDeviceConnection>();
}

} // namespace Aldervine::Lumenfold
