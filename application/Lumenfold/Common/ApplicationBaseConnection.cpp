// The connection to one instrument: when the application connects, how it
// accepts or rejects the instrument, what it does when the connection ends,
// and the switch between instruments from the Device menu.
#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/ThreadChecks.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/DeviceMenuItem.h"
#include "application/Lumenfold/Common/DeviceVersion.h"
#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/Common/MainWindowComponentBase.h"
#include "core/Util/Logger.h"

namespace Aldervine::Lumenfold {

void ApplicationBase::ConnectToSynth(const juce::String& host, const juce::String& deviceName) {
  LF_CHECK_MESSAGE_THREAD();
  auto* device = mDeviceConnection.get();
  if (device == nullptr)
    return;
  // A second Connect on a live client would replace the sockets its thread
  // is polling. The client is still open while a rejection waits to be
  // handled; that handling closes it.
  if (!device->IsConnectionClosed()) {
    LF_LOG("Not connecting to '%s': the device connection is still open\n", host.toRawUTF8());
    return;
  }
  // Connecting replaces the client's call stubs: not while a worker of the
  // previous connection may still be calling them.
  if (mDeviceWorkers->Count() > 0) {
    LF_LOG("Connecting to '%s' once the device workers of the previous connection have ended\n", host.toRawUTF8());
    mDeferredHost = host;
    mDeferredDeviceName = deviceName;
    return;
  }
  mDeferredHost.clear();
  mDeferredDeviceName.clear();

  device->SetRpcTimeouts(kRpcTimeoutMs, kLongRpcTimeoutMs);
  int result = 1;
  for (int attempt = 0; attempt < kConnectionAttempts && result == 1; ++attempt)
    result = device->Connect(getApplicationName().toStdString(), host.toStdString(), kControlPort, std::string());
  if (result != 0) {
    PostInternalMessage(InternalMessage::ConnectFailed);
    return;
  }

  // Registered before the tests, so that closing after a rejection brings the
  // windows back to the waiting display.
  device->AddConnectionListener(this);

  if (device->GetProductNameCode() != GetRequiredDeviceProductCode()) {
    PostInternalMessage(InternalMessage::ProductCodeMismatch);
    return;
  }
  const std::string minimumVersion = GetMinimumDeviceVersion();
  if (!minimumVersion.empty() && !IsDeviceVersionAccepted(device->GetProductVersion(), minimumVersion)) {
    PostInternalMessage(InternalMessage::DeviceVersionTooOld);
    return;
  }
  if (device->GetObject(kRootObjectPath) == nullptr) {
    PostInternalMessage(InternalMessage::RootObjectMissing);
    return;
  }

  device->SetCurrentServerDateTime();
  device->PreventActivity(false);
  mConnected = true;
  mCurrentHost = host;
  mCurrentDeviceName = deviceName;
  CommandStatusChanged();
  ConnectWindows();
}

void ApplicationBase::HandleAvailableHostsChanged(const std::vector<Bonjour::ServiceInfo>& services,
                                                  int unresolvedCount) {
  LF_CHECK_MESSAGE_THREAD();
  mOfferedDevices = services;
  // Not while a switch waits for the old connection to close, nor while a
  // rejected instrument's connection is still open.
  if (!mConnected && !mConnectPending && unresolvedCount == 0 && mOfferedDevices.size() == 1 &&
      mDeviceConnection != nullptr && mDeviceConnection->IsConnectionClosed()) {
    const auto service = mOfferedDevices.front();
    ConnectToSynth(juce::String::fromUTF8(service.GetHostName().c_str()),
                   juce::String::fromUTF8(service.GetName().c_str()));
    mBusy = false;
  }
  if (auto* content = GetMainComponent())
    content->UpdateConnectionWaitingMessage();
  CommandStatusChanged();
}

void ApplicationBase::AddDeviceItems(juce::PopupMenu& menu) {
  LF_CHECK_MESSAGE_THREAD();
  const bool enabled = !mBusy && !mConnectPending;
  if (mOfferedDevices.empty()) {
    menu.addItem(MenuItemIDs::NoConnectedDevicesItem, "No connected devices", enabled, false);
    return;
  }
  for (size_t i = 0; i < mOfferedDevices.size(); ++i) {
    const auto& service = mOfferedDevices[i];
    const auto host = juce::String::fromUTF8(service.GetHostName().c_str());
    menu.addItem(MenuItemIDs::FirstDeviceItem + static_cast<int>(i),
                 juce::String::fromUTF8(GetDeviceMenuItemText(service.GetName(), service.GetHostName()).c_str()),
                 enabled, host == mCurrentHost);
  }
}

void ApplicationBase::HandleDeviceItem(int itemId) {
  LF_CHECK_MESSAGE_THREAD();
  if (itemId < MenuItemIDs::FirstDeviceItem || itemId > MenuItemIDs::LastDeviceItem)
    return;
  const auto index = static_cast<size_t>(itemId - MenuItemIDs::FirstDeviceItem);
  if (index >= mOfferedDevices.size())
    return;
  const auto service = mOfferedDevices[index];
  const auto host = juce::String::fromUTF8(service.GetHostName().c_str());
  const auto name = juce::String::fromUTF8(service.GetName().c_str());
  if (host == mCurrentHost)
    return;
  // The menu is disabled while switching; a choice made all the same waits
  // for nothing and is dropped.
  if (mConnectPending)
    return;
  if (!mConnected) {
    ConnectToSynth(host, name);
    return;
  }
  DisconnectWindows();
  mBusy = true;
  CommandStatusChanged();
  if (mDeviceConnection != nullptr)
    mDeviceConnection->Close();
  mConnectPending = true;
  mPendingHost = host;
  mPendingDeviceName = name;
}

void ApplicationBase::ConnectedToServer() {}

void ApplicationBase::DisconnectedFromServer() {
  PostInternalMessage(InternalMessage::DisconnectedFromServer);
}

void ApplicationBase::ClientClosed() {
  PostInternalMessage(InternalMessage::ClientClosed);
}

void ApplicationBase::PostInternalMessage(int type) {
  postMessage(new InternalMessage(type));
}

void ApplicationBase::RetryDeferredConnect() {
  if (mDeferredHost.isEmpty() || mDeviceWorkers->Count() > 0 || mConnected || mConnectPending)
    return;
  const juce::String host = mDeferredHost;
  const juce::String name = mDeferredDeviceName;
  ConnectToSynth(host, name);
  SetBusy(false);
  if (auto* content = GetMainComponent())
    content->UpdateConnectionWaitingMessage();
  CommandStatusChanged();
}

void ApplicationBase::HandleConnectionGone() {
  LF_CHECK_MESSAGE_THREAD();
  mConnected = false;
  mCurrentHost.clear();
  DisconnectWindows();
}

void ApplicationBase::handleMessage(const juce::Message& message) {
  LF_CHECK_MESSAGE_THREAD();
  const auto* internal = dynamic_cast<const InternalMessage*>(&message);
  if (internal == nullptr)
    return;
  switch (internal->mType) {
  case InternalMessage::DisconnectedFromServer:
    HandleConnectionGone();
    break;
  case InternalMessage::ClientClosed:
    if (mConnectPending) {
      mConnectPending = false;
      ConnectToSynth(mPendingHost, mPendingDeviceName);
      mBusy = false;
      CommandStatusChanged();
    }
    break;
  case InternalMessage::ConnectFailed:
    ShowConnectionAlert("Connection Error", "Unable to connect to the device");
    HandleConnectionGone();
    break;
  // A rejected instrument's connection is closed before the alert: the alert
  // runs a message loop, in which a discovery report or a Device item would
  // otherwise find a live client. Its messages 0 and 1 follow.
  case InternalMessage::RootObjectMissing:
  case InternalMessage::ProductCodeMismatch:
    if (mDeviceConnection != nullptr)
      mDeviceConnection->Close();
    ShowConnectionAlert("Communication Error", "Unable to communicate with device");
    break;
  case InternalMessage::DeviceVersionTooOld:
    if (mDeviceConnection != nullptr)
      mDeviceConnection->Close();
    ShowConnectionAlert("Communication Error", "Please update the lumenfold to 1.0.3 or newer before connecting.");
    break;
  default:
    break;
  }
}

void ApplicationBase::ShowConnectionAlert(const juce::String& title, const juce::String& text) {
  LF_CHECK_MESSAGE_THREAD();
  juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, title, text, "Ok");
}

} // namespace Aldervine::Lumenfold
