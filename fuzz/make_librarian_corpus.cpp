// Writes the seed corpora of fuzz_librarian_files and fuzz_backup_file with
// the librarian's own writers (fixed times and versions, so the output is the
// same on every run):
//   build-fuzz/fuzz-bin/make_librarian_corpus fuzz/corpus
// Besides good files it writes a few that the readers must refuse or read in
// part, so the fuzzer starts next to the checks.
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"
#include "core/Storage/StorableObjectBase.h"

#include "Database/SoundList.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Aldervine;
using namespace Aldervine::Lumenfold;
namespace fs = std::filesystem;

namespace {

// Passed to every writer as the file time and the application version.
constexpr uint64_t kTime = 1583417229;
constexpr const char* kVersion = "1.4.2";

// Builds one stored object: a SoundList with seed % 4 items, and ObjectInfo whose UUID is
// uuidBytes copies of the seed byte. For example, seed 5 with uuidBytes 15 gives one item (UUID of
// sixteen 0x01 bytes) and an info UUID one byte short of 16. The write's return value is not
// checked.
std::string Image(const char* storageType, const char* name, int seed, const char* additionalType = nullptr,
                  std::size_t uuidBytes = 16) {
  MirxProtocolMessage::SoundList message;
  message.set_name(name);
  for (int slot = 0; slot < seed % 4; ++slot)
    message.add_item()->set_uuid(std::string(16, static_cast<char>(slot + 1)));
  MirxProtocolMessage::ObjectInfo info;
  info.set_name(name);
  info.set_uuid(std::string(uuidBytes, static_cast<char>(seed)));
  info.set_author("Seed");
  if (additionalType != nullptr)
    info.add_additional_type(additionalType);
  std::string image;
  StorableObjectBase::WriteToFileBufferStatic(image, message, storageType, 0, &info);
  return image;
}

bool WriteLibrarianFile(const fs::path& path, const char* kind, const char* payload, int declared,
                        const std::vector<std::string>& images) {
  // The writer refuses a count that differs from the items; the seeds that
  // state a wrong count are written through the stream it stands on.
  CodedStreamOutput stream;
  // The declared count goes into the header as given, whatever number of images follows it.
  if (!CreateSinglePayloadStream(stream, path.string(), kind, payload, declared, "", kVersion, kTime))
    return false;
  // Per-message write results are not checked; only Close decides the outcome.
  for (const auto& image : images)
    stream.WriteSizedMessage(image);
  return stream.Close();
}

bool WriteBackup(const fs::path& path, const std::vector<std::vector<std::string>>& records,
                 const std::string& notes) {
  // counts starts zeroed, and index k is used both as a count slot and as ObjectType k, so kinds
  // without records stay at zero.
  BackupFile::RecordCounts counts{};
  for (std::size_t k = 0; k < records.size(); ++k)
    counts[k] = static_cast<int64_t>(records[k].size());
  BackupFileWriter writer;
  if (!writer.Open(path.string(), counts, notes, kVersion, kTime))
    return false;
  for (std::size_t k = 0; k < records.size(); ++k)
    for (const auto& r : records[k])
      if (!writer.WriteRecord(static_cast<BackupFile::ObjectType>(k), r))
        return false;
  // The calibration string is built with an explicit length of 6 so its NUL bytes are kept; a
  // plain C string would stop at the first NUL.
  return writer.WriteSystemPreferences("system preferences") && writer.WriteProduct("product settings") &&
         writer.WriteCalibrationData(std::string("cal\0\1\2", 6)) && writer.Close();
}

// Copies the file minus its last drop bytes and returns false if the file is shorter than drop.
bool Truncate(const fs::path& from, const fs::path& to, std::size_t drop) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < drop)
    return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << bytes.substr(0, bytes.size() - drop);
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the corpus root, is expected; otherwise the program exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const fs::path files = fs::path(argv[1]) / "fuzz_librarian_files";
  const fs::path backups = fs::path(argv[1]) / "fuzz_backup_file";
  fs::create_directories(files);
  fs::create_directories(backups);

  const std::string pad = Image("Performance", "Pad", 1);
  const std::string bass = Image("Program", "Bass", 2);
  const std::string lane = Image("RhythmicStepGeneratorLane", "Gates", 3, "Gate Lane");
  const std::string setList = Image("SoundList", "Tour", 4);
  const std::string shortUuid = Image("Scale", "Short", 5, nullptr, 15);

  bool ok = true;
  // The ok &= chain still makes every call, since &= does not short-circuit, so all seeds are
  // attempted before failure is reported.
  ok &= WriteLibrarianFile(files / "item", "SingleItem", "Item", 1, {pad});
  ok &= WriteLibrarianFile(files / "item_lane", "SingleItem", "Item", 1, {lane});
  ok &= WriteLibrarianFile(files / "bundle", "Bundle", "Items", 4, {pad, bass, lane, shortUuid});
  ok &= WriteLibrarianFile(files / "setlist", "SetList", "Items", 2, {pad, setList});
  // Slots that name the file's performance, program and lane.
  ok &= WriteLibrarianFile(files / "setlist_slots", "SetList", "Items", 4,
                           {pad, bass, lane, Image("SoundList", "Encore", 7)});
  // Declares one item but writes two.
  ok &= WriteLibrarianFile(files / "declares_fewer", "Bundle", "Items", 1, {pad, bass});
  // Declares three items but writes only two.
  ok &= WriteLibrarianFile(files / "declares_more", "Bundle", "Items", 3, {pad, bass});
  ok &= WriteLibrarianFile(files / "empty_bundle", "Bundle", "Items", 0, {});
  // Uses the Backup kind in a librarian file, a kind this file set does not otherwise use.
  ok &= WriteLibrarianFile(files / "foreign_kind", "Backup", "Items", 1, {pad});
  // Drops the last 7 bytes of the bundle written above, so it must come after that write.
  ok &= Truncate(files / "bundle", files / "bundle_cut", 7);

  // One list per record kind; kinds not assigned below stay empty.
  std::vector<std::vector<std::string>> records(BackupFile::kNumRecordKinds);
  records[BackupFile::Performances] = {pad, Image("Performance", "Lead", 6)};
  records[BackupFile::Programs] = {bass};
  records[BackupFile::WaveSequenceLanePresets] = {lane};
  records[BackupFile::Scales] = {shortUuid};
  records[BackupFile::SetLists] = {setList};
  ok &= WriteBackup(backups / "backup", records, "before the tour");
  // Every count is zero and the notes are empty.
  ok &= WriteBackup(backups / "backup_empty", std::vector<std::vector<std::string>>(BackupFile::kNumRecordKinds), "");
  std::vector<std::vector<std::string>> many(BackupFile::kNumRecordKinds);
  for (int i = 0; i < 130; ++i) // a count of two varint bytes
    many[BackupFile::EffectPresets].push_back(std::string(1, static_cast<char>(i)));
  ok &= WriteBackup(backups / "backup_130_effects", many, "");
  // Drops the last 3 bytes of the full backup written above.
  ok &= Truncate(backups / "backup", backups / "backup_cut", 3);

  // Exit status 1 if any seed failed, 0 otherwise.
  if (!ok) {
    std::fprintf(stderr, "make_librarian_corpus: a seed could not be written\n");
    return 1;
  }
  return 0;
}
