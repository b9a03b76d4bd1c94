// The inspector's merge of a selection, its category box and what an edit
// writes back, with plain records.
#include "application/Lumenfold/LumenfoldLibrarian/Model/InspectorModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/PanelCategories.h"
#include "core/Util/UuidUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace SD = MirxProtocolMessage::SoundDatabase;
using Info = MirxProtocolMessage::ObjectInfo;

// The 90 characters that names and metadata may hold.
const std::string kAllowed = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                             ":;\"!?,-.~/&'+<=>@#$%*()_[]|";

// By default an item is a plain, unprotected performance whose UUID is 16 bytes of 0x01. Each test
// changes only the fields it looks at.
struct Item {
  SD::DataType type = SD::DATA_TYPE_PERFORMANCE;
  std::string name = "Pad";
  std::string author = "Ann";
  std::string collection = "Factory";
  std::string note = "warm";
  std::string category = "Pad";
  std::string additionalType;
  bool writeProtected = false;
  std::string uuid = std::string(16, '\x01');
};

// Ids start at 10. An empty category or additional type leaves that repeated field out, rather
// than writing an empty entry.
InspectorModel::Records RecordsOf(const std::vector<Item>& items) {
  InspectorModel::Records records;
  long long id = 10;
  for (const auto& item : items) {
    auto* r = records.Add();
    r->set_id(id++);
    r->set_data_type(item.type);
    auto* info = r->mutable_info();
    info->set_uuid(item.uuid);
    info->set_name(item.name);
    info->set_author(item.author);
    info->set_collection_name(item.collection);
    info->set_note(item.note);
    if (!item.category.empty())
      info->add_instrument_main_category(item.category);
    if (!item.additionalType.empty())
      info->add_additional_type(item.additionalType);
    info->set_write_protected(item.writeProtected);
  }
  return records;
}

TEST(InspectorMerge, OneItemShowsItsOwnValues) {
  Item item;
  item.name = "Glass {Pad}";
  // Merge does not filter the name. The editor's filter is checked separately on the next lines.
  const auto s = InspectorModel::Merge(RecordsOf({item}));
  EXPECT_EQ(s.mName, "Glass {Pad}") << "unfiltered; the editor filters what it shows";
  // Braces are not in kAllowed, so "Glass {Pad}" keeps only "Glass Pad".
  EXPECT_EQ(InspectorModel::RetainCharacters(s.mName, kAllowed), "Glass Pad");
  EXPECT_EQ(s.mAuthor, "Ann");
  EXPECT_EQ(s.mCollection, "Factory");
  EXPECT_EQ(s.mNote, "warm");
  EXPECT_EQ(s.mCategory, "Pad");
  EXPECT_EQ(s.mDataType, SD::DATA_TYPE_PERFORMANCE);
  // A record without an additional type merges to "None".
  EXPECT_EQ(s.mAdditionalType, "None");
  EXPECT_FALSE(s.mMixedTypes);
  EXPECT_FALSE(s.mWriteProtected);
  ASSERT_EQ(s.mUuids.size(), 1u);
  Poco::UUID expected;
  Aldervine::UuidUtil::CopyFromBytes(std::string(16, '\x01'), expected);
  EXPECT_EQ(s.mUuids[0], expected);
}

// Fields that every record shares keep their value, while a field that differs anywhere shows the
// placeholder. There is one UUID per record.
TEST(InspectorMerge, DifferingFieldsShowMultipleValues) {
  Item a, b, c;
  b.name = "Lead";
  c.note = "bright";
  c.category = "";
  const auto s = InspectorModel::Merge(RecordsOf({a, b, c}));
  EXPECT_EQ(s.mName, "<Multiple Values>");
  EXPECT_EQ(s.mAuthor, "Ann");
  EXPECT_EQ(s.mCollection, "Factory");
  EXPECT_EQ(s.mNote, "<Multiple Values>");
  // The empty category of c counts as differing from "Pad".
  EXPECT_EQ(s.mCategory, "<Multiple Values>");
  EXPECT_FALSE(s.mMixedTypes);
  EXPECT_EQ(s.mUuids.size(), 3u);
  // The placeholder survives the editor's filter.
  EXPECT_EQ(InspectorModel::RetainCharacters(s.mName, kAllowed), "<Multiple Values>");
}

// The selection is mixed when data types differ, or when the data type is the same but the
// additional types differ (pitch lane against gate lane). One write-protected record marks the
// whole selection protected.
TEST(InspectorMerge, MixedKindsAndWriteProtection) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    bool mixed;
    bool writeProtected;
  };
  Item performance, program, pitchLane, gateLane, locked;
  program.type = SD::DATA_TYPE_PROGRAM;
  pitchLane.type = gateLane.type = SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE;
  pitchLane.additionalType = "Pitch Lane";
  gateLane.additionalType = "Gate Lane";
  locked.writeProtected = true;
  const Case cases[] = {
      {"performance and program", {performance, program}, true, false},
      {"only the middle one differs", {performance, program, performance}, true, false},
      {"two value lanes of other kinds", {pitchLane, gateLane}, true, false},
      {"two pitch lanes", {pitchLane, pitchLane}, false, false},
      {"one protected among three", {performance, locked, performance}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = InspectorModel::Merge(RecordsOf(c.items));
    EXPECT_EQ(s.mMixedTypes, c.mixed);
    EXPECT_EQ(s.mWriteProtected, c.writeProtected);
  }
}

// Stored UUID bytes of any length other than 16, shorter or longer, become the null UUID instead
// of failing the merge.
TEST(InspectorMerge, UuidOfAnyOtherLengthIsTheNullUuid) {
  Item shortUuid, longUuid;
  shortUuid.uuid = "abc";
  longUuid.uuid = std::string(40, 'x');
  const auto s = InspectorModel::Merge(RecordsOf({shortUuid, longUuid}));
  ASSERT_EQ(s.mUuids.size(), 2u);
  EXPECT_TRUE(s.mUuids[0].isNull());
  EXPECT_TRUE(s.mUuids[1].isNull());
}

// Copies the table into a vector so the gmock matchers and indexing can work on it.
std::vector<std::string> TableEntries(SD::DataType type, const char* additionalType) {
  const auto table = Aldervine::OrlunePanel::GetCategoryTable(type, additionalType);
  return {table.begin(), table.end()};
}

// Value lanes choose their table by additional type and match it exactly. Performances, programs,
// scales and the other listed types ignore the additional type.
TEST(InspectorCategories, EachKindGetsItsTable) {
  using namespace Aldervine::OrlunePanel;
  EXPECT_EQ(TableEntries(SD::DATA_TYPE_PERFORMANCE, "None").size(), 19u);
  EXPECT_EQ(TableEntries(SD::DATA_TYPE_PERFORMANCE, "None").front(), "Arpeggio");
  EXPECT_EQ(TableEntries(SD::DATA_TYPE_PERFORMANCE, "None").back(), "Woodwind");
  EXPECT_EQ(TableEntries(SD::DATA_TYPE_PROGRAM, "None").size(), 20u);
  EXPECT_EQ(TableEntries(SD::DATA_TYPE_PROGRAM, "None")[4], "Drums");
  EXPECT_THAT(TableEntries(SD::DATA_TYPE_SCALE, "None"), ElementsAre("Western", "Eastern", "Modern"));
  for (auto type : {SD::DATA_TYPE_WAVE_SEQUENCER, SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL,
                    SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE})
    EXPECT_THAT(TableEntries(type, "None"), ElementsAre("Tempo", "Time")) << type;
  for (auto type : {SD::DATA_TYPE_EFFECT, SD::DATA_TYPE_SOUND_LIST})
    EXPECT_THAT(TableEntries(type, "None"), ElementsAre("Factory", "User")) << type;
  const auto lane = SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE;
  EXPECT_THAT(TableEntries(lane, "Sample Lane"),
              ElementsAre("Acoustic", "Complex", "Drums", "Electric", "Percussion", "SFX", "Synth"));
  EXPECT_THAT(TableEntries(lane, "Pitch Lane"), ElementsAre("Simple", "Melodic", "Octaves", "Detune"));
  for (const char* kind : {"Shape Lane", "Gate Lane", "Step Seq Lane"})
    EXPECT_THAT(TableEntries(lane, kind), ElementsAre("Simple", "Complex")) << kind;
  // A lane kind without a table, "None", or a name that differs only in case gives an empty table.
  // So do the listed numeric data types.
  for (const char* kind : {"Volume Lane", "None", "pitch lane"})
    EXPECT_TRUE(TableEntries(lane, kind).empty()) << kind;
  for (int type : {0, 1, 2, 3, 6, 7, 10, 11, 17, 99})
    EXPECT_TRUE(TableEntries(static_cast<SD::DataType>(type), "None").empty()) << type;
}

// The default category "Pad" is already in the performance table, so the single-item box is
// exactly the table with 19 entries.
TEST(InspectorCategories, BoxContentFollowsTheSelection) {
  Item pad, custom, empty, lead, program, locked, otherLane;
  custom.category = "Custom";
  empty.category = "";
  lead.category = "Lead";
  program.type = SD::DATA_TYPE_PROGRAM;
  locked.writeProtected = true;
  otherLane.type = SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE;
  otherLane.additionalType = "Volume Lane";
  const std::vector<std::string> performanceTable = TableEntries(SD::DATA_TYPE_PERFORMANCE, "None");

  auto c = InspectorModel::MakeCategoryChoices(InspectorModel::Merge(RecordsOf({pad})));
  EXPECT_THAT(c.mItems, ElementsAreArray(performanceTable));
  EXPECT_EQ(c.mText, "Pad");
  EXPECT_TRUE(c.mEnabled);
  EXPECT_TRUE(c.mHasTable);
  EXPECT_FALSE(c.mShowsMultipleValues);

  // A category of its own comes first, ahead of the table.
  c = InspectorModel::MakeCategoryChoices(InspectorModel::Merge(RecordsOf({custom})));
  // A category missing from the table is put first, which makes 20 entries.
  ASSERT_EQ(c.mItems.size(), 20u);
  EXPECT_EQ(c.mItems[0], "Custom");
  EXPECT_EQ(c.mItems[1], "Arpeggio");
  EXPECT_EQ(c.mText, "Custom");

  // An empty category: only the table, and an empty text.
  c = InspectorModel::MakeCategoryChoices(InspectorModel::Merge(RecordsOf({empty})));
  EXPECT_THAT(c.mItems, ElementsAreArray(performanceTable));
  EXPECT_EQ(c.mText, "");

  c = InspectorModel::MakeCategoryChoices(InspectorModel::Merge(RecordsOf({pad, lead})));
  // The placeholder takes the first slot and the text, and the box reports that it shows multiple
  // values.
  ASSERT_EQ(c.mItems.size(), 20u);
  EXPECT_EQ(c.mItems[0], "<Multiple Values>");
  EXPECT_EQ(c.mText, "<Multiple Values>");
  EXPECT_TRUE(c.mShowsMultipleValues);

  // With mixed types there is no table. The box shows "<Multiple Types>" and is disabled.
  c = InspectorModel::MakeCategoryChoices(InspectorModel::Merge(RecordsOf({pad, program})));
  EXPECT_TRUE(c.mItems.empty());
  EXPECT_EQ(c.mText, "<Multiple Types>");
  EXPECT_FALSE(c.mEnabled);
  EXPECT_FALSE(c.mHasTable);

  // Write protection disables the box but still lists the table.
  c = InspectorModel::MakeCategoryChoices(InspectorModel::Merge(RecordsOf({pad, locked})));
  EXPECT_FALSE(c.mEnabled);
  EXPECT_EQ(c.mItems.size(), 19u);

  // A lane kind with no table shows an empty text, although the record's category is still the
  // default "Pad".
  c = InspectorModel::MakeCategoryChoices(InspectorModel::Merge(RecordsOf({otherLane})));
  EXPECT_TRUE(c.mItems.empty());
  EXPECT_EQ(c.mText, "");
  EXPECT_FALSE(c.mHasTable);
}

// --- What an edit writes ---

std::vector<Info> InfosOf(const std::vector<Item>& items) {
  std::vector<Info> infos;
  const auto records = RecordsOf(items);
  for (const auto& r : records)
    infos.push_back(r.info());
  return infos;
}

TEST(InspectorEdit, OnlyTheEditedFieldChanges) {
  Item a, b;
  a.name = "Pad";
  b.name = "Pad";
  a.author = "\xC3\x89mile {x}"; // characters the inspector's editors cannot show
  b.note = "caf\xC3\xA9";
  // Both items share the name "Pad", and their author and note hold characters outside kAllowed.
  const auto previous = InfosOf({a, b});
  const std::vector<SD::DataType> types = {SD::DATA_TYPE_PERFORMANCE, SD::DATA_TYPE_PERFORMANCE};
  const auto updated =
      InspectorModel::ApplyEdit(previous, types, MetadataField::Collection, "Mine", "v52637", kAllowed);
  // Each item must serialize the same as before apart from the collection, so no other field may
  // be touched.
  ASSERT_EQ(updated.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    Info expected = previous[i];
    expected.set_collection_name("Mine");
    EXPECT_EQ(updated[i].SerializeAsString(), expected.SerializeAsString()) << i;
  }
  // Names are left alone, shared or not, and so is what the filter would drop.
  EXPECT_EQ(updated[0].name(), "Pad");
  EXPECT_EQ(updated[1].name(), "Pad");
  EXPECT_EQ(updated[0].author(), "\xC3\x89mile {x}");
  EXPECT_EQ(updated[1].note(), "caf\xC3\xA9");
  // Performances do not get the product code passed to ApplyEdit.
  EXPECT_TRUE(updated[0].product().empty());
}

TEST(InspectorEdit, EveryFieldWritesWhereItBelongs) {
  const auto previous = InfosOf({Item{}});
  const std::vector<SD::DataType> types = {SD::DATA_TYPE_PERFORMANCE};
  auto edit = [&](MetadataField field, const char* value) {
    return InspectorModel::ApplyEdit(previous, types, field, value, "v52637", kAllowed).at(0);
  };
  // A name edit goes through the allowed-character filter, so the braces are dropped.
  EXPECT_EQ(edit(MetadataField::Name, "Deep {Bass}").name(), "Deep Bass");
  EXPECT_EQ(edit(MetadataField::Author, "Bo").author(), "Bo");
  EXPECT_EQ(edit(MetadataField::Collection, "Set A").collection_name(), "Set A");
  EXPECT_EQ(edit(MetadataField::Notes, "dark, wide").note(), "dark, wide");
  const auto category = edit(MetadataField::Category, "Lead");
  ASSERT_EQ(category.instrument_main_category_size(), 1);
  // The category edit leaves exactly one main category, holding the new value.
  EXPECT_EQ(category.instrument_main_category(0), "Lead");
  // The category is taken as it is, even with characters no editor allows.
  EXPECT_EQ(edit(MetadataField::Category, "Bell/Mallet\\x").instrument_main_category(0), "Bell/Mallet\\x");
}

// A name given to several items gets "_n" added, counting from 1, and the name itself is never
// shortened to fit.
TEST(InspectorEdit, ANameGivenToSeveralItemsIsNumberedAndNeverCut) {
  const std::vector<Item> items(12);
  const std::vector<SD::DataType> types(12, SD::DATA_TYPE_PERFORMANCE);
  const std::string name(24, 'N');
  const auto updated = InspectorModel::ApplyEdit(InfosOf(items), types, MetadataField::Name, name, "", kAllowed);
  ASSERT_EQ(updated.size(), 12u);
  EXPECT_EQ(updated[0].name(), name + "_1");
  EXPECT_EQ(updated[8].name().size(), 26u);
  EXPECT_EQ(updated[9].name(), name + "_10");
  EXPECT_EQ(updated[11].name().size(), 27u);
  const auto three =
      InspectorModel::ApplyEdit(InfosOf({Item{}, Item{}, Item{}}), {types[0], types[0], types[0]},
                                MetadataField::Name, "Pad", "", kAllowed);
  EXPECT_EQ(three[0].name(), "Pad_1");
  EXPECT_EQ(three[1].name(), "Pad_2");
  EXPECT_EQ(three[2].name(), "Pad_3");
}

// Set lists receive the product code passed to ApplyEdit whichever field was edited. The
// performance keeps an empty product.
TEST(InspectorEdit, SetListsGetTheProductCodeWhateverChanged) {
  Item performance, setList;
  setList.type = SD::DATA_TYPE_SOUND_LIST;
  const auto updated = InspectorModel::ApplyEdit(
      InfosOf({performance, setList}), {SD::DATA_TYPE_PERFORMANCE, SD::DATA_TYPE_SOUND_LIST},
      MetadataField::Author, "Cy", "v52637", kAllowed);
  EXPECT_EQ(updated[0].product(), "");
  EXPECT_EQ(updated[1].product(), "v52637");
  EXPECT_EQ(updated[1].author(), "Cy");
}

// "<Multiple Values>" is never written. "<Multiple Types>" is refused only for Category, and an
// empty value is refused only for Category.
TEST(InspectorEdit, PlaceholdersAndAnEmptyCategoryAreNotWritten) {
  struct Case {
    MetadataField field;
    const char* value;
    bool writable;
  };
  const Case cases[] = {
      {MetadataField::Name, "<Multiple Values>", false}, {MetadataField::Name, "", true},
      {MetadataField::Notes, "<Multiple Values>", false}, {MetadataField::Author, "<Multiple Types>", true},
      {MetadataField::Category, "<Multiple Values>", false}, {MetadataField::Category, "<Multiple Types>", false},
      {MetadataField::Category, "", false},                 {MetadataField::Category, "Pad", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InspectorModel::IsWritableEdit(c.field, c.value), c.writable)
        << InspectorModel::FieldName(c.field) << " '" << c.value << "'";
}

// For counts above 1 the action name adds "s" to the field name as it stands. FieldFromName takes
// only the exact field names, so "Note" has no field.
TEST(InspectorEdit, ActionNamesAndFieldNames) {
  EXPECT_EQ(InspectorModel::ActionName(MetadataField::Name, 1), "Update Name");
  EXPECT_EQ(InspectorModel::ActionName(MetadataField::Name, 3), "Update Names");
  EXPECT_EQ(InspectorModel::ActionName(MetadataField::Category, 2), "Update Categorys");
  EXPECT_EQ(InspectorModel::ActionName(MetadataField::Notes, 2), "Update Notess");
  for (const char* name : {"Name", "Author", "Collection", "Category", "Notes"})
    EXPECT_STREQ(InspectorModel::FieldName(*InspectorModel::FieldFromName(name)), name);
  EXPECT_FALSE(InspectorModel::FieldFromName("Note").has_value());
}

} // namespace
