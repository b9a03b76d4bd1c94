/*
 * Builds and lays out the main window's header: a scaled logo, the current performance's name, the
 * search field and the inspector toggle button. Connect and Disconnect show or hide everything but
 * the logo. The name label watches an Object, whose change notices arrive on the client's thread
 * and are turned into one text update on the message thread. The search field waits for a pause in
 * typing before it hands its keyword to the list model through the owner. Both resized() methods
 * carve their width into columns from left to right with Take, so a narrow header shrinks the
 * later columns to zero instead of giving negative sizes.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"

#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"

namespace Aldervine::Lumenfold {

namespace {

constexpr int kLogoColumnWidth = 230;
constexpr int kLabelHeight = 30;
constexpr float kLabelFontHeight = 21.0f;
constexpr int kRightMargin = 8;
constexpr int kInspectorColumnWidth = 15;
constexpr int kInspectorButtonWidth = 15;
constexpr int kInspectorButtonHeight = 12;
constexpr int kInspectorGap = 20;
constexpr int kSearchLead = 40;
constexpr int kSearchInset = 4;
constexpr int kSearchHeight = 22;
constexpr float kLogoBoxWidth = 200.0f;
constexpr float kLogoBoxHeight = 48.0f;
constexpr float kLogoInset = 8.0f;
constexpr float kSearchCornerSize = 4.0f;
constexpr juce::uint32 kPlaceholderColour = 0xff555555;
// The search buttons are their image's size less this, centred in a column
// of the image's size.
constexpr int kSearchButtonShrink = 6;

// Takes at most what is left.
int Take(int& remaining, int wanted) {
  // Neither a negative wish nor a negative remainder can give a negative result. For example,
  // remaining 100 and wanted 230 take 100 and leave 0.
  const int taken = std::clamp(wanted, 0, std::max(0, remaining));
  remaining -= taken;
  return taken;
}

// The image at half its pixel size: the inspector button's image is drawn for
// high-density displays, and its button shows it unscaled.
std::unique_ptr<juce::Drawable> HalfSizeDrawable(const juce::Image& image, juce::Colour overlay) {
  auto picture = std::make_unique<juce::DrawableImage>();
  picture->setImage(image);
  picture->setOverlayColour(overlay);
  picture->setTransform(juce::AffineTransform::scale(0.5f));
  auto composite = std::make_unique<juce::DrawableComposite>();
  composite->addAndMakeVisible(picture.release());
  return composite;
}

} // namespace

// ---------------------------------------------------------------------------
// Performance name

LibrarianMainComponent::HeaderComponent::LabelPerformanceName::LabelPerformanceName()
    : juce::Label("Performance Name", {}) {}

LibrarianMainComponent::HeaderComponent::LabelPerformanceName::~LabelPerformanceName() {
  // Waits for a notice being handled on the client's thread.
  SetObject(nullptr);
  // The object is detached first so that no new trigger can arrive after the pending update is
  // cancelled.
  cancelPendingUpdate();
}

void LibrarianMainComponent::HeaderComponent::LabelPerformanceName::ObjectValueChanged(Object*) {
  // On the client's thread: only post. Repeated changes make one update.
  triggerAsyncUpdate();
}

void LibrarianMainComponent::HeaderComponent::LabelPerformanceName::handleAsyncUpdate() {
  LF_CHECK_MESSAGE_THREAD();
  // After Disconnect there is no object, and the label keeps its last text.
  if (auto object = GetObject())
    setText(juce::String::fromUTF8(object->ValueToString(true).c_str()), juce::dontSendNotification);
}

// ---------------------------------------------------------------------------
// Search

LibrarianMainComponent::HeaderComponent::SearchComponent::SearchComponent(LibrarianMainComponent& owner)
    : mOwner(owner) {
  mEditor = std::make_unique<juce::TextEditor>();
  mEditor->setMultiLine(false);
  // With these clear, the component's own rounded background and outline and the painted
  // placeholder show through the editor.
  for (const int id : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                       juce::TextEditor::focusedOutlineColourId})
    mEditor->setColour(id, juce::Colours::transparentBlack);
  addAndMakeVisible(*mEditor);
  mEditor->addListener(this);

  mClearButton = std::make_unique<juce::DrawableButton>("Clear", juce::DrawableButton::ImageFitted);
  addAndMakeVisible(*mClearButton);
  mClearButton->addListener(this);

  mMagnifierButton = std::make_unique<juce::DrawableButton>("Magnifier", juce::DrawableButton::ImageFitted);
  // The magnifier has no listener, so clicking it does nothing.
  addAndMakeVisible(*mMagnifierButton);

  mClearImage = LibrarianImages::GetSearchClear();
  mMagnifierImage = LibrarianImages::GetSearchMagnifier();
  SetButtonImages(*mClearButton, mClearImage);
  juce::DrawableImage magnifier;
  magnifier.setImage(mMagnifierImage);
  // DrawableButton keeps its own copies of the drawables it is given, so the local drawable may go
  // out of scope here, as it does in SetButtonImages.
  mMagnifierButton->setImages(&magnifier);
}

LibrarianMainComponent::HeaderComponent::SearchComponent::~SearchComponent() {
  // The timer is stopped first so that a pending keyword cannot be applied during destruction.
  stopTimer();
  mEditor->removeListener(this);
  mClearButton->removeListener(this);
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::paint(juce::Graphics& g) {
  const auto bounds = getLocalBounds().toFloat();
  g.setColour(LibrarianLookAndFeel::TextEditBackgroundColor);
  g.fillRoundedRectangle(bounds, kSearchCornerSize);
  g.setColour(LibrarianLookAndFeel::OutlineColor);
  g.drawRoundedRectangle(bounds, kSearchCornerSize, 1.0f);
  if (mEditor->isEmpty()) {
    // The editor is transparent: the placeholder shows through it.
    auto area = mEditor->getBounds();
    // The 5 and 1 pixel nudges are clamped so that a tiny editor never yields a negative area.
    area.removeFromLeft(std::min(area.getWidth(), 5));
    area.removeFromTop(std::min(area.getHeight(), 1));
    g.setColour(juce::Colour(kPlaceholderColour));
    g.setFont(mEditor->getFont());
    g.drawText("Search", area, juce::Justification::centredLeft, true);
  }
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::resized() {
  const int width = getWidth();
  const int height = getHeight();
  auto placeInColumn = [height](juce::Component& button, int columnX, int columnWidth, const juce::Image& image) {
    const int w = std::max(0, image.getWidth() - kSearchButtonShrink);
    const int h = std::max(0, image.getHeight() - kSearchButtonShrink);
    // For example, an image 22 pixels wide in a 22-pixel column gives a button 16 pixels wide at x
    // offset 3.
    button.setBounds(columnX + (columnWidth - w) / 2, (height - h) / 2, w, h);
  };
  int remaining = std::max(0, width);
  // The magnifier's column is taken first, so on a narrow field the clear button and then the
  // editor lose their width first. An invalid image takes no column.
  const int leftColumn = Take(remaining, mMagnifierImage.isValid() ? mMagnifierImage.getWidth() : 0);
  placeInColumn(*mMagnifierButton, 0, leftColumn, mMagnifierImage);
  const int rightColumn = Take(remaining, mClearImage.isValid() ? mClearImage.getWidth() : 0);
  placeInColumn(*mClearButton, width - rightColumn, rightColumn, mClearImage);
  mEditor->setBounds(leftColumn, 0, std::max(0, width - leftColumn - rightColumn), std::max(0, height));
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::textEditorTextChanged(juce::TextEditor&) {
  // Every keystroke postpones the keyword: one search per pause in typing.
  startTimer(kDebounceMs);
}

// Repaints the background and placeholder once the editor loses focus.
void LibrarianMainComponent::HeaderComponent::SearchComponent::textEditorFocusLost(juce::TextEditor&) {
  repaint();
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::buttonClicked(juce::Button*) {
  LF_CHECK_MESSAGE_THREAD();
  ClearSearch();
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::timerCallback() {
  LF_CHECK_MESSAGE_THREAD();
  // Acts as a one-shot timer: it fires again only after the next keystroke restarts it.
  stopTimer();
  ApplyKeyword();
  repaint();
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::ClearSearch() {
  LF_CHECK_MESSAGE_THREAD();
  // Passing false sends no change message, so the debounce timer is not restarted. The keyword is
  // applied at once, and the final stopTimer drops any pending keyword from earlier typing.
  mEditor->setText({}, false);
  ApplyKeyword();
  repaint();
  stopTimer();
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::ApplyKeyword() {
  LF_CHECK_MESSAGE_THREAD();
  // The list is gone while disconnected or during a backup: the keyword is
  // then dropped (the next list starts with an empty one).
  if (auto* list = mOwner.GetList())
    list->GetListModel().SetSearchKeyword(mEditor->getText());
}

// ---------------------------------------------------------------------------
// Header

LibrarianMainComponent::HeaderComponent::HeaderComponent(LibrarianMainComponent& owner)
    : juce::Component("Header"), mOwner(owner) {
  mPerformanceName = std::make_unique<LabelPerformanceName>();
  mPerformanceName->setColour(juce::Label::backgroundColourId, LibrarianLookAndFeel::TextEditBackgroundColor);
  mPerformanceName->setColour(juce::Label::outlineColourId, LibrarianLookAndFeel::OutlineColor);
  mPerformanceName->setFont(juce::Font(kLabelFontHeight));
  // Added hidden; Connect makes it visible.
  addChildComponent(*mPerformanceName);

  mSearch = std::make_unique<SearchComponent>(owner);
  addChildComponent(*mSearch);

  mLogo = LibrarianImages::GetHeaderLogo();

  mInspectorButton =
      std::make_unique<juce::DrawableButton>("Inspector", juce::DrawableButton::ImageOnButtonBackgroundOriginalSize);
  // Only the image shows: the button's own background and outline are clear.
  mInspectorButton->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
  mInspectorButton->setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
  mInspectorButton->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
  addAndMakeVisible(*mInspectorButton);
  mInspectorButton->addListener(this);
  mInspectorImage = LibrarianImages::GetInspectorButton();
  // The same plain image serves the normal and hover states; the pressed state carries the overlay
  // colour.
  const auto normal = HalfSizeDrawable(mInspectorImage, juce::Colours::transparentBlack);
  const auto pressed = HalfSizeDrawable(mInspectorImage, juce::Colour(kPressedOverlayColour));
  mInspectorButton->setImages(normal.get(), normal.get(), pressed.get());

  // Starts in the disconnected state, with only the logo showing.
  Disconnect();
}

LibrarianMainComponent::HeaderComponent::~HeaderComponent() {
  mInspectorButton->removeListener(this);
}

void LibrarianMainComponent::HeaderComponent::SetButtonImages(juce::DrawableButton& button, const juce::Image& image) {
  juce::DrawableImage normal;
  normal.setImage(image);
  juce::DrawableImage pressed;
  pressed.setImage(image);
  pressed.setOverlayColour(juce::Colour(kPressedOverlayColour));
  button.setImages(&normal, &normal, &pressed);
}

void LibrarianMainComponent::HeaderComponent::paint(juce::Graphics& g) {
  if (!mLogo.isValid() || g.getClipBounds().isEmpty())
    return;
  float scale = 1.0f;
  // Scales the logo to fit a 200x48 box while keeping its aspect ratio. For example, a 400x96 logo
  // gives min(48/96, 200/400) = 0.5. A zero dimension leaves the scale at 1.
  if (mLogo.getWidth() > 0 && mLogo.getHeight() > 0)
    scale = std::min(kLogoBoxHeight / static_cast<float>(mLogo.getHeight()),
                     kLogoBoxWidth / static_cast<float>(mLogo.getWidth()));
  g.drawImageTransformed(mLogo, juce::AffineTransform::scale(scale).translated(kLogoInset, kLogoInset));
}

void LibrarianMainComponent::HeaderComponent::resized() {
  const int height = getHeight();
  int remaining = std::max(0, getWidth());
  const int logoWidth = Take(remaining, kLogoColumnWidth);
  // The name label gets half of the width left after the logo. For example, at width 1000 the logo
  // takes 230 and the label takes 385 of the 770 that remain.
  const int labelWidth = Take(remaining, remaining / 2);
  mPerformanceName->setBounds(logoWidth, (height - kLabelHeight) / 2, labelWidth, kLabelHeight);
  const int labelRight = logoWidth + labelWidth;

  // This starts at the right edge of the header. Continuing the example, the margin leaves right
  // at 992 and the inspector column leaves it at 977, where the 15-pixel button sits.
  int right = labelRight + remaining;
  right -= Take(remaining, kRightMargin);
  const int column = Take(remaining, kInspectorColumnWidth);
  right -= column;
  mInspectorButton->setBounds(right + (column - kInspectorButtonWidth) / 2, (height - kInspectorButtonHeight) / 2,
                              std::min(column, kInspectorButtonWidth), kInspectorButtonHeight);
  // The gap's return value is not needed; taking it only reserves space between the search field
  // and the inspector button.
  Take(remaining, kInspectorGap);

  Take(remaining, kSearchLead + kSearchInset);
  // Continuing the example, 342 remain after the gap and 298 after the lead and inset, so the
  // search field spans 294 pixels starting at x 659.
  const int searchWidth = std::max(0, remaining - kSearchInset);
  mSearch->setBounds(labelRight + kSearchLead + kSearchInset, (height - kSearchHeight) / 2, searchWidth,
                     kSearchHeight);
}

void LibrarianMainComponent::HeaderComponent::buttonClicked(juce::Button* button) {
  LF_CHECK_MESSAGE_THREAD();
  // This class listens only to the inspector button.
  if (button != mInspectorButton.get())
    return;
  // Without an inspector the click does nothing.
  if (auto* inspector = mOwner.GetInspector())
    mOwner.ShowInspector(!inspector->isVisible());
}

void LibrarianMainComponent::HeaderComponent::Connect(boost::intrusive_ptr<Object> currentPerformance) {
  LF_CHECK_MESSAGE_THREAD();
  // The object is attached before its first text is read; later changes arrive through
  // ObjectValueChanged.
  mPerformanceName->SetObject(currentPerformance);
  // An instrument without the object has no name to show; nothing is read
  // from an object that is not there.
  const juce::String text =
      currentPerformance ? juce::String::fromUTF8(currentPerformance->ValueToString(true).c_str()) : juce::String();
  mPerformanceName->setText(text, juce::dontSendNotification);
  mPerformanceName->setVisible(true);
  mSearch->setVisible(true);
  mInspectorButton->setVisible(true);
}

void LibrarianMainComponent::HeaderComponent::Disconnect() {
  LF_CHECK_MESSAGE_THREAD();
  mPerformanceName->SetObject(nullptr);
  mPerformanceName->setVisible(false);
  mSearch->setVisible(false);
  // Drops a keyword still waiting on the debounce timer; the editor's text itself is kept.
  mSearch->stopTimer();
  mInspectorButton->setVisible(false);
}

void LibrarianMainComponent::HeaderComponent::ClearSearch() {
  LF_CHECK_MESSAGE_THREAD();
  mSearch->ClearSearch();
}

} // namespace Aldervine::Lumenfold
