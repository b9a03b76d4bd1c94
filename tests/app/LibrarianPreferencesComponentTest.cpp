/*
 * Checks the preferences component, which shows two choice boxes backed by a property set. Only Ok
 * writes both current texts back. Two queries answer from the stored performance text, not from
 * the box. Parts picks the six children by index and the Click fixture helper presses a button.
 * Together they test defaults, Ok and Cancel, stored text outside the choice tables, the layout,
 * and the dialog that ShowInDialog opens.
 */
#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"
#include "application/Lumenfold/Common/LibrarianPreferencesComponent.h"
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using Aldervine::Lumenfold::LibrarianPreferencesComponent;
using Aldervine::Lumenfold::PerformanceSelectionChoices;
using Aldervine::Lumenfold::SetListSelectionChoices;

// The children in their order: two label/box pairs, then Ok and Cancel.
struct Parts {
  // Each cast yields null if a child is missing or of another type, which the test at 462 catches
  // before any use.
  explicit Parts(LibrarianPreferencesComponent& c)
      : performanceLabel(dynamic_cast<juce::Label*>(c.getChildComponent(0))),
        performance(dynamic_cast<juce::ComboBox*>(c.getChildComponent(1))),
        setListLabel(dynamic_cast<juce::Label*>(c.getChildComponent(2))),
        setList(dynamic_cast<juce::ComboBox*>(c.getChildComponent(3))),
        ok(dynamic_cast<juce::TextButton*>(c.getChildComponent(4))),
        cancel(dynamic_cast<juce::TextButton*>(c.getChildComponent(5))) {}
  juce::Label* performanceLabel;
  juce::ComboBox* performance;
  juce::Label* setListLabel;
  juce::ComboBox* setList;
  juce::TextButton* ok;
  juce::TextButton* cancel;
};

class Preferences : public ::testing::Test {
protected:
  // A click is delivered through the message loop, as a user's would be.
  void Click(juce::Button* button) {
    // The flag is set through onClick, so any reaction of the component itself must come through
    // another route. The stored values checked after each Click show that it does.
    bool clicked = false;
    button->onClick = [&] { clicked = true; };
    button->triggerClick();
    ASSERT_TRUE(lftest::PumpMessagesUntil([&] { return clicked; }));
    // Cleared so the button never calls a lambda that refers to the local flag after this function
    // returns.
    button->onClick = nullptr;
  }

  // A fresh empty property set for each test, so nothing is stored unless a test writes it.
  juce::PropertySet mSettings;
};

TEST_F(Preferences, ChoiceTablesHoldTheirTextsInOrder) {
  EXPECT_EQ(PerformanceSelectionChoices,
            juce::StringArray({"Double-click in list selects on synth", "Select in list also selects on synth",
                               "Use menu to select on synth"}));
  EXPECT_EQ(SetListSelectionChoices,
            juce::StringArray({"Double-click in list opens editor",
                               "Double-click in list selects on synth and opens editor",
                               "Use menu to edit or select on synth"}));
}

TEST_F(Preferences, WithNothingStoredShowsTheFirstChoicesAndAnswersTheDefault) {
  LibrarianPreferencesComponent preferences(mSettings);
  ASSERT_EQ(preferences.getNumChildComponents(), 6);
  Parts parts(preferences);
  ASSERT_TRUE(parts.performanceLabel && parts.performance && parts.setListLabel && parts.setList && parts.ok &&
              parts.cancel);
  EXPECT_EQ(preferences.getName(), "");
  EXPECT_EQ(parts.performanceLabel->getName(), "Performance Selection On Synth");
  EXPECT_EQ(parts.performanceLabel->getText(), "Performance Selection");
  EXPECT_EQ(parts.performance->getName(), "Performance Selection On Synth");
  EXPECT_EQ(parts.setListLabel->getName(), "Set List Options");
  EXPECT_EQ(parts.setListLabel->getText(), "Set List Selection");
  EXPECT_EQ(parts.setList->getName(), "Set List Selection");
  EXPECT_EQ(parts.ok->getButtonText(), "Ok");
  EXPECT_EQ(parts.cancel->getButtonText(), "Cancel");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parts.performance->getItemText(i), PerformanceSelectionChoices[i]);
    // Item ids are 1-based: item i has id i+1, so setSelectedId(n) picks the choice at index n-1.
    EXPECT_EQ(parts.performance->getItemId(i), i + 1);
    EXPECT_EQ(parts.setList->getItemText(i), SetListSelectionChoices[i]);
    EXPECT_EQ(parts.setList->getItemId(i), i + 1);
  }
  EXPECT_EQ(parts.performance->getText(), PerformanceSelectionChoices[0]);
  EXPECT_EQ(parts.setList->getText(), SetListSelectionChoices[0]);
  // With no stored text, the double-click query answers true and the select-in-list query false,
  // the same as the first choice.
  EXPECT_TRUE(preferences.ShouldDoubleClickSelectPerformanceOnSynth());
  EXPECT_FALSE(preferences.ShouldSelectInListSelectPerformanceOnSynth());
  EXPECT_FALSE(mSettings.containsKey("PerformanceSelection")) << "showing stores nothing";
}

TEST_F(Preferences, OkStoresBothChoicesAndTheQueriesFollow) {
  LibrarianPreferencesComponent preferences(mSettings);
  Parts parts(preferences);
  struct Case {
    int performanceId;
    bool doubleClick, selectInList;
  };
  // Id 2 makes only select-in-list true, id 3 makes both queries false and id 1 makes only
  // double-click true. The settings always receive the choice text, not the id.
  for (const Case c : {Case{2, false, true}, Case{3, false, false}, Case{1, true, false}}) {
    parts.performance->setSelectedId(c.performanceId);
    parts.setList->setSelectedId(3);
    Click(parts.ok);
    EXPECT_EQ(mSettings.getValue("PerformanceSelection"), PerformanceSelectionChoices[c.performanceId - 1]);
    EXPECT_EQ(mSettings.getValue("SetListSelection"), SetListSelectionChoices[2]);
    EXPECT_EQ(preferences.ShouldDoubleClickSelectPerformanceOnSynth(), c.doubleClick) << c.performanceId;
    EXPECT_EQ(preferences.ShouldSelectInListSelectPerformanceOnSynth(), c.selectInList) << c.performanceId;
  }
}

// The stored second choice is shown at first. After Cancel the query still answers from that
// stored text while the box keeps showing the unsaved third choice, and the absent set-list key is
// not created.
TEST_F(Preferences, CancelStoresNothingAndTheBoxKeepsTheUnsavedChoice) {
  mSettings.setValue("PerformanceSelection", PerformanceSelectionChoices[1]);
  LibrarianPreferencesComponent preferences(mSettings);
  Parts parts(preferences);
  EXPECT_EQ(parts.performance->getText(), PerformanceSelectionChoices[1]);

  parts.performance->setSelectedId(3);
  Click(parts.cancel);

  EXPECT_EQ(mSettings.getValue("PerformanceSelection"), PerformanceSelectionChoices[1]);
  EXPECT_FALSE(mSettings.containsKey("SetListSelection"));
  EXPECT_TRUE(preferences.ShouldSelectInListSelectPerformanceOnSynth());
  EXPECT_EQ(parts.performance->getText(), PerformanceSelectionChoices[2]);
}

// Text that matches no choice is still shown in the box, makes both queries false, and is written
// back unchanged by Ok.
TEST_F(Preferences, UnknownStoredTextIsShownAnsweredFalseAndKeptByOk) {
  mSettings.setValue("PerformanceSelection", "Select on synth (old)");
  mSettings.setValue("SetListSelection", "Something older");
  LibrarianPreferencesComponent preferences(mSettings);
  Parts parts(preferences);
  EXPECT_EQ(parts.performance->getText(), "Select on synth (old)");
  EXPECT_EQ(parts.setList->getText(), "Something older");
  EXPECT_FALSE(preferences.ShouldDoubleClickSelectPerformanceOnSynth());
  EXPECT_FALSE(preferences.ShouldSelectInListSelectPerformanceOnSynth());

  Click(parts.ok);
  EXPECT_EQ(mSettings.getValue("PerformanceSelection"), "Select on synth (old)");
  EXPECT_EQ(mSettings.getValue("SetListSelection"), "Something older");
}

TEST_F(Preferences, LaysOutRowsAndCentredButtons) {
  LibrarianPreferencesComponent preferences(mSettings);
  Parts parts(preferences);
  // At 400 by 185, labels span x 12 to 388 and boxes are indented a further 10, on rows at y 20,
  // 45, 75 and 100. The two 70-pixel buttons with an 8-pixel gap take 148 pixels, so (400 - 148) /
  // 2 = 126 is where Ok starts and 126 + 70 + 8 = 204 where Cancel starts.
  preferences.setSize(400, 185);
  EXPECT_EQ(parts.performanceLabel->getBounds(), juce::Rectangle<int>(12, 20, 376, 22));
  EXPECT_EQ(parts.performance->getBounds(), juce::Rectangle<int>(22, 45, 356, 22));
  EXPECT_EQ(parts.setListLabel->getBounds(), juce::Rectangle<int>(12, 75, 376, 22));
  EXPECT_EQ(parts.setList->getBounds(), juce::Rectangle<int>(22, 100, 356, 22));
  EXPECT_EQ(parts.ok->getBounds(), juce::Rectangle<int>(126, 145, 70, 20));
  EXPECT_EQ(parts.cancel->getBounds(), juce::Rectangle<int>(204, 145, 70, 20));

  // Too small for everything: rows are clipped, nothing gets a negative size.
  preferences.setSize(20, 60);
  for (auto* child : preferences.getChildren()) {
    EXPECT_GE(child->getWidth(), 0) << child->getName();
    EXPECT_GE(child->getHeight(), 0) << child->getName();
  }
  // At width 20, the 12-pixel margins leave no width, so it clamps to 0. The set-list box, lying
  // below the label rows, ends with no height.
  EXPECT_EQ(parts.performanceLabel->getBounds(), juce::Rectangle<int>(12, 20, 0, 20));
  EXPECT_EQ(parts.setList->getHeight(), 0);
}

TEST_F(Preferences, DialogOpensAroundTheComponentAndOkClosesItWithoutDeletingIt) {
  Aldervine::Lumenfold::LibrarianLookAndFeel lf;
  // Installed as the default so the dialog is drawn with it. It is removed again at the end,
  // before lf goes out of scope.
  juce::LookAndFeel::setDefaultLookAndFeel(&lf);
  {
    LibrarianPreferencesComponent preferences(mSettings);
    for (int round = 0; round < 2; ++round) { // each command opens a new dialog
      // The SafePointer turns null once the dialog is deleted, which is how the wait at 575 sees
      // it close.
      juce::Component::SafePointer<juce::DialogWindow> dialog(preferences.ShowInDialog());
      ASSERT_NE(dialog.getComponent(), nullptr);
      EXPECT_EQ(preferences.getWidth(), 400);
      EXPECT_EQ(preferences.getHeight(), 185);
      ASSERT_TRUE(lftest::PumpMessagesUntil([&] { return dialog != nullptr && dialog->isShowing(); }));
      EXPECT_EQ(dialog->getName(), "Preferences");
      EXPECT_FALSE(dialog->isResizable());
      EXPECT_EQ(preferences.getBounds().withPosition(0, 0), juce::Rectangle<int>(400, 185));
      EXPECT_EQ(dialog->getContentComponent(), &preferences);
      EXPECT_EQ(dialog->getBackgroundColour(), Aldervine::Lumenfold::LibrarianLookAndFeel::BackgroundColor);

      Parts parts(preferences);
      parts.performance->setSelectedId(2);
      // Round 0 saves the second choice with Ok. Round 1 picks it again but cancels, so the value
      // checked at 578 comes from the first round. Each time the component is left without a
      // parent and is not deleted.
      Click(round == 0 ? parts.ok : parts.cancel);
      ASSERT_TRUE(lftest::PumpMessagesUntil([&] { return dialog == nullptr; })) << "closed by the button";
      EXPECT_EQ(preferences.getParentComponent(), nullptr);
    }
    EXPECT_EQ(mSettings.getValue("PerformanceSelection"), PerformanceSelectionChoices[1]);
  }
  juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

} // namespace
