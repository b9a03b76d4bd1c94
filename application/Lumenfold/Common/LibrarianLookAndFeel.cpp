/*
 * Defines the librarian's dark palette and a LookAndFeel_V4 subclass that applies it. The
 * constructor registers the palette under the colour ids of labels, text editors, combo boxes,
 * popup menus, buttons and alert windows. The overridden draw methods paint read-only text
 * editors, popup menu and menu bar backgrounds, combo boxes and resizer bars from the same
 * constants. createComboBoxTextBox supplies a label that paints its text in the palette's text
 * colour.
 */
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

// These class constants feed both the setColour calls below and the draw methods, so changing one
// alters the registered ids and the custom painting together.
const juce::Colour LibrarianLookAndFeel::TextColor(0xffb3b3b3);
const juce::Colour LibrarianLookAndFeel::LightBackgroundColor(0xff333333);
const juce::Colour LibrarianLookAndFeel::BackgroundColor(0xff242424);
const juce::Colour LibrarianLookAndFeel::TextEditBackgroundColor(0xff1c1c1c);
const juce::Colour LibrarianLookAndFeel::DisabledTextEditBackgroundColor(0xff2d2d2d);
const juce::Colour LibrarianLookAndFeel::OutlineColor(0xff888888);
const juce::Colour LibrarianLookAndFeel::DisabledOutlineColor(0xff555555);
const juce::Colour LibrarianLookAndFeel::PleasantGreenColor(0xff01cc70);
const juce::Colour LibrarianLookAndFeel::BlueHighlightColor(0xff0060d4);

namespace {
// These file-local popup colours are shared by the constructor's popup background id and
// drawPopupMenuBackground.
const juce::Colour kPopupMenuBackground(0xff373737);
const juce::Colour kPopupMenuOuterEdge(0xff060606);
const juce::Colour kPopupMenuInnerEdge(0xff555555);
} // namespace

LibrarianLookAndFeel::LibrarianLookAndFeel() {
  // The ids set here are what findColour falls back on; a colour set on the component itself still
  // overrides them.
  setColour(juce::Label::textColourId, TextColor);
  setColour(juce::CaretComponent::caretColourId, TextColor);
  setColour(juce::TextEditor::textColourId, TextColor);
  setColour(juce::TextEditor::backgroundColourId, TextEditBackgroundColor);
  setColour(juce::TextEditor::highlightColourId, juce::Colour(0xffbbbbbb));
  setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(0xff000000));
  setColour(juce::TextEditor::outlineColourId, OutlineColor);
  setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xffffffff));
  setColour(juce::ComboBox::textColourId, TextColor);
  setColour(juce::ComboBox::backgroundColourId, TextEditBackgroundColor);
  setColour(juce::ComboBox::arrowColourId, TextColor);
  setColour(juce::ComboBox::outlineColourId, TextColor);
  setColour(juce::PopupMenu::backgroundColourId, kPopupMenuBackground);
  setColour(juce::PopupMenu::textColourId, juce::Colour(0xffffffff));
  setColour(juce::PopupMenu::highlightedBackgroundColourId, BlueHighlightColor);
  setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffffffff));
  setColour(juce::TextButton::buttonColourId, LightBackgroundColor);
  setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff555555));
  setColour(juce::TextButton::textColourOffId, TextColor);
  setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
  setColour(juce::ToggleButton::textColourId, TextColor);
  setColour(juce::AlertWindow::backgroundColourId, BackgroundColor);
  setColour(juce::AlertWindow::textColourId, TextColor);
}

void LibrarianLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height,
                                                    juce::TextEditor& editor) {
  // isReadOnly() also answers true for a disabled editor.
  if (editor.isReadOnly()) {
    // A read-only editor gets a flat fill. Any other editor goes to the V4 default, which paints
    // with the backgroundColourId registered above.
    g.fillAll(DisabledTextEditBackgroundColor);
    return;
  }
  LookAndFeel_V4::fillTextEditorBackground(g, width, height, editor);
}

void LibrarianLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) {
  if (editor.isReadOnly()) {
    g.setColour(DisabledOutlineColor);
    // The outline is a one-pixel rectangle on the editor's full bounds, drawn in the dimmer
    // outline colour.
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)), 1.0f);
    return;
  }
  LookAndFeel_V4::drawTextEditorOutline(g, width, height, editor);
}

void LibrarianLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height) {
  // For a 100 x 40 menu, the outer edge spans the full size, the inner edge is 98 x 38 at (1, 1),
  // and the fill is 96 x 36 at (2, 2). The clamps keep every size non-negative for menus under
  // four pixels.
  const int w1 = std::max(width - 2, 0);
  const int h1 = std::max(height - 2, 0);
  g.setColour(kPopupMenuOuterEdge);
  g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)), 1.0f);
  g.setColour(kPopupMenuInnerEdge);
  g.drawRect(juce::Rectangle<float>(1.0f, 1.0f, static_cast<float>(w1), static_cast<float>(h1)), 1.0f);
  g.setColour(kPopupMenuBackground);
  g.fillRect(2, 2, std::max(w1 - 2, 0), std::max(h1 - 2, 0));
}

void LibrarianLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool /*isMouseOverBar*/,
                                                 juce::MenuBarComponent&) {
  juce::Rectangle<int> area(0, 0, width, height);
  g.setColour(DisabledOutlineColor);
  // The top and bottom lines are one pixel each; the min calls keep a 1-pixel-high bar to a single
  // line and give a 0-high bar none.
  g.fillRect(area.removeFromTop(std::min(height, 1)));
  g.fillRect(area.removeFromBottom(std::min(area.getHeight(), 1)));
  g.setColour(BackgroundColor);
  g.fillRect(area);
}

void LibrarianLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool /*isButtonDown*/,
                                        int /*buttonX*/, int /*buttonY*/, int /*buttonW*/, int /*buttonH*/,
                                        juce::ComboBox& box) {
  // Inside a ChoicePropertyComponent the box gets square corners, elsewhere 3-pixel corners.
  const float corner = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;
  g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
  g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), corner);
  g.setColour(box.findColour(juce::ComboBox::outlineColourId));
  // The half-pixel offset and the 1-pixel-smaller size keep the 1-pixel stroke inside the bounds.
  g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(width - 1, 0)),
                         static_cast<float>(std::max(height - 1, 0)), corner, 1.0f);

  // The arrow ignores the button arguments. At height 24, c is 12 and the chevron runs through
  // (width-27, 10), (width-22, 15) and (width-17, 10).
  const int c = height / 2;
  juce::Path arrow;
  arrow.startNewSubPath(static_cast<float>(width - 27), static_cast<float>(c - 2));
  arrow.lineTo(static_cast<float>(width - 22), static_cast<float>(c + 3));
  arrow.lineTo(static_cast<float>(width - 17), static_cast<float>(c - 2));
  // A disabled box shows the arrow mostly transparent.
  const auto alpha = static_cast<juce::uint8>(box.isEnabled() ? 0xe6 : 0x33);
  g.setColour(box.findColour(juce::ComboBox::arrowColourId).withAlpha(alpha));
  g.strokePath(arrow, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Label* LibrarianLookAndFeel::createComboBoxTextBox(juce::ComboBox&) {
  // The combo box takes ownership of the returned label.
  return new ComboBoxLabel();
}

void LibrarianLookAndFeel::drawStretchableLayoutResizerBar(juce::Graphics& g, int /*width*/, int /*height*/,
                                                           bool /*isVerticalBar*/, bool isMouseOver,
                                                           bool isMouseDragging) {
  // Invisible at rest.
  if (isMouseOver || isMouseDragging)
    g.fillAll(BlueHighlightColor);
}

void LibrarianLookAndFeel::ComboBoxLabel::paint(juce::Graphics& g) {
  g.setFont(juce::Font(14.0f));
  g.setColour(TextColor);
  const auto area = getBorderSize().subtractedFrom(getLocalBounds());
  // Lines are the text area's height divided by the 14-point font size, at least one: a height of
  // 30 allows 2 lines, a height of 10 allows 1.
  const int lines = std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / 14.0f));
  g.drawFittedText(getText(), area, getJustificationType(), lines, getMinimumHorizontalScale());
}

} // namespace Aldervine::Lumenfold
