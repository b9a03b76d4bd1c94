#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace Aldervine::Lumenfold {

// The choices, in the order the queries rely on; entry 0 is the default.
extern const juce::StringArray PerformanceSelectionChoices;
extern const juce::StringArray SetListSelectionChoices;

// Content of the "Preferences" dialog: how selecting items in the lists acts
// on the instrument. Each choice is stored as its text in the user settings
// ("PerformanceSelection", "SetListSelection"). Kept for the whole run; each
// dialog is opened around the same component.
class LibrarianPreferencesComponent : public juce::Component, public juce::Button::Listener {
public:
  static constexpr const char* kPerformanceSelectionKey = "PerformanceSelection";
  static constexpr const char* kSetListSelectionKey = "SetListSelection";
  static constexpr int kDialogWidth = 400;
  static constexpr int kDialogHeight = 185;

  // The boxes show the stored choices (entry 0 when a key is absent). The
  // settings (the application's user settings) must outlive the component.
  explicit LibrarianPreferencesComponent(juce::PropertySet& userSettings);
  ~LibrarianPreferencesComponent() override;

  // Opens the dialog around this component (which it does not own) and
  // remembers it, so that Ok and Cancel can close it.
  juce::DialogWindow* ShowInDialog();
  // For a dialog opened some other way.
  void SetDialogWindow(juce::DialogWindow* window) { mDialogWindow = window; }
  // The open dialog, or null.
  juce::DialogWindow* GetDialogWindow() const { return mDialogWindow.getComponent(); }

  // Both read the stored choice, not the box.
  bool ShouldDoubleClickSelectPerformanceOnSynth() const;
  bool ShouldSelectInListSelectPerformanceOnSynth() const;

  void resized() override;
  // Ok stores both boxes' texts; Ok and Cancel close the dialog.
  void buttonClicked(juce::Button* button) override;

private:
  juce::String GetStoredPerformanceSelection() const;

  juce::PropertySet& mUserSettings;
  std::unique_ptr<juce::Label> mPerformanceLabel;
  std::unique_ptr<juce::ComboBox> mPerformanceChoice;
  std::unique_ptr<juce::Label> mSetListLabel;
  std::unique_ptr<juce::ComboBox> mSetListChoice;
  std::unique_ptr<juce::TextButton> mOkButton;
  std::unique_ptr<juce::TextButton> mCancelButton;
  // Deletes itself when closed (Escape, title bar, Ok, Cancel).
  juce::Component::SafePointer<juce::DialogWindow> mDialogWindow;
};

} // namespace Aldervine::Lumenfold
