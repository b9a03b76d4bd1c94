/*
 * Builds the About box content and shows it in an asynchronous dialog that does not own it. The
 * constructor loads the logo from embedded binary data and adds a right-justified version label.
 * ShowInDialog launches the window and keeps a SafePointer to it, and the destructor deletes a
 * dialog that is still open after detaching its content. paint draws a dark gradient with the logo
 * scaled to fit a 390 by 94 box centred in the component. resized puts the label in the right half
 * of the bottom 20-pixel row inside a 10-pixel margin.
 */
#include "application/Lumenfold/Common/AboutComponent.h"

#include "application/Lumenfold/Common/BinaryData.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

AboutComponent::AboutComponent(const juce::String& applicationName, const juce::String& applicationVersion)
    : mLogo(juce::ImageCache::getFromMemory(BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size)),
      mVersionLabel(std::make_unique<juce::Label>("Version", applicationName + " Version: " + applicationVersion)),
      mApplicationName(applicationName) {
  mVersionLabel->setJustificationType(juce::Justification::right);
  addAndMakeVisible(*mVersionLabel);
}

AboutComponent::~AboutComponent() {
  // A dialog still open goes with its content.
  if (auto* dialog = mDialogWindow.getComponent()) {
    // The content is detached first so the dialog, which does not own this component, does not
    // touch it while it is deleted.
    dialog->clearContentComponent();
    delete dialog;
  }
}

juce::DialogWindow* AboutComponent::ShowInDialog() {
  setSize(kDialogWidth, kDialogHeight);
  juce::DialogWindow::LaunchOptions options;
  options.dialogTitle = "About " + mApplicationName;
  options.dialogBackgroundColour = LibrarianLookAndFeel::BackgroundColor;
  options.content.setNonOwned(this);
  options.escapeKeyTriggersCloseButton = true;
  options.useNativeTitleBar = true;
  options.resizable = false;
  mDialogWindow = options.launchAsync();
  // JUCE 7 sizes the window for its own frame before it switches to the
  // native title bar, which stretches the content; bring it back.
  setSize(kDialogWidth, kDialogHeight);
  return mDialogWindow.getComponent();
}

void AboutComponent::paint(juce::Graphics& g) {
  const int width = getWidth();
  const int height = getHeight();
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4c4c4c), 0.0f, 0.0f, juce::Colour(0xff1f1f1f),
                                         static_cast<float>(width), static_cast<float>(height), false));
  g.fillRect(getBounds());

  if (!mLogo.isValid() || g.getClipBounds().isEmpty())
    return;
  const int logoWidth = mLogo.getWidth();
  const int logoHeight = mLogo.getHeight();
  if (logoWidth == 0 || logoHeight == 0) {
    g.drawImageAt(mLogo, 0, 0);
    return;
  }
  // Example: a 780 by 94 logo gives min(0.5, 1.0) = 0.5, so it is drawn 390 by 47 from the
  // top-left corner of the centred box.
  const float scale = std::min(390.0f / static_cast<float>(logoWidth), 94.0f / static_cast<float>(logoHeight));
  const int x = (width - 390) / 2;
  const int y = (height - 94) / 2;
  g.drawImageTransformed(mLogo, juce::AffineTransform::scale(scale).translated(static_cast<float>(x),
                                                                              static_cast<float>(y)));
}

void AboutComponent::resized() {
  auto inner = juce::Rectangle<int>(10, 10, std::max(getWidth() - 20, 0), std::max(getHeight() - 20, 0));
  auto row = inner.removeFromBottom(std::min(inner.getHeight(), 20));
  // Example: a 600 by 400 component gives inner 580 by 380, a bottom row 580 by 20 at y 370, and
  // the label its right 290 pixels starting at x 300.
  row.removeFromLeft(std::min(static_cast<int>(row.getWidth() * 0.5), row.getWidth()));
  mVersionLabel->setBounds(row);
}

} // namespace Aldervine::Lumenfold
