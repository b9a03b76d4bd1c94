/*
 * Builds the inspector's view of a selection and the metadata written back after an edit. Merge
 * folds the records into one InspectedSelection with the first record as reference, and
 * MakeCategoryChoices turns that result and the panel's category table into the category box's
 * content. ApplyEdit copies the previous metadata and replaces one field per record, filtering
 * text through RetainCharacters.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/InspectorModel.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/PanelCategories.h"
#include "core/Util/UuidUtil.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

namespace SD = MirxProtocolMessage::SoundDatabase;

namespace {

// A repeated metadata field is read by its first entry; an empty list gives the fallback, as
// "None" for a missing additional type.
std::string FirstOr(const google::protobuf::RepeatedPtrField<std::string>& list, const char* fallback) {
  return list.empty() ? std::string(fallback) : list.Get(0);
}

void MergeInto(std::string& current, const std::string& value) {
  // Once a field holds the placeholder it keeps it, because later values differ from it: names
  // "A", "B", "A" merge to "<Multiple Values>".
  if (current != value)
    current = InspectorModel::kMultipleValues;
}

} // namespace

InspectedSelection InspectorModel::Merge(const Records& records) {
  InspectedSelection selection;
  selection.mUuids.reserve(static_cast<size_t>(records.size()));
  for (int i = 0; i < records.size(); ++i) {
    const Record& record = records.Get(i);
    const ObjectInfo& info = record.info();
    Poco::UUID uuid;
    // Any length but 16 from the instrument leaves the null UUID.
    UuidUtil::CopyFromBytes(info.uuid(), uuid);
    selection.mUuids.push_back(uuid);
    const std::string additionalType = FirstOr(info.additional_type(), kNoAdditionalType);
    const std::string category = FirstOr(info.instrument_main_category(), "");
    if (i == 0) {
      selection.mDataType = record.data_type();
      selection.mAdditionalType = additionalType;
      selection.mName = info.name();
      selection.mAuthor = info.author();
      selection.mCollection = info.collection_name();
      selection.mNote = info.note();
      selection.mCategory = category;
    } else {
      MergeInto(selection.mName, info.name());
      MergeInto(selection.mAuthor, info.author());
      MergeInto(selection.mCollection, info.collection_name());
      MergeInto(selection.mNote, info.note());
      MergeInto(selection.mCategory, category);
      if (record.data_type() != selection.mDataType || additionalType != selection.mAdditionalType)
        selection.mMixedTypes = true;
    }
    if (info.write_protected())
      selection.mWriteProtected = true;
  }
  return selection;
}

CategoryChoices InspectorModel::MakeCategoryChoices(const InspectedSelection& selection) {
  CategoryChoices choices;
  choices.mEnabled = !selection.mWriteProtected;
  // Mixed types leave the box disabled, with no items and the "<Multiple Types>" text, whatever
  // the write protection.
  if (selection.mMixedTypes) {
    choices.mText = kMultipleTypes;
    choices.mEnabled = false;
    return choices;
  }
  const auto table = OrlunePanel::GetCategoryTable(selection.mDataType, selection.mAdditionalType);
  // A kind with no table gives no items and an empty text, and mEnabled still follows write
  // protection.
  if (table.IsEmpty())
    return choices;
  choices.mHasTable = true;
  if (selection.mCategory == kMultipleValues) {
    choices.mShowsMultipleValues = true;
    choices.mItems.emplace_back(kMultipleValues);
  } else if (!selection.mCategory.empty() &&
             std::find(table.begin(), table.end(), selection.mCategory) == table.end()) {
    // A category of the item's own, not in the panel's list, comes first.
    choices.mItems.push_back(selection.mCategory);
  }
  // Example: the category "Pad X" with a table of "Bass" and "Lead" gives the items "Pad X",
  // "Bass", "Lead" (ids 1 to 3) and the text "Pad X".
  for (const char* entry : table)
    choices.mItems.emplace_back(entry);
  choices.mText = selection.mCategory;
  return choices;
}

std::string InspectorModel::RetainCharacters(std::string_view text, std::string_view allowed) {
  std::string kept;
  kept.reserve(text.size());
  // Bytes of 0x80 and above are dropped before the lookup, so every byte of a multi-byte UTF-8
  // character goes even if `allowed` holds it: "Café" keeps "Caf".
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x80 && allowed.find(c) != std::string_view::npos)
      kept.push_back(c);
  return kept;
}

std::optional<MetadataField> InspectorModel::FieldFromName(std::string_view name) {
  // Compares the name with FieldName of each of the five fields, so the two functions stay
  // inverse; an unknown name gives nullopt.
  for (const auto field : {MetadataField::Name, MetadataField::Author, MetadataField::Collection,
                           MetadataField::Category, MetadataField::Notes})
    if (name == FieldName(field))
      return field;
  return std::nullopt;
}

const char* InspectorModel::FieldName(MetadataField field) {
  switch (field) {
  case MetadataField::Name:
    return "Name";
  case MetadataField::Author:
    return "Author";
  case MetadataField::Collection:
    return "Collection";
  case MetadataField::Category:
    return "Category";
  case MetadataField::Notes:
    return "Notes";
  }
  return "";
}

bool InspectorModel::IsWritableEdit(MetadataField field, std::string_view value) {
  if (value == kMultipleValues)
    return false;
  // Only the category refuses an empty value or "<Multiple Types>"; the other fields accept an
  // empty text.
  if (field == MetadataField::Category)
    return value != kMultipleTypes && !value.empty();
  return true;
}

std::vector<InspectorModel::ObjectInfo> InspectorModel::ApplyEdit(const std::vector<ObjectInfo>& previous,
                                                                  const std::vector<DataType>& types,
                                                                  MetadataField field, std::string_view value,
                                                                  std::string_view productCode,
                                                                  std::string_view allowed) {
  std::vector<ObjectInfo> updated = previous;
  // The filtered text is computed once for all records; the category branch below uses the
  // unfiltered value instead.
  const std::string text = RetainCharacters(value, allowed);
  const bool several = updated.size() > 1;
  for (size_t i = 0; i < updated.size(); ++i) {
    ObjectInfo& info = updated[i];
    switch (field) {
    case MetadataField::Name:
      // Numbers start at 1 and are added only for several records: "Lead" given to three records
      // becomes "Lead_1", "Lead_2", "Lead_3", while a single record gets "Lead".
      info.set_name(several ? text + "_" + std::to_string(i + 1) : text);
      break;
    case MetadataField::Author:
      info.set_author(text);
      break;
    case MetadataField::Collection:
      info.set_collection_name(text);
      break;
    case MetadataField::Notes:
      info.set_note(text);
      break;
    case MetadataField::Category:
      info.clear_instrument_main_category();
      info.add_instrument_main_category(std::string(value));
      break;
    }
    // The product code is set on set lists whatever field was edited; records past the end of
    // `types` do not get it.
    if (i < types.size() && types[i] == SD::DATA_TYPE_SOUND_LIST)
      info.set_product(std::string(productCode));
  }
  return updated;
}

std::string InspectorModel::ActionName(MetadataField field, size_t numItems) {
  return std::string("Update ") + FieldName(field) + (numItems > 1 ? "s" : "");
}

} // namespace Aldervine::Lumenfold
