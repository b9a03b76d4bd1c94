// The inspector under Xvfb against the simulator: what it shows for single,
// multiple, mixed and write-protected selections, edits of every field
// written to the instrument (only the edited field), undo and redo restoring
// the records exactly, the popup of large selections and its preferences.
#include "librarian/LibrarianWindowFixture.h"

#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
namespace SD = MirxProtocolMessage::SoundDatabase;
using Inspector = LibrarianMainComponent::InspectorComponent;
using Info = MirxProtocolMessage::ObjectInfo;


// Fixture for the inspector tests: helpers that reach the inspector's editors and category box,
// drive them the way a user does, and wait for the resulting action to end before the test reads
// the instrument back.
class InspectorTest : public lftest::LibrarianWindowTest {
protected:
  Inspector::MetadataTextEditor& Editor(MetadataField field) { return Inspector().GetEditor(field); }
  juce::String Shown(MetadataField field) { return Editor(field).getText(); }
  Inspector::MetadataComboBox& Box() { return Inspector().GetCategoryBox(); }
  // Copies the box's item texts in their order, so a test can check the count and the first entry;
  // a category of the selected rows that is not in the table shows up here as an extra first
  // entry.
  std::vector<std::string> BoxItems() {
    std::vector<std::string> items;
    for (int i = 0; i < Box().getNumItems(); ++i)
      items.push_back(Box().getItemText(i).toStdString());
    return items;
  }

  // Clicks into the field, replaces its text by typing and presses Return,
  // as the user does; then waits for the action to end.
  void TypeInto(MetadataField field, const juce::String& text) {
    // The order matters: focus first, because a field showing "<Multiple Values>" empties itself
    // on focus; then select all, so the typed text replaces the old one instead of extending it;
    // then Return commits.
    auto& editor = Editor(field);
    editor.grabKeyboardFocus();
    // An ASSERT in a helper returns only from the helper; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(editor.hasKeyboardFocus(false));
    editor.selectAll();
    editor.insertTextAtCaret(text);
    editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Return both commits and gives up the focus, so a field still focused here means the edit was
    // not committed.
    EXPECT_FALSE(editor.hasKeyboardFocus(false));
    // The write runs as an action; waiting for it to end means the records read next are the
    // written ones.
    WaitUntilIdle();
  }
  // Chooses a category in the box as the user does.
  void Choose(const juce::String& category) {
    // Items are found by text rather than by id or index, since the list shifts by one when
    // "<Multiple Values>" or an item's own category is placed first.
    for (int i = 0; i < Box().getNumItems(); ++i)
      if (Box().getItemText(i) == category) {
        // The asynchronous notification reaches the box's listeners only through the message loop,
        // hence the drain before waiting for the action.
        Box().setSelectedItemIndex(i, juce::sendNotificationAsync);
        Drain();
        WaitUntilIdle();
        return;
      }
    // Reached only when no item has that text; FAIL, like ASSERT, leaves only this helper.
    FAIL() << "no category " << category;
  }

  void Undo() {
    mApp->GetUndoManager().undo();
    WaitUntilIdle();
  }
  void Redo() {
    mApp->GetUndoManager().redo();
    WaitUntilIdle();
  }
  // True when every child's visibility equals visible; the lock icon is checked only with iconToo,
  // since it follows write protection rather than whether anything is selected. With one open item
  // selected, (true, false) holds while the icon stays hidden.
  bool AllChildrenVisible(bool visible, bool iconToo) {
    for (auto* child : Inspector().getChildren())
      if (child != &Inspector().GetWriteProtectIcon() || iconToo)
        if (child->isVisible() != visible)
          return false;
    return true;
  }

  // Write-protected performances are always left out; an empty keep adds no further filter.
  std::vector<long long> Performances(const std::function<bool(const Info&)>& keep = {}) {
    return RowsOfType(SD::DATA_TYPE_PERFORMANCE, [&](const Info& info) {
      return !info.write_protected() && (!keep || keep(info));
    });
  }
};

TEST_F(InspectorTest, OneItemShowsItsOwnValuesAndNothingSelectedHidesEverything) {
  const long long row = Performances().at(0);
  // Stored values with braces and escaped bytes, which the editors leave out when they show them.
  EditOnInstrument(row, [](Info& info) {
    info.set_name("Glass {Pad}");
    info.set_author("Ann");
    info.set_collection_name("Mine");
    info.set_note("warm\xC3\xA9 and wide");
    info.clear_instrument_main_category();
    info.add_instrument_main_category("Lead");
  });
  const int writes = Instrument().CallCount("SoundLibraryService.UpdateObjectInfo");
  SelectIds({row});
  // The braces are dropped from the shown name, and the escaped bytes from the shown note.
  EXPECT_EQ(Shown(MetadataField::Name), "Glass Pad");
  EXPECT_EQ(Shown(MetadataField::Author), "Ann");
  EXPECT_EQ(Shown(MetadataField::Collection), "Mine");
  EXPECT_EQ(Shown(MetadataField::Notes), "warm and wide");
  EXPECT_EQ(Box().getText(), "Lead");
  // The performance category table has 19 entries; the stored "Lead" is one of them, so no entry
  // of the item's own is added.
  EXPECT_EQ(BoxItems().size(), 19u);
  EXPECT_EQ(BoxItems().front(), "Arpeggio");
  EXPECT_EQ(Box().getItemText(Box().getSelectedItemIndex()), "Lead");
  EXPECT_TRUE(Box().isEnabled());
  EXPECT_FALSE(Inspector().GetWriteProtectIcon().isVisible());
  EXPECT_FALSE(Editor(MetadataField::Name).isReadOnly());
  EXPECT_TRUE(AllChildrenVisible(true, false));
  ASSERT_EQ(Inspector().GetInspectedItems().size(), 1u);

  // Shown again for the same rows, nothing changes.
  Inspector().InspectCurrentSelection();
  EXPECT_FALSE(Inspector().GetWriteProtectIcon().isVisible());
  EXPECT_TRUE(AllChildrenVisible(true, false));

  // With nothing selected every child is hidden, the lock icon included.
  Table().deselectAllRows();
  Drain();
  EXPECT_TRUE(AllChildrenVisible(false, true));
  // The same item selected again shows everything again but the lock.
  SelectIds({row});
  EXPECT_TRUE(AllChildrenVisible(true, false));
  EXPECT_FALSE(Inspector().GetWriteProtectIcon().isVisible());
  Table().deselectAllRows();
  Drain();
  // Nothing was written on the way.
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.UpdateObjectInfo"), writes);
}

TEST_F(InspectorTest, SeveralItemsShowWhatTheyShareAndMultipleValuesElsewhere) {
  const auto rows = Performances();
  const std::vector<long long> two = {rows.at(0), rows.at(1)};
  EditOnInstrument(two[0], [](Info& info) {
    info.set_name("Alpha");
    info.set_author("Same");
  });
  EditOnInstrument(two[1], [](Info& info) {
    info.set_name("Beta");
    info.set_author("Same");
    info.clear_instrument_main_category();
    info.add_instrument_main_category("Custom Thing");
  });
  SelectIds(two);
  // The names differ, so the field shows the placeholder; the author is shared and is shown as it
  // is.
  EXPECT_EQ(Shown(MetadataField::Name), "<Multiple Values>");
  EXPECT_EQ(Shown(MetadataField::Author), "Same");
  EXPECT_EQ(Box().getText(), "<Multiple Values>");
  // The placeholder comes first in the box, making 20 entries.
  ASSERT_EQ(BoxItems().size(), 20u);
  EXPECT_EQ(BoxItems()[0], "<Multiple Values>");
  EXPECT_EQ(Inspector().GetInspectedItems().size(), 2u);
}

TEST_F(InspectorTest, ItemsOfDifferentKindsShowMultipleTypesInADisabledBox) {
  const long long performance = Performances().at(0);
  const long long program = RowsOfType(SD::DATA_TYPE_PROGRAM, [](const Info& i) { return !i.write_protected(); })[0];
  SelectIds({performance, program});
  // Items of different kinds share no category table: the box shows "<Multiple Types>" with no
  // items, is disabled and takes the disabled colours.
  EXPECT_EQ(Box().getText(), "<Multiple Types>");
  EXPECT_EQ(Box().getNumItems(), 0);
  EXPECT_FALSE(Box().isEnabled());
  EXPECT_EQ(Box().findColour(juce::ComboBox::outlineColourId), LibrarianLookAndFeel::DisabledOutlineColor);
  EXPECT_EQ(Box().findColour(juce::ComboBox::backgroundColourId),
            LibrarianLookAndFeel::DisabledTextEditBackgroundColor);
  // The text fields work as usual.
  EXPECT_FALSE(Editor(MetadataField::Author).isReadOnly());
  // One edit covers both kinds; the count checked below is absolute, since nothing in this test
  // wrote before, and a single call carries both records.
  TypeInto(MetadataField::Author, "Both");
  EXPECT_EQ(InfoOf(performance).author(), "Both");
  EXPECT_EQ(InfoOf(program).author(), "Both");
  Drain();
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.UpdateObjectInfo"), 1);
}

TEST_F(InspectorTest, AWriteProtectedItemLocksEveryField) {
  const long long open = Performances().at(0);
  const long long locked =
      RowsOfType(SD::DATA_TYPE_PERFORMANCE, [](const Info& info) { return info.write_protected(); }).at(0);
  // One protected item in the selection is enough to lock every field and the box and to show the
  // lock.
  SelectIds({open, locked});
  EXPECT_TRUE(Inspector().GetWriteProtectIcon().isVisible());
  // The icon gets its full 22-pixel width when shown.
  EXPECT_EQ(Inspector().GetWriteProtectIcon().getBounds().getWidth(), 22);
  for (auto field : {MetadataField::Name, MetadataField::Author, MetadataField::Collection, MetadataField::Notes})
    EXPECT_TRUE(Editor(field).isReadOnly());
  EXPECT_FALSE(Box().isEnabled());
  EXPECT_EQ(Box().findColour(juce::ComboBox::outlineColourId), LibrarianLookAndFeel::DisabledOutlineColor);
  // No edit can start: the focus leaves the read-only field without a write.
  auto& name = Editor(MetadataField::Name);
  name.grabKeyboardFocus();
  // Return in a read-only field commits nothing: no write and no undo entry follow.
  name.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  Drain();
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.UpdateObjectInfo"), 0);
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());

  // With only the open item left, the lock goes and the normal outline colour returns.
  SelectIds({open});
  EXPECT_FALSE(Inspector().GetWriteProtectIcon().isVisible());
  EXPECT_FALSE(name.isReadOnly());
  EXPECT_TRUE(Box().isEnabled());
  EXPECT_EQ(Box().findColour(juce::ComboBox::outlineColourId), LibrarianLookAndFeel::OutlineColor);
}

TEST_F(InspectorTest, RenameWithReturnNumbersTheItemsAndUndoRedoRestoreTheRecordsExactly) {
  const auto rows = Performances();
  const std::vector<long long> three = {rows.at(0), rows.at(3), rows.at(5)};
  // The records before the edit, by row id, for the exact comparisons after undo.
  const auto before = Snapshot(three);
  SelectIds(three);
  ASSERT_EQ(Shown(MetadataField::Name), "<Multiple Values>");
  // Clicking into the field empties it.
  Editor(MetadataField::Name).grabKeyboardFocus();
  // Focusing a placeholder field empties it, so typing does not append to "<Multiple Values>".
  EXPECT_EQ(Shown(MetadataField::Name), "");
  // Braces are dropped and, with several items, each gets "_" and its 1-based position in the
  // list: three[0] becomes "Pad_1", three[2] "Pad_3".
  TypeInto(MetadataField::Name, "Pad{}");
  // Descriptions are "Update " and the field's name, with "s" appended for several items: "Update
  // Name" for one, "Update Names" for three.
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Update Names");
  for (size_t i = 0; i < three.size(); ++i) {
    Info expected;
    expected.ParseFromString(before.at(three[i]));
    expected.set_name("Pad_" + std::to_string(i + 1));
    // The whole serialized record is compared, so any field besides the name that changed fails
    // here.
    EXPECT_EQ(InfoOf(three[i]).SerializeAsString(), expected.SerializeAsString()) << i;
  }
  // The table holds the renamed rows selected, and the inspector shows them.
  auto selected = SelectedIds();
  // Sorted so the check does not depend on the order in which the table reports its selection.
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, three);
  EXPECT_EQ(Shown(MetadataField::Name), "<Multiple Values>");

  // Undo restores every record byte for byte; redo reapplies the same numbering, and a second undo
  // restores again.
  Undo();
  EXPECT_EQ(Snapshot(three), before);
  EXPECT_EQ(mApp->GetUndoManager().getRedoDescription(), "Update Names");
  Redo();
  EXPECT_EQ(InfoOf(three[2]).name(), "Pad_3");
  Undo();
  EXPECT_EQ(Snapshot(three), before);
}

TEST_F(InspectorTest, EachFieldIsWrittenAloneAndTheOthersStayAsStored) {
  const auto rows = Performances();
  const std::vector<long long> two = {rows.at(1), rows.at(2)};
  // Shared names that an edit of another field must not number, and texts the
  // editors cannot show, which must survive an edit of another field.
  for (long long id : two)
    EditOnInstrument(id, [](Info& info) {
      info.set_name("Twin");
      info.set_author("\xC3\x89mile {x}");
      info.set_note("n\xC3\xB6te");
    });
  const auto before = Snapshot(two);
  SelectIds(two);
  // A name shared by both is shown as it is, not as "<Multiple Values>".
  ASSERT_EQ(Shown(MetadataField::Name), "Twin");
  // The escaped bytes and the braces of the stored author are left out of what the field shows.
  ASSERT_EQ(Shown(MetadataField::Author), "mile x");

  // One edit per case: the field, the typed text, the expected undo description, and the change
  // that turns the snapshot into the expected record.
  struct Case {
    MetadataField field;
    const char* typed;
    const char* action;
    std::function<void(Info&)> expect;
  };
  const Case cases[] = {
      {MetadataField::Collection, "Set A", "Update Collections", [](Info& i) { i.set_collection_name("Set A"); }},
      {MetadataField::Notes, "dark, wide", "Update Notess", [](Info& i) { i.set_note("dark, wide"); }},
      {MetadataField::Author, "Bo", "Update Authors", [](Info& i) { i.set_author("Bo"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Taken afresh for each case, since the earlier cases have already changed the records.
    const auto current = Snapshot(two);
    TypeInto(c.field, c.typed);
    // Two items, so "s" is appended to the field's name, which gives "Update Notess" for the
    // notes.
    EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), c.action);
    for (long long id : two) {
      Info expected;
      expected.ParseFromString(current.at(id));
      c.expect(expected);
      // Only the edited field differs: the shared name is not numbered, and the author's stored
      // text outlives the edits of other fields.
      EXPECT_EQ(InfoOf(id).SerializeAsString(), expected.SerializeAsString()) << id;
    }
  }
  // Undoing the three restores the records as they were, byte for byte.
  Undo();
  Undo();
  Undo();
  EXPECT_EQ(Snapshot(two), before);
}

TEST_F(InspectorTest, CategoryFromTheTableOrTheItemsOwnIsWrittenAsOneEntry) {
  const long long row = Performances().at(4);
  EditOnInstrument(row, [](Info& info) {
    info.clear_instrument_main_category();
    info.add_instrument_main_category("Custom");
  });
  const auto before = Snapshot({row});
  SelectIds({row});
  // "Custom" is not in the table, so it is placed first: 20 entries, with id 1 selected (ids count
  // from 1; 0 would mean nothing is selected).
  ASSERT_EQ(BoxItems().size(), 20u);
  EXPECT_EQ(BoxItems()[0], "Custom");
  EXPECT_EQ(Box().getSelectedId(), 1);
  Choose("Lead");
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Update Category");
  // The chosen category replaces the stored one as the only entry.
  EXPECT_THAT(InfoOf(row).instrument_main_category(), ElementsAre("Lead"));
  // The item's own category is offered no longer once it has another.
  EXPECT_EQ(BoxItems().size(), 19u);
  Undo();
  EXPECT_EQ(Snapshot({row}), before);
  // Undo restores "Custom", and the box shows it again.
  EXPECT_EQ(Box().getText(), "Custom");

  // An item without a category offers the table and shows nothing chosen.
  EditOnInstrument(row, [](Info& info) { info.clear_instrument_main_category(); });
  SelectIds({row});
  // Without a category nothing is chosen, and only the table is offered.
  EXPECT_EQ(Box().getText(), "");
  EXPECT_EQ(BoxItems().size(), 19u);
}

TEST_F(InspectorTest, SeveralItemsWithDifferentCategoriesGetTheChosenOne) {
  const auto rows = Performances();
  const std::vector<long long> two = {rows.at(6), rows.at(7)};
  EditOnInstrument(two[0], [](Info& info) {
    info.clear_instrument_main_category();
    info.add_instrument_main_category("Pad");
  });
  EditOnInstrument(two[1], [](Info& info) {
    info.clear_instrument_main_category();
    info.add_instrument_main_category("Bass");
  });
  SelectIds(two);
  // Pad and Bass differ, so the placeholder shows; choosing writes the same single category to
  // both items.
  ASSERT_EQ(Box().getText(), "<Multiple Values>");
  Choose("Strings");
  // Two items: "Category" with "s" appended.
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Update Categorys");
  for (long long id : two)
    EXPECT_THAT(InfoOf(id).instrument_main_category(), ElementsAre("Strings"));
}

TEST_F(InspectorTest, LeavingAMultipleValuesFieldEmptyWritesNothing) {
  const auto rows = Performances();
  SelectIds({rows.at(0), rows.at(1)});
  auto& name = Editor(MetadataField::Name);
  ASSERT_EQ(name.getText(), "<Multiple Values>");
  name.grabKeyboardFocus();
  EXPECT_EQ(name.getText(), "");
  // Return on the still-empty field restores the placeholder, with no write and no undo entry.
  name.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  EXPECT_EQ(name.getText(), "<Multiple Values>");
  Drain();
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.UpdateObjectInfo"), 0);
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
}

TEST_F(InspectorTest, EditingASetListAlsoWritesTheProductCode) {
  const long long setList =
      RowsOfType(SD::DATA_TYPE_SOUND_LIST, [](const Info& info) { return !info.write_protected(); }).at(0);
  // The product is cleared first, so its value after the rename can only come from the edit.
  EditOnInstrument(setList, [](Info& info) { info.clear_product(); });
  SelectIds({setList});
  TypeInto(MetadataField::Name, "Gig");
  EXPECT_EQ(InfoOf(setList).name(), "Gig");
  // The product code is written along with the name although only the name was edited.
  EXPECT_EQ(InfoOf(setList).product(), "v52637");
}

TEST_F(InspectorTest, AKindWithoutCategoriesEmptiesTheBoxWithoutWritingAnEmptyCategory) {
  // A value lane of a kind the panel has no list for.
  const long long lane = RowsOfType(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, [](const Info& info) {
                           return !info.write_protected() && info.additional_type_size() > 0 &&
                                  info.additional_type(0) == "Pitch Lane";
                         }).at(0);
  EditOnInstrument(lane, [](Info& info) {
    info.clear_additional_type();
    info.add_additional_type("Mystery Lane");
  });
  const long long performance = Performances().at(0);
  const int writes = Instrument().CallCount("SoundLibraryService.UpdateObjectInfo");
  SelectIds({performance});
  // A performance is shown first, so the box starts with items and text and the lane's selection
  // must empty it.
  ASSERT_GT(Box().getNumItems(), 0);
  ASSERT_NE(Box().getText(), "");
  SelectIds({lane});
  Drain();
  // Read from the table's cache, the lane may show its old kind until the
  // instrument's notice of the edit has reached the view.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Box().getNumItems() == 0; }));
  EXPECT_EQ(Box().getNumItems(), 0);
  EXPECT_EQ(Box().getText(), "");
  // Emptying the box writes no empty category and adds no undo entry.
  EXPECT_EQ(Instrument().CallCount("SoundLibraryService.UpdateObjectInfo"), writes);
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());

  // Value lanes offer their own lists.
  EditOnInstrument(lane, [](Info& info) {
    info.clear_additional_type();
    info.add_additional_type("Gate Lane");
  });
  SelectIds({lane});
  // The row was selected already: the inspector shows the change once the
  // instrument's notice of it has reached the view.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Box().getNumItems() > 0; }));
  EXPECT_THAT(BoxItems(), testing::IsSupersetOf({"Simple", "Complex"}));
}

// Ten items are read without a popup; the eleventh brings the "Transferring data" popup and then
// one with empty text, both with -1.
TEST_F(InspectorTest, MoreThanTenItemsShowTransferringDataWhileTheyAreRead) {
  const auto rows = Performances();
  ASSERT_GE(rows.size(), 11u);
  SelectIds(std::vector<long long>(rows.begin(), rows.begin() + 10));
  EXPECT_EQ(Inspector().GetInspectedItems().size(), 10u);
  EXPECT_TRUE(Instrument().Popups().empty());
  SelectIds(std::vector<long long>(rows.begin(), rows.begin() + 11));
  EXPECT_EQ(Inspector().GetInspectedItems().size(), 11u);
  EXPECT_THAT(Instrument().Popups(), ElementsAre(std::pair<std::string, int32_t>{"Transferring data", -1},
                                                 std::pair<std::string, int32_t>{"", -1}));
  // Connecting lifted the lock once; the large read takes it and lifts it.
  const auto locks = Instrument().ActivityLocks();
  ASSERT_GE(locks.size(), 2u);
  EXPECT_TRUE(locks[locks.size() - 2]);
  EXPECT_FALSE(locks.back());
}

TEST_F(InspectorTest, WidthAndVisibilityAreKeptInThePreferences) {
  auto& main = TheMain();
  // 200 is the width before any preference has been stored.
  EXPECT_EQ(Inspector().getWidth(), 200);
  // Widened to 260 at the right edge, below the 106-pixel top area.
  Inspector().setBounds(main.getWidth() - 260, 106, 260, main.getHeight() - 106);
  // The header's button toggles the inspector; here it hides it.
  Header().buttonClicked(&Header().GetInspectorButton());
  EXPECT_FALSE(Inspector().isVisible());
  Disconnect();
  // The defaults differ from the expected values, so a key that was never written fails these
  // checks.
  EXPECT_EQ(Settings().getIntValue("InspectorWidth", 0), 260);
  EXPECT_EQ(Settings().getIntValue("ShowInspector", 1), 0);
  Connect();
  // On reconnection the stored width and hidden state come back; showing the inspector again
  // restores the same bounds and stores 1.
  EXPECT_EQ(Inspector().getWidth(), 260);
  EXPECT_FALSE(Inspector().isVisible());
  Header().buttonClicked(&Header().GetInspectorButton());
  EXPECT_TRUE(Inspector().isVisible());
  EXPECT_EQ(Inspector().getBounds(), juce::Rectangle<int>(main.getWidth() - 260, 106, 260, main.getHeight() - 106));
  EXPECT_EQ(Settings().getIntValue("ShowInspector", 0), 1);
}

TEST_F(InspectorTest, FieldsAreLaidOutDownTheInspector) {
  // The main window gives the inspector everything below the filter bar.
  TheMain().setSize(1000, 106 + 500);
  // The top 106 pixels of the main window are not the inspector's: 606 tall gives it 500.
  ASSERT_EQ(Inspector().getHeight(), 500);
  EXPECT_EQ(Inspector().GetResizer().getBounds(), juce::Rectangle<int>(0, 0, 5, 500));
  EXPECT_EQ(Inspector().GetWriteProtectIcon().getBoundingBox().getBoundingBox(),
            juce::Rectangle<float>(168.0f, 10.0f, 22.0f, 22.0f));
  // Fields start at x 20 with width 170 and end at 190, the same right edge as the lock icon (168
  // + 22); rows step down by 70 from 36.
  EXPECT_EQ(Editor(MetadataField::Name).getBounds(), juce::Rectangle<int>(20, 36, 170, 22));
  EXPECT_EQ(Editor(MetadataField::Author).getBounds(), juce::Rectangle<int>(20, 106, 170, 22));
  EXPECT_EQ(Editor(MetadataField::Collection).getBounds(), juce::Rectangle<int>(20, 176, 170, 22));
  EXPECT_EQ(Box().getBounds(), juce::Rectangle<int>(20, 246, 170, 22));
  EXPECT_EQ(Editor(MetadataField::Notes).getBounds(), juce::Rectangle<int>(20, 316, 170, 132));
  // Short of space, the notes get what is left.
  TheMain().setSize(1000, 106 + 400);
  // At 400 tall the notes shrink from 132 to 74 while the fields above keep their places.
  EXPECT_EQ(Editor(MetadataField::Notes).getBounds(), juce::Rectangle<int>(20, 316, 170, 74));
  // The inspector cannot be narrowed below 100 pixels.
  EXPECT_EQ(Inspector().GetConstrainer().getMinimumWidth(), 100);
  // The resizer is kept in front of its sibling components.
  EXPECT_TRUE(Inspector().GetResizer().isAlwaysOnTop());
}

} // namespace

namespace {

// Not a test: under Xvfb, LF_SCREENSHOT=<file.png> shows the window with the
// inspector on three selected performances and writes a capture of the screen.
TEST_F(InspectorTest, DISABLED_ScreenshotOfAMultipleSelection) {
  // Runs only when gtest is asked to run disabled tests and LF_SCREENSHOT is set; otherwise it
  // skips.
  const char* path = std::getenv("LF_SCREENSHOT");
  if (path == nullptr)
    GTEST_SKIP() << "set LF_SCREENSHOT to the file to write";
  const auto rows = Performances();
  const std::vector<long long> three = {rows.at(0), rows.at(1), rows.at(2)};
  for (long long id : three)
    EditOnInstrument(id, [](Info& info) {
      info.set_author("Mirx Sound Design");
      info.set_collection_name("Factory");
    });
  SelectIds(three);
  // Brings the first selected row into view before the capture.
  Table().scrollToEnsureRowIsOnscreen(Table().getSelectedRows()[0]);
  Drain();
  juce::ChildProcess capture;
  // Captures the root window into the given file with an external command.
  ASSERT_TRUE(capture.start(juce::StringArray{"import", "-window", "root", path}));
  // Messages are pumped while the capture runs, for up to 20 seconds, so the window keeps
  // responding.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !capture.isRunning(); }, 20000));
  EXPECT_TRUE(juce::File(path).existsAsFile());
}

} // namespace
