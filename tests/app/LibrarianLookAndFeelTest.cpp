/*
 * Checks the librarian look and feel by reading pixels from images it draws into. It also checks
 * the colours it registers under toolkit colour ids. Some tests call drawing methods directly on
 * blank ARGB images. Others attach the look and feel to real components and take snapshots. Each
 * component that borrows it is detached again before the look and feel goes out of scope.
 */
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Aldervine::Lumenfold::LibrarianLookAndFeel;

juce::uint32 Argb(const juce::Image& image, int x, int y) {
  return image.getPixelAt(x, y).getARGB();
}

// The image is cleared, so any pixel the drawing leaves alone reads 0 and shows where drawing
// stops.
juce::Image Blank(int width, int height) {
  return juce::Image(juce::Image::ARGB, width, height, true);
}

// The named colours are public constants, and later tests compare drawn pixels against several of
// these values.
TEST(LibrarianLookAndFeel, NamedColoursHaveTheirValues) {
  const std::vector<std::pair<juce::Colour, juce::uint32>> colours = {
      {LibrarianLookAndFeel::TextColor, 0xffb3b3b3},
      {LibrarianLookAndFeel::LightBackgroundColor, 0xff333333},
      {LibrarianLookAndFeel::BackgroundColor, 0xff242424},
      {LibrarianLookAndFeel::TextEditBackgroundColor, 0xff1c1c1c},
      {LibrarianLookAndFeel::DisabledTextEditBackgroundColor, 0xff2d2d2d},
      {LibrarianLookAndFeel::OutlineColor, 0xff888888},
      {LibrarianLookAndFeel::DisabledOutlineColor, 0xff555555},
      {LibrarianLookAndFeel::PleasantGreenColor, 0xff01cc70},
      {LibrarianLookAndFeel::BlueHighlightColor, 0xff0060d4},
  };
  // An index loop is used so that a failure names the colour by its position in the table.
  for (size_t i = 0; i < colours.size(); ++i)
    EXPECT_EQ(colours[i].first.getARGB(), colours[i].second) << "colour #" << i;
}

TEST(LibrarianLookAndFeel, AssignsItsColoursToTheToolkitIds) {
  LibrarianLookAndFeel lf;
  // Each pair gives a colour id and the ARGB value findColour must answer. Several values repeat
  // the named colours from the previous test, and others are colours that appear only here.
  const std::vector<std::pair<int, juce::uint32>> assignments = {
      {0x1000281, 0xffb3b3b3}, {0x1000204, 0xffb3b3b3}, {0x1000201, 0xffb3b3b3}, {0x1000200, 0xff1c1c1c},
      {0x1000202, 0xffbbbbbb}, {0x1000203, 0xff000000}, {0x1000205, 0xff888888}, {0x1000206, 0xffffffff},
      {0x1000a00, 0xffb3b3b3}, {0x1000b00, 0xff1c1c1c}, {0x1000e00, 0xffb3b3b3}, {0x1000c00, 0xffb3b3b3},
      {0x1000700, 0xff373737}, {0x1000600, 0xffffffff}, {0x1000900, 0xff0060d4}, {0x1000800, 0xffffffff},
      {0x1000100, 0xff333333}, {0x1000101, 0xff555555}, {0x1000102, 0xffb3b3b3}, {0x1000103, 0xffffffff},
      {0x1006501, 0xffb3b3b3}, {0x1001800, 0xff242424}, {0x1001810, 0xffb3b3b3},
  };
  // The id is streamed in hex so a failure can be matched against the table.
  for (const auto& [id, argb] : assignments)
    EXPECT_EQ(lf.findColour(id).getARGB(), argb) << std::hex << "id 0x" << id;
  // The ids are the toolkit's own names for them.
  EXPECT_EQ(juce::Label::textColourId, 0x1000281);
  EXPECT_EQ(juce::TextEditor::focusedOutlineColourId, 0x1000206);
  EXPECT_EQ(juce::PopupMenu::highlightedBackgroundColourId, 0x1000900);
  EXPECT_EQ(juce::ToggleButton::textColourId, 0x1006501);
  EXPECT_EQ(juce::AlertWindow::textColourId, 0x1001810);
}

// Steps through editable, read-only, editable again and disabled parent, in that order, so that it
// shows the greyed look is undone when the editor becomes editable again.
TEST(LibrarianLookAndFeel, ReadOnlyOrDisabledTextEditorIsGreyedAndRestoredWhenEditable) {
  LibrarianLookAndFeel lf;
  juce::Component parent;
  juce::TextEditor editor;
  // The look and feel is set on the parent only, so the editor gets it by inheritance.
  parent.setLookAndFeel(&lf);
  parent.addAndMakeVisible(editor);
  parent.setBounds(0, 0, 120, 30);
  editor.setBounds(0, 0, 120, 30);

  auto snapshot = [&] { return editor.createComponentSnapshot(editor.getLocalBounds()); };
  struct State {
    const char* what;
    bool readOnly;
    bool parentEnabled;
    juce::uint32 inside;
    juce::uint32 frame;
  };
  const State states[] = {
      {"editable", false, true, 0xff1c1c1c, 0xff888888},
      {"read-only", true, true, 0xff2d2d2d, 0xff555555},
      {"editable again", false, true, 0xff1c1c1c, 0xff888888},
      {"inside a disabled parent", false, false, 0xff2d2d2d, 0xff555555},
  };
  for (const auto& state : states) {
    editor.setReadOnly(state.readOnly);
    parent.setEnabled(state.parentEnabled);
    const auto image = snapshot();
    // Pixel (60,15) is the middle of the 120 by 30 editor, (0,15) its left edge and (60,29) its
    // bottom edge. Pixel (1,15) reading the inside colour shows the frame is one pixel wide.
    EXPECT_EQ(Argb(image, 60, 15), state.inside) << state.what;
    EXPECT_EQ(Argb(image, 0, 15), state.frame) << state.what;
    EXPECT_EQ(Argb(image, 60, 29), state.frame) << state.what;
    EXPECT_EQ(Argb(image, 1, 15), state.inside) << state.what << ": the frame is one pixel";
  }
  // Detached before the look and feel, declared earlier, is destroyed after the components.
  parent.setLookAndFeel(nullptr);
}

// On a 10 by 10 area, the outer ring sits at 0 and 9, the second ring at 1 and 8, and the inner
// fill starts at 2.
TEST(LibrarianLookAndFeel, PopupMenuBackgroundHasThreeLayersAndShrinksWithoutNegativeSizes) {
  LibrarianLookAndFeel lf;
  auto image = Blank(10, 10);
  {
    juce::Graphics g(image);
    lf.drawPopupMenuBackground(g, 10, 10);
  }
  EXPECT_EQ(Argb(image, 0, 0), 0xff060606u);
  EXPECT_EQ(Argb(image, 9, 9), 0xff060606u);
  EXPECT_EQ(Argb(image, 1, 1), 0xff555555u);
  EXPECT_EQ(Argb(image, 8, 5), 0xff555555u);
  EXPECT_EQ(Argb(image, 2, 2), 0xff373737u);
  EXPECT_EQ(Argb(image, 7, 7), 0xff373737u);

  // Sizes 0 to 3 are drawn on a 4 by 4 image. At sizes below 3 the inner layers, each inset by one
  // pixel, would get zero or negative sizes. Pixel (3,3) stays 0 because it lies outside every
  // requested area.
  for (int size = 0; size <= 3; ++size) {
    auto small = Blank(4, 4);
    {
      juce::Graphics g(small);
      lf.drawPopupMenuBackground(g, size, size);
    }
    // Nothing outside the given area, whatever the size.
    EXPECT_EQ(Argb(small, 3, 3), 0u) << size;
    if (size == 3) {
      EXPECT_EQ(Argb(small, 0, 0), 0xff060606u);
      EXPECT_EQ(Argb(small, 1, 1), 0xff555555u);
    }
  }
}

TEST(LibrarianLookAndFeel, MenuBarHasEdgeLinesAroundTheBackground) {
  LibrarianLookAndFeel lf;
  juce::MenuBarComponent bar;
  // Heights 10, 2 and 1 cover the full bar, a bar that is only its two edge lines, and a bar of
  // one row. With height 10, the lines are on rows 0 and 9 and row 5 is background.
  for (int height : {10, 2, 1}) {
    auto image = Blank(40, 10);
    {
      juce::Graphics g(image);
      lf.drawMenuBarBackground(g, 40, height, true, bar);
    }
    EXPECT_EQ(Argb(image, 20, 0), 0xff555555u) << height;
    if (height >= 2) {
      EXPECT_EQ(Argb(image, 20, height - 1), 0xff555555u) << height;
    }
    if (height > 2) {
      EXPECT_EQ(Argb(image, 20, height / 2), 0xff242424u) << height;
    }
    // Below the full image height, the row just under the bar must stay untouched.
    if (height < 10) {
      EXPECT_EQ(Argb(image, 20, height), 0u) << height;
    }
  }
}

// A minimal concrete ChoicePropertyComponent with one fixed choice, so a combo box can be given
// one as its parent.
class OneChoice : public juce::ChoicePropertyComponent {
public:
  OneChoice() : juce::ChoicePropertyComponent("Choice") { choices.add("One"); }
  void setIndex(int) override {}
  int getIndex() const override { return 0; }
};

// The two boxes differ only in their parent. So the square corner at (0,0) in the outline colour,
// against a rounded plain box, shows the drawing depends on the parent's type. (60,0) lies on the
// straight top edge and (40,12) inside the fill.
TEST(LibrarianLookAndFeel, ComboBoxCornersAreSquareOnlyInsideAChoiceProperty) {
  LibrarianLookAndFeel lf;
  juce::ComboBox plain;
  OneChoice property;
  juce::ComboBox inProperty;
  property.addChildComponent(inProperty);
  for (auto* box : {&plain, &inProperty}) {
    box->setLookAndFeel(&lf);
    box->setBounds(0, 0, 120, 24);
  }
  // Both boxes are drawn with the same 120 by 24 size and zero button arguments, so only the box
  // passed in varies.
  auto draw = [&](juce::ComboBox& box) {
    auto image = Blank(120, 24);
    juce::Graphics g(image);
    lf.drawComboBox(g, 120, 24, false, 0, 0, 0, 0, box);
    return image;
  };
  const auto square = draw(inProperty);
  const auto rounded = draw(plain);
  EXPECT_EQ(Argb(square, 0, 0), LibrarianLookAndFeel::TextColor.getARGB());
  EXPECT_NE(Argb(rounded, 0, 0), LibrarianLookAndFeel::TextColor.getARGB());
  EXPECT_EQ(Argb(rounded, 60, 0), LibrarianLookAndFeel::TextColor.getARGB()) << "outline along the edge";
  EXPECT_EQ(Argb(rounded, 40, 12), LibrarianLookAndFeel::TextEditBackgroundColor.getARGB());
  for (auto* box : {&plain, &inProperty})
    box->setLookAndFeel(nullptr);
}

TEST(LibrarianLookAndFeel, ComboBoxArrowFadesWhenDisabled) {
  LibrarianLookAndFeel lf;
  juce::ComboBox box;
  box.setLookAndFeel(&lf);
  box.setBounds(0, 0, 120, 24);
  // Only the arrow is drawn in an opaque colour.
  box.setColour(juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
  box.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
  box.setColour(juce::ComboBox::arrowColourId, juce::Colours::white);
  auto strongestArrowPixel = [&] {
    auto image = Blank(120, 24);
    {
      juce::Graphics g(image);
      lf.drawComboBox(g, 120, 24, false, 0, 0, 0, 0, box);
    }
    // Tracks the highest alpha seen. Each new maximum must lie in columns 92 to 104, the arrow's
    // area measured from the right edge.
    juce::uint8 alpha = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 120; ++x) {
        const auto a = image.getPixelAt(x, y).getAlpha();
        if (a > alpha) {
          EXPECT_TRUE(x >= 120 - 28 && x <= 120 - 16) << "arrow pixel at " << x << "," << y;
          alpha = a;
        }
      }
    return alpha;
  };
  // 0xe6 is 230 and 0x33 is 51 out of 255. The tolerance of 1 allows for rounding in the blend.
  EXPECT_NEAR(strongestArrowPixel(), 0xe6, 1);
  box.setEnabled(false);
  EXPECT_NEAR(strongestArrowPixel(), 0x33, 1);
  box.setLookAndFeel(nullptr);
}

TEST(LibrarianLookAndFeel, ResizerBarIsInvisibleUntilHoveredOrDragged) {
  LibrarianLookAndFeel lf;
  struct Case {
    bool over, dragging;
    juce::uint32 pixel;
  };
  // The centre pixel of the bar is transparent when idle and the blue highlight colour when
  // hovered or dragged.
  for (const Case c : {Case{false, false, 0u}, Case{true, false, 0xff0060d4u}, Case{false, true, 0xff0060d4u}}) {
    auto image = Blank(6, 40);
    {
      juce::Graphics g(image);
      lf.drawStretchableLayoutResizerBar(g, 6, 40, true, c.over, c.dragging);
    }
    EXPECT_EQ(Argb(image, 3, 20), c.pixel) << c.over << c.dragging;
  }
}

// The label asks for a 40-pixel red font. Red equal to green on every inked pixel rules out the
// red. An ink height of at most 14 rows rules out the 40-pixel font, and the tall strokes of
// "IIIIIIII" make the ink span the glyph height.
TEST(LibrarianLookAndFeel, ComboBoxTextIsAlways14PixelTextColourWhateverTheLabelSays) {
  LibrarianLookAndFeel lf;
  std::unique_ptr<juce::Label> label(lf.createComboBoxTextBox(*std::make_unique<juce::ComboBox>()));
  ASSERT_NE(dynamic_cast<LibrarianLookAndFeel::ComboBoxLabel*>(label.get()), nullptr);
  label->setText("IIIIIIII", juce::dontSendNotification);
  label->setFont(juce::Font(40.0f));
  label->setColour(juce::Label::textColourId, juce::Colours::red);
  label->setJustificationType(juce::Justification::centredLeft);
  label->setBounds(0, 0, 200, 60);

  auto image = Blank(200, 60);
  {
    juce::Graphics g(image);
    label->paintEntireComponent(g, false);
  }
  // Starting top at 60 and bottom at -1 makes the ASSERT_GE fail when nothing is drawn at all.
  int top = 60, bottom = -1;
  bool exactTextColour = false;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      const auto pixel = image.getPixelAt(x, y);
      if (pixel.getAlpha() == 0)
        continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      EXPECT_EQ(pixel.getRed(), pixel.getGreen()) << "no trace of the label's own colour";
      exactTextColour = exactTextColour || pixel.getARGB() == LibrarianLookAndFeel::TextColor.getARGB();
    }
  EXPECT_TRUE(exactTextColour);
  ASSERT_GE(bottom, top);
  EXPECT_LE(bottom - top + 1, 14) << "ink height of 14-pixel text, not of the label's 40-pixel font";
}

} // namespace
