/*
 * Mirrors the instrument's set-list state into the open set-list editor windows. The selection
 * object, watched by the manager, and one SlotListener per slot may fire on any thread. Their
 * callbacks only queue a change code in mQueues and trigger the asynchronous update.
 * handleAsyncUpdate, on the message thread, first deletes the windows whose close was queued, then
 * reads the active row id from the selection and applies each queued code in order. Connect has to
 * run before anything is mirrored, and Disconnect and the destructor undo it.
 */
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"

#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListStorage.h"

namespace Aldervine::Lumenfold {

SetListWindowManager::SlotListener::~SlotListener() {
  // Waits for a callback in flight while this listener is still whole.
  SetObject(nullptr);
}

// Only records which slot changed; the slot's value is read later, on the message thread, from the
// listener's object.
void SetListWindowManager::SlotListener::ObjectValueChanged(Object*) {
  mManager.AppendCode({SetListChangeCode::kSlotChanged, mSlot});
}

// Every listener is created here, so mSlotListeners holds no null entry until the destructor
// resets them. None watches an object until Connect.
SetListWindowManager::SetListWindowManager(LibrarianApplication& application, DeviceConnection& device)
    : mApplication(application), mDevice(device) {
  for (int slot = 0; slot < kNumSlots; ++slot)
    mSlotListeners[static_cast<size_t>(slot)] = std::make_unique<SlotListener>(*this, slot);
}

// Watching stops before the listeners and windows go, so no callback can queue work for them.
// Disconnect deletes the windows with their pending writes dropped. cancelPendingUpdate then drops
// any update those callbacks had already triggered.
SetListWindowManager::~SetListWindowManager() {
  LF_CHECK_MESSAGE_THREAD();
  SetObject(nullptr);
  Disconnect();
  for (auto& listener : mSlotListeners)
    listener.reset();
  cancelPendingUpdate();
}

bool SetListWindowManager::IsConnected() const {
  return mApplication.IsConnected() && mDevice.IsConnected();
}

// Several triggers before the update runs collapse into one handleAsyncUpdate, which takes every
// queued code at once.
void SetListWindowManager::AppendCode(SetListChangeCode code) {
  mQueues.AppendCode(code);
  triggerAsyncUpdate();
}

void SetListWindowManager::ObjectValueChanged(Object*) {
  AppendCode({SetListChangeCode::kActiveSetListChanged, 0});
}

// Every entry of slots starts null. When the set list or its "Items" child is missing, every
// listener is handed null and stops watching. Otherwise listener i watches child i.
void SetListWindowManager::Connect() {
  LF_CHECK_MESSAGE_THREAD();
  SetObject(mDevice.GetObject(kSetListSelectPath));
  std::array<boost::intrusive_ptr<Object>, kNumSlots> slots;
  if (auto setList = mDevice.GetObject(kSetListPath)) {
    if (Object* items = setList->GetMutableChildObject("Items")) {
      for (int slot = 0; slot < kNumSlots; ++slot)
        slots[static_cast<size_t>(slot)] = items->GetMutableChildObject(slot);
    }
  }
  for (size_t slot = 0; slot < slots.size(); ++slot)
    mSlotListeners[slot]->SetObject(slots[slot]);
}

void SetListWindowManager::Disconnect() {
  LF_CHECK_MESSAGE_THREAD();
  SetObject(nullptr);
  for (auto& listener : mSlotListeners)
    if (listener != nullptr)
      listener->SetObject(nullptr);
  // Close requests for the windows going now must not reach windows made
  // later at the same address.
  mQueues.TakeCloses();
  // Deleted from the last window backwards, with each pending write dropped.
  while (!mWindows.isEmpty())
    DeleteWindow(mWindows.getLast(), false);
  mSlotClipboard.clear();
}

void SetListWindowManager::AddWindow(std::unique_ptr<LibrarianSetListWindow> window) {
  LF_CHECK_MESSAGE_THREAD();
  mWindows.add(window.release());
}

LibrarianSetListWindow* SetListWindowManager::FindWindowForSetList(long long rowId) const {
  for (auto* window : mWindows)
    if (window->GetSetListRowId() == rowId)
      return window;
  return nullptr;
}

LibrarianSetListComponent* SetListWindowManager::FindEditor(long long identity) const {
  for (auto* window : mWindows)
    if (auto* editor = window->GetEditor(); editor != nullptr && editor->GetIdentity() == identity)
      return editor;
  return nullptr;
}

// The window owns its editor through setContentOwned, and mWindows owns the window once AddWindow
// takes it.
LibrarianSetListWindow* SetListWindowManager::CreateSetListWindow(long long rowId) {
  LF_CHECK_MESSAGE_THREAD();
  auto window = std::make_unique<LibrarianSetListWindow>("Set List", this);
  auto* editor = new LibrarianSetListComponent(*this, window.get(), rowId);
  editor->setSize(LibrarianSetListComponent::kDefaultSize, LibrarianSetListComponent::kDefaultSize);
  window->setContentOwned(editor, true);
  window->setResizable(true, true);
  window->centreWithSize(window->getWidth(), window->getHeight());

  // The n-th window open at once keeps its place under key n; without one,
  // windows opened one after another cascade.
  const int n = mWindows.size();
  // n is the count before this window is added. With two windows open, the new one uses key
  // "SetListWindow2". Without a saved state it is moved 50 px right and down from the centred
  // position.
  window->SetPreferenceKey(kPreferenceKeyPrefix + juce::String(n));
  // With no user settings the state is empty, so the window cascades.
  const juce::String state = mApplication.GetUserSettings() != nullptr
                                 ? mApplication.GetUserSettings()->getValue(window->GetPreferenceKey())
                                 : juce::String();
  if (state.isEmpty())
    window->setTopLeftPosition(window->getX() + kCascadePixels * n, window->getY() + kCascadePixels * n);
  else
    window->restoreWindowStateFromString(state);

  if (auto* commands = mApplication.GetCommandManager())
    window->addKeyListener(commands->getKeyMappings());
  window->setVisible(true);
  window->setResizeLimits(kMinimumWindowSize, kMinimumWindowSize, kMaximumWindowSize, kMaximumWindowSize);
  auto* created = window.get();
  AddWindow(std::move(window));
  return created;
}

LibrarianSetListWindow* SetListWindowManager::OpenSetListWindow(long long rowId) {
  LF_CHECK_MESSAGE_THREAD();
  if (auto* window = FindWindowForSetList(rowId)) {
    window->toFront(true);
    return window;
  }
  return CreateSetListWindow(rowId);
}

// Runs on any thread and only queues the close. The window may already be gone when the queue is
// handled, which is why handleAsyncUpdate checks mWindows before deleting.
void SetListWindowManager::CloseWindow(LibrarianSetListWindow* window, CloseReason reason) {
  mQueues.AppendClose(window, reason == CloseReason::kUser);
  triggerAsyncUpdate();
}

// A pending write is made only when flushing was asked for and the instrument is connected.
// Otherwise it is dropped, so deleting the editor sends nothing.
void SetListWindowManager::DeleteWindow(LibrarianSetListWindow* window, bool flush) {
  if (auto* editor = window->GetEditor()) {
    if (flush && IsConnected())
      editor->FlushPendingWrite();
    else
      editor->DropPendingWrite();
  }
  mWindows.removeObject(window, true);
}

void SetListWindowManager::CloseAllWindows() {
  LF_CHECK_MESSAGE_THREAD();
  // Queued closes are taken first so that none later names a window deleted here.
  mQueues.TakeCloses();
  while (!mWindows.isEmpty())
    DeleteWindow(mWindows.getFirst(), true);
}

void SetListWindowManager::DiscardAllWindows() {
  LF_CHECK_MESSAGE_THREAD();
  mQueues.TakeCloses();
  while (!mWindows.isEmpty())
    DeleteWindow(mWindows.getFirst(), false);
}

// While disconnected nothing is written and the pending writes stay in the editors.
void SetListWindowManager::FlushPendingWrites() {
  LF_CHECK_MESSAGE_THREAD();
  if (!IsConnected())
    return;
  for (auto* window : mWindows)
    if (auto* editor = window->GetEditor())
      editor->FlushPendingWrite();
}

void SetListWindowManager::handleAsyncUpdate() {
  LF_CHECK_MESSAGE_THREAD();
  // Taken out first and worked on with no lock held: a flush of a closing
  // editor that writes the active list appends codes again.
  for (const auto& close : mQueues.TakeCloses())
    if (mWindows.contains(close.mWindow))
      DeleteWindow(close.mWindow, close.mFlush);

  const auto selection = GetObject();
  // Windows asked to close are gone by now even when there is no selection.
  if (selection == nullptr)
    return; // disconnected: the codes stay queued
  const auto value = selection->GetValue();
  // A selection value that is not a 64-bit integer counts as row id 0, compared with the editors'
  // row ids like any other.
  const long long active = value.GetKind() == ParameterValue::kInt64 ? value.GetInt64() : 0;
  for (const auto& code : mQueues.TakeCodes()) {
    if (code.mKind == SetListChangeCode::kActiveSetListChanged)
      ApplyActiveSetList(active);
    else if (code.mKind == SetListChangeCode::kSlotChanged)
      ApplySlotChange(active, code.mSlot);
  }
}

// Every editor is updated, not only the active one, so the editor that lost the active state loses
// its " (Active)" title too.
void SetListWindowManager::ApplyActiveSetList(long long active) {
  for (auto* window : mWindows) {
    if (auto* editor = window->GetEditor()) {
      editor->SetActive(editor->GetRowId() == active);
      editor->UpdateWindowName();
    }
  }
}

// A slot change reaches only the window of the active list, and only once its editor has loaded.
// Out-of-range slots are ignored.
void SetListWindowManager::ApplySlotChange(long long active, int slot) {
  if (!IsSlotIndex(slot))
    return;
  auto* window = FindWindowForSetList(active);
  auto* editor = window != nullptr ? window->GetEditor() : nullptr;
  if (editor == nullptr || !editor->IsLoaded())
    return;
  const auto object = mSlotListeners[static_cast<size_t>(slot)]->GetObject();
  if (object == nullptr)
    return;
  const auto value = object->GetValue();
  const long long rowId = value.GetKind() == ParameterValue::kInt64 ? value.GetInt64() : 0;
  // The editor's own write coming back may arrive after the user edited the
  // slot again; it changes nothing.
  if (editor->IsEchoOfOwnWrite(slot, rowId))
    return;
  // The slot's record of the editor's own write is cleared before the instrument's different value
  // is applied.
  editor->ForgetOwnWrite(slot);
  Poco::UUID uuid;
  // A row id the device cannot map to a UUID leaves the slot unchanged in the editor.
  if (!mDevice.GetUuidForRowId(rowId, uuid))
    return;
  // The slot's name comes from the object's string form and its UUID from the device. An edit is
  // applied only when ChangeSlotFromInstrument returns one.
  const DatabaseIdAndName content{object->ValueToString(false), uuid};
  if (const auto edit = ChangeSlotFromInstrument(editor->GetSlots(), slot, content))
    editor->PerformEdit(*edit);
}

} // namespace Aldervine::Lumenfold
