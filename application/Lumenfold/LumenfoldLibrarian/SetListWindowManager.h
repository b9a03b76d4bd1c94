#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListChangeQueue.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListDevice.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListEdits.h"
#include "core/Object/ClientObjectListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Aldervine::Lumenfold {

class LibrarianApplication;
class LibrarianSetListComponent;

// Keeps the open set-list editor windows, in opening order, and the slot
// clipboard they share; follows, while an instrument is connected, which set
// list is active on it ("|lumenfold|Set List Select", watched by the manager
// itself) and the 64 slots of that list (the children of "|lumenfold|Set
// List|Items", one slot listener each), and mirrors both into the editors:
// the active list's title ends in " (Active)", and a slot the instrument
// changes becomes a "Change Set List Slot" step in that list's editor.
//
// Threads: everything runs on the message thread except CloseWindow and the
// ObjectValueChanged callbacks (any thread: the device client's thread for
// the instrument's changes, or whichever thread writes a watched value), which
// only append to mQueues and trigger the asynchronous update.
//
// Locks: mQueues' lock is a leaf, held only to append or take a queue. The
// manager holds no lock while it deletes editors, performs actions, calls the
// instrument or stops watching an object: a value written meanwhile (an
// editor's write-back of the active list) appends again without deadlock,
// and ClientObjectListener::SetObject(nullptr), which waits for a callback in
// flight, never waits for a thread that waits for the manager.
class SetListWindowManager : public ClientObjectListener, public juce::AsyncUpdater {
public:
  static constexpr int kNumSlots = kNumSetListSlots;
  static constexpr int kCascadePixels = 25;
  static constexpr int kMinimumWindowSize = 500;
  static constexpr int kMaximumWindowSize = 32000;
  static constexpr const char* kPreferenceKeyPrefix = "SetListWindow";

  // Why a window closes.
  enum class CloseReason {
    kUser,    // the close button, Close Current / Close All: a pending write is made first
    kRemoved, // its set list is being removed (delete, undo of a duplicate, new list or import)
  };

  // Follows one slot of the instrument's active set list.
  class SlotListener : public ClientObjectListener {
  public:
    SlotListener(SetListWindowManager& manager, int slot) : mManager(manager), mSlot(slot) {}
    ~SlotListener() override;
    // Any thread.
    void ObjectValueChanged(Object* object) override;
    int GetSlot() const { return mSlot; }

  private:
    SetListWindowManager& mManager;
    const int mSlot;
  };

  // No windows; 64 slot listeners watching nothing. The editors reach the
  // instrument through `device`, the application's device connection.
  SetListWindowManager(LibrarianApplication& application, DeviceConnection& device);
  // Disconnects; the windows go with it.
  ~SetListWindowManager() override;

  LibrarianApplication& GetApplication() const { return mApplication; }
  SetListDevice& GetDevice() { return mDevice; }
  SlotClipboard& GetSlotClipboard() { return mSlotClipboard; }
  SlotListener& GetSlotListener(int slot) { return *mSlotListeners.at(static_cast<size_t>(slot)); }

  // Watches the instrument's set-list selection and the active list's slots.
  void Connect();
  // Stops watching, deletes every window (pending writes dropped) and
  // empties the clipboard. Queued change codes stay: with no window they do
  // nothing.
  void Disconnect();

  // The open windows, in the order they were opened.
  int GetNumWindows() const { return mWindows.size(); }
  LibrarianSetListWindow* GetWindow(int index) const { return mWindows[index]; }
  // Takes a window into the list.
  void AddWindow(std::unique_ptr<LibrarianSetListWindow> window);
  // The first open window whose set list has this database row id, or null.
  LibrarianSetListWindow* FindWindowForSetList(long long rowId) const;
  // The open editor with this identity (of a drag), or null.
  LibrarianSetListComponent* FindEditor(long long identity) const;
  // Opens a new window for the set list (callers first look for an open one).
  LibrarianSetListWindow* CreateSetListWindow(long long rowId);
  // Brings the set list's window to the front, or opens one.
  LibrarianSetListWindow* OpenSetListWindow(long long rowId);
  // Any thread: the window goes on the message thread. A close by the user
  // makes a pending write first (when connected); any other drops it.
  void CloseWindow(LibrarianSetListWindow* window, CloseReason reason);
  // Deletes every window now (the user's Close All: pending writes made).
  void CloseAllWindows();
  // Deletes every window now, in opening order, pending writes dropped: a
  // backup or a restore starts, whose calls an editor's write must not race.
  void DiscardAllWindows();
  // Makes every pending write now (when connected), as the application quits.
  void FlushPendingWrites();

  // The set-list selection changed. Any thread.
  void ObjectValueChanged(Object* object) override;
  // Closes the windows asked for, then mirrors the queued changes into the
  // editors. Message thread.
  void handleAsyncUpdate() override;

private:
  void AppendCode(SetListChangeCode code);
  void DeleteWindow(LibrarianSetListWindow* window, bool flush);
  void ApplyActiveSetList(long long active);
  void ApplySlotChange(long long active, int slot);
  bool IsConnected() const;

  LibrarianApplication& mApplication;
  SetListDevice mDevice;
  juce::OwnedArray<LibrarianSetListWindow> mWindows;
  std::array<std::unique_ptr<SlotListener>, kNumSlots> mSlotListeners;
  SetListWindowQueues<LibrarianSetListWindow> mQueues;
  SlotClipboard mSlotClipboard;

  // Work on other threads holds the manager weakly and reads it only on the
  // message thread, where it is deleted.
  JUCE_DECLARE_WEAK_REFERENCEABLE(SetListWindowManager)
};

} // namespace Aldervine::Lumenfold
