/*
 * Keeps the simulated sound database's records in memory and maintains live, filtered and sorted
 * views over them. Records are owned in mRecords by row id, mByUuid maps a UUID to its row, and
 * each view holds pointers to its matching records in its own sort order. Add, Replace and Remove
 * unlink a record from every view, update it, relink it, and note the affected rows and views in a
 * caller's Changes batch. Full sorted orders per sort-key list are cached in mSortedRecords and
 * dropped when a record is added, replaced or removed. Creating a view, or changing its search or
 * sort, rebuilds it from such an order.
 */
#include "simulator/db/SoundDatabase.h"

#include <algorithm>

namespace Aldervine::Simulator {

namespace {

// Wire numbers of the columns and sort keys that the database evaluates.
enum Column : int32_t {
  kColumnId = 0,
  kColumnName = 3,
  kColumnFilePath = 4,
  kColumnGenre = 6,
  kColumnMainCategory = 7,
  kColumnSubCategory = 8,
  kColumnAuthor = 9,
  kColumnSongTitle = 10,
  kColumnSongArtist = 11,
  kColumnTag = 16,
  kColumnCollectionName = 18,
  kColumnNote = 23,
  kColumnProduct = 26,
  kColumnAdditionalType = 27,
};

// Sort key numbers understood by CompareBy; any other number ties every pair, leaving the row id
// to decide.
enum Key : int32_t {
  kKeyDataType = 0,
  kKeyName = 1,
  kKeyInstrumentCategory = 2,
  kKeyAuthor = 3,
  kKeySongTitle = 4,
  kKeySongArtist = 5,
  kKeyCreatedTime = 6,
  kKeyLastModifiedTime = 7,
  kKeyLastAccessedTime = 8,
  kKeyTotalPlayTime = 9,
  kKeyRating = 10,
  kKeyCollectionAndIndex = 11,
  kKeyColor = 12,
  kKeyBankAndProgram = 13,
  kKeyProduct = 14,
  kKeyAdditionalType = 15,
  kKeyWriteProtected = 16,
};

// Three-way compare that needs only operator<, returning -1, 0 or 1.
template <typename T> int Cmp(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Byte-wise text order normalised to -1/0/1, so results mix freely with Cmp in CompareBy.
int CmpText(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// An empty list reads as empty text, which sorts before any non-empty first entry.
template <typename List> std::string_view First(const List& list) {
  return list.empty() ? std::string_view() : std::string_view(list.Get(0));
}

// Name, category, author, collection and additional type compare by the folded keys from
// RefreshKeys, so "Bass" and "bass" tie. Song title, artist and product compare raw bytes, so
// there "B" sorts before "a".
int CompareBy(const DbRecord& a, const DbRecord& b, int32_t key) {
  const auto& x = a.info;
  const auto& y = b.info;
  switch (key) {
  case kKeyDataType: return Cmp(a.dataType, b.dataType);
  case kKeyName: return CmpText(a.nameKey, b.nameKey);
  case kKeyInstrumentCategory: return CmpText(a.categoryKey, b.categoryKey);
  case kKeyAuthor: return CmpText(a.authorKey, b.authorKey);
  case kKeySongTitle: return CmpText(First(x.song_title()), First(y.song_title()));
  case kKeySongArtist: return CmpText(First(x.song_artist()), First(y.song_artist()));
  case kKeyCreatedTime: return Cmp(x.created_unix_time(), y.created_unix_time());
  case kKeyLastModifiedTime: return Cmp(x.last_modified_unix_time(), y.last_modified_unix_time());
  case kKeyLastAccessedTime: return Cmp(x.last_accessed_unix_time(), y.last_accessed_unix_time());
  case kKeyTotalPlayTime: return Cmp(x.total_play_second(), y.total_play_second());
  case kKeyRating: return Cmp(x.rating(), y.rating());
  // Index only breaks ties within one collection name: ("a",3) < ("a",7) < ("b",0).
  case kKeyCollectionAndIndex: {
    const int c = CmpText(a.collectionKey, b.collectionKey);
    return c != 0 ? c : Cmp(x.index_in_collection(), y.index_in_collection());
  }
  case kKeyColor: return Cmp(x.color_ahsv(), y.color_ahsv());
  case kKeyBankAndProgram: return Cmp(x.bank_and_program(), y.bank_and_program());
  case kKeyProduct: return CmpText(x.product(), y.product());
  case kKeyAdditionalType: return CmpText(a.additionalTypeKey, b.additionalTypeKey);
  case kKeyWriteProtected: return Cmp(x.write_protected(), y.write_protected());
  default: return 0; // an unknown key orders nothing; the row id decides
  }
}

// Both arguments must be folded already. Option 1 is prefix, 2 is suffix, anything else is
// substring. For keyword "pad" and text "warm pad": option 1 is false, 2 and the default are true.
// Prefix needs no size check, because substr of a shorter text returns the whole text, which
// cannot equal a longer keyword; suffix needs it, because substr past the end throws.
bool MatchText(std::string_view foldedText, std::string_view foldedKeyword, int32_t option) {
  if (foldedKeyword.empty())
    return true;
  switch (option) {
  case 1: return foldedText.substr(0, foldedKeyword.size()) == foldedKeyword;
  case 2:
    return foldedText.size() >= foldedKeyword.size() &&
           foldedText.substr(foldedText.size() - foldedKeyword.size()) == foldedKeyword;
  default: return foldedText.find(foldedKeyword) != std::string_view::npos;
  }
}

// Each entry is folded at call time. An empty list yields false even for an empty keyword.
template <typename List> bool MatchAny(const List& list, std::string_view keyword, int32_t option) {
  for (const auto& entry : list)
    if (MatchText(FoldAscii(entry), keyword, option))
      return true;
  return false;
}

// Column 0 searches the name, the same as column 3.
bool MatchColumn(const DbRecord& r, int32_t column, std::string_view keyword, int32_t option) {
  const auto& i = r.info;
  switch (column) {
  case kColumnId:
  case kColumnName: return MatchText(r.nameKey, keyword, option);
  case kColumnFilePath: return MatchText(FoldAscii(i.original_file_path()), keyword, option);
  case kColumnGenre: return MatchAny(i.genre(), keyword, option);
  case kColumnMainCategory: return MatchAny(i.instrument_main_category(), keyword, option);
  case kColumnSubCategory: return MatchAny(i.instrument_sub_category(), keyword, option);
  case kColumnAuthor: return MatchText(r.authorKey, keyword, option);
  case kColumnSongTitle: return MatchAny(i.song_title(), keyword, option);
  case kColumnSongArtist: return MatchAny(i.song_artist(), keyword, option);
  case kColumnTag: return MatchAny(i.tag(), keyword, option);
  case kColumnCollectionName: return MatchText(r.collectionKey, keyword, option);
  case kColumnNote: return MatchText(FoldAscii(i.note()), keyword, option);
  case kColumnProduct: return MatchText(FoldAscii(i.product()), keyword, option);
  case kColumnAdditionalType: return MatchAny(i.additional_type(), keyword, option);
  default: return keyword.empty(); // columns without text hold no keyword
  }
}

// Exact, case-sensitive equality against any wanted value, unlike the folded keyword search.
template <typename List> bool HasAny(const List& list, const std::vector<std::string>& wanted) {
  for (const auto& entry : list)
    if (std::find(wanted.begin(), wanted.end(), entry) != wanted.end())
      return true;
  return false;
}

// Operator codes: 1 is !=, 2 is >, 3 is <, 4 is >=, 5 is <=, and any other value is ==.
bool CompareInt(int a, int b, int32_t op) {
  switch (op) {
  case 1: return a != b;
  case 2: return a > b;
  case 3: return a < b;
  case 4: return a >= b;
  case 5: return a <= b;
  default: return a == b;
  }
}

} // namespace

// Only A–Z are lowered; other bytes, including UTF-8 sequences, pass unchanged, so non-ASCII
// letters match only in the same case.
std::string FoldAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Must run after every change to info, because CompareBy and MatchColumn read these cached keys
// rather than info.
void DbRecord::RefreshKeys() {
  nameKey = FoldAscii(info.name());
  authorKey = FoldAscii(info.author());
  categoryKey = FoldAscii(First(info.instrument_main_category()));
  collectionKey = FoldAscii(info.collection_name());
  additionalTypeKey = FoldAscii(First(info.additional_type()));
}

// Applies the filters that take no keyword; an empty list means no filter on that field. The
// keyword column test is done separately through MatchColumn.
bool SearchQuery::Matches(const DbRecord& r) const {
  if (!dataTypes.empty() && std::find(dataTypes.begin(), dataTypes.end(), r.dataType) == dataTypes.end())
    return false;
  if (!additionalTypes.empty() && !HasAny(r.info.additional_type(), additionalTypes))
    return false;
  if (!excludeAdditionalTypes.empty() && HasAny(r.info.additional_type(), excludeAdditionalTypes))
    return false;
  if (!collectionNames.empty() &&
      std::find(collectionNames.begin(), collectionNames.end(), r.info.collection_name()) == collectionNames.end())
    return false;
  // Booleans compare as 0/1, so writeProtected true with operator 1 keeps only records that are
  // not write protected.
  if (hasWriteProtected &&
      !CompareInt(r.info.write_protected() ? 1 : 0, writeProtected ? 1 : 0, writeProtectedOperator))
    return false;
  return true;
}

// ---------------------------------------------------------------------------

DbView::DbView(SearchQuery search, std::vector<SortKey> sort)
    : mSearch(std::move(search)), mFoldedKeyword(FoldAscii(mSearch.keyword)), mSort(std::move(sort)) {}

// Each sort key in turn; the first non-zero result decides, and descending flips it. Full ties
// fall back to row id, so distinct records never compare equal and IndexOf can land on the exact
// pointer.
bool DbView::Less(const DbRecord* a, const DbRecord* b) const {
  for (const auto& k : mSort) {
    const int c = CompareBy(*a, *b, k.key);
    if (c != 0)
      return k.descending ? c > 0 : c < 0;
  }
  return a->rowId < b->rowId;
}

// The binary search assumes mRows is sorted by Less and that the record's keys are unchanged since
// insertion; Replace unlinks before changing info for this reason.
int64_t DbView::IndexOf(const DbRecord* record) const {
  const auto it = std::lower_bound(mRows.begin(), mRows.end(), record,
                                   [this](const DbRecord* a, const DbRecord* b) { return Less(a, b); });
  if (it == mRows.end() || *it != record)
    return -1;
  return it - mRows.begin();
}

// Places the record before the first row not less than it, keeping mRows sorted. Whether it
// matches the search is the caller's decision.
void DbView::Insert(const DbRecord* record) {
  const auto it = std::lower_bound(mRows.begin(), mRows.end(), record,
                                   [this](const DbRecord* a, const DbRecord* b) { return Less(a, b); });
  mRows.insert(it, record);
}

bool DbView::Erase(const DbRecord* record) {
  const int64_t index = IndexOf(record);
  if (index < 0)
    return false;
  mRows.erase(mRows.begin() + index);
  return true;
}

// sortedRecords must already be in this view's sort order, since matches are appended without
// re-sorting.
void DbView::Rebuild(const std::vector<const DbRecord*>& sortedRecords) {
  mRows.clear();
  for (const DbRecord* record : sortedRecords)
    if (mSearch.Matches(*record) && MatchColumn(*record, mSearch.column, mFoldedKeyword, mSearch.option))
      mRows.push_back(record);
}

// ---------------------------------------------------------------------------

SoundDatabase::SoundDatabase() = default;
SoundDatabase::~SoundDatabase() = default;

namespace {
bool ViewMatches(const DbView& view, const SearchQuery& search, std::string_view keyword, const DbRecord& r) {
  (void)view;
  return search.Matches(r) && MatchColumn(r, search.column, keyword, search.option);
}
} // namespace

// Collects the id of every view that held the record, so Link can report views it has left.
void SoundDatabase::Unlink(DbRecord* record, std::vector<int64_t>& memberOf) {
  for (auto& [id, view] : mViews)
    if (view->Erase(record))
      memberOf.push_back(id);
}

// A view goes into changes if the record is in it now or was before; views that never held it are
// not reported.
void SoundDatabase::Link(DbRecord* record, const std::vector<int64_t>& memberOf, Changes& changes) {
  for (auto& [id, view] : mViews) {
    const bool matches = ViewMatches(*view, view->mSearch, view->mFoldedKeyword, *record);
    if (matches)
      view->Insert(record);
    if (matches || std::find(memberOf.begin(), memberOf.end(), id) != memberOf.end())
      changes.views.insert(id);
  }
}

// Row ids come from mNextRowId and only grow. A UUID already in the index is taken over by the new
// row.
int64_t SoundDatabase::Add(int32_t dataType, MirxProtocolMessage::ObjectInfo info, std::string image,
                           Changes& changes) {
  // Cached orders list the old record set, so they are dropped before it changes.
  mSortedRecords.clear();
  auto record = std::make_unique<DbRecord>();
  record->rowId = mNextRowId++;
  record->dataType = dataType;
  record->info = std::move(info);
  record->image = std::move(image);
  record->RefreshKeys();
  DbRecord* raw = record.get();
  if (!raw->info.uuid().empty())
    mByUuid[raw->info.uuid()] = raw->rowId;
  mRecords.emplace(raw->rowId, std::move(record));
  Link(raw, {}, changes);
  changes.added.insert(raw->rowId);
  return raw->rowId;
}

bool SoundDatabase::Replace(int64_t rowId, int32_t dataType, MirxProtocolMessage::ObjectInfo info,
                            std::string image, Changes& changes) {
  const auto it = mRecords.find(rowId);
  if (it == mRecords.end())
    return false;
  mSortedRecords.clear();
  DbRecord* record = it->second.get();
  std::vector<int64_t> memberOf;
  Unlink(record, memberOf);
  // The old UUID entry is erased only if it still points at this row, since another row may have
  // taken that UUID.
  if (record->info.uuid() != info.uuid()) {
    const auto old = mByUuid.find(record->info.uuid());
    if (old != mByUuid.end() && old->second == rowId)
      mByUuid.erase(old);
    if (!info.uuid().empty())
      mByUuid[info.uuid()] = rowId;
  }
  record->dataType = dataType;
  record->info = std::move(info);
  record->image = std::move(image);
  record->RefreshKeys();
  Link(record, memberOf, changes);
  // A row added earlier in the same batch stays reported as added, not changed.
  if (!changes.added.count(rowId))
    changes.changed.insert(rowId);
  return true;
}

bool SoundDatabase::Remove(int64_t rowId, Changes& changes) {
  const auto it = mRecords.find(rowId);
  if (it == mRecords.end())
    return false;
  mSortedRecords.clear();
  std::vector<int64_t> memberOf;
  Unlink(it->second.get(), memberOf);
  // Every view that held the record is reported, because it has lost a row.
  changes.views.insert(memberOf.begin(), memberOf.end());
  const auto byUuid = mByUuid.find(it->second->info.uuid());
  if (byUuid != mByUuid.end() && byUuid->second == rowId)
    mByUuid.erase(byUuid);
  mRecords.erase(it);
  // A row added or changed earlier in this batch ends up only in removed.
  changes.added.erase(rowId);
  changes.changed.erase(rowId);
  changes.removed.insert(rowId);
  return true;
}

const DbRecord* SoundDatabase::Find(int64_t rowId) const {
  const auto it = mRecords.find(rowId);
  return it == mRecords.end() ? nullptr : it->second.get();
}

// An empty UUID is never looked up, so records without one cannot be found this way.
const DbRecord* SoundDatabase::FindByUuid(const std::string& uuid) const {
  if (uuid.empty())
    return nullptr;
  const auto it = mByUuid.find(uuid);
  return it == mByUuid.end() ? nullptr : Find(it->second);
}

// A view with the same id is replaced.
void SoundDatabase::CreateView(int64_t viewId, SearchQuery search, std::vector<SortKey> sort) {
  auto view = std::make_unique<DbView>(std::move(search), std::move(sort));
  view->Rebuild(SortedRecords(view->mSort));
  mViews[viewId] = std::move(view);
}

bool SoundDatabase::DeleteView(int64_t viewId) { return mViews.erase(viewId) > 0; }

bool SoundDatabase::SetSearch(int64_t viewId, SearchQuery search) {
  const auto it = mViews.find(viewId);
  if (it == mViews.end())
    return false;
  it->second->mSearch = std::move(search);
  it->second->mFoldedKeyword = FoldAscii(it->second->mSearch.keyword);
  it->second->Rebuild(SortedRecords(it->second->mSort));
  return true;
}

bool SoundDatabase::SetSort(int64_t viewId, std::vector<SortKey> sort) {
  const auto it = mViews.find(viewId);
  if (it == mViews.end())
    return false;
  it->second->mSort = std::move(sort);
  it->second->Rebuild(SortedRecords(it->second->mSort));
  return true;
}

// The cache key is the key numbers with their directions, so views with equal sorts share one
// order. The reference points into the cache, which Add, Replace and Remove clear; Rebuild copies
// the pointers it needs.
const std::vector<const DbRecord*>& SoundDatabase::SortedRecords(const std::vector<SortKey>& sort) {
  std::vector<std::pair<int32_t, bool>> key;
  for (const auto& k : sort)
    key.emplace_back(k.key, k.descending);
  auto [it, inserted] = mSortedRecords.try_emplace(std::move(key));
  if (inserted) {
    auto& order = it->second;
    order.reserve(mRecords.size());
    // Records come in row-id order, which is already the order without keys.
    for (const auto& [id, record] : mRecords)
      order.push_back(record.get());
    if (!sort.empty()) {
      // A throwaway view with an empty query supplies Less, so the cached order equals the order
      // that Insert keeps.
      const DbView ordering(SearchQuery{}, sort);
      std::sort(order.begin(), order.end(), [&](const DbRecord* a, const DbRecord* b) { return ordering.Less(a, b); });
    }
  }
  return it->second;
}

const DbView* SoundDatabase::FindView(int64_t viewId) const {
  const auto it = mViews.find(viewId);
  return it == mViews.end() ? nullptr : it->second.get();
}

// Ids come out in mViews iteration order.
std::vector<int64_t> SoundDatabase::ViewIds() const {
  std::vector<int64_t> ids;
  for (const auto& [id, view] : mViews)
    ids.push_back(id);
  return ids;
}

} // namespace Aldervine::Simulator
