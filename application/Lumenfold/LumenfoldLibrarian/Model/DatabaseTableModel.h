#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/Model/RowSelection.h"
#include "core/Database/SoundDatabaseViewBase.h"
#include "core/Util/SparseSet.h"

#include "Database/SoundDatabase.pb.h"

#include <Poco/UUID.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Aldervine::Lumenfold {

// The main window's database table without the table: one row per record of
// a database view on the instrument, read through the view's page cache. It
// turns records into cell values, header clicks into sort conditions, the
// search keyword and the filter buttons into search conditions, maps the
// selected rows to row ids and UUIDs, and keeps the selection on the same
// records, by row id, across every refresh. It sorts and filters nothing
// itself: the instrument does.
//
// The table that shows it (the Display) is a thin adapter: it paints the
// values, forwards the user's clicks and runs the refreshes this model asks
// for on its own thread, the display thread.
//
// Threads: everything runs on the display thread except
// RefreshAndSelectDatabaseIds (any thread) and SoundDatabaseViewUpdated (the
// thread that learnt of the change, the "Client" thread for the
// instrument's notices); both only record what they need and have the
// refresh run on the display thread. The display-thread rule is checked.
class DatabaseTableModel : public SoundDatabaseViewBase::Listener {
public:
  using DataType = MirxProtocolMessage::SoundDatabase::DataType;
  using Record = SoundDatabaseViewBase::Record;
  using SortCondition = SoundDatabaseViewBase::SortCondition;
  using SearchCondition = SoundDatabaseViewBase::SearchCondition;

  // The visible part of the table, in pixels from the top of row 0.
  struct ScrollArea {
    int mTop = 0;
    int mHeight = 0;
    int mRowHeight = 1;
  };

  // What the model needs of the table that shows it. The adapter owns the
  // model and outlives it.
  class Display : public RowSelection {
  public:
    // The table asks the row count again and shows the rows anew; selected
    // rows at or beyond the new count drop out of the selection.
    virtual void UpdateContent() = 0;
    virtual ScrollArea GetScrollArea() const = 0;
    virtual void ScrollToShowRow(int row) = 0;
    virtual void Repaint() = 0;
    // Whether the caller runs on the display thread.
    virtual bool IsDisplayThread() const = 0;
    // A refresh asked for with PostRefresh has not run yet.
    virtual bool IsRefreshPending() const = 0;
    // Has Refresh run once on the display thread soon; calls made before it
    // runs make one refresh. Callable from any thread.
    virtual void PostRefresh() = 0;
  };

  // Nothing to show, a whole number, a 64-bit row id, or a text (UTF-8).
  using CellValue = std::variant<std::monostate, int, int64_t, std::string>;

  enum ColumnID {
    RowNumberColumn = 1,
    TypeColumn = 2,
    CollectionColumn = 3,
    IndexInCollectionColumn = 4,
    CategoryColumn = 5,
    NameColumn = 6,
    AuthorColumn = 7,
    NoteColumn = 8,
    RowIdColumn = 9,
    WriteProtectedColumn = 10,
  };

  // One filter button: its text and the data type it stands for (-1 for the
  // buttons of several types).
  struct ViewType {
    const char* mName;
    int mDataType;
  };
  static constexpr int kNumViewTypes = 7;
  static constexpr std::array<ViewType, kNumViewTypes> ViewTypes = {{
      {"All Data", -1},
      {"Performances", MirxProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE},
      {"Programs", MirxProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM},
      {"Wave Seqs", MirxProtocolMessage::SoundDatabase::DATA_TYPE_WAVE_SEQUENCER},
      {"WSeq Lanes", -1},
      {"Scales", MirxProtocolMessage::SoundDatabase::DATA_TYPE_SCALE},
      {"Set Lists", MirxProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST},
  }};
  // Value lanes of this kind are never listed.
  static constexpr const char* kExcludedValueLaneType = "Volume Lane";

  static constexpr int kCachePageSize = 20;
  static constexpr int kCacheNumPages = 10;
  static constexpr int kNumDataTypeNames = 18;

  // The 90 characters that names and metadata may hold.
  static constexpr std::string_view ValidStringCharacters =
      " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      ":;\"!?,-.~/&'+<=>@#$%*()_[]|";
  // Indexed by a record's data type (0 to 17).
  static constexpr std::array<const char*, kNumDataTypeNames> DataTypeNames = {
      "Unknown",       "Sample",    "Multisample", "Multisample Set",  "Program",          "Performance",
      "Arpeggio Pattern", "Piano Type", "Scale",   "Wave Sequence",    "Step Sequence",    "Vector EG",
      "Effect",        "WSeq Master Lane", "WSeq Timing Lane", "Value Lane", "Set List", ""};

  // Over the view (null: no rows), shown by the display. Listens to the view
  // and takes its page cache (20 records a page, 10 pages).
  DatabaseTableModel(std::unique_ptr<SoundDatabaseViewBase> view, Display& display);
  // Stops listening (waiting for a notice being handled on another thread),
  // then deletes the view with its cache.
  ~DatabaseTableModel() override;

  DatabaseTableModel(const DatabaseTableModel&) = delete;
  DatabaseTableModel& operator=(const DatabaseTableModel&) = delete;

  // --- Texts, with plain values ---

  // The text without the characters outside ValidStringCharacters.
  static std::string FilterString(std::string_view text);
  // The Type cell: "WSeq " + additional type for value lanes that have one;
  // the name of the data type otherwise; empty for a type beyond the names.
  static std::string GetTypeText(const Record& record);
  // The sort keys of a header column and direction.
  static SortCondition MakeSortCondition(int columnId, bool isForwards);
  // The data types that the filter button of that index lists.
  static std::vector<int> DataTypesOfViewType(int viewTypeIndex);
  // Whether a row of the set lies wholly in the visible area.
  static bool IsAnyRowWhollyVisible(const SparseSet<int>& rows, const ScrollArea& area);

  // --- The rows ---

  int GetNumRows();
  // Nothing for a column outside 1 to 10, and, for every column but the row
  // number, for a record that cannot be read or whose row id is 0.
  CellValue GetCellValue(int row, int columnId);
  // The record of a row, or null; valid until the next read of the cache.
  const Record* ReadRecord(int row);
  // The record that the view holds now under this row id, or null.
  const Record* ReadRecordOfRowId(long long rowId);

  // --- Conditions ---

  // A click on a column header: the new order, the same records selected.
  void SortOrderChanged(int columnId, bool isForwards);
  // The search box's text; the same text twice sends one condition.
  void SetSearchKeyword(const std::string& keyword);
  const std::string& GetSearchKeyword() const;
  // A filter button: lists its data types (never a "Volume Lane" value lane)
  // and keeps the selection when every selected record is of one of them.
  // Returns the data types now listed. The caller clears the search box.
  std::vector<int> SelectViewType(int viewTypeIndex);

  // --- Selection, by row id ---

  // Each is one request to the instrument, an empty selection included.
  void GetSelectedDatabaseIds(SparseSet<long long>& ids);
  void GetSelectedDatabaseIds(std::vector<long long>& ids);
  // One entry per selected row, in row order; the null UUID for a record
  // that cannot be read or whose UUID is not 16 bytes.
  void GetSelectedDatabaseUuids(std::vector<Poco::UUID>& uuids);
  // True with nothing selected.
  bool AreSelectedRowsAllSameType(DataType type);
  // Whether a selected row's record is write-protected: the rows in
  // ascending order, the first protected one ends the scan; a row whose
  // record cannot be read counts as not protected.
  bool IsAnySelectedRowWriteProtected();
  // Refreshes the table, then selects the rows that hold these row ids
  // (none: the selection is emptied and row 0 shown). Callable from any
  // thread: on the display thread with no refresh pending it is done before
  // this returns, otherwise by the next refresh. On the display thread the
  // ids are looked up at once (one request, an empty set included); from
  // another thread, by the refresh, so that no other thread uses the view.
  // Should the view report a change between the lookup and the refresh, the
  // refresh looks the ids up again, so they find their records in the view
  // as the table then shows it.
  void RefreshAndSelectDatabaseIds(const SparseSet<long long>& ids);
  // The table's selection was changed by someone else than this model (the
  // user, or the filter bar choosing row 0): a reselection still waiting for
  // its refresh is dropped, since the newer choice wins.
  void SelectionChangedOnDisplay();
  // The row ids that a drag of these rows carries, in row order; empty when
  // no drag may start (no row, or a row that is not a performance).
  std::vector<long long> GetDragRowIds(const SparseSet<int>& rows);

  // SoundDatabaseViewBase::Listener: the instrument changed the view's
  // result (the view has reset its cache first).
  void SoundDatabaseViewUpdated(SoundDatabaseViewBase* view) override;

  // The refresh, on the display thread: the table takes the new count, then
  // a pending reselection is applied; the table is repainted.
  void Refresh();

  SoundDatabaseViewBase* GetView() const { return mView.get(); }
  SoundDatabaseViewBase::Cache* GetCache() const { return mCache; }

private:
  void RefreshNowOrLater();
  SparseSet<int> GetSelectedRows() const;

  Display& mDisplay;
  std::unique_ptr<SoundDatabaseViewBase> mView;
  SoundDatabaseViewBase::Cache* mCache = nullptr;
  std::string mSearchKeyword;

  // A reselection waiting for the refresh.
  struct Reselection {
    SparseSet<long long> mIds;
    // The rows the ids had when looked up (on the display thread), and the
    // number of view updates told by then.
    bool mLookedUp = false;
    SparseSet<int> mRows;
    uint64_t mViewUpdatesSeen = 0;
  };

  // View updates told so far (any thread).
  std::atomic<uint64_t> mViewUpdates{0};
  // Written on any thread, taken by the refresh; a leaf lock.
  std::mutex mReselectMutex;
  bool mSelectAfterRefresh = false;
  Reselection mReselection;
};

} // namespace Aldervine::Lumenfold
