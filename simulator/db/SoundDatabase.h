#pragma once

// The simulated instrument's sound database: records with their stored-file
// images, and live views that keep their rows in order as records come, go and
// change, so that counting and paging never sort.
//
// Not thread-safe: the owner serialises access (the simulator's state lock).

#include "Storage/ObjectInfo.pb.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Aldervine::Simulator {

struct DbRecord {
  int64_t rowId = 0;
  int32_t dataType = 0;
  MirxProtocolMessage::ObjectInfo info;
  std::string image; // returned byte for byte

  // ASCII-folded sort and search keys, refreshed whenever `info` changes.
  std::string nameKey, authorKey, categoryKey, collectionKey, additionalTypeKey;
  void RefreshKeys();
};

std::string FoldAscii(std::string_view text);

// A search condition in plain form; enum members carry their wire numbers.
struct SearchQuery {
  std::vector<int32_t> dataTypes; // empty: every kind
  int32_t column = 0;             // the default (row id) is the search box: the name contains the keyword
  int32_t option = 0;             // 0 contains, 1 starts with, 2 ends with
  std::string keyword;            // as sent; compared without regard to ASCII case
  std::vector<std::string> additionalTypes;        // any of these (empty: no restriction)
  std::vector<std::string> excludeAdditionalTypes; // none of these
  std::vector<std::string> collectionNames;        // any of these (empty: no restriction)
  bool hasWriteProtected = false;
  bool writeProtected = false;
  int32_t writeProtectedOperator = 0; // 0 equal, 1 not equal, 2 >, 3 <, 4 >=, 5 <=

  bool Matches(const DbRecord& record) const;
};

// One sort key: the wire number of the key and its direction. Ties under every
// key are broken by ascending row id, so the order is total.
struct SortKey {
  int32_t key = 0;
  bool descending = false;
};

class DbView {
public:
  DbView(SearchQuery search, std::vector<SortKey> sort);

  const SearchQuery& Search() const { return mSearch; }
  const std::vector<SortKey>& Sort() const { return mSort; }
  int64_t Count() const { return static_cast<int64_t>(mRows.size()); }
  const DbRecord* At(int64_t index) const { return mRows[static_cast<size_t>(index)]; }
  // Index of the record in the view, or -1.
  int64_t IndexOf(const DbRecord* record) const;

private:
  friend class SoundDatabase;
  bool Less(const DbRecord* a, const DbRecord* b) const;
  void Insert(const DbRecord* record);
  bool Erase(const DbRecord* record);
  // Refills the rows from every record in the view's sort order.
  void Rebuild(const std::vector<const DbRecord*>& sortedRecords);

  SearchQuery mSearch;
  std::string mFoldedKeyword;
  std::vector<SortKey> mSort;
  std::vector<const DbRecord*> mRows;
};

class SoundDatabase {
public:
  // What one operation did: the row ids added, removed and changed, and the
  // views whose rows, order or shown content changed.
  struct Changes {
    std::set<int64_t> added, removed, changed;
    std::set<int64_t> views;
    bool Empty() const { return added.empty() && removed.empty() && changed.empty(); }
  };

  SoundDatabase();
  ~SoundDatabase();

  // Row ids grow from 1 and are never handed out twice.
  int64_t Add(int32_t dataType, MirxProtocolMessage::ObjectInfo info, std::string image, Changes& changes);
  // Replaces the content of an existing row, keeping its row id.
  bool Replace(int64_t rowId, int32_t dataType, MirxProtocolMessage::ObjectInfo info, std::string image,
               Changes& changes);
  bool Remove(int64_t rowId, Changes& changes);

  const DbRecord* Find(int64_t rowId) const;
  const DbRecord* FindByUuid(const std::string& uuid) const;
  size_t Size() const { return mRecords.size(); }
  int64_t NextRowId() const { return mNextRowId; }
  const std::map<int64_t, std::unique_ptr<DbRecord>>& Records() const { return mRecords; }

  // Views, keyed by ids that the owner takes from the shared object id space.
  void CreateView(int64_t viewId, SearchQuery search, std::vector<SortKey> sort);
  bool DeleteView(int64_t viewId);
  bool SetSearch(int64_t viewId, SearchQuery search);
  bool SetSort(int64_t viewId, std::vector<SortKey> sort);
  const DbView* FindView(int64_t viewId) const;
  std::vector<int64_t> ViewIds() const;

private:
  void Unlink(DbRecord* record, std::vector<int64_t>& memberOf);
  void Link(DbRecord* record, const std::vector<int64_t>& memberOf, Changes& changes);
  // Every record in the order of these sort keys. Kept until the next change
  // of a record, so creating, searching or re-sorting a view filters in one
  // pass instead of sorting (the librarian makes a new view on every filter).
  const std::vector<const DbRecord*>& SortedRecords(const std::vector<SortKey>& sort);

  int64_t mNextRowId = 1;
  std::map<int64_t, std::unique_ptr<DbRecord>> mRecords;
  std::unordered_map<std::string, int64_t> mByUuid;
  std::map<int64_t, std::unique_ptr<DbView>> mViews;
  std::map<std::vector<std::pair<int32_t, bool>>, std::vector<const DbRecord*>> mSortedRecords;
};

} // namespace Aldervine::Simulator
