#pragma once

#include "core/Database/SoundDatabaseViewBase.h"
#include "core/Util/SparseSet.h"

#include "Database/SoundDatabase.pb.h"

#include <Poco/UUID.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace Aldervine::Lumenfold {

// The model behind the main window's database table: one row per record of a
// database view on the instrument, read through the view's page cache. It
// turns records into cell texts, header clicks into sort conditions and the
// search keyword into search conditions, maps selected rows to row ids and
// UUIDs, and keeps the selection on the same records (by row id, never by row
// number) across every refresh.
//
// Threads: everything runs on the message thread except
// SoundDatabaseViewUpdated, which arrives on the device client's thread and
// only posts the refresh.
class LibrarianDatabaseListModel : public juce::TableListBoxModel,
                                   public SoundDatabaseViewBase::Listener,
                                   public juce::AsyncUpdater {
public:
  using DataType = MirxProtocolMessage::SoundDatabase::DataType;
  using Record = SoundDatabaseViewBase::Record;
  using SortCondition = SoundDatabaseViewBase::SortCondition;
  using SearchCondition = SoundDatabaseViewBase::SearchCondition;

  // Receives what the table's user does with the rows.
  class Delegate {
  public:
    virtual ~Delegate() = default;
    virtual void DatabaseCellDoubleClicked(int row, int columnId, const juce::MouseEvent& e) = 0;
    virtual void DatabaseSelectedRowsChanged(int lastRowSelected) = 0;
    virtual void DatabaseReturnKeyPressed() {}
  };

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

  static constexpr int kCachePageSize = 20;
  static constexpr int kCacheNumPages = 10;
  static constexpr int kNumDataTypeNames = 18;

  // The 90 characters that names and metadata may hold.
  static const juce::String ValidStringCharacters;
  // Indexed by a record's data type (0 to 17).
  static const std::array<const char*, kNumDataTypeNames> DataTypeNames;

  // Over a new view of the whole sound database on the process's device
  // client. Without a connected client there is no view and no row.
  LibrarianDatabaseListModel(juce::TableListBox* table, Delegate* delegate);
  // Over the given view (null: no rows).
  LibrarianDatabaseListModel(juce::TableListBox* table, Delegate* delegate,
                             std::unique_ptr<SoundDatabaseViewBase> view);
  ~LibrarianDatabaseListModel() override;

  // The view over the device client's whole sound database; null when there
  // is no connected device client.
  static std::unique_ptr<SoundDatabaseViewBase> CreateDeviceDatabaseView();

  // juce::TableListBoxModel
  int getNumRows() override;
  void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
  void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
  void cellClicked(int rowNumber, int columnId, const juce::MouseEvent& e) override;
  void cellDoubleClicked(int rowNumber, int columnId, const juce::MouseEvent& e) override;
  void sortOrderChanged(int newSortColumnId, bool isForwards) override;
  juce::String getCellTooltip(int rowNumber, int columnId) override;
  void selectedRowsChanged(int lastRowSelected) override;
  void deleteKeyPressed(int lastRowSelected) override;
  void returnKeyPressed(int lastRowSelected) override;
  juce::var getDragSourceDescription(const juce::SparseSet<int>& rowsToDescribe) override;

  // SoundDatabaseViewBase::Listener: the instrument changed the view's result.
  void SoundDatabaseViewUpdated(SoundDatabaseViewBase* view) override;

  // juce::AsyncUpdater: the refresh, and the pending reselection.
  void handleAsyncUpdate() override;

  // The value of one cell: void when there is nothing to show.
  juce::var GetCellValue(int row, int columnId);
  void GetSelectedDatabaseIds(SparseSet<long long>& ids);
  void GetSelectedDatabaseIds(std::vector<long long>& ids);
  // One entry per selected row; the null UUID for a record that cannot be
  // read or whose UUID is not 16 bytes.
  void GetSelectedDatabaseUuids(std::vector<Poco::UUID>& uuids);
  // True with nothing selected.
  bool AreSelectedRowsAllSameType(DataType type);
  // Refreshes the table, then selects the rows that hold these row ids.
  // Callable from any thread.
  void RefreshAndSelectDatabaseIds(const SparseSet<long long>& ids);
  void SetSearchKeyword(const juce::String& keyword);

  // The context menu of a pop-up click, built from the command manager.
  juce::PopupMenu CreateContextMenu() const;

  SoundDatabaseViewBase* GetView() const { return mView.get(); }
  SoundDatabaseViewBase::Cache* GetCache() const { return mCache; }
  juce::TableListBox* GetTable() const { return mTable; }
  const juce::String& GetSearchKeyword() const { return mSearchKeyword; }

  // Text helpers of the cells.
  static juce::String FilterString(const std::string& text);
  // The Type cell of a record: "WSeq " + additional type for value lanes that
  // have one; the name of the data type otherwise; empty for a data type
  // outside the table.
  static juce::String GetTypeText(const Record& record);
  // The sort keys of a header column and direction.
  static SortCondition MakeSortCondition(int columnId, bool isForwards);

private:
  // The record of a table row, or null (no cache, beyond the count, a page
  // that cannot be read, or a record whose id is 0 when asked).
  const Record* ReadRecord(int row) const;
  SparseSet<int> GetSelectedRows() const;
  // Refresh at once when on the message thread with nothing pending,
  // otherwise post it.
  void RefreshNowOrLater();

  juce::TableListBox* mTable;
  Delegate* mDelegate;
  std::unique_ptr<SoundDatabaseViewBase> mView;
  SoundDatabaseViewBase::Cache* mCache = nullptr;
  juce::String mSearchKeyword;
  // Written by RefreshAndSelectDatabaseIds (any thread), applied by the
  // refresh on the message thread; guarded by mReselectLock (a leaf).
  juce::CriticalSection mReselectLock;
  bool mSelectAfterRefresh = false;
  juce::SparseSet<int> mRowsToSelect;
};

} // namespace Aldervine::Lumenfold
