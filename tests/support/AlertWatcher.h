#pragma once

// Alerts in GUI tests: reads and answers the application's modal alert
// windows, whichever way they were opened (showMessageBoxAsync, showAsync,
// enterModalState, or a modal loop such as showMessageBox or runModalLoop),
// and records button-less windows ("Please wait...") with the times they were
// up.
//
// Use: create an AlertWatcher on the test's stack before the step that shows
// alerts, queue answers in mAnswers if the first button is not the one to
// press, run the message loop (PumpMessagesUntil, Drain), then check mSeen.
//   AlertWatcher alerts;
//   alerts.mAnswers = {{"Make Unique", {"Apply to All"}}, "Cancel"};
//   ... ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen.size() == 2; }));
// The watcher polls the modal stack every kPollMs on the message thread (its
// timer also runs inside modal loops): a window appeared between
// mAppearedAfter and mShownAt (one poll apart unless the message thread was
// busy); its disappearance is known at once when it is hidden or deleted, else
// at the first poll that finds it no longer modal.

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace lftest {

// A custom component of an alert, as first seen.
struct SeenComponent {
  enum class Kind { Toggle, Label, Other };
  Kind mKind = Kind::Other;
  juce::String mText; // a toggle's or label's text, else the component's name
  bool mOn = false;   // a toggle's state
  bool operator==(const SeenComponent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SeenComponent& c);

// One modal alert window as the user saw it.
struct SeenAlert {
  using Clock = std::chrono::steady_clock;

  juce::String mTitle;
  juce::String mText;
  juce::MessageBoxIconType mIcon = juce::MessageBoxIconType::NoIcon;
  juce::StringArray mButtons;          // in order; empty for a wait window
  std::vector<SeenComponent> mCustom;  // the alert's custom components
  bool mCheckedWhenSeen = false;       // what the watcher's check reported when it was seen
  juce::String mAnswer;                // the button pressed; empty while unanswered
  juce::StringArray mTicked;           // the toggles switched on before that
  Clock::time_point mAppearedAfter;    // the last poll that did not see it
  Clock::time_point mShownAt;          // the first poll that saw it: it appeared in between
  std::optional<Clock::time_point> mGoneAt; // hidden, deleted or no longer modal

  bool IsGone() const { return mGoneAt.has_value(); }
};

// How to answer one alert: tick these toggle custom components, then press
// the button with this text.
struct AlertAnswer {
  AlertAnswer(const char* button) : mButton(button) {}
  AlertAnswer(juce::String button, juce::StringArray tick = {}) : mButton(std::move(button)), mTick(std::move(tick)) {}
  juce::String mButton;
  juce::StringArray mTick;
};

// While it exists, records every modal juce::AlertWindow and answers those
// with buttons with the next queued answer (or by pressing the first button).
// A queued button or toggle that the alert lacks fails the test and closes
// the alert with result 0, so that the test does not hang. Message thread
// only.
class AlertWatcher : private juce::Timer, private juce::ComponentListener {
public:
  static constexpr int kPollMs = 2;

  // checkWhenSeen, when given, runs as each alert is first seen; its result
  // goes to SeenAlert::mCheckedWhenSeen (for example: was the device
  // connection closed before the alert's message loop ran).
  explicit AlertWatcher(std::function<bool()> checkWhenSeen = {});
  ~AlertWatcher() override;

  std::vector<SeenAlert> mSeen;
  std::deque<AlertAnswer> mAnswers;

  // The alerts seen with that title.
  std::vector<const SeenAlert*> WithTitle(const juce::String& title) const;

private:
  struct Tracked {
    juce::Component::SafePointer<juce::AlertWindow> mWindow;
    juce::Component* mAddress; // for the deletion notice, when the safe pointer may be cleared
    size_t mIndex;
  };

  void timerCallback() override;
  void componentVisibilityChanged(juce::Component& component) override;
  void componentBeingDeleted(juce::Component& component) override;

  void See(juce::AlertWindow& alert, SeenAlert::Clock::time_point now);
  void Answer(juce::AlertWindow& alert, SeenAlert& seen);
  void MarkGone(juce::Component& component);

  std::function<bool()> mCheckWhenSeen;
  std::vector<Tracked> mTracked; // seen and not gone
  SeenAlert::Clock::time_point mLastPoll = SeenAlert::Clock::now();
};

} // namespace lftest
