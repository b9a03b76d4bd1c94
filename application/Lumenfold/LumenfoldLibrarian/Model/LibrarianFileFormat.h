#pragma once

// The librarian's own file kinds: their type texts, their file-name
// extensions, and the creation date as the librarian shows it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace MirxProtocolMessage {
class ObjectInfo;
}

namespace Aldervine::Lumenfold::LibrarianFileFormat {

// The `file_type` of a file's ExtendedFileInfo record: a file's kind is this
// text, never its extension. Compared exactly, case included.
inline constexpr const char* kKindSingleItem = "SingleItem";
inline constexpr const char* kKindBundle = "Bundle";
inline constexpr const char* kKindSetList = "SetList";
inline constexpr const char* kKindBackup = "Backup";

// Every file of ours carries this `product_name`.
inline constexpr const char* kProductName = "lumenfold";

// Payload entry types of the file header.
inline constexpr const char* kExtendedFileInfoPayload = "ExtendedFileInfo";
inline constexpr const char* kItemPayload = "Item";   // item files
inline constexpr const char* kItemsPayload = "Items"; // bundle and set-list files

inline constexpr const char* kBundleExtension = "lfbundle";
inline constexpr const char* kSetListExtension = "lfsetlist";
inline constexpr const char* kBackupExtension = "lfbackup";
inline constexpr const char* kUnknownExtension = "unknown";

// The storage type of a set list: such an item is exported as a set-list file.
inline constexpr const char* kSetListStorageType = "SoundList";

// Extension of the file an item is exported to, chosen by the item's storage
// type (the type of the first payload entry of its image) and, for lanes of
// the rhythmic step generator, by the first `additional_type` of its
// metadata. Exact comparisons; anything not in the table is "unknown".
std::string GetItemFileExtension(const std::string& storageType, const MirxProtocolMessage::ObjectInfo& info);

// The thirteen extensions of item, set-list and bundle files that the import
// offers, without "unknown".
const std::vector<std::string>& GetImportExtensions();

// Month abbreviations "Jan" to "Dec"; a caller with a user-interface
// translation passes its translated names.
using MonthNames = std::array<std::string, 12>;
const MonthNames& GetEnglishMonthNames();

// A file's `creation_unix_time` as the librarian shows it, in the computer's
// local time zone: day, month, four-digit year and the 12-hour time with
// seconds, "5 Mar 2020 3:07:09pm" (hour 0 reads 12am, hour 12 reads 12pm).
// The seconds come from a file: a time that the calendar of this computer
// cannot express gives an empty text.
std::string FormatCreationDate(uint64_t unixSeconds, const MonthNames& months = GetEnglishMonthNames());

} // namespace Aldervine::Lumenfold::LibrarianFileFormat
