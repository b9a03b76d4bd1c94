#pragma once

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <Poco/UUID.h>
#include <google/protobuf/repeated_field.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Aldervine::Lumenfold {

// The metadata of a selection as the inspector shows it: one item's own
// values, or for several items the values they share, "<Multiple Values>"
// where they differ.
struct InspectedSelection {
  // One per record, in record order; the null UUID for a uuid field that is
  // not 16 bytes.
  std::vector<Poco::UUID> mUuids;
  // Of the first record; the additional type is "None" when it has none.
  MirxProtocolMessage::SoundDatabase::DataType mDataType = MirxProtocolMessage::SoundDatabase::DATA_TYPE_UNKNOWN;
  std::string mAdditionalType;
  // As stored (unfiltered), or "<Multiple Values>".
  std::string mName;
  std::string mAuthor;
  std::string mCollection;
  std::string mNote;
  std::string mCategory;
  // Data types or additional types differ.
  bool mMixedTypes = false;
  // At least one record is write-protected.
  bool mWriteProtected = false;
};

// What the category box holds after an inspection: its items (item i has the
// id i + 1), its text, and whether it can be used.
struct CategoryChoices {
  std::vector<std::string> mItems;
  std::string mText;
  // The first item is "<Multiple Values>", which the box disables once the
  // user has chosen another.
  bool mShowsMultipleValues = false;
  bool mEnabled = true;
  // A category table was found (neither mixed types nor a kind without one).
  bool mHasTable = false;
};

// The fields the inspector edits, by the component names of their editors.
enum class MetadataField { Name, Author, Collection, Category, Notes };

// The merge of a selection, the category box's content and what an edit
// writes back. Plain values only: the inspector's component shows and
// forwards.
class InspectorModel {
public:
  using Record = MirxProtocolMessage::SoundDatabase::Record;
  using Records = google::protobuf::RepeatedPtrField<Record>;
  using ObjectInfo = MirxProtocolMessage::ObjectInfo;
  using DataType = MirxProtocolMessage::SoundDatabase::DataType;

  static constexpr const char* kMultipleValues = "<Multiple Values>";
  static constexpr const char* kMultipleTypes = "<Multiple Types>";
  static constexpr const char* kNoAdditionalType = "None";
  // Selections larger than this show "Transferring data" on the instrument
  // while they are read.
  static constexpr size_t kQuietSelectionSize = 10;

  // Merges the records (at least one) in their order, the first as reference.
  static InspectedSelection Merge(const Records& records);
  static CategoryChoices MakeCategoryChoices(const InspectedSelection& selection);

  // The text without every character that is not in `allowed` (characters
  // outside 7-bit ASCII are never kept).
  static std::string RetainCharacters(std::string_view text, std::string_view allowed);

  // "Name", "Author", "Collection", "Category", "Notes".
  static std::optional<MetadataField> FieldFromName(std::string_view name);
  static const char* FieldName(MetadataField field);

  // Whether an edit of the field to this value is written at all: never the
  // placeholders, and never an empty category (a cleared box is no choice).
  static bool IsWritableEdit(MetadataField field, std::string_view value);

  // The records after the edit: record i's metadata with only the edited
  // field replaced. A name given to several items gets "_" + (i + 1); texts
  // are reduced to `allowed`, the category is taken as it is (a list of one
  // entry). Set lists (16) also get the instrument's product code. `types`
  // holds the data type of each record.
  static std::vector<ObjectInfo> ApplyEdit(const std::vector<ObjectInfo>& previous,
                                           const std::vector<DataType>& types, MetadataField field,
                                           std::string_view value, std::string_view productCode,
                                           std::string_view allowed);

  // "Update " + the field's name, + "s" for several items.
  static std::string ActionName(MetadataField field, size_t numItems);
};

} // namespace Aldervine::Lumenfold
