/*
 * Builds the application's main document window and stores its placement when destroyed; pressing
 * the close button asks the application to quit rather than closing the window itself.
 */
#include "application/Lumenfold/Common/MainWindow.h"

#include "application/Lumenfold/Common/ApplicationBase.h"

namespace Aldervine::Lumenfold {

MainWindow::MainWindow(const juce::String& title, juce::Colour backgroundColour, juce::Component* ownedContent,
                       const juce::String& savedWindowState)
    : juce::DocumentWindow(title, backgroundColour, juce::DocumentWindow::allButtons, true) {
  setUsingNativeTitleBar(true);
  setContentOwned(ownedContent, true);
  setResizable(true, true);
  // Centring comes before the restore, so a window with no saved state opens centred at its
  // content's size.
  centreWithSize(getWidth(), getHeight());
  if (savedWindowState.isNotEmpty())
    restoreWindowStateFromString(savedWindowState);
  setVisible(true);
  setResizeLimits(kMinimumWidth, kMinimumHeight, kMaximumSize, kMaximumSize);
}

MainWindow::~MainWindow() {
  // The state is stored only while both the application instance and its user settings still
  // exist.
  if (auto* application = ApplicationBase::GetInstance())
    if (auto* settings = application->GetUserSettings())
      settings->setValue(kWindowStateKey, getWindowStateAsString());
}

void MainWindow::closeButtonPressed() {
  if (auto* application = juce::JUCEApplication::getInstance())
    application->systemRequestedQuit();
}

} // namespace Aldervine::Lumenfold
