#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace Aldervine::Lumenfold {

// The application's dark appearance; the default look-and-feel while the
// application runs. Windows paint with the named colours below.
class LibrarianLookAndFeel : public juce::LookAndFeel_V4 {
public:
  static const juce::Colour TextColor;
  static const juce::Colour LightBackgroundColor;
  static const juce::Colour BackgroundColor;
  static const juce::Colour TextEditBackgroundColor;
  static const juce::Colour DisabledTextEditBackgroundColor;
  static const juce::Colour OutlineColor;
  static const juce::Colour DisabledOutlineColor;
  static const juce::Colour PleasantGreenColor;
  static const juce::Colour BlueHighlightColor;

  // The combo box's text: always 14-pixel TextColor text, whatever font and
  // colours the label is given.
  class ComboBoxLabel : public juce::Label {
  public:
    ComboBoxLabel() : juce::Label({}, {}) {}
    void paint(juce::Graphics& g) override;
  };

  LibrarianLookAndFeel();

  void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
  void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
  void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
  void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                             juce::MenuBarComponent& menuBar) override;
  void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                    int buttonW, int buttonH, juce::ComboBox& box) override;
  juce::Label* createComboBoxTextBox(juce::ComboBox& box) override;
  void drawStretchableLayoutResizerBar(juce::Graphics& g, int width, int height, bool isVerticalBar,
                                       bool isMouseOver, bool isMouseDragging) override;
};

} // namespace Aldervine::Lumenfold
