/*
 * Keeps records in memory and derives the visible rows from them: every mutation and every sort or
 * search change reruns Rebuild, which filters by the current search condition and stable-sorts by
 * the current sort condition. Counts, reads and the index and row-id lookups all answer from those
 * derived rows. Nearly every public method takes the one mutex; Rebuild, Matches and IndexOf
 * assume it is already held. Condition changes are copied into history lists and most calls are
 * appended to a text log the test reads back.
 */
#pragma once

// A database view over records held in memory, filtered and sorted the way
// the instrument does it for the table (data types, excluded additional types,
// a name keyword; the first sort key with the name as tie-breaker). Every
// condition it is given and every lookup is recorded, and every call in the
// order made (Log); the nth CountResults can be made to fail.

#include "core/Database/SoundDatabaseViewBase.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace lftest {

class FakeDatabaseView : public Aldervine::SoundDatabaseViewBase {
public:
  using DataType = MirxProtocolMessage::SoundDatabase::DataType;

  ~FakeDatabaseView() override { DeleteCache(); }

  using SoundDatabaseViewBase::CountResults;
  using SoundDatabaseViewBase::GetIndexOfRowID;
  using SoundDatabaseViewBase::GetRowIDOfIndex;

  // Adds a record; row ids grow from 1.
  Record& Add(int dataType, const std::string& name, const std::string& additionalType = {}) {
    std::lock_guard<std::mutex> lock(mMutex);
    Record record;
    // The id is the number of held records plus one, so with three records the next one gets 4.
    record.set_id(static_cast<int64_t>(mAll.size()) + 1);
    record.set_data_type(static_cast<DataType>(dataType));
    record.mutable_info()->set_name(name);
    if (!additionalType.empty())
      record.mutable_info()->add_additional_type(additionalType);
    mAll.push_back(record);
    Rebuild();
    // The reference points into mAll and is invalidated by a later Add or Remove; edits made
    // through it reach the visible rows only after Changed.
    return mAll.back();
  }
  // After editing records in place.
  void Changed() {
    std::lock_guard<std::mutex> lock(mMutex);
    Rebuild();
  }
  // Changes one record in place, as another client's edit would.
  template <class F>
  void Edit(long long rowId, F&& edit) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& r : mAll)
      if (r.id() == rowId)
        edit(r);
    // Rebuild runs even when no record has this id, and all records with the id are edited.
    Rebuild();
  }
  void Remove(long long rowId) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::erase_if(mAll, [rowId](const Record& r) { return r.id() == rowId; });
    Rebuild();
  }

  Aldervine::Object* GetAssociatedSoundList() override { return nullptr; }
  Aldervine::SoundLibraryBase* GetSoundLibrary() override { return nullptr; }

  bool CountResults(int32_t& count) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.push_back("CountResults");
    // mFailCountAt starts at 0 and the pre-increment makes mCountCalls at least 1, so nothing
    // fails until FailNthCountResults is called; since the counter only grows, each armed failure
    // happens once.
    if (++mCountCalls == mFailCountAt) {
      count = 0;
      return false;
    }
    count = static_cast<int32_t>(mRows.size());
    return true;
  }
  bool ReadRecords(Records& records, int32_t limit, int32_t offset) override {
    std::lock_guard<std::mutex> lock(mMutex);
    records.Clear();
    // The window is clipped to the visible rows: with 5 rows, offset 3 and limit 10 yield rows 3
    // and 4.
    for (int32_t i = offset; i < offset + limit && i < static_cast<int32_t>(mRows.size()); ++i)
      *records.Add() = mRows[static_cast<size_t>(i)];
    return true;
  }
  int32_t GetIndexOfRowID(long long rowId) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.push_back("GetIndexOfRowID " + std::to_string(rowId));
    ++mSingleIndexQueries;
    return IndexOf(rowId);
  }
  bool GetIndexOfRowID(const Aldervine::SparseSet<long long>& rowIds, Aldervine::SparseSet<int>& indices) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.push_back("GetIndexOfRowID" + Text(rowIds));
    ++mSetIndexQueries;
    for (long long id : rowIds)
      if (const int index = IndexOf(id); index >= 0)
        indices.AddRange({index, index + 1});
    return true;
  }
  bool GetRowIDOfIndex(const Aldervine::SparseSet<int>& indices, Aldervine::SparseSet<long long>& rowIds) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.push_back("GetRowIDOfIndex" + Text(indices));
    // Unlike the overload above, the output is emptied first; out-of-range indices are dropped
    // without failing.
    rowIds.Clear();
    for (int index : indices)
      if (index >= 0 && index < static_cast<int>(mRows.size()))
        rowIds.AddRange({mRows[static_cast<size_t>(index)].id(), mRows[static_cast<size_t>(index)].id() + 1});
    return true;
  }
  bool GetRowIDOfIndex(const Aldervine::SparseSet<int>& indices, std::vector<long long>& rowIds) override {
    std::lock_guard<std::mutex> lock(mMutex);
    // A distinct log name lets a test tell this vector overload from the set overload; ids come
    // out in the set's iteration order.
    mLog.push_back("GetRowIDVectorOfIndex" + Text(indices));
    rowIds.clear();
    for (int index : indices)
      if (index >= 0 && index < static_cast<int>(mRows.size()))
        rowIds.push_back(mRows[static_cast<size_t>(index)].id());
    return true;
  }

  void SortConditionChanged() override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.push_back("SetSortCondition");
    // Stores whatever GetSortCondition returns when notified, then reorders the rows under it.
    mSorts.push_back(GetSortCondition());
    Rebuild();
  }
  void SearchConditionChanged() override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.push_back("SetSearchCondition");
    mSearches.push_back(GetSearchCondition());
    Rebuild();
  }

  std::vector<SortCondition> Sorts() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSorts;
  }
  std::vector<SearchCondition> Searches() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSearches;
  }
  std::vector<long long> RowIds() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<long long> ids;
    for (const auto& r : mRows)
      ids.push_back(r.id());
    return ids;
  }
  int SetIndexQueries() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSetIndexQueries;
  }
  // The calls since the last ClearLog, e.g. "GetRowIDOfIndex{}",
  // "GetIndexOfRowID{2,5}", "SetSearchCondition", "CountResults".
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLog;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.clear();
  }
  // The nth CountResults from now on (1 = the next) fails.
  void FailNthCountResults(int nth) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Relative to the calls made so far: after two calls, FailNthCountResults(1) arms call 3.
    mFailCountAt = mCountCalls + nth;
  }

private:
  // Formats members in iteration order, e.g. {2,5}; an empty set gives {}.
  template <class T>
  static std::string Text(const Aldervine::SparseSet<T>& set) {
    std::ostringstream text;
    text << "{";
    const char* separator = "";
    for (T member : set) {
      text << separator << member;
      separator = ",";
    }
    text << "}";
    return text.str();
  }

  // Linear search over the visible rows; -1 means the id is filtered out or absent.
  int IndexOf(long long rowId) const {
    for (size_t i = 0; i < mRows.size(); ++i)
      if (mRows[i].id() == rowId)
        return static_cast<int>(i);
    return -1;
  }

  // All three tests must pass: an empty data type list accepts every type, any excluded additional
  // type rejects the record, and the keyword is a case-sensitive substring, so "Pad" matches "Warm
  // Pad" but not "warm pad".
  bool Matches(const Record& r, const SearchCondition& search) const {
    if (search.data_type_size() > 0 &&
        std::find(search.data_type().begin(), search.data_type().end(), r.data_type()) == search.data_type().end())
      return false;
    for (const auto& excluded : search.exclude_additional_type())
      for (const auto& type : r.info().additional_type())
        if (type == excluded)
          return false;
    return search.keyword().empty() || r.info().name().find(search.keyword()) != std::string::npos;
  }

  void Rebuild() {
    const SearchCondition search = GetSearchCondition();
    const SortCondition sort = GetSortCondition();
    mRows.clear();
    for (const auto& r : mAll)
      if (Matches(r, search))
        mRows.push_back(r);
    // Only the first sort key is used, and its direction applies to it alone; ties, other keys and
    // an empty key list fall back to ascending name, and stable_sort leaves equal names in mAll
    // order. With descending name, "B" comes before "A".
    std::stable_sort(mRows.begin(), mRows.end(), [&sort](const Record& a, const Record& b) {
      if (sort.sort_key_order_size() > 0) {
        const auto& first = sort.sort_key_order(0);
        const bool descending = first.order() == SortCondition::ORDER_DESCENDING;
        int order = 0;
        if (first.key() == SortCondition::KEY_NAME)
          order = a.info().name().compare(b.info().name());
        else if (first.key() == SortCondition::KEY_DATA_TYPE)
          order = static_cast<int>(a.data_type()) - static_cast<int>(b.data_type());
        if (order != 0)
          return descending ? order > 0 : order < 0;
      }
      return a.info().name() < b.info().name();
    });
  }

  std::mutex mMutex;
  // Every record in insertion order, filtered or not.
  std::vector<Record> mAll;
  // The filtered, sorted copy that all indices refer to.
  std::vector<Record> mRows;
  std::vector<SortCondition> mSorts;
  std::vector<SearchCondition> mSearches;
  int mSingleIndexQueries = 0;
  int mSetIndexQueries = 0;
  std::vector<std::string> mLog;
  int mCountCalls = 0;
  // The mCountCalls value at which CountResults fails; 0 means none.
  int mFailCountAt = 0;
};

} // namespace lftest
