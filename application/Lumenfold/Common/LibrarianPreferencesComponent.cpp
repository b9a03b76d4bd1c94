#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"

#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

const juce::StringArray PerformanceSelectionChoices{
    "Double-click in list selects on synth",
    "Select in list also selects on synth",
    "Use menu to select on synth",
};

const juce::StringArray SetListSelectionChoices{
    "Double-click in list opens editor",
    "Double-click in list selects on synth and opens editor",
    "Use menu to edit or select on synth",
};

LibrarianPreferencesComponent::LibrarianPreferencesComponent(juce::PropertySet& userSettings)
    : mUserSettings(userSettings) {
  mPerformanceLabel = std::make_unique<juce::Label>("Performance Selection On Synth", "Performance Selection");
  addAndMakeVisible(*mPerformanceLabel);
  mPerformanceChoice = std::make_unique<juce::ComboBox>("Performance Selection On Synth");
  addAndMakeVisible(*mPerformanceChoice);
  mSetListLabel = std::make_unique<juce::Label>("Set List Options", "Set List Selection");
  addAndMakeVisible(*mSetListLabel);
  mSetListChoice = std::make_unique<juce::ComboBox>("Set List Selection");
  addAndMakeVisible(*mSetListChoice);
  mOkButton = std::make_unique<juce::TextButton>("Ok");
  addAndMakeVisible(*mOkButton);
  mOkButton->addListener(this);
  mCancelButton = std::make_unique<juce::TextButton>("Cancel");
  addAndMakeVisible(*mCancelButton);
  mCancelButton->addListener(this);

  mPerformanceChoice->addItemList(PerformanceSelectionChoices, 1);
  mSetListChoice->addItemList(SetListSelectionChoices, 1);
  // A stored text that is none of the choices (an older settings file) is
  // shown as it is.
  mPerformanceChoice->setText(GetStoredPerformanceSelection(), juce::dontSendNotification);
  mSetListChoice->setText(mUserSettings.getValue(kSetListSelectionKey, SetListSelectionChoices[0]),
                          juce::dontSendNotification);
}

LibrarianPreferencesComponent::~LibrarianPreferencesComponent() {
  // A dialog still open (at shutdown) goes with its content.
  if (auto* dialog = mDialogWindow.getComponent()) {
    dialog->clearContentComponent();
    delete dialog;
  }
  mCancelButton.reset();
  mOkButton.reset();
  mSetListChoice.reset();
  mSetListLabel.reset();
  mPerformanceChoice.reset();
  mPerformanceLabel.reset();
}

juce::DialogWindow* LibrarianPreferencesComponent::ShowInDialog() {
  setSize(kDialogWidth, kDialogHeight);
  juce::DialogWindow::LaunchOptions options;
  options.dialogTitle = "Preferences";
  options.dialogBackgroundColour = LibrarianLookAndFeel::BackgroundColor;
  options.content.setNonOwned(this);
  options.componentToCentreAround = nullptr;
  options.escapeKeyTriggersCloseButton = true;
  options.useNativeTitleBar = true;
  options.resizable = false;
  mDialogWindow = options.launchAsync();
  // JUCE 7 sizes the window for its own frame and then switches to the native
  // title bar, which stretches the content by that frame; the window follows
  // the content back to its size.
  setSize(kDialogWidth, kDialogHeight);
  return mDialogWindow.getComponent();
}

juce::String LibrarianPreferencesComponent::GetStoredPerformanceSelection() const {
  return mUserSettings.getValue(kPerformanceSelectionKey, PerformanceSelectionChoices[0]);
}

bool LibrarianPreferencesComponent::ShouldDoubleClickSelectPerformanceOnSynth() const {
  return GetStoredPerformanceSelection() == PerformanceSelectionChoices[0];
}

bool LibrarianPreferencesComponent::ShouldSelectInListSelectPerformanceOnSynth() const {
  return GetStoredPerformanceSelection() == PerformanceSelectionChoices[1];
}

void LibrarianPreferencesComponent::resized() {
  const int innerWidth = std::max(getWidth() - 24, 0);
  juce::Rectangle<int> area(12, 20, innerWidth, std::max(getHeight() - 40, 0));
  // A choice box sits 10 pixels in from both sides of its row.
  auto indented = [](juce::Rectangle<int> row) {
    return juce::Rectangle<int>(row.getX() + 10, row.getY(), std::max(row.getWidth() - 20, 0), row.getHeight());
  };

  mPerformanceLabel->setBounds(area.removeFromTop(22));
  area.removeFromTop(3);
  mPerformanceChoice->setBounds(indented(area.removeFromTop(22)));
  area.removeFromTop(8);
  mSetListLabel->setBounds(area.removeFromTop(22));
  area.removeFromTop(3);
  mSetListChoice->setBounds(indented(area.removeFromTop(22)));

  // Centred on the dialog, 8 pixels apart.
  const auto buttons = area.removeFromBottom(std::min(area.getHeight(), 20));
  mOkButton->setBounds(innerWidth / 2 - 62, buttons.getY(), 70, buttons.getHeight());
  mCancelButton->setBounds(innerWidth / 2 + 16, buttons.getY(), 70, buttons.getHeight());
}

void LibrarianPreferencesComponent::buttonClicked(juce::Button* button) {
  if (button == mOkButton.get()) {
    mUserSettings.setValue(kPerformanceSelectionKey, mPerformanceChoice->getText());
    mUserSettings.setValue(kSetListSelectionKey, mSetListChoice->getText());
  }
  // Cancel leaves the boxes as the user left them; the next Ok stores them.
  if (mDialogWindow != nullptr)
    mDialogWindow->exitModalState(0);
}

} // namespace Aldervine::Lumenfold
