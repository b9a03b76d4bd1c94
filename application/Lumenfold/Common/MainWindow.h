#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Aldervine::Lumenfold {

// The application's one document window; it owns the main content.
class MainWindow : public juce::DocumentWindow {
public:
  static constexpr const char* kWindowStateKey = "MainWindow";
  static constexpr int kMinimumWidth = 700;
  static constexpr int kMinimumHeight = 630;
  static constexpr int kMaximumSize = 32000;

  // Puts the window on the desktop with all title-bar buttons and the native
  // title bar, takes the content (sizing itself to it), centres itself,
  // restores a saved window state (an empty one keeps it centred), shows
  // itself and sets its size limits.
  MainWindow(const juce::String& title, juce::Colour backgroundColour, juce::Component* ownedContent,
             const juce::String& savedWindowState);
  // Saves the window state under "MainWindow" in the application's settings.
  ~MainWindow() override;

  // Asks the application to quit.
  void closeButtonPressed() override;
};

} // namespace Aldervine::Lumenfold
