/*
 * Implements the set-list window: the close button hands the close to the manager as a close by
 * the user, and the destructor saves the window state under the preference key before dropping its
 * content. The editor is found by casting the content component, so content of any other type
 * gives no editor and a row id of 0.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"

#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"

namespace Aldervine::Lumenfold {

namespace {

juce::Colour DefaultBackground() {
  auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
  return lookAndFeel.findColour(juce::ResizableWindow::backgroundColourId);
}

} // namespace

LibrarianSetListWindow::LibrarianSetListWindow(const juce::String& name, SetListWindowManager* manager)
    : juce::DocumentWindow(name, DefaultBackground(), juce::DocumentWindow::allButtons, true), mManager(manager) {
  setUsingNativeTitleBar(true);
}

LibrarianSetListWindow::~LibrarianSetListWindow() {
  LF_CHECK_MESSAGE_THREAD();
  // Nothing is saved without a manager, without a key, or when the application has no user
  // settings.
  if (mManager != nullptr && mPreferenceKey.isNotEmpty())
    if (auto* settings = mManager->GetApplication().GetUserSettings())
      settings->setValue(mPreferenceKey, getWindowStateAsString());
  clearContentComponent();
}

void LibrarianSetListWindow::closeButtonPressed() {
  LF_CHECK_MESSAGE_THREAD();
  if (mManager != nullptr)
    mManager->CloseWindow(this, SetListWindowManager::CloseReason::kUser);
}

LibrarianSetListComponent* LibrarianSetListWindow::GetEditor() const {
  return dynamic_cast<LibrarianSetListComponent*>(getContentComponent());
}

long long LibrarianSetListWindow::GetSetListRowId() const {
  const auto* editor = GetEditor();
  return editor != nullptr ? editor->GetRowId() : 0;
}

} // namespace Aldervine::Lumenfold
