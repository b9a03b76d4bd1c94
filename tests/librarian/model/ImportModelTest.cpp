// The import's plain decisions: dry-run outcomes, "Apply to All", the
// set-list slot rewrite, the summary text, what undo restores and removes.
#include "application/Lumenfold/LumenfoldLibrarian/Model/ImportModel.h"
#include "core/Storage/StorableObjectBase.h"
#include "core/Util/UuidUtil.h"
#include "librarian/model/SetListTestSlots.h"

#include "Database/SoundList.pb.h"

#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::TestUuid;
namespace MP = MirxProtocolMessage;

// Record infos and set-list slots hold UUIDs as raw bytes, so the tests compare in that form.
std::string Bytes16(const Poco::UUID& uuid) {
  std::string bytes;
  Aldervine::UuidUtil::CopyToBytes(uuid, bytes);
  return bytes;
}

struct DryRunCase {
  int mImported;
  int mUpdated;
  DryRunOutcome mOutcome;
};

// Nothing imported or updated gives kUnchanged, and imports alone give kNew. Any update gives
// kConflict, even alongside imports, as in 1/1 and 3/5.
TEST(ImportModel, DryRunOutcomes) {
  const DryRunCase cases[] = {
      {0, 0, DryRunOutcome::kUnchanged}, {1, 0, DryRunOutcome::kNew},      {2, 0, DryRunOutcome::kNew},
      {0, 1, DryRunOutcome::kConflict},  {0, 2, DryRunOutcome::kConflict}, {1, 1, DryRunOutcome::kConflict},
      {3, 5, DryRunOutcome::kConflict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mImported) + " imported, " + std::to_string(c.mUpdated) + " updated");
    EXPECT_EQ(ClassifyDryRun(c.mImported, c.mUpdated), c.mOutcome);
  }
}

TEST(ImportModel, ApplyToAllRemembersOnlyTickedAnswers) {
  ApplyToAllAnswers answers;
  EXPECT_FALSE(answers.HasAnswer());
  // An answer without the tick is not remembered.
  answers.Take(OverwriteAnswer::kOverwrite, false);
  EXPECT_FALSE(answers.HasAnswer());
  // Cancel is not remembered even when ticked, so only a ticked non-cancel answer such as
  // kMakeUnique is kept.
  answers.Take(OverwriteAnswer::kCancel, true);
  EXPECT_FALSE(answers.HasAnswer());
  answers.Take(OverwriteAnswer::kMakeUnique, true);
  ASSERT_TRUE(answers.HasAnswer());
  EXPECT_EQ(answers.GetAnswer(), OverwriteAnswer::kMakeUnique);
  answers.Clear();
  EXPECT_FALSE(answers.HasAnswer());
}

// Fixed metadata, so the test can check that a revision leaves the info unchanged byte for byte.
MP::ObjectInfo ListInfo() {
  MP::ObjectInfo info;
  info.set_uuid(Bytes16(TestUuid(500)));
  info.set_name("Tour");
  info.set_product("v52637");
  return info;
}

// The storage type can be overridden. A "Performance" image then fails to read as a set list.
std::string StoredList(const MP::SoundList& list, const char* type = "SoundList") {
  std::string image;
  const auto info = ListInfo();
  EXPECT_TRUE(Aldervine::StorableObjectBase::WriteToFileBufferStatic(image, list, type, 0, &info));
  return image;
}

// The image is read back as a "SoundList". When info is given, it also receives the stored
// metadata.
MP::SoundList ReadList(const std::string& image, MP::ObjectInfo* info = nullptr) {
  MP::SoundList list;
  MP::ObjectInfo read;
  EXPECT_TRUE(Aldervine::StorableObjectBase::ReadFromFileBufferStatic(image, list, "SoundList", 0, &read));
  if (info != nullptr)
    *info = read;
  return list;
}

TEST(ImportModel, SetListSlotsFollowTheCopiesAndKeepEverythingElse) {
  // Three slots of any count (the import takes any), one performance twice,
  // a short UUID, and a field this schema does not declare.
  MP::SoundList list;
  list.set_note("encore");
  for (int uuid : {1, 2, 1})
    list.add_item()->set_uuid(Bytes16(TestUuid(uuid)));
  list.add_item()->set_uuid("short");
  // Field 99 is unknown to the schema. Adding it through reflection proves that the rewrite keeps
  // unknown fields.
  list.GetReflection()->MutableUnknownFields(&list)->AddVarint(99, 7);
  const std::string image = StoredList(list);

  // 1 maps to 101, so both slots holding 1 change. The mapping for 3 goes unused because no slot
  // holds 3, and slot 2 and the short UUID stay as they were.
  const UuidCopyMap copies = {{TestUuid(1), TestUuid(101)}, {TestUuid(3), TestUuid(103)}};
  std::string revised;
  ASSERT_EQ(ReviseSetListImage(image, copies, revised), SetListRevision::kRevised);

  MP::ObjectInfo info;
  const MP::SoundList read = ReadList(revised, &info);
  ASSERT_EQ(read.item_size(), 4);
  EXPECT_EQ(read.item(0).uuid(), Bytes16(TestUuid(101)));
  EXPECT_EQ(read.item(1).uuid(), Bytes16(TestUuid(2)));
  EXPECT_EQ(read.item(2).uuid(), Bytes16(TestUuid(101)));
  EXPECT_EQ(read.item(3).uuid(), "short");
  EXPECT_EQ(read.note(), "encore");
  EXPECT_EQ(read.GetReflection()->GetUnknownFields(read).field_count(), 1);
  EXPECT_EQ(info.SerializeAsString(), ListInfo().SerializeAsString());
}

// kUnchanged also means the output string is not written, so it still reads "untouched"
// afterwards.
TEST(ImportModel, SetListWithoutMappedSlotsStaysAsItIs) {
  MP::SoundList list;
  list.add_item()->set_uuid(Bytes16(TestUuid(2)));
  const std::string image = StoredList(list);
  std::string revised = "untouched";
  // Nothing mapped, and a copy that is the same record (an overwrite keeps
  // the UUID): neither revises the list.
  EXPECT_EQ(ReviseSetListImage(image, {{TestUuid(9), TestUuid(10)}}, revised), SetListRevision::kUnchanged);
  EXPECT_EQ(ReviseSetListImage(image, {{TestUuid(2), TestUuid(2)}}, revised), SetListRevision::kUnchanged);
  EXPECT_EQ(revised, "untouched");
}

// A wrong storage type, a bare four-byte buffer, and a name that is not valid UTF-8 all give
// kUnreadable, and the output stays empty.
TEST(ImportModel, UnreadableSetListIsTold) {
  MP::SoundList list;
  list.add_item()->set_uuid(Bytes16(TestUuid(2)));
  const UuidCopyMap copies = {{TestUuid(2), TestUuid(3)}};
  std::string revised;
  EXPECT_EQ(ReviseSetListImage(StoredList(list, "Performance"), copies, revised), SetListRevision::kUnreadable);
  EXPECT_EQ(ReviseSetListImage("Mirx", copies, revised), SetListRevision::kUnreadable);
  // A name with invalid UTF-8 fails the whole parse.
  MP::SoundList bad = list;
  bad.set_name(std::string("\xff\xfe", 2));
  std::string image;
  const auto info = ListInfo();
  // Silences the protobuf library's log messages while the invalid name is written and parsed.
  google::protobuf::LogSilencer quiet;
  ASSERT_TRUE(Aldervine::StorableObjectBase::WriteToFileBufferStatic(image, bad, "SoundList", 0, &info));
  EXPECT_EQ(ReviseSetListImage(image, copies, revised), SetListRevision::kUnreadable);
  EXPECT_TRUE(revised.empty());
}

// Empty groups are skipped. Lines come in the order Imported, Updated, No update required, with
// names joined by ", " and each line ending in a newline. Names are taken as given, quotes
// included.
TEST(ImportModel, SummaryText) {
  ImportSummary summary;
  EXPECT_EQ(summary.Text(), "");
  summary.mImported = {"Pad", "Bass"};
  summary.mNoUpdateRequired = {"'Lead'"};
  EXPECT_EQ(summary.Text(), "Imported: Pad, Bass\nNo update required: 'Lead'\n");
  summary.mUpdated = {"Keys"};
  EXPECT_EQ(summary.Text(), "Imported: Pad, Bass\nUpdated: Keys\nNo update required: 'Lead'\n");
}

// Only an overwritten item gets a previous version. A recordUuid of 0 leaves mUuid unset, marking
// an item that never reached the instrument.
ImportFileBuffer::Item MakeItem(const std::string& image, bool overwrite, bool unique, bool unchanged, int recordUuid,
                                bool revised = false) {
  ImportFileBuffer::Item item;
  item.mBuffer = image;
  item.mOverwrite = overwrite;
  item.mMakeUnique = unique;
  item.mNoUpdateRequired = unchanged;
  item.mRevised = revised;
  if (overwrite)
    item.mPreviousVersion = "previous of " + image;
  if (recordUuid != 0)
    item.mUuid = TestUuid(recordUuid);
  return item;
}

// Overwritten items get their previous version restored. A revised set list gets its file image
// restored, its own buffer, because it has no previous version. New items and copies are removed
// by UUID, while unchanged items and items without a UUID are skipped.
TEST(ImportModel, UndoRestoresReplacedAndRevisedListsAndRemovesAdditions) {
  std::vector<ImportFileBuffer> files(2);
  files[0].mItems = {
      MakeItem("new", false, false, false, 11),                  // added: removed
      MakeItem("overwritten", true, false, false, 12),           // replaced: its previous version back
      MakeItem("copy", false, true, false, 13),                  // a copy: removed
      MakeItem("unchanged", false, false, true, 14),             // left alone
  };
  files[1].mItems = {
      MakeItem("list as in the file", false, false, true, 15, true), // revised though unchanged: file image back
      MakeItem("never reached", false, false, false, 0),              // the perform failed before it
  };
  const ImportUndoPlan plan = PlanImportUndo(files);
  EXPECT_EQ(plan.mRestore, (std::vector<std::string>{"previous of overwritten", "list as in the file"}));
  EXPECT_EQ(plan.mRemove, (std::vector<Poco::UUID>{TestUuid(11), TestUuid(13)}));
}

// The import has work to do only when some item is not marked "no update required". The action
// name is singular for 1 and plural for any larger count.
TEST(ImportModel, AnythingToImportAndActionName) {
  std::vector<ImportFileBuffer> files(2);
  EXPECT_FALSE(HasAnythingToImport(files));
  files[0].mItems = {MakeItem("a", false, false, true, 0)};
  EXPECT_FALSE(HasAnythingToImport(files));
  files[1].mItems = {MakeItem("b", false, false, false, 0)};
  EXPECT_TRUE(HasAnythingToImport(files));
  EXPECT_EQ(ImportActionName(1), "Import File");
  EXPECT_EQ(ImportActionName(2), "Import Files");
  EXPECT_EQ(ImportActionName(5), "Import Files");
}

} // namespace
