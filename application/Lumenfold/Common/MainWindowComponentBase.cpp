/*
 * Implements the connection panel that covers the main content and the base content that shows or
 * hides it. The application's connection events arrive at HandleConnected and HandleDisconnected.
 * Each first refreshes the panel's texts from the application's state through
 * UpdateConnectionWaitingMessage and then changes whether the panel is visible.
 */
#include "application/Lumenfold/Common/MainWindowComponentBase.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

MainWindowComponentBase::ConnectionComponent::ConnectionComponent()
    : mStatusLabel(std::make_unique<juce::Label>("Connection Status", "Waiting for device...")),
      mHintLabel(std::make_unique<juce::Label>("Message", "Sub Message")) {
  setName("Connection");
  mStatusLabel->setFont(juce::Font(32.0f, juce::Font::plain));
  mStatusLabel->setJustificationType(juce::Justification::centred);
  addAndMakeVisible(*mStatusLabel);
  mHintLabel->setJustificationType(juce::Justification::centred);
  // The hint starts hidden; UpdateConnectionWaitingMessage shows it only when it has text.
  addChildComponent(*mHintLabel);
}

MainWindowComponentBase::ConnectionComponent::~ConnectionComponent() = default;

void MainWindowComponentBase::ConnectionComponent::paint(juce::Graphics& g) {
  g.setColour(LibrarianLookAndFeel::TextColor);
  // Draws a one-pixel line in the text colour along the panel's top edge.
  g.drawLine(0.0f, 0.0f, static_cast<float>(getWidth() - 1), 0.0f);
}

void MainWindowComponentBase::ConnectionComponent::resized() {
  const int w = getWidth();
  const int h = getHeight();
  // The status line starts 40% of the way down and is at most 30 pixels tall, with the hint up to
  // 30 pixels below it. On a 200-pixel panel the status covers y 80 to 110 and the hint 110 to
  // 140.
  const int top = std::min(static_cast<int>(h * 0.4), h);
  const int statusHeight = std::min(h - top, 30);
  mStatusLabel->setBounds(0, top, w, statusHeight);
  mHintLabel->setBounds(0, top + statusHeight, w, std::min(h - top - statusHeight, 30));
}

MainWindowComponentBase::MainWindowComponentBase() : mConnectionComponent(std::make_unique<ConnectionComponent>()) {
  addAndMakeVisible(*mConnectionComponent);
}

MainWindowComponentBase::~MainWindowComponentBase() = default;

void MainWindowComponentBase::HandleConnected() {
  UpdateConnectionWaitingMessage();
  mConnectionComponent->setVisible(false);
  // Lays the content out again now that the panel no longer covers it.
  resized();
}

void MainWindowComponentBase::HandleDisconnected() {
  UpdateConnectionWaitingMessage();
  mConnectionComponent->setVisible(true);
}

bool MainWindowComponentBase::IsDeviceRebooting() const {
  return false;
}

void MainWindowComponentBase::UpdateConnectionWaitingMessage() {
  juce::String status = "Waiting for device...";
  juce::String hint;
  if (const auto* application = ApplicationBase::GetInstance();
      application != nullptr && !application->IsConnected() && application->GetOfferedDevices().size() >= 2) {
    status = "Please select a device";
    hint = "Multiple devices detected. Please select one from the Devices menu.";
  }
  auto& panel = *mConnectionComponent;
  panel.GetStatusLabel().setText(status, juce::dontSendNotification);
  panel.GetHintLabel().setText(hint, juce::dontSendNotification);
  panel.GetHintLabel().setVisible(hint.isNotEmpty());
}

void MainWindowComponentBase::paint(juce::Graphics& g) {
  g.fillAll(LibrarianLookAndFeel::BackgroundColor);
}

} // namespace Aldervine::Lumenfold
