#pragma once

#include "application/Lumenfold/Common/DeviceConnection.h"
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
// in which a drag of performances out of the table runs. The filter's and
// the selection's logic is the display-free model's; this component applies
// the user's choices to it and acts on the instrument through the device
// connection it is given.
//
// Threads: everything here runs on the message thread (checked).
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

  // The filter buttons: their texts and data types.
  using ViewType = DatabaseTableModel::ViewType;
  static constexpr int kNumViewTypes = DatabaseTableModel::kNumViewTypes;
  static constexpr const std::array<ViewType, kNumViewTypes>& ViewTypes = DatabaseTableModel::ViewTypes;

  static constexpr int kRowHeight = 15;
  static constexpr int kLayoutSaveDelayMs = 500;
  static constexpr const char* kTableLayoutKey = "TableLayout";
  static constexpr const char* kSetListSelectionKey = "SetListSelection";
  static constexpr const char* kExcludedValueLaneType = DatabaseTableModel::kExcludedValueLaneType;

  // Builds the table, its model over the given view, columns and layout. The
  // device connection (null: none) is where selections on the instrument go;
  // the command manager (null: none) hears of selection changes.
  ListComponent(std::unique_ptr<SoundDatabaseViewBase> view, DeviceConnection* device,
                juce::ApplicationCommandManager* commands);
  ~ListComponent() override;

  void resized() override;

  // Applies the filter button of that index (0 to 6) to the model's view,
  // then clears the search box.
  void SelectViewType(int viewTypeIndex);
  // Selects a performance (5) or a set list (16) on the instrument; objects
  // the instrument lacks are passed over.
  void AuditionItem(long long databaseRowId, int dataType);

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
  void OpenSetListEditor(long long rowId);
  boost::intrusive_ptr<Object> GetDeviceObject(const std::string& path) const;

  DeviceConnection* const mDevice;
  juce::ApplicationCommandManager* const mCommands;
  std::unique_ptr<juce::TableListBox> mTableListBox;
  std::unique_ptr<LibrarianDatabaseListModel> mListModel;
  std::unique_ptr<LookAndFeel> mHeaderLookAndFeel;
  juce::Array<int> mViewDataTypes;
};

} // namespace Aldervine::Lumenfold
