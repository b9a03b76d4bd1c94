#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"
#include "core/Object/ClientObjectListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <mutex>

namespace Aldervine::Lumenfold {

// Keeps the open set-list editor windows and follows the instrument's set-list
// selection ("|lumenfold|Set List Select", the manager itself) and its 64
// set-list slots (the children of "|lumenfold|Set List|Items", one slot
// listener each). The application attaches it when an instrument is accepted
// and disconnects it when the instrument is gone.
//
// Threads: the window list is used on the message thread only; notifications
// of the followed objects arrive on the device client's thread. mMutex guards
// the attachments; it is taken before a ClientObjectListener's own lock.
class SetListWindowManager : public ClientObjectListener {
public:
  static constexpr int kNumSlots = 64;

  // Follows one slot of the instrument's set list.
  class SlotListener : public ClientObjectListener {
  public:
    explicit SlotListener(int slot) : mSlot(slot) {}
    ~SlotListener() override;
    int GetSlot() const { return mSlot; }

  private:
    const int mSlot;
  };

  // No windows; 64 slot listeners, numbered 0 to 63, none attached.
  SetListWindowManager();
  // Detaches everything and deletes the open windows.
  ~SetListWindowManager() override;

  SlotListener& GetSlotListener(int slot) { return *mSlotListeners.at(static_cast<size_t>(slot)); }

  // Under the mutex: the manager follows the selection object and each slot
  // listener the slot object of its index (null attaches nothing).
  void Attach(boost::intrusive_ptr<Object> setListSelect,
              const std::array<boost::intrusive_ptr<Object>, kNumSlots>& slots);
  // Detaches the manager and its slot listeners and closes every window.
  void Disconnect();

  // The open windows, in the order they were opened.
  int GetNumWindows() const { return mWindows.size(); }
  LibrarianSetListWindow* GetWindow(int index) const { return mWindows[index]; }
  // Takes the window into the list.
  void AddWindow(std::unique_ptr<LibrarianSetListWindow> window);
  // Deletes every open window (each stores its own state as it goes).
  void CloseAllWindows();

private:
  std::mutex mMutex;
  std::array<std::unique_ptr<SlotListener>, kNumSlots> mSlotListeners;
  juce::OwnedArray<LibrarianSetListWindow> mWindows;
};

} // namespace Aldervine::Lumenfold
