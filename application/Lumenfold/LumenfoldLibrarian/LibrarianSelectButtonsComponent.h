#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Aldervine::Lumenfold {

// The filter bar above the database table: seven joined buttons, exactly one
// of them on, each limiting the table to its kinds of items. Message thread
// only (checked).
class LibrarianMainComponent::SelectButtonsComponent : public juce::Component, public juce::Button::Listener {
public:
  // Button 0 ("All Data") starts on.
  SelectButtonsComponent();
  ~SelectButtonsComponent() override;

  void paint(juce::Graphics& g) override;
  void resized() override;
  // Turns the clicked button on and the others off, applies its view type to
  // the table, selects row 0 and has the inspector show the selection.
  void buttonClicked(juce::Button* button) override;

  juce::TextButton& GetButton(int index) { return *mButtons[index]; }

private:
  juce::OwnedArray<juce::TextButton> mButtons;
};

} // namespace Aldervine::Lumenfold
