#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"

namespace Aldervine::Lumenfold {

SetListWindowManager::SlotListener::~SlotListener() {
  SetObject(nullptr);
}

SetListWindowManager::SetListWindowManager() {
  for (int slot = 0; slot < kNumSlots; ++slot)
    mSlotListeners[static_cast<size_t>(slot)] = std::make_unique<SlotListener>(slot);
}

SetListWindowManager::~SetListWindowManager() {
  SetObject(nullptr);
  Disconnect();
}

void SetListWindowManager::Attach(boost::intrusive_ptr<Object> setListSelect,
                                  const std::array<boost::intrusive_ptr<Object>, kNumSlots>& slots) {
  const std::lock_guard<std::mutex> lock(mMutex);
  SetObject(std::move(setListSelect));
  for (size_t slot = 0; slot < slots.size(); ++slot)
    mSlotListeners[slot]->SetObject(slots[slot]);
}

void SetListWindowManager::Disconnect() {
  {
    const std::lock_guard<std::mutex> lock(mMutex);
    SetObject(nullptr);
    for (auto& listener : mSlotListeners)
      listener->SetObject(nullptr);
  }
  CloseAllWindows();
}

void SetListWindowManager::AddWindow(std::unique_ptr<LibrarianSetListWindow> window) {
  mWindows.add(window.release());
}

void SetListWindowManager::CloseAllWindows() {
  mWindows.clear(true);
}

} // namespace Aldervine::Lumenfold
