#include "support/PopupMenus.h"

#include <gtest/gtest.h>

namespace lftest {

namespace {

juce::AccessibilityHandler* HandlerOf(juce::Component& c) {
  return c.getAccessibilityHandler();
}

bool IsMenuWindow(juce::Component& c) {
  // A menu opened for a component that is not accessible is made
  // inaccessible too; these helpers read menus through accessibility.
  if (!c.isAccessible())
    c.setAccessible(true);
  auto* handler = HandlerOf(c);
  return handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu;
}

// The submenu opened last (or the menu itself).
juce::Component* FrontMenuWindow() {
  auto& modal = *juce::ModalComponentManager::getInstance();
  for (int i = 0; i < modal.getNumModalComponents(); ++i)
    if (auto* c = modal.getModalComponent(i); c != nullptr && c->isShowing() && IsMenuWindow(*c))
      return c;
  return nullptr;
}

struct Item {
  juce::Component* mComponent;
  juce::AccessibilityHandler* mHandler;
  ShownMenuItem mShown;
};

std::vector<Item> ItemsOf(juce::Component& window) {
  std::vector<Item> items;
  for (auto* child : window.getChildren()) {
    auto* handler = HandlerOf(*child);
    if (handler == nullptr)
      continue;
    const auto state = handler->getCurrentState();
    ShownMenuItem shown;
    shown.mText = handler->getTitle();
    // Disabled items and separators take no action and are left out of the
    // accessibility tree; a separator has no text.
    shown.mEnabled = handler->getRole() == juce::AccessibilityRole::menuItem &&
                     handler->getActions().contains(juce::AccessibilityActionType::press);
    shown.mTicked = state.isChecked();
    shown.mSubMenu = state.isExpandable();
    if (shown.mText.isEmpty() && !shown.mEnabled)
      shown.mText = "---";
    items.push_back({child, handler, shown});
  }
  return items;
}

juce::StringArray Texts(const std::vector<Item>& items) {
  juce::StringArray texts;
  for (const auto& i : items)
    texts.add(i.mShown.mText);
  return texts;
}

// Finds the item with that text in the window; fails the test when missing.
const Item* Find(const std::vector<Item>& items, const juce::String& text) {
  for (const auto& i : items)
    if (i.mShown.mText == text)
      return &i;
  ADD_FAILURE() << "The menu has no item '" << text << "'; its items: " << Texts(items).joinIntoString(", ");
  return nullptr;
}

// Opens the submenus of `submenus` from the open menu (closing any other
// submenu); the last one's window, or null.
juce::Component* WindowAt(const juce::StringArray& submenus) {
  auto* window = OpenMenuWindow();
  if (window == nullptr) {
    ADD_FAILURE() << "No popup menu is open";
    return nullptr;
  }
  for (const auto& text : submenus) {
    const auto items = ItemsOf(*window);
    const auto* item = Find(items, text);
    if (item == nullptr)
      return nullptr;
    if (!item->mShown.mSubMenu || !item->mShown.mEnabled) {
      ADD_FAILURE() << "The menu item '" << text << "' opens no submenu";
      return nullptr;
    }
    item->mHandler->getActions().invoke(juce::AccessibilityActionType::showMenu);
    auto* sub = FrontMenuWindow();
    if (sub == nullptr || sub == window) {
      ADD_FAILURE() << "The submenu '" << text << "' did not open";
      return nullptr;
    }
    window = sub;
  }
  return window;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const ShownMenuItem& item) {
  out << "{'" << item.mText << "'" << (item.mEnabled ? "" : " disabled") << (item.mTicked ? " ticked" : "")
      << (item.mSubMenu ? " submenu" : "") << "}";
  return out;
}

void RightClick(juce::Component& component, std::optional<juce::Point<int>> where) {
  auto* peer = component.getPeer();
  ASSERT_NE(peer, nullptr) << "the component is not on the screen";
  ASSERT_TRUE(component.isShowing());
  const auto local = where.value_or(component.getLocalBounds().getCentre());
  const auto position = peer->getComponent().getLocalPoint(&component, local).toFloat();
  const auto source = juce::MouseInputSource::InputSourceType::mouse;
  const auto time = juce::Time::currentTimeMillis();
  const auto pressure = juce::MouseInputSource::defaultPressure;
  const auto orientation = juce::MouseInputSource::defaultOrientation;
  const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
  juce::Component::SafePointer<juce::Component> window(&peer->getComponent());
  // Move there, press, release: the component sees what a click would give it.
  for (const auto& [mods, at] : {std::pair{juce::ModifierKeys(), time}, std::pair{right, time + 1},
                                 std::pair{juce::ModifierKeys(), time + 2}}) {
    // A press may close the window (then the release has nowhere to go).
    if (window == nullptr || window->getPeer() == nullptr)
      return;
    window->getPeer()->handleMouseEvent(source, position, mods, pressure, orientation, at);
  }
}

juce::Component* OpenMenuWindow() {
  // The menu entered the modal state before its submenus did.
  auto& modal = *juce::ModalComponentManager::getInstance();
  for (int i = modal.getNumModalComponents(); --i >= 0;)
    if (auto* c = modal.getModalComponent(i); c != nullptr && c->isShowing() && IsMenuWindow(*c))
      return c;
  return nullptr;
}

std::vector<ShownMenuItem> ShownMenuItems(const juce::StringArray& submenus) {
  std::vector<ShownMenuItem> shown;
  if (auto* window = WindowAt(submenus))
    for (const auto& item : ItemsOf(*window))
      shown.push_back(item.mShown);
  return shown;
}

bool ChooseMenuItem(const juce::StringArray& path) {
  if (path.isEmpty()) {
    ADD_FAILURE() << "No menu item named";
    return false;
  }
  juce::StringArray submenus(path);
  submenus.remove(submenus.size() - 1);
  auto* window = WindowAt(submenus);
  if (window == nullptr)
    return false;
  const auto items = ItemsOf(*window);
  const auto* item = Find(items, path[path.size() - 1]);
  if (item == nullptr)
    return false;
  if (!item->mShown.mEnabled || item->mShown.mSubMenu) {
    ADD_FAILURE() << "The menu item " << item->mShown << " cannot be chosen";
    return false;
  }
  return item->mHandler->getActions().invoke(juce::AccessibilityActionType::press);
}

void DismissMenus() {
  juce::PopupMenu::dismissAllActiveMenus();
}

} // namespace lftest
