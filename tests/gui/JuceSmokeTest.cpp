/*
 * Smoke test of the whole GUI stack. It opens a real DocumentWindow holding a TableListBox over a
 * fixed three-row model and pumps messages until the table is showing. It then selects a row and
 * checks the row count, the header and the selection. Finally it snapshots the table and compares
 * the pixel colour of the selected row with that of an unselected one, which proves that layout
 * and painting ran.
 */
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace {

// Three rows with a blue background when selected and white otherwise, so a row's state can be
// read from its pixels.
class ThreeRows : public juce::TableListBoxModel {
public:
  int getNumRows() override { return 3; }
  void paintRowBackground(juce::Graphics& g, int, int, int, bool selected) override {
    g.fillAll(selected ? juce::Colours::blue : juce::Colours::white);
  }
  void paintCell(juce::Graphics& g, int row, int, int width, int height, bool) override {
    g.setColour(juce::Colours::black);
    g.drawText("Sound " + juce::String(row + 1), 2, 0, width - 4, height, juce::Justification::centredLeft);
  }
};

// Proves the GUI toolchain end to end: a real window with a table on the
// display, laid out, painted and answering selection.
TEST(JuceSmoke, WindowWithTableShowsItsRows) {
  ThreeRows model;
  // A raw new, because setContentOwned below makes the window the table's owner.
  auto* table = new juce::TableListBox("table", &model);
  table->getHeader().addColumn("Name", 1, 200);
  table->getHeader().addColumn("Category", 2, 120);
  table->setRowHeight(20);

  juce::DocumentWindow window("lumenfold smoke", juce::Colours::white, juce::DocumentWindow::allButtons);
  window.setUsingNativeTitleBar(false);
  window.setContentOwned(table, false);
  window.setSize(400, 200);
  window.setVisible(true);

  // The table has no real size or paint until the window is on the desktop.
  ASSERT_TRUE(lftest::PumpMessagesUntil([&] { return window.isOnDesktop() && table->isShowing(); }));
  table->updateContent();
  table->selectRow(1);

  EXPECT_EQ(table->getNumRows(), 3);
  EXPECT_EQ(table->getHeader().getColumnName(1), "Name");
  EXPECT_EQ(table->getSelectedRow(), 1);

  // The selected row is painted in the selection colour, the others not.
  const auto image = table->createComponentSnapshot(table->getLocalBounds());
  const int headerHeight = table->getHeader().getHeight();
  // Rows are 20 px tall below the header. headerHeight + 30 is the middle of row 1 (selected), and
  // headerHeight + 10 the middle of row 0.
  const auto selectedPixel = image.getPixelAt(300, headerHeight + 20 + 10);
  const auto plainPixel = image.getPixelAt(300, headerHeight + 10);
  EXPECT_EQ(selectedPixel.getARGB(), juce::Colours::blue.getARGB());
  EXPECT_EQ(plainPixel.getARGB(), juce::Colours::white.getARGB());
}

} // namespace
