#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListEdits.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListLibraryWatch.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListRefresh.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListSelection.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include "Storage/ObjectInfo.pb.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace Aldervine::Lumenfold {

class LibrarianSetListWindow;
class SetListDevice;
class SetListWindowManager;

// The content of one set-list window: the list's name above its 64 slots in
// four columns of sixteen (A1: to D16:). Slots are selected with the mouse
// and the Select All / Deselect All commands, edited through the commands,
// the shared slot clipboard and drag and drop, each edit one undoable step;
// 100 ms after the last edit the list is written back to the instrument.
// Names follow renames and deletions made elsewhere.
//
// Threads: everything runs on the message thread, except ClearCellNameAsync
// (any thread) and the sound-library notices, which the editor's library
// watch receives on the device client's thread; both only queue refreshes
// (mRefresh, under its own lock) and trigger the asynchronous update.
// Destruction stops the watch first, which waits for a notice in flight.
class LibrarianSetListComponent : public juce::Component,
                                  public juce::ApplicationCommandTarget,
                                  public juce::DragAndDropContainer,
                                  public juce::TextEditor::Listener,
                                  public juce::Timer,
                                  public juce::AsyncUpdater {
public:
  using DatabaseIdAndName = Aldervine::Lumenfold::DatabaseIdAndName;
  static const Poco::UUID& InitPerformanceUuid;
  static constexpr int kWriteDelayMs = 100;
  static constexpr int kDefaultSize = 600;

  class SetListCellBase : public juce::Component, public juce::DragAndDropTarget {
  public:
    SetListCellBase(LibrarianSetListComponent& owner, int index, bool isSpaceBefore);

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    // Applies a drop on this cell to the editor.
    void HandleDrop(const juce::var& description);

    int GetIndex() const { return mIndex; }
    bool IsSpaceBefore() const { return mIsSpaceBefore; }
    bool IsDragOver() const { return mIsDragOver; }

  protected:
    bool mIsDragOver = false;
    const bool mIsSpaceBefore;
    const int mIndex;
    LibrarianSetListComponent& mOwner;
  };

  class SetListCell : public SetListCellBase {
  public:
    SetListCell(LibrarianSetListComponent& owner, int index);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void SetSlotName(const juce::String& name);
    juce::Label& GetTitleLabel() { return mTitleLabel; }
    juce::Label& GetSlotNameLabel() { return mSlotNameLabel; }
    bool IsDragging() const { return mIsDragging; }

  private:
    juce::Label mTitleLabel;
    juce::Label mSlotNameLabel;
    bool mIsDragging = false;
  };

  // Inserting before the slot below it: a thin cell above each slot.
  class SetListSpaceBeforeCell : public SetListCellBase {
  public:
    SetListSpaceBeforeCell(LibrarianSetListComponent& owner, int index);
    void paint(juce::Graphics& g) override;
  };

  // Builds the cells and the name field, registers the commands, loads the
  // list (an alert tells of a failure) and starts following the sound
  // library. Message thread.
  LibrarianSetListComponent(SetListWindowManager& manager, LibrarianSetListWindow* window, long long rowId);
  ~LibrarianSetListComponent() override;

  void paint(juce::Graphics& g) override;
  void resized() override;

  juce::ApplicationCommandTarget* getNextCommandTarget() override;
  void getAllCommands(juce::Array<juce::CommandID>& commands) override;
  void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
  bool perform(const InvocationInfo& info) override;

  // Drains the queued refreshes. Message thread.
  void handleAsyncUpdate() override;
  // Writes the list, then stops. Message thread.
  void timerCallback() override;
  // Commits the name. Message thread.
  void textEditorReturnKeyPressed(juce::TextEditor& editor) override;

  int GetNumSelectedCells() const { return mSelection.GetNumSelected(); }
  // "Set List: " + name, + " (Active)" for the instrument's active list.
  void UpdateWindowName();
  // Plays the first selected slot on the instrument.
  void DoAuditionSelection();
  void DoDeleteCut(bool cut);
  // The slot's performance is gone: it shows the Init Performance and keeps
  // its UUID. Any thread.
  void ClearCellNameAsync(int slot);

  // Stores the list on the instrument now; an alert tells of a failure. An
  // editor whose list did not load never writes.
  void WriteToDatabase();
  // Reads a stored set list; false after a "Read Error" alert.
  static bool ReadSetListFromDatabase(SetListDevice& device, long long rowId, MirxProtocolMessage::ObjectInfo& info,
                                      SetListSlots& slots);

  // --- For the undo actions, the window manager and the drop targets ---
  long long GetRowId() const { return mRowId; }
  const Poco::UUID& GetSetListUuid() const { return mSetListUuid; }
  // Unique among the editors of this process: names the source of a drag.
  long long GetIdentity() const { return mIdentity; }
  bool IsLoaded() const { return mLoaded; }
  bool IsActive() const { return mIsActive; }
  void SetActive(bool active) { mIsActive = active; }
  LibrarianSetListWindow* GetWindow() const { return mWindow; }
  const SetListSlots& GetSlots() const { return mSlots; }
  const SlotSelection& GetSelection() const { return mSelection; }
  const juce::String& GetCommittedName() const { return mCommittedName; }
  juce::TextEditor& GetNameEditor() { return mNameEditor; }
  juce::Label& GetNameLabel() { return mNameLabel; }
  SetListCell& GetCell(int slot) { return *mCells[static_cast<size_t>(slot)]; }
  SetListSpaceBeforeCell& GetSpaceBeforeCell(int slot) { return *mSpaceBeforeCells[static_cast<size_t>(slot)]; }

  // Sets the slots that differ from `slots`, repaints them; the previous
  // slots go to `before` when given.
  void SetSlots(const SetListSlots& slots, SetListSlots* before = nullptr);
  // Exactly slots first .. first + count - 1 selected (none with 0).
  void SetSelectedRange(int first, int count);
  // The name field and the committed name, without an undo step.
  void SetCommittedName(const juce::String& name);
  // (Re)starts the 100 ms before the write.
  void RestartWriteTimer() { startTimer(kWriteDelayMs); }
  bool HasPendingWrite() const { return isTimerRunning(); }
  // Writes now when a write is pending (a close by the user); or forgets it.
  void FlushPendingWrite();
  void DropPendingWrite() { stopTimer(); }
  // One undo step for an edit whose new slots differ from the current ones.
  void PerformEdit(const SlotEdit& edit);
  // Whether the instrument's live slot now holds just what this editor last
  // gave it: the echo of its own write, which must not undo an edit made
  // since. Forget: the instrument has since reported something else there.
  bool IsEchoOfOwnWrite(int slot, long long rowId) const;
  void ForgetOwnWrite(int slot);

  // A mouse-up on a slot cell with these modifiers.
  void CellClicked(int slot, const SlotSelection::Click& click);
  void CellDoubleClicked(int slot);
  // Starts dragging the selected slots (the cell alone when unselected).
  void StartDraggingSlots(SetListCell& cell, const juce::MouseEvent& e);
  // A drop on a slot cell (overwrite) or a gap cell (insert before).
  void HandleDrop(const SetListCellBase& target, const juce::var& description);

private:
  friend class SetListCellBase;

  void ApplySelectionChanges(const SlotSelection::Changes& changes);
  void DeselectAll();
  void ShowSlotMenu();
  bool IsReady() const;
  bool IsEditable() const { return mLoaded && IsReady(); }
  void SetBusy(bool busy);
  void CommandStatusChanged();
  void CopySelection();
  void CutAndShift();
  void Paste(bool insert);
  juce::UndoManager* GetUndoManager();
  SetListDevice& Device();

  SetListWindowManager& mManager;
  std::array<std::unique_ptr<SetListCell>, kNumSetListSlots> mCells;
  std::array<std::unique_ptr<SetListSpaceBeforeCell>, kNumSetListSlots> mSpaceBeforeCells;
  juce::Label mNameLabel;
  juce::TextEditor mNameEditor;
  juce::String mCommittedName;
  // The queue that other threads fill, and the watch that fills it from the
  // sound library's notices (declared after the queue: it goes first).
  SetListRefreshQueue mRefresh;
  std::unique_ptr<SetListLibraryWatch> mLibraryWatch;
  LibrarianSetListWindow* mWindow;
  SlotSelection mSelection; // holds the Shift-click anchor
  SetListSlots mSlots;
  const long long mRowId;
  const long long mIdentity;
  Poco::UUID mSetListUuid;
  bool mIsActive = false;
  // The list loaded: only then does the editor accept edits and write.
  bool mLoaded = false;
  // What the last write gave the instrument: the list's name, and the row
  // ids of the active list's live slots (0: none), to tell its echoes from
  // changes made elsewhere.
  std::optional<std::string> mWrittenName;
  std::array<long long, kNumSetListSlots> mWrittenItems{};

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibrarianSetListComponent)
};

} // namespace Aldervine::Lumenfold
