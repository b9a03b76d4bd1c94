#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"

#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"

namespace Aldervine::Lumenfold {

namespace {
constexpr int kResizerWidth = 4;
} // namespace

LibrarianMainComponent::InspectorComponent::InspectorComponent(SoundDatabaseViewBase* view)
    : juce::Component("Inspector"), mView(view) {
  mConstrainer.setMinimumWidth(kMinimumWidth);
  mResizer = std::make_unique<juce::ResizableEdgeComponent>(this, &mConstrainer,
                                                            juce::ResizableEdgeComponent::leftEdge);
  mResizer->setAlwaysOnTop(true);
  addAndMakeVisible(*mResizer);
  if (mView != nullptr)
    mView->AddListener(this);
}

LibrarianMainComponent::InspectorComponent::~InspectorComponent() {
  // Waits for a notice being delivered on the client's thread.
  if (mView != nullptr)
    mView->RemoveListener(this);
}

void LibrarianMainComponent::InspectorComponent::paint(juce::Graphics& g) {
  g.fillAll(LibrarianLookAndFeel::BackgroundColor);
  g.setColour(juce::Colours::black);
  g.drawVerticalLine(0, 0.0f, static_cast<float>(getHeight()));
}

void LibrarianMainComponent::InspectorComponent::resized() {
  mResizer->setBounds(0, 0, kResizerWidth, getHeight());
}

void LibrarianMainComponent::InspectorComponent::InspectCurrentSelection() {
  ++mNumInspectRequests;
}

void LibrarianMainComponent::InspectorComponent::SoundDatabaseViewUpdated(SoundDatabaseViewBase*) {
  ++mNumViewUpdates;
}

} // namespace Aldervine::Lumenfold
