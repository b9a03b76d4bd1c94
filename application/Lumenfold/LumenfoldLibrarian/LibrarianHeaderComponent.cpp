#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"

#include "application/Lumenfold/Common/BinaryData.h"
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"

namespace Aldervine::Lumenfold {

namespace {

constexpr int kLogoColumnWidth = 230;
constexpr int kLabelHeight = 30;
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
constexpr juce::uint32 kPlaceholderColour = 0xff555555;
constexpr int kClearButtonWidth = 22;

// Takes at most what is left.
int Take(int& remaining, int wanted) {
  const int taken = std::clamp(wanted, 0, std::max(0, remaining));
  remaining -= taken;
  return taken;
}

} // namespace

// ---------------------------------------------------------------------------
// Performance name

LibrarianMainComponent::HeaderComponent::LabelPerformanceName::LabelPerformanceName()
    : juce::Label("Performance Name", {}) {}

LibrarianMainComponent::HeaderComponent::LabelPerformanceName::~LabelPerformanceName() {
  // Waits for a notice being handled on the client's thread.
  SetObject(nullptr);
  cancelPendingUpdate();
}

void LibrarianMainComponent::HeaderComponent::LabelPerformanceName::ObjectValueChanged(Object*) {
  triggerAsyncUpdate();
}

void LibrarianMainComponent::HeaderComponent::LabelPerformanceName::handleAsyncUpdate() {
  LF_CHECK_MESSAGE_THREAD();
  if (auto object = GetObject())
    setText(juce::String::fromUTF8(object->ValueToString(true).c_str()), juce::dontSendNotification);
}

// ---------------------------------------------------------------------------
// Search

LibrarianMainComponent::HeaderComponent::SearchComponent::SearchComponent(LibrarianMainComponent& owner)
    : mOwner(owner) {
  mEditor = std::make_unique<juce::TextEditor>();
  mEditor->setMultiLine(false);
  for (const int id : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                       juce::TextEditor::focusedOutlineColourId})
    mEditor->setColour(id, juce::Colours::transparentBlack);
  addAndMakeVisible(*mEditor);
  mEditor->addListener(this);

  mClearButton = std::make_unique<juce::TextButton>("x");
  mClearButton->setName("Clear");
  addAndMakeVisible(*mClearButton);
  mClearButton->addListener(this);
}

LibrarianMainComponent::HeaderComponent::SearchComponent::~SearchComponent() {
  stopTimer();
  mEditor->removeListener(this);
  mClearButton->removeListener(this);
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::paint(juce::Graphics& g) {
  const auto bounds = getLocalBounds().toFloat();
  g.setColour(LibrarianLookAndFeel::TextEditBackgroundColor);
  g.fillRoundedRectangle(bounds, 4.0f);
  g.setColour(LibrarianLookAndFeel::OutlineColor);
  g.drawRoundedRectangle(bounds, 4.0f, 1.0f);
  if (mEditor->isEmpty()) {
    auto area = mEditor->getBounds();
    area.removeFromLeft(std::min(area.getWidth(), 5));
    area.removeFromTop(std::min(area.getHeight(), 1));
    g.setColour(juce::Colour(kPlaceholderColour));
    g.setFont(mEditor->getFont());
    g.drawText("Search", area, juce::Justification::centredLeft, true);
  }
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::resized() {
  auto area = getLocalBounds();
  mClearButton->setBounds(area.removeFromRight(std::min(area.getWidth(), kClearButtonWidth)).reduced(2));
  area.removeFromLeft(std::min(area.getWidth(), 4));
  mEditor->setBounds(area);
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::textEditorTextChanged(juce::TextEditor&) {
  startTimer(kDebounceMs);
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::textEditorFocusLost(juce::TextEditor&) {
  repaint();
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::buttonClicked(juce::Button*) {
  LF_CHECK_MESSAGE_THREAD();
  ClearSearch();
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::timerCallback() {
  LF_CHECK_MESSAGE_THREAD();
  stopTimer();
  ApplyKeyword();
  repaint();
}

void LibrarianMainComponent::HeaderComponent::SearchComponent::ClearSearch() {
  LF_CHECK_MESSAGE_THREAD();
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
  mPerformanceName->setFont(juce::Font(21.0f));
  addChildComponent(*mPerformanceName);

  mSearch = std::make_unique<SearchComponent>(owner);
  addChildComponent(*mSearch);

  mLogo = juce::ImageCache::getFromMemory(BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size);

  juce::Path panel;
  panel.addRectangle(0.0f, 0.0f, 15.0f, 12.0f);
  panel.addRectangle(9.0f, 0.0f, 1.0f, 12.0f);
  mInspectorButton = std::make_unique<juce::ShapeButton>("Inspector", LibrarianLookAndFeel::TextColor,
                                                         juce::Colours::white, juce::Colours::grey);
  mInspectorButton->setShape(panel, false, true, false);
  addAndMakeVisible(*mInspectorButton);
  mInspectorButton->addListener(this);

  Disconnect();
}

LibrarianMainComponent::HeaderComponent::~HeaderComponent() {
  mInspectorButton->removeListener(this);
}

void LibrarianMainComponent::HeaderComponent::paint(juce::Graphics& g) {
  if (!mLogo.isValid() || g.getClipBounds().isEmpty())
    return;
  float scale = 1.0f;
  if (mLogo.getWidth() > 0 && mLogo.getHeight() > 0)
    scale = std::min(kLogoBoxHeight / static_cast<float>(mLogo.getHeight()),
                     kLogoBoxWidth / static_cast<float>(mLogo.getWidth()));
  g.drawImageTransformed(mLogo, juce::AffineTransform::scale(scale).translated(kLogoInset, kLogoInset));
}

void LibrarianMainComponent::HeaderComponent::resized() {
  const int height = getHeight();
  int remaining = std::max(0, getWidth());
  const int logoWidth = Take(remaining, kLogoColumnWidth);
  const int labelWidth = Take(remaining, remaining / 2);
  mPerformanceName->setBounds(logoWidth, (height - kLabelHeight) / 2, labelWidth, kLabelHeight);
  const int labelRight = logoWidth + labelWidth;

  int right = labelRight + remaining;
  right -= Take(remaining, kRightMargin);
  const int column = Take(remaining, kInspectorColumnWidth);
  right -= column;
  mInspectorButton->setBounds(right + (column - kInspectorButtonWidth) / 2, (height - kInspectorButtonHeight) / 2,
                              std::min(column, kInspectorButtonWidth), kInspectorButtonHeight);
  Take(remaining, kInspectorGap);

  Take(remaining, kSearchLead + kSearchInset);
  const int searchWidth = std::max(0, remaining - kSearchInset);
  mSearch->setBounds(labelRight + kSearchLead + kSearchInset, (height - kSearchHeight) / 2, searchWidth,
                     kSearchHeight);
}

void LibrarianMainComponent::HeaderComponent::buttonClicked(juce::Button* button) {
  LF_CHECK_MESSAGE_THREAD();
  if (button != mInspectorButton.get())
    return;
  if (auto* inspector = mOwner.GetInspector())
    mOwner.ShowInspector(!inspector->isVisible());
}

void LibrarianMainComponent::HeaderComponent::Connect(boost::intrusive_ptr<Object> currentPerformance) {
  LF_CHECK_MESSAGE_THREAD();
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
  mInspectorButton->setVisible(false);
}

void LibrarianMainComponent::HeaderComponent::ClearSearch() {
  LF_CHECK_MESSAGE_THREAD();
  ++mNumClearSearchCalls;
  mSearch->ClearSearch();
}

} // namespace Aldervine::Lumenfold
