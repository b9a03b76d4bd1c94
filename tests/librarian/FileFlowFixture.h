#pragma once

// Import and export in the running librarian under Xvfb against the
// simulator: a private folder for the files, the instrument's items as
// stored-file images, files written the way the export writes them (or made
// wrong by hand), and the import and export started as the commands start
// them, the choosers answered through the scripted chooser.

#include "librarian/LibrarianWindowFixture.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"
#include "simulator/db/ImageCodec.h"
#include "simulator/db/SeedGenerator.h"
#include "support/AlertWatcher.h"
#include "support/PrivateFolder.h"

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundList.pb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lftest {

class FileFlowTest : public LibrarianWindowTest {
protected:
  using Images = std::vector<std::string>;
  // The instrument's records: UUID bytes to stored image.
  using Database = std::map<std::string, std::string>;

  static constexpr const char* kImportMethod = "SoundLibraryService.ImportFromBuffer";
  static constexpr const char* kExportMethod = "SoundLibraryService.ExportToBuffer";
  static constexpr uint64_t kTime = 1583417229;

  int64_t Items() const override { return 120; }

  ScriptedFileChooser& Chooser() { return *mApp->mFileChooser; }

  // A path in the test's own folder.
  std::string PathOf(const std::string& name) const { return (mFolder / name).string(); }
  juce::File FileOf(const std::string& name) const { return juce::File(PathOf(name)); }

  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // ---- The instrument's items

  const Aldervine::Simulator::SeedSummary& Seed() { return Instrument().Seed(); }
  std::string ImageOf(long long rowId) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      const auto* record = db.Find(rowId);
      return record != nullptr ? record->image : std::string();
    });
  }
  std::string UuidOf(long long rowId) { return InfoOf(rowId).uuid(); }
  long long RowOfUuid(const std::string& uuid) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) -> long long {
      const auto* record = db.FindByUuid(uuid);
      return record != nullptr ? record->rowId : 0;
    });
  }
  Database Records() {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      Database all;
      for (const auto& [id, record] : db.Records())
        all[record->info.uuid()] = record->image;
      return all;
    });
  }
  // Performances of the seed other than the Init Performance.
  std::vector<long long> Performances() {
    std::vector<long long> rows;
    for (long long row : Seed().performanceRows)
      if (row != Seed().initPerformanceRow)
        rows.push_back(row);
    return rows;
  }

  // ---- Images

  static Aldervine::Simulator::ParsedImage Parse(const std::string& image) {
    Aldervine::Simulator::ParsedImage parsed;
    std::string error;
    EXPECT_TRUE(Aldervine::Simulator::ParseImage(image, parsed, error)) << error;
    return parsed;
  }
  static Info InfoIn(const std::string& image) { return Parse(image).info; }
  // The image with its metadata changed: the same item in another version.
  static std::string Edited(const std::string& image, const std::function<void(Info&)>& edit) {
    const auto parsed = Parse(image);
    Info info = parsed.info;
    edit(info);
    return Aldervine::Simulator::ReplaceObjectInfo(image, parsed, info);
  }
  static std::string Renamed(const std::string& image, const std::string& name) {
    return Edited(image, [&](Info& info) { info.set_name(name); });
  }
  // An item the instrument does not hold: another's content under a new UUID.
  std::string NewItemLike(long long rowId, const std::string& name) {
    const std::string uuid = mUuids.Next();
    return Edited(ImageOf(rowId), [&](Info& info) {
      info.set_uuid(uuid);
      info.set_name(name);
    });
  }
  // The slots of a stored set list.
  static std::vector<std::string> SlotsOf(const std::string& image) {
    const auto parsed = Parse(image);
    MirxProtocolMessage::SoundList list;
    const auto [offset, size] = parsed.payloads.at(0);
    EXPECT_TRUE(list.ParseFromArray(image.data() + offset, static_cast<int>(size)));
    std::vector<std::string> slots;
    for (const auto& item : list.item())
      slots.push_back(item.uuid());
    return slots;
  }

  // ---- Files

  // Written as the export writes them (complete, or the test fails).
  void WriteFile(const std::string& name, const std::string& kind, const Images& images) {
    Aldervine::Lumenfold::LibrarianFileWriter writer;
    ASSERT_TRUE(writer.Open(PathOf(name), kind, kind == "SingleItem" ? "Item" : "Items",
                            static_cast<int>(images.size()), "1.0.3", kTime));
    for (const auto& image : images)
      ASSERT_TRUE(writer.WriteItem(image));
    ASSERT_TRUE(writer.Close());
  }
  // The items of a librarian file as the import reads them.
  std::vector<Aldervine::Lumenfold::LibrarianFileItem> ItemsIn(const std::string& path) {
    std::vector<Aldervine::Lumenfold::LibrarianFileItem> items;
    EXPECT_EQ(Aldervine::Lumenfold::ReadFileItems(path, items), Aldervine::Lumenfold::ReadItemsResult::Read) << path;
    return items;
  }
  Images ImagesIn(const std::string& path) {
    Images images;
    for (const auto& item : ItemsIn(path))
      images.push_back(item.mBuffer);
    return images;
  }

  // ---- Running the flows as the commands do

  // Import of these files of the test's folder; returns once everything the
  // import started has ended.
  void Import(const std::vector<std::string>& names) {
    juce::Array<juce::File> files;
    for (const auto& name : names)
      files.add(FileOf(name));
    Chooser().QueueAnswer(files);
    TheMain().DoImport();
    WaitUntilDone();
  }
  void Undo() {
    ASSERT_TRUE(mApp->GetUndoManager().canUndo());
    mApp->GetUndoManager().undo();
    WaitUntilDone();
  }
  void Redo() {
    ASSERT_TRUE(mApp->GetUndoManager().canRedo());
    mApp->GetUndoManager().redo();
    WaitUntilDone();
  }
  void WaitUntilDone(int timeoutMs = 20000) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy() && !Chooser().IsOpen(); }, timeoutMs));
    ASSERT_TRUE(lftest::Drain(NoModalWindows));
  }

  // Import requests since the mark: (dry run?, number of images).
  std::vector<std::pair<bool, int>> ImportsSince(size_t mark) {
    std::vector<std::pair<bool, int>> imports;
    const auto calls = Instrument().Calls(kImportMethod);
    for (size_t i = mark; i < calls.size(); ++i) {
      MirxProtocolMessage::ImportFromBufferRequest request;
      request.ParseFromString(calls[i].request);
      imports.emplace_back(request.dry_run(), request.buffer_size());
    }
    return imports;
  }
  int ImportsThatChange(size_t mark) {
    int changing = 0;
    for (const auto& [dryRun, images] : ImportsSince(mark))
      changing += dryRun ? 0 : 1;
    return changing;
  }
  size_t ImportMark() { return Instrument().Calls(kImportMethod).size(); }

  // The alerts that tell or ask, without the actions' button-less wait
  // windows: a busy machine may show one for any action.
  static std::vector<const SeenAlert*> Messages(const AlertWatcher& alerts) {
    std::vector<const SeenAlert*> shown;
    for (const auto& seen : alerts.mSeen)
      if (!seen.mButtons.isEmpty())
        shown.push_back(&seen);
    return shown;
  }
  static std::vector<const SeenAlert*> Messages(const AlertWatcher& alerts, const juce::String& title) {
    std::vector<const SeenAlert*> shown;
    for (const auto* seen : Messages(alerts))
      if (seen->mTitle == title)
        shown.push_back(seen);
    return shown;
  }

  static std::vector<juce::String> Titles(const AlertWatcher& alerts) {
    std::vector<juce::String> titles;
    for (const auto& seen : alerts.mSeen)
      titles.push_back(seen.mTitle);
    return titles;
  }

  PrivateFolder mFolder{"lf-flows"};
  Aldervine::Simulator::UuidSource mUuids{4242};
};

} // namespace lftest
