// The header and its search box under Xvfb against the simulator: one search
// condition per pause in typing, clearing, a keyword left pending when the
// table goes, the images and pixel layout, and the current performance's name
// following the instrument.
#include "librarian/LibrarianWindowFixture.h"

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"

#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::PumpMessagesUntil;
using Search = LibrarianMainComponent::HeaderComponent::SearchComponent;

class HeaderSearchTest : public lftest::LibrarianWindowTest {
protected:
  // The search box is reached through the header each time rather than held, so every lookup
  // follows whatever component the header currently owns.
  Search& TheSearch() { return Header().GetSearch(); }
  juce::TextEditor& SearchEditor() { return TheSearch().GetEditor(); }
  // Counts every SetSearchCondition call the simulated instrument has recorded since it started,
  // so the tests read it before acting and compare differences rather than absolute values.
  int Searches() { return Instrument().CallCount("SoundLibraryService.SetSearchCondition"); }
  // Parses only the newest recorded request; with no calls yet, the keyword of a
  // default-constructed request is returned.
  std::string LastKeyword() {
    MirxProtocolMessage::SetSearchConditionRequest request;
    const auto calls = Instrument().Calls("SoundLibraryService.SetSearchCondition");
    if (!calls.empty())
      request.ParseFromString(calls.back().request);
    return request.search_condition().keyword();
  }
  // Types one character as the user does; the editor reports it later.
  void TypeCharacter(const juce::String& c) {
    // Putting the caret at the end makes each call append, so "A", "m", "b" build "Amb" wherever
    // an earlier setText left the caret.
    SearchEditor().moveCaretToEnd();
    SearchEditor().insertTextAtCaret(c);
  }
  int FullTableRows() {
    // Everything the "All Data" filter lists.
    return Instrument().WithDatabase([](const Aldervine::Simulator::SoundDatabase& db) {
      int n = 0;
      for (const auto& [id, record] : db.Records()) {
        const auto& extra = record->info.additional_type();
        const bool volume = std::find(extra.begin(), extra.end(), "Volume Lane") != extra.end();
        const int t = record->dataType;
        // A record counts when its dataType is one of the listed values, except type 15 tagged
        // "Volume Lane" in additional_type. For example, a type 15 record with that tag adds 0 and
        // one without it adds 1.
        n += (t == 4 || t == 5 || t == 8 || t == 9 || t == 13 || t == 14 || t == 15 || t == 16) &&
                     !(t == 15 && volume)
                 ? 1
                 : 0;
      }
      return n;
    });
  }
};

TEST_F(HeaderSearchTest, TypingSendsOneSearchConditionPerPause) {
  const int before = Searches();
  TypeCharacter("A");
  TypeCharacter("m");
  TypeCharacter("b");
  // Return applies nothing early: the keyword waits for its timer.
  SearchEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  // A running timer shows the keystrokes and Return reached the search component; the unchanged
  // count then shows Return sent nothing by itself.
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheSearch().isTimerRunning(); }));
  EXPECT_EQ(Searches(), before);
  // The model's keyword changes only once the timer has fired and applied the text.
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheModel().GetSearchKeyword() == "Amb"; }));
  // Drain lets the outgoing call reach the instrument before the count is read.
  Drain();
  EXPECT_EQ(Searches(), before + 1);
  EXPECT_EQ(LastKeyword(), "Amb");
  EXPECT_FALSE(TheSearch().isTimerRunning());
  const int rows = Table().getNumRows();
  EXPECT_GT(rows, 0);
  // Fewer rows than the full list shows the keyword actually narrowed the table.
  EXPECT_LT(rows, FullTableRows());
  for (int row = 0; row < rows; ++row)
    EXPECT_TRUE(TheModel().GetCellValue(row, Model::NameColumn).toString().containsIgnoreCase("amb")) << row;

  // The next pause brings the next condition, once.
  TypeCharacter("e");
  TypeCharacter("r");
  // Two more characters within one pause give exactly one more call, so the total goes from before
  // + 1 to before + 2.
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheModel().GetSearchKeyword() == "Amber"; }));
  Drain();
  EXPECT_EQ(Searches(), before + 2);
  EXPECT_EQ(LastKeyword(), "Amber");
}

TEST_F(HeaderSearchTest, ClearingRestoresTheFullTableAtOnceAndDropsAPendingKeyword) {
  SearchEditor().setText("Amber", false);
  // Calling the timer callback directly applies "Amber" at once, without waiting for the pause.
  TheSearch().timerCallback();
  ASSERT_LT(Table().getNumRows(), FullTableRows());
  TypeCharacter("x");
  // The timer now holds "Amberx", which the clear below must drop.
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheSearch().isTimerRunning(); }));
  const int before = Searches();
  // Clearing sends one empty keyword at once and stops the timer, so the pending "Amberx" is never
  // sent.
  TheSearch().buttonClicked(&TheSearch().GetClearButton());
  EXPECT_TRUE(SearchEditor().isEmpty());
  EXPECT_FALSE(TheSearch().isTimerRunning());
  EXPECT_EQ(TheModel().GetSearchKeyword(), "");
  EXPECT_EQ(Searches(), before + 1);
  EXPECT_EQ(LastKeyword(), "");
  EXPECT_EQ(Table().getNumRows(), FullTableRows());
}

TEST_F(HeaderSearchTest, AKeywordPendingWhenTheTableGoesIsDropped) {
  TypeCharacter("P");
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheSearch().isTimerRunning(); }));
  // With the table gone, the pending keyword's timer must already be stopped.
  Disconnect();
  EXPECT_FALSE(TheSearch().isTimerRunning());
  const int before = Searches();
  // Even a timer that fires now finds no table and does nothing.
  TheSearch().timerCallback();
  EXPECT_EQ(Searches(), before);
  // Reconnecting builds a fresh list, which must start unfiltered however the editor was left.
  Connect();
  EXPECT_TRUE(SearchEditor().isEmpty()) << "the new list starts without a keyword";
  EXPECT_EQ(TheModel().GetSearchKeyword(), "");
  EXPECT_EQ(Table().getNumRows(), FullTableRows());
}

TEST_F(HeaderSearchTest, PlaceholderIsDrawnOnlyInAnEmptyBox) {
  auto placeholderPixels = [&] {
    auto& search = TheSearch();
    // The image starts fully transparent, so only pixels painted by the component can match.
    juce::Image image(juce::Image::ARGB, search.getWidth(), search.getHeight(), true);
    juce::Graphics g(image);
    search.paintEntireComponent(g, true);
    // Inside the editor, where the placeholder goes (the buttons' edges
    // may blend to any grey).
    const auto area = SearchEditor().getBounds();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
      for (int x = area.getX(); x < area.getRight(); ++x)
        n += image.getPixelAt(x, y).getARGB() == 0xff555555 ? 1 : 0;
    return n;
  };
  EXPECT_GT(placeholderPixels(), 0);
  // Spaces make the editor non-empty while painting nothing of their own, so a zero count shows
  // the placeholder is suppressed by non-empty text, not hidden by visible text.
  SearchEditor().setText("   ", false); // not empty, and nothing of its own to draw
  EXPECT_EQ(placeholderPixels(), 0);
}

TEST_F(HeaderSearchTest, ImagesAndLayoutOfTheHeaderAndTheSearchBox) {
  // The 400 x 96 logo, drawn at half size, gives the 200 x 48 box checked below.
  EXPECT_EQ(LibrarianImages::GetHeaderLogo().getBounds(), juce::Rectangle<int>(0, 0, 400, 96));
  EXPECT_EQ(LibrarianImages::GetInspectorLock().getBounds(), juce::Rectangle<int>(0, 0, 44, 44));
  EXPECT_EQ(LibrarianImages::GetInspectorButton().getBounds(), juce::Rectangle<int>(0, 0, 30, 24));
  EXPECT_EQ(LibrarianImages::GetSearchClear().getBounds(), juce::Rectangle<int>(0, 0, 28, 28));
  EXPECT_EQ(LibrarianImages::GetSearchMagnifier().getBounds(), juce::Rectangle<int>(0, 0, 25, 25));
  for (const auto& image : {LibrarianImages::GetHeaderLogo(), LibrarianImages::GetInspectorLock(),
                            LibrarianImages::GetInspectorButton(), LibrarianImages::GetSearchClear(),
                            LibrarianImages::GetSearchMagnifier()})
    EXPECT_TRUE(image.hasAlphaChannel());

  Header().setSize(1000, 66);
  // At a width of 1000 the box is 294 wide at x 659. Inside it the magnifier starts at x 3, the
  // editor spans 25 to 266, and the clear button spans 269 to 291, leaving 3 pixels at the right.
  ASSERT_EQ(TheSearch().getBounds(), juce::Rectangle<int>(659, 22, 294, 22));
  EXPECT_EQ(TheSearch().GetMagnifierButton().getBounds(), juce::Rectangle<int>(3, 1, 19, 19));
  EXPECT_EQ(TheSearch().GetClearButton().getBounds(), juce::Rectangle<int>(269, 0, 22, 22));
  EXPECT_EQ(SearchEditor().getBounds(), juce::Rectangle<int>(25, 0, 241, 22));
  EXPECT_EQ(Header().GetInspectorButton().getStyle(), juce::DrawableButton::ImageOnButtonBackgroundOriginalSize);
  EXPECT_EQ(TheSearch().GetClearButton().getStyle(), juce::DrawableButton::ImageFitted);

  // The logo fills the 200 x 48 box at (8, 8), drawn at half size.
  juce::Image image(juce::Image::ARGB, 1000, 66, true);
  {
    juce::Graphics g(image);
    Header().paint(g);
  }
  juce::Rectangle<int> drawn;
  for (int y = 0; y < 66; ++y)
    for (int x = 0; x < 1000; ++x)
      if (image.getPixelAt(x, y).getAlpha() > 0)
        drawn = drawn.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : drawn.getUnion({x, y, 1, 1});
  EXPECT_GE(drawn.getX(), 8);
  EXPECT_GE(drawn.getY(), 8);
  EXPECT_LE(drawn.getRight(), 208);
  EXPECT_LE(drawn.getBottom(), 56);
  // A width over 100 shows the logo really fills the box rather than being a few stray pixels.
  EXPECT_GT(drawn.getWidth(), 100);
}

TEST_F(HeaderSearchTest, PressedButtonsShowTheirImageUnderADarkOverlay) {
  // A composite is unwrapped to its first child. Anything that is not a DrawableImage yields red,
  // so the comparisons fail instead of dereferencing null.
  auto overlayOf = [](juce::Drawable* drawable) {
    if (auto* composite = dynamic_cast<juce::DrawableComposite*>(drawable))
      drawable = dynamic_cast<juce::Drawable*>(composite->getChildComponent(0));
    auto* picture = dynamic_cast<juce::DrawableImage*>(drawable);
    return picture != nullptr ? picture->getOverlayColour() : juce::Colours::red;
  };
  for (juce::DrawableButton* button : {&TheSearch().GetClearButton(), &Header().GetInspectorButton()}) {
    SCOPED_TRACE(button->getName());
    EXPECT_EQ(overlayOf(button->getNormalImage()), juce::Colours::transparentBlack);
    EXPECT_EQ(overlayOf(button->getOverImage()), juce::Colours::transparentBlack);
    EXPECT_EQ(overlayOf(button->getDownImage()), juce::Colour(0x44000000));
  }
  // The magnifier is decoration: one image, no listener.
  EXPECT_EQ(TheSearch().GetMagnifierButton().getDownImage(), TheSearch().GetMagnifierButton().getNormalImage());
  // The inspector button shows its 30 x 24 image at half size within its 15 x 12.
  Header().setSize(1000, 66);
  auto* shown = Header().GetInspectorButton().getCurrentImage();
  ASSERT_NE(shown, nullptr);
  // Half of 30 x 24 is 15 x 12.
  EXPECT_EQ(shown->getDrawableBounds(), juce::Rectangle<float>(0.0f, 0.0f, 15.0f, 12.0f));
}

TEST_F(HeaderSearchTest, PerformanceNameFollowsTheInstrumentToItsLatestChoice) {
  auto& label = Header().GetPerformanceNameLabel();
  const auto& performances = Instrument().Seed().performanceRows;
  // Three distinct performances are needed to tell the last choice from the earlier ones.
  ASSERT_GE(performances.size(), 3u);
  auto nameOf = [&](long long row) { return juce::String(InfoOf(row).name()); };
  // Several changes in quick succession: the label ends on the last.
  ASSERT_TRUE(Instrument().SelectPerformance(performances[0]));
  ASSERT_TRUE(Instrument().SelectPerformance(performances[1]));
  ASSERT_TRUE(Instrument().SelectPerformance(performances[2]));
  ASSERT_TRUE(PumpMessagesUntil([&] { return label.getText() == nameOf(performances[2]); }));
  Drain();
  // After Drain the label must still show the third name, so no late update for an earlier choice
  // overwrites it.
  EXPECT_EQ(label.getText(), nameOf(performances[2]));
  EXPECT_TRUE(label.isVisible());
}

} // namespace
