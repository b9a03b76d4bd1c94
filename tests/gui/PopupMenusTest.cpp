// The popup-menu helpers against a real component whose right click shows
// its menu with showMenuAsync: opening, reading the items (enabled, ticked,
// submenus), choosing by text down to nested submenus, command items, and
// refusals.
#include "support/GuiTestEnvironment.h"
#include "support/PopupMenus.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using lftest::ChooseMenuItem;
using lftest::Drain;
using lftest::NoModalWindows;
using lftest::OpenMenuWindow;
using lftest::RightClick;
using lftest::ShownMenuItem;
using lftest::ShownMenuItems;

// Only an ID: Commands registers it, and the menu is expected to report it back as the result.
constexpr int kDoItCommand = 0x7001;

// The only command target. It offers a single command, passes nothing further, and records each ID
// it performs.
class Commands : public juce::ApplicationCommandTarget {
public:
  juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
  void getAllCommands(juce::Array<juce::CommandID>& c) override { c.add(kDoItCommand); }
  void getCommandInfo(juce::CommandID, juce::ApplicationCommandInfo& info) override {
    info.setInfo("Do It", "Does it", "Test", 0);
  }
  bool perform(const InvocationInfo& info) override {
    mPerformed.push_back(info.commandID);
    return true;
  }
  std::vector<int> mPerformed;
};

// Shows its menu on a right click, as the application's table does.
class MenuOwner : public juce::Component {
public:
  explicit MenuOwner(juce::ApplicationCommandManager& commands) : mCommands(commands) {}

  // A fresh menu is built on every popup click. It covers enabled, disabled and ticked items, a
  // separator, nested and empty submenus, a command item and an item with its own action. Results
  // arrive asynchronously in mResults.
  void mouseDown(const juce::MouseEvent& e) override {
    if (!e.mods.isPopupMenu())
      return;
    juce::PopupMenu deeper;
    deeper.addItem(20, "Deepest");
    juce::PopupMenu more;
    more.addItem(10, "Deep");
    more.addSubMenu("Deeper", deeper);
    juce::PopupMenu menu;
    menu.addItem(1, "Open");
    menu.addItem(2, "Disabled", false);
    menu.addItem(3, "Ticked", true, true);
    menu.addSeparator();
    menu.addSubMenu("More", more);
    menu.addSubMenu("Empty", juce::PopupMenu());
    menu.addCommandItem(&mCommands, kDoItCommand);
    juce::PopupMenu::Item action("Action");
    action.itemID = 5;
    // Counts how often the action runs; the menu still reports the item's ID, 5.
    action.action = [this] { ++mActions; };
    menu.addItem(action);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [this](int r) { mResults.push_back(r); });
  }

  juce::ApplicationCommandManager& mCommands;
  std::vector<int> mResults;
  int mActions = 0;
};

class PopupMenus : public ::testing::Test {
protected:
  void SetUp() override {
    // Registration gives the command item its text "Do It". Making mTarget the first target lets
    // choosing that item reach perform.
    mCommands.registerAllCommandsForTarget(&mTarget);
    mCommands.setFirstCommandTarget(&mTarget);
    mWindow.setUsingNativeTitleBar(false);
    // Not owned, because mOwner is a fixture member. mWindow is declared last, so it is destroyed
    // before mOwner and mCommands, which mOwner references.
    mWindow.setContentNonOwned(&mOwner, false);
    mWindow.setBounds(100, 100, 300, 200);
    mWindow.setVisible(true);
  }
  // Closes any menu a test left open and clears the first target before the fixture members go.
  void TearDown() override {
    lftest::DismissMenus();
    EXPECT_TRUE(Drain(NoModalWindows));
    mCommands.setFirstCommandTarget(nullptr);
  }

  void Open() {
    // The result must not grow on opening: the callback runs only when the menu closes.
    const size_t before = mOwner.mResults.size();
    RightClick(mOwner, juce::Point<int>(20, 20));
    ASSERT_NE(OpenMenuWindow(), nullptr);
    ASSERT_EQ(mOwner.mResults.size(), before);
  }
  // The callback's result, once the menu has closed.
  int Result() {
    EXPECT_TRUE(Drain(NoModalWindows));
    // Returns -1 if the callback never ran.
    return mOwner.mResults.empty() ? -1 : mOwner.mResults.back();
  }

  juce::ApplicationCommandManager mCommands;
  Commands mTarget;
  MenuOwner mOwner{mCommands};
  juce::DocumentWindow mWindow{"menus", juce::Colours::white, juce::DocumentWindow::allButtons};
};

TEST_F(PopupMenus, ReadsTheItemsTheMenuAndItsSubmenusShow) {
  ASSERT_EQ(OpenMenuWindow(), nullptr);
  Open();
  // Each item reads as text, enabled, ticked, has-submenu. A separator reads as "---", and the
  // empty submenu shows disabled, without a submenu.
  EXPECT_EQ(ShownMenuItems(), (std::vector<ShownMenuItem>{{"Open", true, false, false},
                                                          {"Disabled", false, false, false},
                                                          {"Ticked", true, true, false},
                                                          {"---", false, false, false},
                                                          {"More", true, false, true},
                                                          {"Empty", false, false, false},
                                                          {"Do It", true, false, false},
                                                          {"Action", true, false, false}}));
  // A path reads the items of the submenu reached through it.
  EXPECT_EQ(ShownMenuItems({"More"}), (std::vector<ShownMenuItem>{{"Deep"}, {"Deeper", true, false, true}}));
  EXPECT_EQ(ShownMenuItems({"More", "Deeper"}), std::vector<ShownMenuItem>{{"Deepest"}});
  lftest::DismissMenus();
  // Dismissing the menu reports 0.
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(OpenMenuWindow(), nullptr);
}

TEST_F(PopupMenus, ChoosesAnItemByItsTextAndTheMenuReportsItsId) {
  struct Case {
    juce::StringArray path;
    int result;
  };
  const Case cases[] = {
      {{"Open"}, 1}, {{"Ticked"}, 3}, {{"More", "Deep"}, 10}, {{"More", "Deeper", "Deepest"}, 20}, {{"Action"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.joinIntoString(" > "));
    Open();
    ASSERT_TRUE(ChooseMenuItem(c.path));
    EXPECT_EQ(Result(), c.result);
    EXPECT_EQ(OpenMenuWindow(), nullptr);
  }
  EXPECT_EQ(mOwner.mActions, 1);
}

TEST_F(PopupMenus, ChoosingACommandItemInvokesTheCommand) {
  Open();
  ASSERT_TRUE(ChooseMenuItem({"Do It"}));
  // A command item reports its command ID and also has the manager perform the command.
  EXPECT_EQ(Result(), kDoItCommand);
  EXPECT_EQ(mTarget.mPerformed, std::vector<int>{kDoItCommand});
}

TEST_F(PopupMenus, RefusesMissingAndDisabledItemsAndLeavesTheMenuOpen) {
  Open();
  struct Case {
    juce::StringArray path;
    const char* failure;
  };
  // A submenu entry cannot itself be chosen. Stepping into an item without a submenu, or into the
  // empty one, fails at that step.
  const Case cases[] = {
      {{"Disabled"}, "cannot be chosen"},
      {{"More"}, "cannot be chosen"},
      {{"Nothing"}, "has no item 'Nothing'"},
      {{"More", "Nothing"}, "has no item 'Nothing'"},
      {{"Open", "Deep"}, "opens no submenu"},
      {{"Empty", "Deep"}, "opens no submenu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.joinIntoString(" > "));
    // Starts as true, so false proves that ChooseMenuItem returned it.
    bool chosen = true;
    EXPECT_NONFATAL_FAILURE(chosen = ChooseMenuItem(c.path), c.failure);
    EXPECT_FALSE(chosen);
    EXPECT_NE(OpenMenuWindow(), nullptr);
  }
  EXPECT_TRUE(mOwner.mResults.empty());
  lftest::DismissMenus();
  EXPECT_EQ(Result(), 0);
  // With every menu closed, choosing reports that none is open.
  EXPECT_NONFATAL_FAILURE(ChooseMenuItem({"Open"}), "No popup menu is open");
}

} // namespace
