// The tests' alert watcher against real JUCE alert windows: every way the
// application opens them, the overwrite question with its toggle, the
// button-less wait window and its times, and answers that do not fit.
#include "support/AlertWatcher.h"
#include "support/GuiTestEnvironment.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

using lftest::AlertAnswer;
using lftest::AlertWatcher;
using lftest::PumpMessagesUntil;
using lftest::SeenAlert;
using lftest::SeenComponent;
using Clock = SeenAlert::Clock;
using Icon = juce::MessageBoxIconType;

// Marks a callback that has not run yet. The buttons in these tests return only 0, 1 and 2, so any
// other value means the alert was answered.
constexpr int kNoResult = -100;

// One way of opening a question with the buttons "Keep" (1), "Replace" (2)
// and "Skip" (0); returns through `result`.
struct OpenCase {
  const char* what;
  std::function<void(int& result)> open;
};

// Builds the question through MessageBoxOptions for the showAsync and AlertWindow::show cases. The
// tests expect Keep to return 1, Replace 2 and Skip 0, the same values QuestionWindow assigns by
// hand, so every way of opening shares one expected result.
juce::MessageBoxOptions Question() {
  return juce::MessageBoxOptions()
      .withIconType(Icon::QuestionIcon)
      .withTitle("Question")
      .withMessage("Keep the old one?")
      .withButton("Keep")
      .withButton("Replace")
      .withButton("Skip");
}

// Builds the same question by hand, with explicit return values, for the enterModalState and
// runModalLoop cases.
std::unique_ptr<juce::AlertWindow> QuestionWindow() {
  auto alert = std::make_unique<juce::AlertWindow>("Question", "Keep the old one?", Icon::QuestionIcon);
  alert->addButton("Keep", 1);
  alert->addButton("Replace", 2);
  alert->addButton("Skip", 0);
  return alert;
}

// Every case opens an identical question by a different route. The watcher must record it exactly
// once and press "Replace" (result 2) whichever route was taken.
TEST(AlertWatcher, AnswersByButtonTextHoweverTheAlertWasOpened) {
  const OpenCase cases[] = {
      {"showAsync", [](int& result) { juce::AlertWindow::showAsync(Question(), [&result](int r) { result = r; }); }},
      {"enterModalState, deleted when dismissed",
       [](int& result) {
         // release() gives up ownership because the final true asks JUCE to delete the window once
         // it is dismissed. A unique_ptr still holding it would delete it a second time.
         QuestionWindow().release()->enterModalState(
             true, juce::ModalCallbackFunction::create([&result](int r) { result = r; }), true);
       }},
      {"runModalLoop",
       [](int& result) {
         // runModalLoop blocks until a button is pressed, so the watcher has to answer from inside
         // that loop. The window is destroyed when alert leaves scope.
         auto alert = QuestionWindow();
         result = alert->runModalLoop();
       }},
      {"AlertWindow::show (a modal loop)", [](int& result) { result = juce::AlertWindow::show(Question()); }},
      {"showAsync from a worker thread",
       [](int& result) {
         // The worker waits for the message thread to open the alert.
         std::thread worker;
         // Atomic because the worker writes it while the message thread reads it in the pump
         // predicate.
         std::atomic<bool> opened{false};
         worker = std::thread([&] {
           juce::AlertWindow::showAsync(Question(), [&result](int r) { result = r; });
           opened = true;
         });
         // Pump before join. If the message thread sat blocked in join(), it could never service
         // the worker, and the test would hang.
         ASSERT_TRUE(PumpMessagesUntil([&] { return opened.load(); }));
         worker.join();
       }},
  };
  // Each case gets a fresh watcher, so its answer queue and its record of seen alerts start empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlertWatcher alerts;
    // A single answer for a single alert. The empty-queue check further down proves the alert
    // consumed it.
    alerts.mAnswers = {"Replace"};
    int result = kNoResult;
    c.open(result);
    // Async routes store the result later, so pump until the callback runs. For the modal-loop
    // routes the result is already set when open returns.
    ASSERT_TRUE(PumpMessagesUntil([&] { return result != kNoResult; }));
    EXPECT_EQ(result, 2);
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    const auto& seen = alerts.mSeen[0];
    EXPECT_EQ(seen.mTitle, "Question");
    EXPECT_EQ(seen.mText, "Keep the old one?");
    EXPECT_EQ(seen.mIcon, Icon::QuestionIcon);
    EXPECT_EQ(seen.mButtons, juce::StringArray({"Keep", "Replace", "Skip"}));
    EXPECT_TRUE(seen.mCustom.empty());
    EXPECT_EQ(seen.mAnswer, "Replace");
    EXPECT_TRUE(alerts.mAnswers.empty());
    // The record outlives the window. IsGone may become true only some messages after the result
    // arrived, hence the pump.
    ASSERT_TRUE(PumpMessagesUntil([&] { return seen.IsGone(); }));
    // Leaves no modal window behind for the next case.
    EXPECT_TRUE(lftest::Drain(lftest::NoModalWindows));
  }
}

// With no answer queued, the watcher presses the first button, here JUCE's only one. The callable
// passed in returns true, and mCheckedWhenSeen holding true shows that its value is stored with
// the alert.
TEST(AlertWatcher, PressesTheFirstButtonWhenNoAnswerIsQueued) {
  AlertWatcher alerts([] { return true; });
  bool closed = false;
  // An empty button text gives JUCE's default "OK" button, which the test then expects in
  // mButtons.
  juce::AlertWindow::showMessageBoxAsync(Icon::WarningIcon, "Import Error", "Unable to read file 'a.lfperf'", {}, nullptr,
                                         juce::ModalCallbackFunction::create([&](int) { closed = true; }));
  ASSERT_TRUE(PumpMessagesUntil([&] { return closed; }));
  ASSERT_EQ(alerts.mSeen.size(), 1u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Import Error");
  EXPECT_EQ(alerts.mSeen[0].mText, "Unable to read file 'a.lfperf'");
  EXPECT_EQ(alerts.mSeen[0].mIcon, Icon::WarningIcon);
  EXPECT_EQ(alerts.mSeen[0].mButtons, juce::StringArray("OK"));
  EXPECT_EQ(alerts.mSeen[0].mAnswer, "OK");
  EXPECT_TRUE(alerts.mSeen[0].mCheckedWhenSeen);
}

// Both alerts are open before either is answered. Answers leave the queue in the order the alerts
// were seen: "First" gets Skip (0) and "Second" gets Keep (1).
TEST(AlertWatcher, AnswersAlertsInTheOrderTheyAppeared) {
  AlertWatcher alerts;
  alerts.mAnswers = {"Skip", "Keep"};
  std::vector<std::pair<juce::String, int>> results;
  for (const char* title : {"First", "Second"})
    juce::AlertWindow::showAsync(Question().withTitle(title), [&results, title](int r) { results.emplace_back(title, r); });
  ASSERT_TRUE(PumpMessagesUntil([&] { return results.size() == 2; }));
  // The callbacks need not finish in opening order, so the results are sorted by title. Only the
  // pairing of title and value matters.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::pair<juce::String, int>>{{"First", 0}, {"Second", 1}}));
  ASSERT_EQ(alerts.mSeen.size(), 2u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "First");
  EXPECT_EQ(alerts.mSeen[1].mTitle, "Second");
  // WithTitle filters the records down to the alerts carrying that title.
  EXPECT_EQ(alerts.WithTitle("Second").size(), 1u);
}

// The overwrite question as the file commands ask it: a toggle "Apply to
// All" as custom component, three buttons, a modal loop.
struct OverwriteResult {
  // The value runModalLoop returned: 0 Cancel, 1 Overwrite, 2 Make Unique.
  int mResult;
  // The toggle's state read after the loop, so a tick made by the watcher shows here.
  bool mApplyToAll;
};
// The toggle lives on this frame and is only lent to the alert. It is taken back with
// removeCustomComponent before both go out of scope, and its state is read last.
OverwriteResult AskOverwrite() {
  juce::AlertWindow alert("Export File", {}, Icon::QuestionIcon);
  alert.setMessage("File already exists with the same name 'Pad.lfperf'");
  juce::ToggleButton toggle("Apply to All");
  toggle.setSize(120, 24);
  toggle.changeWidthToFitText();
  toggle.setToggleState(false, juce::dontSendNotification);
  alert.addCustomComponent(&toggle);
  // Escape maps to Cancel, so closing the window by key also yields 0.
  alert.addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
  alert.addButton("Overwrite", 1);
  alert.addButton("Make Unique", 2);
  const int result = alert.runModalLoop();
  alert.removeCustomComponent(0);
  return {result, toggle.getToggleState()};
}

// An answer names a button plus the toggles to tick. An answer given as a plain string ticks
// nothing, so Apply to All stays false in the first two cases.
TEST(AlertWatcher, AnswersTheOverwriteQuestionWithItsToggle) {
  struct Case {
    AlertAnswer answer;
    int result;
    bool applyToAll;
  };
  const Case cases[] = {
      {"Cancel", 0, false},
      {"Overwrite", 1, false},
      {{"Make Unique", {"Apply to All"}}, 2, true},
      {{"Overwrite", {"Apply to All"}}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.mButton + " " + c.answer.mTick.joinIntoString(","));
    AlertWatcher alerts;
    alerts.mAnswers = {c.answer};
    const auto got = AskOverwrite();
    EXPECT_EQ(got.mResult, c.result);
    EXPECT_EQ(got.mApplyToAll, c.applyToAll);
    ASSERT_EQ(alerts.mSeen.size(), 1u);
    const auto& seen = alerts.mSeen[0];
    EXPECT_EQ(seen.mTitle, "Export File");
    EXPECT_EQ(seen.mText, "File already exists with the same name 'Pad.lfperf'");
    EXPECT_EQ(seen.mIcon, Icon::QuestionIcon);
    EXPECT_EQ(seen.mButtons, juce::StringArray({"Cancel", "Overwrite", "Make Unique"}));
    // The toggle is recorded as it was when shown: unticked, even in the cases where the answer
    // ticks it.
    EXPECT_EQ(seen.mCustom, std::vector<SeenComponent>({{SeenComponent::Kind::Toggle, "Apply to All", false}}));
    // mTicked holds the toggles the watcher actually ticked, which must equal the ones the answer
    // asked for.
    EXPECT_EQ(seen.mTicked, c.answer.mTick);
  }
}

// The wait window of a long action: no buttons, an empty label, shown after
// a delay and closed by deletion or by leaving the modal state.
TEST(AlertWatcher, ReadsAButtonlessWaitWindowWithTheTimesItWasUp) {
  // The window is closed once by destruction and once by leaving the modal state. Both must be
  // detected.
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "leaves the modal state");
    AlertWatcher alerts;
    // The test owns the window (deleteWhenDismissed is false below), so the test decides how it
    // ends.
    auto window = std::make_unique<juce::AlertWindow>("Delete Item", "Please wait...", Icon::NoIcon);
    juce::Label label;
    window->addCustomComponent(&label);
    const auto beforeShown = Clock::now();
    // No callback and no deletion on dismissal: this window can only be closed by the code that
    // owns it.
    window->enterModalState(true, nullptr, false);
    // The watcher picks the window up while messages run, not synchronously inside
    // enterModalState.
    ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen.size() == 1; }));
    const auto seenBy = Clock::now();
    const auto& seen = alerts.mSeen[0];
    EXPECT_EQ(seen.mTitle, "Delete Item");
    EXPECT_EQ(seen.mText, "Please wait...");
    EXPECT_EQ(seen.mIcon, Icon::NoIcon);
    EXPECT_TRUE(seen.mButtons.isEmpty());
    EXPECT_EQ(seen.mCustom, std::vector<SeenComponent>({{SeenComponent::Kind::Label, "", false}}));
    // The times bracket the showing. mAppearedAfter is no later than beforeShown, and mShownAt
    // lies between beforeShown and seenBy.
    EXPECT_LE(seen.mAppearedAfter, beforeShown);
    EXPECT_GE(seen.mShownAt, beforeShown);
    EXPECT_LE(seen.mShownAt, seenBy);
    // Never answered: it stays up while the loop runs.
    EXPECT_TRUE(lftest::Drain());
    EXPECT_FALSE(seen.IsGone());
    EXPECT_TRUE(seen.mAnswer.isEmpty());

    const auto beforeGone = Clock::now();
    if (deleted) {
      // The label belongs to this frame, so it is detached before the window is destroyed.
      window->removeCustomComponent(0);
      window.reset();
      // Destruction is detected synchronously, without pumping, and mGoneAt is already set.
      ASSERT_TRUE(seen.IsGone()) << "known at once";
      EXPECT_LE(*seen.mGoneAt, Clock::now());
    } else {
      // Leaving the modal state is detected only once messages have been pumped.
      window->exitModalState(0);
      ASSERT_TRUE(PumpMessagesUntil([&] { return seen.IsGone(); }));
      window->removeCustomComponent(0);
    }
    // In both paths, mGoneAt is no earlier than the moment the test began closing the window.
    EXPECT_GE(*seen.mGoneAt, beforeGone);
    EXPECT_TRUE(lftest::Drain(lftest::NoModalWindows));
  }
}

// An answer naming a button or toggle the alert lacks raises a nonfatal failure with that text.
// The alert is still closed, so nothing is left hanging.
TEST(AlertWatcher, FailsAnAnswerThatDoesNotFitAndClosesTheAlert) {
  struct Case {
    AlertAnswer answer;
    const char* failure;
  };
  const Case cases[] = {
      {"Delete", "has no button 'Delete'"},
      {{"Keep", {"Apply to All"}}, "has no toggle 'Apply to All'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    int result = kNoResult;
    // The watcher lives inside the macro's statement so that its failure is caught there. The
    // macro demands exactly one nonfatal failure whose message contains the given text.
    EXPECT_NONFATAL_FAILURE(
        {
          AlertWatcher alerts;
          alerts.mAnswers = {c.answer};
          juce::AlertWindow::showAsync(Question(), [&result](int r) { result = r; });
          PumpMessagesUntil([&] { return result != kNoResult; });
        },
        c.failure);
    // Closed with 0, which is Skip's value here, so neither Keep nor Replace was pressed.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(lftest::Drain(lftest::NoModalWindows));
  }
}

} // namespace
