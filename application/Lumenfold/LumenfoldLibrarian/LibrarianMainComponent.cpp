#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSelectButtonsComponent.h"

namespace Aldervine::Lumenfold {

LibrarianMainComponent::LibrarianMainComponent(DeviceConnection& device, juce::ApplicationCommandManager& commands,
                                               std::shared_ptr<DeviceWorkers> workers)
    : mDevice(device), mCommands(commands) {
  LF_CHECK_MESSAGE_THREAD();
  mHeader = std::make_unique<HeaderComponent>(*this);
  addAndMakeVisible(*mHeader);
  mBackupRestoreComponent =
      std::make_unique<LibrarianBackupRestoreComponent>(mDevice, std::move(workers),
                                                        [this] { ReturnFromBackupRestore(); });
  addChildComponent(*mBackupRestoreComponent);
  setSize(LibrarianApplication::kMainComponentWidth, LibrarianApplication::kMainComponentHeight);
}

LibrarianMainComponent::~LibrarianMainComponent() {
  LF_CHECK_MESSAGE_THREAD();
  mInspector.reset();
  mList.reset();
  mSelectButtons.reset();
  mBackupRestoreComponent.reset();
  mHeader.reset();
  cancelPendingUpdate();
}

juce::Component& LibrarianMainComponent::GetHeader() {
  return *mHeader;
}

void LibrarianMainComponent::resized() {
  const int width = getWidth();
  const int height = getHeight();
  const int headerHeight = std::min(height, kHeaderHeight);
  mHeader->setBounds(0, 0, width, headerHeight);
  const int below = height - headerHeight;
  GetConnectionComponent().setBounds(0, headerHeight, width, below);
  mBackupRestoreComponent->setBounds(0, headerHeight, width, below);

  const auto* application = ApplicationBase::GetInstance();
  if (application == nullptr || !application->IsConnected() || mList == nullptr)
    return;
  const int barHeight = std::min(below, kSelectButtonsHeight);
  mSelectButtons->setBounds(0, headerHeight, width, barHeight);
  const int top = headerHeight + barHeight;
  const int rest = below - barHeight;
  int tableWidth = width;
  if (mInspector != nullptr && mInspector->isVisible()) {
    const int inspectorWidth = std::min(width, mInspector->getWidth());
    mInspector->setBounds(width - inspectorWidth, top, inspectorWidth, rest);
    tableWidth = width - inspectorWidth;
  }
  mList->setBounds(0, top, tableWidth, rest);
}

void LibrarianMainComponent::childBoundsChanged(juce::Component* child) {
  if (child != nullptr && child == mInspector.get())
    resized();
}

void LibrarianMainComponent::HandleConnected() {
  LF_CHECK_MESSAGE_THREAD();
  // The list view is down whenever this is entered; should it not be, the old
  // inspector must leave the old view before that view goes.
  DestroyListView();
  MainWindowComponentBase::HandleConnected();

  mHeader->Connect(mDevice.GetObject(HeaderComponent::kCurrentPerformancePath));

  mSelectButtons = std::make_unique<SelectButtonsComponent>();
  addAndMakeVisible(*mSelectButtons);

  mList = std::make_unique<ListComponent>(mDevice.CreateDatabaseView(), &mDevice, &mCommands);
  addAndMakeVisible(*mList);

  auto* application = ApplicationBase::GetInstance();
  auto* settings = application != nullptr ? application->GetUserSettings() : nullptr;
  // Its width comes from the preferences.
  mInspector = std::make_unique<InspectorComponent>(*mList, application);
  addChildComponent(*mInspector);
  mInspector->setVisible(settings == nullptr || settings->getIntValue(kShowInspectorKey, 1) != 0);

  mList->SelectViewType(0);
  mList->GetTable().selectRow(0);
  mInspector->InspectCurrentSelection();
  resized();
}

void LibrarianMainComponent::HandleDisconnected() {
  LF_CHECK_MESSAGE_THREAD();
  // A backup or restore cut off by the disconnection, or a panel left
  // without Cancel or Done, never reaches the end that clears the busy flag:
  // the panel lets go of it here. Its worker ends on its own; the next
  // connection waits for it.
  if (mBackupRestoreComponent->CancelForDisconnection())
    mCommands.commandStatusChanged();
  mBackupRestoreComponent->setVisible(false);
  mHeader->Disconnect();
  DestroyListView();
  MainWindowComponentBase::HandleDisconnected();
}

void LibrarianMainComponent::DestroyListView() {
  // The inspector leaves the database view before the table takes the view
  // with it.
  mSelectButtons.reset();
  mInspector.reset();
  mList.reset();
}

bool LibrarianMainComponent::IsDeviceRebooting() const {
  return false;
}

void LibrarianMainComponent::ShowInspector(bool show) {
  LF_CHECK_MESSAGE_THREAD();
  if (mInspector == nullptr)
    return;
  mInspector->setVisible(show);
  if (auto* application = ApplicationBase::GetInstance())
    if (auto* settings = application->GetUserSettings())
      settings->setValue(kShowInspectorKey, show ? 1 : 0);
  resized();
}

bool LibrarianMainComponent::StartBackupRestore(BackupRestorePanel::Mode mode, const juce::String& path) {
  LF_CHECK_MESSAGE_THREAD();
  mHeader->Disconnect();
  DestroyListView();
  if (mBackupRestoreComponent->Launch(mode, path)) {
    mBackupRestoreComponent->setVisible(true);
    resized();
    return true;
  }
  // The panel told why and let go of the busy flag; the window and its
  // commands are usable again.
  mCommands.commandStatusChanged();
  HandleConnected();
  return false;
}

void LibrarianMainComponent::ReturnFromBackupRestore() {
  LF_CHECK_MESSAGE_THREAD();
  triggerAsyncUpdate();
}

void LibrarianMainComponent::handleAsyncUpdate() {
  LF_CHECK_MESSAGE_THREAD();
  mBackupRestoreComponent->setVisible(false);
  HandleConnected();
}

} // namespace Aldervine::Lumenfold
