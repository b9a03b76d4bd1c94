#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianDatabaseListModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Aldervine::Lumenfold {

// The database table of the main window: its columns, look and saved layout,
// what selection and double-clicks do on the instrument, and the filter that
// limits the view to one kind of item. It owns the table and the table's
// model (which owns the database view), and it is the drag-and-drop container
// in which a drag of performances out of the table runs.
class LibrarianMainComponent::ListComponent : public juce::Component,
                                              public juce::DragAndDropContainer,
                                              public LibrarianDatabaseListModel::Delegate,
                                              public juce::TableHeaderComponent::Listener,
                                              public juce::Timer {
public:
  // The table's look: the header's columns and the scroll bars.
  class LookAndFeel : public juce::LookAndFeel_V4 {
  public:
    LookAndFeel();
    ~LookAndFeel() override;
    void drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;
  };

  // One filter button: its text, the data type it stands for (-1 for the
  // buttons of several types) and the data types it lists.
  struct ViewType {
    const char* mName;
    int mDataType;
  };
  static constexpr int kNumViewTypes = 7;
  static const std::array<ViewType, kNumViewTypes> ViewTypes;

  static constexpr int kRowHeight = 15;
  static constexpr int kLayoutSaveDelayMs = 500;
  static constexpr const char* kTableLayoutKey = "TableLayout";
  static constexpr const char* kSetListSelectionKey = "SetListSelection";
  static constexpr const char* kExcludedValueLaneType = "Volume Lane";

  // Builds the table, its model over the given view, columns and layout.
  explicit ListComponent(std::unique_ptr<SoundDatabaseViewBase> view);
  ~ListComponent() override;

  void resized() override;

  // Applies the filter button of that index (0 to 6) to the model's view.
  void SelectViewType(int viewTypeIndex);
  // Selects a performance (5) or a set list (16) on the instrument.
  static void AuditionItem(long long databaseRowId, int dataType);

  void DatabaseSelectedRowsChanged(int lastRowSelected) override;
  void DatabaseCellDoubleClicked(int row, int columnId, const juce::MouseEvent& e) override;
  void tableColumnsChanged(juce::TableHeaderComponent* header) override;
  void tableColumnsResized(juce::TableHeaderComponent* header) override;
  void tableSortOrderChanged(juce::TableHeaderComponent* header) override;
  void timerCallback() override;

  juce::TableListBox& GetTable() { return *mTableListBox; }
  LibrarianDatabaseListModel& GetListModel() { return *mListModel; }
  const juce::Array<int>& GetViewDataTypes() const { return mViewDataTypes; }

private:
  // The main window's parts, reached through the component hierarchy.
  LibrarianMainComponent* GetOwner() const;
  void InspectCurrentSelection() const;
  void ClearSearch() const;
  // The record of a database row id as the view holds it now, or null.
  const LibrarianDatabaseListModel::Record* ReadRecordOfRowId(long long rowId);
  void OpenSetListEditor(long long rowId);

  std::unique_ptr<juce::TableListBox> mTableListBox;
  std::unique_ptr<LibrarianDatabaseListModel> mListModel;
  std::unique_ptr<LookAndFeel> mHeaderLookAndFeel;
  juce::Array<int> mViewDataTypes;
};

} // namespace Aldervine::Lumenfold
