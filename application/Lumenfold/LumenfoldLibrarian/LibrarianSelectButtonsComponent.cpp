/*
 * Builds one joined toggle button per list view type and leaves only the clicked one on. A click
 * then switches the enclosing LibrarianMainComponent's list to that button's view type, selects
 * the first row and refreshes the inspector.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSelectButtonsComponent.h"

#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"

namespace Aldervine::Lumenfold {

LibrarianMainComponent::SelectButtonsComponent::SelectButtonsComponent() : juce::Component("SelectButtons") {
  // Buttons are created in ViewTypes order, so a button's index in mButtons is the view-type index
  // later passed to SelectViewType.
  for (const auto& viewType : ListComponent::ViewTypes) {
    auto* button = mButtons.add(new juce::TextButton(viewType.mName));
    button->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button->addListener(this);
    addAndMakeVisible(button);
  }
  mButtons[0]->setToggleState(true, juce::dontSendNotification);
}

LibrarianMainComponent::SelectButtonsComponent::~SelectButtonsComponent() {
  for (auto* button : mButtons)
    button->removeListener(this);
}

void LibrarianMainComponent::SelectButtonsComponent::paint(juce::Graphics& g) {
  g.fillAll(LibrarianLookAndFeel::BackgroundColor);
  g.setColour(juce::Colours::black);
  g.drawLine(0.0f, static_cast<float>(getHeight() - 1), static_cast<float>(getWidth()),
             static_cast<float>(getHeight() - 1));
}

void LibrarianMainComponent::SelectButtonsComponent::resized() {
  // Equal widths from integer division: a 700-pixel bar with seven buttons gives 100 pixels each,
  // and any remainder stays uncovered at the right.
  const int width = std::max(0, getWidth()) / mButtons.size();
  const int height = std::max(0, getHeight() - 4);
  for (int i = 0; i < mButtons.size(); ++i)
    mButtons[i]->setBounds(i * width, 2, width, height);
}

void LibrarianMainComponent::SelectButtonsComponent::buttonClicked(juce::Button* clicked) {
  LF_CHECK_MESSAGE_THREAD();
  int index = -1;
  for (int i = 0; i < mButtons.size(); ++i) {
    // Toggles are set by hand with no notification, so turning one off does not re-enter this
    // listener.
    mButtons[i]->setToggleState(mButtons[i] == clicked, juce::dontSendNotification);
    if (mButtons[i] == clicked)
      index = i;
  }
  auto* owner = findParentComponentOfClass<LibrarianMainComponent>();
  // A click outside a main component, or before its list exists, only changes the toggles.
  if (index < 0 || owner == nullptr || owner->GetList() == nullptr)
    return;
  owner->GetList()->SelectViewType(index);
  owner->GetList()->GetTable().selectRow(0);
  if (auto* inspector = owner->GetInspector())
    inspector->InspectCurrentSelection();
}

} // namespace Aldervine::Lumenfold
