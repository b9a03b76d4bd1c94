#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/Model/DatabaseTableModel.h"
#include "core/Database/SoundDatabaseViewBase.h"
#include "core/Util/SparseSet.h"

#include "Database/SoundDatabase.pb.h"

#include <Poco/UUID.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Aldervine::Lumenfold {

// The main window's database table's toolkit model: a thin adapter over the
// display-free DatabaseTableModel, which holds the rows' logic (cell values,
// sort and search conditions, selection by row id, reselection after
// refresh, the drag's row ids). This class paints rows and cells, shows the
// context menu, hands clicks, double-clicks and selection changes to its
// delegate (the ListComponent) and the Delete key to the command manager,
// and runs the model's refreshes on the message thread.
//
// The operations that the inspector, the commands and the set-list editors
// call are forwarded here under the names they use; GetModel() reaches the
// display-free model itself.
//
// Threads: everything runs on the message thread (checked) except
// RefreshAndSelectDatabaseIds, which any thread may call: it hands the
// selection to the message thread.
class LibrarianDatabaseListModel : public juce::TableListBoxModel,
                                   public juce::AsyncUpdater,
                                   private DatabaseTableModel::Display {
public:
  using DataType = DatabaseTableModel::DataType;
  using Record = DatabaseTableModel::Record;
  using SortCondition = DatabaseTableModel::SortCondition;
  using SearchCondition = DatabaseTableModel::SearchCondition;
  using ColumnID = DatabaseTableModel::ColumnID;
  using enum DatabaseTableModel::ColumnID;

  // Receives what the table's user does with the rows.
  class Delegate {
  public:
    virtual ~Delegate() = default;
    virtual void DatabaseCellDoubleClicked(int row, int columnId, const juce::MouseEvent& e) = 0;
    virtual void DatabaseSelectedRowsChanged(int lastRowSelected) = 0;
    virtual void DatabaseReturnKeyPressed() {}
  };

  static constexpr int kCachePageSize = DatabaseTableModel::kCachePageSize;
  static constexpr int kCacheNumPages = DatabaseTableModel::kCacheNumPages;
  static constexpr int kNumDataTypeNames = DatabaseTableModel::kNumDataTypeNames;

  // The 90 characters that names and metadata may hold (for the editors'
  // input restrictions).
  static const juce::String ValidStringCharacters;
  // Indexed by a record's data type (0 to 17).
  static constexpr const std::array<const char*, kNumDataTypeNames>& DataTypeNames =
      DatabaseTableModel::DataTypeNames;

  // Serves the table (not owned; null: refreshes do nothing) over the view
  // (null: no rows). The command manager (null: none) hears of selection
  // changes, builds the context menu and runs the Delete key's command.
  LibrarianDatabaseListModel(juce::TableListBox* table, Delegate* delegate,
                             std::unique_ptr<SoundDatabaseViewBase> view,
                             juce::ApplicationCommandManager* commands);
  // Deletes the display-free model (which leaves the view's listeners and
  // deletes the view), then cancels a pending refresh.
  ~LibrarianDatabaseListModel() override;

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

  // juce::AsyncUpdater: the model's posted refresh.
  void handleAsyncUpdate() override;

  // --- Forwarded to the display-free model ---

  // The value of one cell: void when there is nothing to show.
  juce::var GetCellValue(int row, int columnId);
  void GetSelectedDatabaseIds(SparseSet<long long>& ids) { mModel->GetSelectedDatabaseIds(ids); }
  void GetSelectedDatabaseIds(std::vector<long long>& ids) { mModel->GetSelectedDatabaseIds(ids); }
  void GetSelectedDatabaseUuids(std::vector<Poco::UUID>& uuids) { mModel->GetSelectedDatabaseUuids(uuids); }
  bool AreSelectedRowsAllSameType(DataType type) { return mModel->AreSelectedRowsAllSameType(type); }
  // Any thread.
  void RefreshAndSelectDatabaseIds(const SparseSet<long long>& ids) { mModel->RefreshAndSelectDatabaseIds(ids); }
  void SetSearchKeyword(const juce::String& keyword) { mModel->SetSearchKeyword(keyword.toStdString()); }
  juce::String GetSearchKeyword() const { return juce::String::fromUTF8(mModel->GetSearchKeyword().c_str()); }

  // The context menu of a pop-up click, built from the command manager.
  juce::PopupMenu CreateContextMenu() const;

  DatabaseTableModel& GetModel() const { return *mModel; }
  SoundDatabaseViewBase* GetView() const { return mModel->GetView(); }
  SoundDatabaseViewBase::Cache* GetCache() const { return mModel->GetCache(); }
  juce::TableListBox* GetTable() const { return mTable; }

  // Text helpers of the cells.
  static juce::String FilterString(const std::string& text);
  static juce::String GetTypeText(const Record& record);
  static SortCondition MakeSortCondition(int columnId, bool isForwards) {
    return DatabaseTableModel::MakeSortCondition(columnId, isForwards);
  }
  static juce::var ToVar(const DatabaseTableModel::CellValue& value);
  static SparseSet<int> ToSparseSet(const juce::SparseSet<int>& rows);

private:
  // DatabaseTableModel::Display, over the table.
  SparseSet<int> GetSelectedRows() const override;
  void SelectRows(const SparseSet<int>& rows) override;
  void UpdateContent() override;
  DatabaseTableModel::ScrollArea GetScrollArea() const override;
  void ScrollToShowRow(int row) override;
  void Repaint() override;
  bool IsDisplayThread() const override;
  bool IsRefreshPending() const override;
  void PostRefresh() override;

  juce::TableListBox* const mTable;
  Delegate* const mDelegate;
  juce::ApplicationCommandManager* const mCommands;
  std::unique_ptr<DatabaseTableModel> mModel;
  // The model itself is changing the table's content or selection: the
  // selection changes this reports are not someone else's choice.
  bool mModelChangesTable = false;
};

} // namespace Aldervine::Lumenfold
