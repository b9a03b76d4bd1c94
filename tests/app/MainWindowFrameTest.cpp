// The main window's connection panel and the About box, without a running
// application.
#include "application/Lumenfold/Common/AboutComponent.h"
#include "application/Lumenfold/Common/MainWindowComponentBase.h"

#include <gtest/gtest.h>

namespace {

using Aldervine::Lumenfold::AboutComponent;
using Aldervine::Lumenfold::MainWindowComponentBase;

TEST(ConnectionPanel, StartsWaitingWithTheHintHidden) {
  MainWindowComponentBase base;
  auto& panel = base.GetConnectionComponent();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.getName(), "Connection");
  EXPECT_EQ(panel.GetStatusLabel().getName(), "Connection Status");
  EXPECT_EQ(panel.GetStatusLabel().getText(), "Waiting for device...");
  EXPECT_EQ(panel.GetStatusLabel().getFont().getHeight(), 32.0f);
  EXPECT_EQ(panel.GetStatusLabel().getJustificationType(), juce::Justification::centred);
  EXPECT_EQ(panel.GetHintLabel().getName(), "Message");
  EXPECT_EQ(panel.GetHintLabel().getText(), "Sub Message");
  EXPECT_FALSE(panel.GetHintLabel().isVisible());
  EXPECT_FALSE(base.IsDeviceRebooting());

  base.HandleConnected();
  EXPECT_FALSE(panel.isVisible());
  base.HandleDisconnected();
  EXPECT_TRUE(panel.isVisible());
  // No application: nothing offered, so the plain waiting text.
  EXPECT_EQ(panel.GetStatusLabel().getText(), "Waiting for device...");
  EXPECT_FALSE(panel.GetHintLabel().isVisible());
}

TEST(ConnectionPanel, LaysOutTheLinesFromFortyPercentDown) {
  struct Case {
    int width, height;
    juce::Rectangle<int> status, hint;
  };
  const Case cases[] = {
      {800, 534, {0, 213, 800, 30}, {0, 243, 800, 30}},
      {800, 0, {0, 0, 800, 0}, {0, 0, 800, 0}},
      {500, 40, {0, 16, 500, 24}, {0, 40, 500, 0}},
      {500, 60, {0, 24, 500, 30}, {0, 54, 500, 6}},
  };
  MainWindowComponentBase base;
  auto& panel = base.GetConnectionComponent();
  for (const auto& c : cases) {
    panel.setSize(c.width, c.height);
    EXPECT_EQ(panel.GetStatusLabel().getBounds(), c.status) << c.height;
    EXPECT_EQ(panel.GetHintLabel().getBounds(), c.hint) << c.height;
  }
}

TEST(AboutBox, DrawsTheLogoHalfSizeInTheMiddleAndTheVersionBottomRight) {
  AboutComponent about("lumenfold Sound Librarian", "1.0.1");
  EXPECT_EQ(about.getName(), "");
  ASSERT_TRUE(about.GetLogo().isValid());
  EXPECT_EQ(about.GetLogo().getWidth(), 780);
  EXPECT_EQ(about.GetLogo().getHeight(), 188);
  about.setSize(600, 400);
  EXPECT_EQ(about.GetVersionLabel().getName(), "Version");
  EXPECT_EQ(about.GetVersionLabel().getText(), "lumenfold Sound Librarian Version: 1.0.1");
  EXPECT_EQ(about.GetVersionLabel().getJustificationType(), juce::Justification::right);
  EXPECT_EQ(about.GetVersionLabel().getBounds(), juce::Rectangle<int>(300, 370, 290, 20));

  juce::Image image(juce::Image::ARGB, 600, 400, true);
  {
    juce::Graphics g(image);
    about.paint(g);
  }
  // The gradient runs from 0x4c4c4c at the top left to 0x1f1f1f at the
  // bottom right.
  EXPECT_GT(image.getPixelAt(1, 1).getRed(), image.getPixelAt(598, 398).getRed());
  EXPECT_EQ(image.getPixelAt(1, 1).getRed(), image.getPixelAt(1, 1).getGreen());
  // The logo's green underline (rows 160-164 of the 780 x 188 image) lands,
  // at half size from (105, 153), on rows 233-235.
  const auto underline = image.getPixelAt(300, 234);
  EXPECT_GT(underline.getGreen(), underline.getRed() + 60) << underline.toDisplayString(true);
  const auto outside = image.getPixelAt(300, 240);
  EXPECT_LT(outside.getGreen(), outside.getRed() + 10) << outside.toDisplayString(true);
  const auto leftOfLogo = image.getPixelAt(170, 234);
  EXPECT_LT(leftOfLogo.getGreen(), leftOfLogo.getRed() + 10) << leftOfLogo.toDisplayString(true);

  // Narrower than the logo and too low for the row: the row has no height,
  // and the logo starts left of the component (clipped).
  about.setSize(300, 10);
  EXPECT_EQ(about.GetVersionLabel().getBounds(), juce::Rectangle<int>(150, 10, 140, 0));
  juce::Image narrow(juce::Image::ARGB, 300, 10, true);
  juce::Graphics g(narrow);
  about.paint(g);
}

} // namespace
