#include "application/Lumenfold/LumenfoldLibrarian/LibrarianBackupRestoreComponent.h"

namespace Aldervine::Lumenfold {

LibrarianBackupRestoreComponent::LibrarianBackupRestoreComponent() : juce::Component("BackupRestore") {}

LibrarianBackupRestoreComponent::~LibrarianBackupRestoreComponent() {
  cancelPendingUpdate();
}

bool LibrarianBackupRestoreComponent::CancelForDisconnection() {
  const State state = mState.load();
  if (state == StateBackingUp)
    mBackupThread.RequestCancel();
  else if (state == StateRestoring)
    mRestoreThread.RequestCancel();
  else
    return false;
  mPendingState = StateReady;
  triggerAsyncUpdate();
  return true;
}

void LibrarianBackupRestoreComponent::handleAsyncUpdate() {
  mState = mPendingState.load();
}

} // namespace Aldervine::Lumenfold
