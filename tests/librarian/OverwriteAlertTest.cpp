// The overwrite question that import and export share: its look, and what
// each way of answering returns and does to the "Apply to All" flag.
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianFileUtility.h"
#include "support/AlertWatcher.h"
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Aldervine::Lumenfold::LibrarianFileUtility;
using lftest::AlertAnswer;
using lftest::AlertWatcher;

struct AnswerCase {
  const char* mWhat;
  AlertAnswer mAnswer;
  bool mFlagBefore;
  int mResult;
  bool mFlagAfter;
};

TEST(OverwriteAlert, AnswersAndApplyToAll) {
  const AnswerCase cases[] = {
      {"Make Unique, ticked", AlertAnswer("Make Unique", {"Apply to All"}), false, 2, true},
      {"Overwrite, not ticked", AlertAnswer("Overwrite"), true, 1, false},
      {"Overwrite, ticked", AlertAnswer("Overwrite", {"Apply to All"}), false, 1, true},
      {"Cancel leaves the flag", AlertAnswer("Cancel", {"Apply to All"}), true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mWhat);
    AlertWatcher alerts;
    alerts.mAnswers = {c.mAnswer};
    bool applyToAll = c.mFlagBefore;
    EXPECT_EQ(LibrarianFileUtility::ShowModalOverwriteAlert("Export File", "File already exists", applyToAll),
              c.mResult);
    EXPECT_EQ(applyToAll, c.mFlagAfter);
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    const auto& seen = alerts.mSeen[0];
    EXPECT_EQ(seen.mTitle, "Export File");
    EXPECT_EQ(seen.mText, "File already exists");
    EXPECT_EQ(seen.mIcon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(seen.mButtons, juce::StringArray({"Cancel", "Overwrite", "Make Unique"}));
    ASSERT_EQ(seen.mCustom.size(), 1u);
    EXPECT_EQ(seen.mCustom[0], (lftest::SeenComponent{lftest::SeenComponent::Kind::Toggle, "Apply to All", false}));
    EXPECT_TRUE(lftest::NoModalWindows());
  }
}

// Presses a key in the alert once it is modal, then, unless the alert is
// gone by `closeAfterMs`, closes it with Overwrite: a key that does not
// answer the alert makes the test fail instead of hang. The bound is a timer
// of its own, stopped when the test is done with it (nothing left pending).
class KeyInAlert : private juce::Timer {
public:
  KeyInAlert(const juce::KeyPress& key, int closeAfterMs) {
    juce::MessageManager::callAsync([key] {
      if (juce::Component* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()))
        alert->keyPressed(key);
    });
    startTimer(closeAfterMs);
  }
  ~KeyInAlert() override { stopTimer(); }

private:
  void timerCallback() override {
    stopTimer();
    if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()))
      alert->exitModalState(LibrarianFileUtility::kOverwrite);
  }
};

TEST(OverwriteAlert, EscapeCancelsAndReturnAnswersNothing) {
  bool applyToAll = true;
  {
    KeyInAlert escape(juce::KeyPress(juce::KeyPress::escapeKey), 5000);
    EXPECT_EQ(LibrarianFileUtility::ShowModalOverwriteAlert("Import File", "Changed", applyToAll),
              LibrarianFileUtility::kCancel);
  }
  EXPECT_TRUE(applyToAll);

  // Return presses no button: the alert stays until something else answers
  // (here the bound, with Overwrite and the toggle off).
  {
    KeyInAlert enter(juce::KeyPress(juce::KeyPress::returnKey), 300);
    EXPECT_EQ(LibrarianFileUtility::ShowModalOverwriteAlert("Import File", "Changed", applyToAll),
              LibrarianFileUtility::kOverwrite);
  }
  EXPECT_FALSE(applyToAll);
  EXPECT_TRUE(lftest::Drain());
}

} // namespace
