#pragma once

// Popup menus in GUI tests: open a component's context menu with a right
// click, read the items the open menu shows, and choose one by its text (in a
// submenu too). The application shows its menus with
// juce::PopupMenu::showMenuAsync; JUCE puts each menu (and each submenu) in a
// modal top-level window. These helpers find that window through the modal
// stack and work its items through their accessibility handlers, as a screen
// reader would: choosing an item closes the menu with that item's id, so the
// menu's callback (or the item's command) runs from the message loop.
//
// Use: open, read, choose, then let the loop run:
//   lftest::RightClick(table, table.getRowPosition(3, true).getCentre());
//   EXPECT_EQ(lftest::ShownMenuItems()[0], (lftest::ShownMenuItem{"Export...", false}));
//   ASSERT_TRUE(lftest::ChooseMenuItem({"Duplicate"}));   // {"Submenu", "Item"} in a submenu
//   ASSERT_TRUE(lftest::Drain(lftest::NoModalWindows));
// A menu bar's menu opens with bar.showMenu(index), as a click on it does.
// Read and choose before the message loop runs again: without a window
// manager (Xvfb), JUCE closes an open menu when it handles a late configure
// event of a window with a native title bar, which a click can leave queued.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <ostream>
#include <vector>

namespace lftest {

// One item as the menu shows it; a separator reads "---".
struct ShownMenuItem {
  juce::String mText;
  bool mEnabled = true;
  bool mTicked = false;
  bool mSubMenu = false;
  bool operator==(const ShownMenuItem&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownMenuItem& item);

// Presses and releases the right mouse button over `component` at `where`
// (its own coordinates; default its centre), through its window as the mouse
// would. The component must be showing. (A menu opens where the real pointer
// is, which the helpers do not need.)
void RightClick(juce::Component& component, std::optional<juce::Point<int>> where = {});

// The open popup menu's window (the menu itself, not a submenu), or null.
juce::Component* OpenMenuWindow();

// The items of the open menu, or of the submenu reached through `submenus`
// (item texts, opened on the way). Empty, with a test failure, when no menu
// is open or a submenu is missing.
std::vector<ShownMenuItem> ShownMenuItems(const juce::StringArray& submenus = {});

// Chooses the item at the end of `path` (item texts; the ones before it
// open submenus), as a click would. False, with a test failure, when no menu
// is open or an item is missing or disabled; the menu then stays open.
bool ChooseMenuItem(const juce::StringArray& path);

// Closes every open menu without a choice (the callbacks get 0).
void DismissMenus();

} // namespace lftest
