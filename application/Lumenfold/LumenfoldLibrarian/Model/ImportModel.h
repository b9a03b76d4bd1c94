#pragma once

// The plain decisions of the import: what one dry run means, the musician's
// answer to the conflict question and "Apply to All", the set-list slot
// rewrite to the copies a run made, the summary of a run, and what an undo
// puts back and removes.

#include "Storage/ObjectInfo.pb.h"

#include <Poco/UUID.h>

#include <map>
#include <string>
#include <vector>

namespace Aldervine::Lumenfold {

// What was read from one chosen file, and the decisions about each item.
struct ImportFileBuffer {
  struct Item {
    std::string mBuffer;          // the stored-file image as the file holds it
    std::string mPreviousVersion; // the database item this one overwrites, saved by the dry run
    std::string mStorageType;     // type of the image's first payload entry
    MirxProtocolMessage::ObjectInfo mInfo; // the image's metadata: its name and UUID
    Poco::UUID mUuid;             // the record that the last perform made or updated; null when it did not reach the item
    bool mMakeUnique = false;     // import as a new copy
    bool mNoUpdateRequired = false; // the instrument holds it unchanged
    bool mOverwrite = false;      // replace the database item; mPreviousVersion holds it
    // The last perform imported a set list with slots rewritten to copies.
    bool mRevised = false;
  };
  std::vector<Item> mItems;
};

// The storage types the import treats specially.
inline constexpr const char* kImportPerformanceType = "Performance";
inline constexpr const char* kImportSetListType = "SoundList";

// What the instrument's dry run says of one item.
enum class DryRunOutcome {
  kUnchanged, // neither imported nor updated: the instrument holds it as it is
  kNew,       // it would be added
  kConflict,  // it would replace a different version: the musician decides
};
// Any number of updated records is a conflict: an update is never made
// without the musician's decision.
DryRunOutcome ClassifyDryRun(int numImported, int numUpdated);

// The answers of the overwrite question (import and export), as the alert
// returns them.
enum class OverwriteAnswer { kCancel = 0, kOverwrite = 1, kMakeUnique = 2 };

// "Apply to All": once the musician ticks it with an answer, that answer is
// taken for the rest of the file (import) or of the export without asking.
class ApplyToAllAnswers {
public:
  // The remembered answer, if the musician applied one to all.
  bool HasAnswer() const { return mApplyToAll; }
  OverwriteAnswer GetAnswer() const { return mAnswer; }
  // Takes an asked answer: Cancel is never remembered.
  void Take(OverwriteAnswer answer, bool applyToAll);
  void Clear() { *this = ApplyToAllAnswers(); }

private:
  bool mApplyToAll = false;
  OverwriteAnswer mAnswer = OverwriteAnswer::kCancel;
};

// The UUID a performance carries in its file, to the UUID of the record that
// the same run made or updated for it.
using UuidCopyMap = std::map<Poco::UUID, Poco::UUID>;

enum class SetListRevision {
  kUnchanged,    // no slot refers to a mapped performance
  kRevised,      // `revised` holds the image with the mapped UUIDs
  kUnreadable,   // not a stored SoundList of version 0 with its metadata
  kWriteFailed,  // the revised list could not be stored again
};
// Parses a stored set list (any number of slots), replaces every slot UUID
// that the map holds, and stores the list again with its metadata. Everything
// else of the list, fields this system does not know included, is kept.
SetListRevision ReviseSetListImage(const std::string& image, const UuidCopyMap& copies, std::string& revised);

// What one perform did, in the order it did it.
struct ImportSummary {
  std::vector<std::string> mImported;         // names of records added
  std::vector<std::string> mUpdated;          // names of records replaced
  std::vector<std::string> mNoUpdateRequired; // names of items the instrument held unchanged

  // "Imported: a, b\n", then "Updated: ...\n", then "No update required:
  // 'c', 'd'\n"; an empty list leaves its line out.
  std::string Text() const;
};

// What an undo sends back and removes.
struct ImportUndoPlan {
  // Images to import again as they were (one call): the replaced versions,
  // and the file's own image of a set list that was unchanged on the
  // instrument but imported revised.
  std::vector<std::string> mRestore;
  // Records the perform added (new items and copies), to delete.
  std::vector<Poco::UUID> mRemove;
};
ImportUndoPlan PlanImportUndo(const std::vector<ImportFileBuffer>& files);

// True when any item needs the instrument to change.
bool HasAnythingToImport(const std::vector<ImportFileBuffer>& files);

// "Import File", with "s" for two or more chosen files.
std::string ImportActionName(int numFiles);

} // namespace Aldervine::Lumenfold
