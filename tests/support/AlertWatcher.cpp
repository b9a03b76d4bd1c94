/*
 * Records each modal juce::AlertWindow shown on the message thread and answers those that have
 * buttons. A timer polls the modal stack. timerCallback first drops tracked windows that are gone,
 * then passes each new, showing alert to See. See copies the alert's title, text, icon, custom
 * components and buttons into mSeen and adds a Tracked entry holding that index. It then calls
 * Answer, which takes the next queued AlertAnswer or else the first button, ticks the named
 * toggles and clicks. Listener callbacks mark a window gone at once through MarkGone, so mTracked
 * holds only alerts still up.
 */
#include "support/AlertWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace lftest {

std::ostream& operator<<(std::ostream& out, const SeenComponent& c) {
  const char* kind = c.mKind == SeenComponent::Kind::Toggle ? "toggle" : c.mKind == SeenComponent::Kind::Label ? "label" : "component";
  out << kind << " '" << c.mText << "'";
  if (c.mKind == SeenComponent::Kind::Toggle)
    out << (c.mOn ? " on" : " off");
  return out;
}

AlertWatcher::AlertWatcher(std::function<bool()> checkWhenSeen) : mCheckWhenSeen(std::move(checkWhenSeen)) {
  // Polling starts here. An alert that is already modal is seen on the first tick, with
  // mAppearedAfter set to the construction time.
  startTimer(kPollMs);
}

AlertWatcher::~AlertWatcher() {
  // Stopping the timer and removing the listeners keeps further callbacks from reaching a
  // destroyed watcher.
  stopTimer();
  for (auto& t : mTracked)
    if (t.mWindow != nullptr)
      t.mWindow->removeComponentListener(this);
}

// The pointers point into mSeen and stay valid only until mSeen grows.
std::vector<const SeenAlert*> AlertWatcher::WithTitle(const juce::String& title) const {
  std::vector<const SeenAlert*> found;
  for (const auto& s : mSeen)
    if (s.mTitle == title)
      found.push_back(&s);
  return found;
}

void AlertWatcher::timerCallback() {
  const auto now = SeenAlert::Clock::now();
  auto& modal = *juce::ModalComponentManager::getInstance();
  // Gone: no longer modal (the ones hidden or deleted were marked at once).
  for (size_t i = 0; i < mTracked.size();) {
    auto* window = mTracked[i].mWindow.getComponent();
    // i advances only when nothing was erased, because erase shifts the next entry into slot i.
    if (window == nullptr || !modal.isModal(window) || !window->isShowing()) {
      mSeen[mTracked[i].mIndex].mGoneAt = now;
      if (window != nullptr)
        window->removeComponentListener(this);
      mTracked.erase(mTracked.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // New: oldest first, so that answers go in the order the alerts appeared.
  std::vector<juce::AlertWindow*> fresh;
  // Counting down visits the modal stack from oldest to newest. Alerts already in mTracked are
  // skipped.
  for (int i = modal.getNumModalComponents(); --i >= 0;) {
    auto* alert = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(i));
    if (alert == nullptr || !alert->isShowing())
      continue;
    const bool known = std::any_of(mTracked.begin(), mTracked.end(), [&](const Tracked& t) { return t.mWindow == alert; });
    if (!known)
      fresh.push_back(alert);
  }
  for (auto* alert : fresh) {
    juce::Component::SafePointer<juce::AlertWindow> alive(alert);
    // An answer's notifications may delete the others.
    if (alive != nullptr)
      See(*alert, now);
  }
  // Updated only after See has run, so each alert seen in this poll gets the previous poll's time
  // as mAppearedAfter.
  mLastPoll = now;
}

void AlertWatcher::See(juce::AlertWindow& alert, SeenAlert::Clock::time_point now) {
  SeenAlert seen;
  seen.mAppearedAfter = mLastPoll;
  seen.mShownAt = now;
  seen.mTitle = alert.getName();
  // Removes the "title. " prefix. For example, the title "Error" with the description "Error. Disk
  // full" gives "Disk full". If the prefix is not found, JUCE returns an empty string.
  seen.mText = alert.getDescription().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
  seen.mIcon = alert.getAlertType();
  std::set<juce::Component*> custom;
  for (int i = 0; i < alert.getNumCustomComponents(); ++i) {
    auto* c = alert.getCustomComponent(i);
    custom.insert(c);
    if (auto* toggle = dynamic_cast<juce::ToggleButton*>(c))
      seen.mCustom.push_back({SeenComponent::Kind::Toggle, toggle->getButtonText(), toggle->getToggleState()});
    else if (auto* label = dynamic_cast<juce::Label*>(c))
      seen.mCustom.push_back({SeenComponent::Kind::Label, label->getText(), false});
    else
      seen.mCustom.push_back({SeenComponent::Kind::Other, c->getName(), false});
  }
  // The alert's buttons are its TextButton children that are not custom components, taken in child
  // order.
  for (auto* child : alert.getChildren())
    if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && custom.count(child) == 0)
      seen.mButtons.add(button->getButtonText());
  // Runs before Answer, so the result reflects the state before any button callback.
  seen.mCheckedWhenSeen = mCheckWhenSeen ? mCheckWhenSeen() : false;

  mSeen.push_back(seen);
  mTracked.push_back({&alert, &alert, mSeen.size() - 1});
  alert.addComponentListener(this);
  // A button-less wait window is only recorded. mSeen.back() is used because seen was copied into
  // mSeen.
  if (!mSeen.back().mButtons.isEmpty())
    Answer(alert, mSeen.back());
}

void AlertWatcher::Answer(juce::AlertWindow& alert, SeenAlert& seen) {
  // See guarantees mButtons is not empty. Each answered alert consumes one queued answer, in the
  // order the alerts were seen.
  AlertAnswer answer(seen.mButtons[0]);
  if (!mAnswers.empty()) {
    answer = mAnswers.front();
    mAnswers.pop_front();
  }
  for (const auto& text : answer.mTick) {
    juce::ToggleButton* toggle = nullptr;
    for (int i = 0; i < alert.getNumCustomComponents() && toggle == nullptr; ++i)
      if (auto* t = dynamic_cast<juce::ToggleButton*>(alert.getCustomComponent(i)); t != nullptr && t->getButtonText() == text)
        toggle = t;
    if (toggle == nullptr) {
      ADD_FAILURE() << "The alert '" << seen.mTitle << "' has no toggle '" << text << "'";
      alert.exitModalState(0);
      return;
    }
    // sendNotification makes the toggle's listeners run as they would for a click. Toggles stay
    // ticked even when the button check below then fails.
    toggle->setToggleState(true, juce::sendNotification);
    seen.mTicked.add(text);
  }
  if (!seen.mButtons.contains(answer.mButton)) {
    ADD_FAILURE() << "The alert '" << seen.mTitle << "' has no button '" << answer.mButton << "'; its buttons: "
                  << seen.mButtons.joinIntoString(", ");
    alert.exitModalState(0);
    return;
  }
  seen.mAnswer = answer.mButton;
  // Like a click: the button's callback runs from the message loop.
  alert.triggerButtonClick(answer.mButton);
}

void AlertWatcher::MarkGone(juce::Component& component) {
  for (size_t i = 0; i < mTracked.size(); ++i) {
    // Matching is by address because during deletion the safe pointer may already be cleared.
    if (mTracked[i].mAddress == &component) {
      mSeen[mTracked[i].mIndex].mGoneAt = SeenAlert::Clock::now();
      component.removeComponentListener(this);
      mTracked.erase(mTracked.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void AlertWatcher::componentVisibilityChanged(juce::Component& component) {
  if (!component.isShowing())
    MarkGone(component);
}

void AlertWatcher::componentBeingDeleted(juce::Component& component) {
  MarkGone(component);
}

} // namespace lftest
