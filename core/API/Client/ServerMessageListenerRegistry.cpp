/*
 * Keeps, per object id, a vector of listener pointers and delivers notifications to them, with all
 * state guarded by mMutex. Notify walks the vector by index and drops the lock around each call.
 * It records each call in mCalls so that a Remove on another thread can wait on mCallEnded until
 * EndCall erases the record. A removal during a dispatch only nulls the slot and queues the id in
 * mIDsToCompact, which the outermost dispatch compacts when mDispatchDepth returns to zero. Clear
 * bumps mGeneration, which every running dispatch tests before each step.
 */
#include "core/API/Client/ServerMessageListenerRegistry.h"

#include "core/Util/Logger.h"
#include "core/Util/STLHelper.h"

#include "API/Message/ServerMessages.pb.h"

#include <algorithm>
#include <exception>

namespace Aldervine {

void ServerMessageListenerRegistry::Open() {
  std::lock_guard<std::mutex> lock(mMutex);
  mAccepting = true;
}

void ServerMessageListenerRegistry::Clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Stopping acceptance and emptying under one lock means an Add waiting on mMutex finds
  // mAccepting false and adds nothing.
  mAccepting = false;
  mListeners.clear();
  mIDsToCompact.clear();
  // A running Notify sees the new generation at its next step and stops, so it never walks vectors
  // this call has just emptied.
  ++mGeneration;
  // The depth is left to the dispatches still unwinding (only a close from
  // inside a listener call leaves any); each one lowers it on its way out.
}

void ServerMessageListenerRegistry::Add(const ObjectID& id, ServerMessageListener* listener) {
  if (listener == nullptr)
    return;
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mAccepting)
    return;
  // operator[] creates the id's vector on first use; push_back_unique keeps one slot per listener
  // per id.
  STLHelper::push_back_unique(mListeners[id], listener);
}

void ServerMessageListenerRegistry::Remove(const ObjectID& id, ServerMessageListener* listener) {
  if (listener == nullptr)
    return;
  std::unique_lock<std::mutex> lock(mMutex);
  auto entry = mListeners.find(id);
  if (entry != mListeners.end()) {
    std::vector<ServerMessageListener*>& listeners = entry->second;
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end()) {
      // Outside any dispatch the slot is erased at once and an emptied id leaves the map. During a
      // dispatch the slot is only nulled, so the indices that running dispatches hold still point
      // to the same listeners.
      if (mDispatchDepth == 0) {
        listeners.erase(it);
        if (listeners.empty())
          mListeners.erase(entry);
      } else {
        *it = nullptr;
        mIDsToCompact.insert(id);
      }
    }
  }
  // Even on a closed client: a close from inside a listener call leaves that
  // call running while its owner may already be going away.
  const std::thread::id self = std::this_thread::get_id();
  // Runs whether or not the listener was found. The wait releases mMutex, and the predicate is
  // tested again after each EndCall wakes it. Calls on this thread are ignored, so a listener
  // removing itself does not wait for itself.
  if (IsBeingCalledElsewhere(listener, self)) {
    ++mNumWaitingRemovals;
    mCallEnded.wait(lock, [&] { return !IsBeingCalledElsewhere(listener, self); });
    --mNumWaitingRemovals;
  }
}

void ServerMessageListenerRegistry::Notify(const ObjectID& id,
                                           const MirxProtocolMessage::ServerPublishMessage& message) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mMutex);
  auto entry = mListeners.find(id);
  if (entry == mListeners.end())
    return;
  ++mDispatchDepth;
  const std::uint64_t generation = mGeneration;
  // n is the count when the dispatch began: listeners appended later lie beyond it and get no call
  // from this dispatch.
  const std::size_t n = entry->second.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Looked up again each step: a nested dispatch or a close may have
    // changed the map while the lock was released.
    if (generation != mGeneration)
      break;
    entry = mListeners.find(id);
    // A missing id or a vector shorter than i ends the dispatch instead of reading out of range.
    if (entry == mListeners.end() || i >= entry->second.size())
      break;
    ServerMessageListener* listener = entry->second[i];
    if (listener == nullptr)
      continue;
    // Recorded before the lock is released, so a Remove on another thread that runs during the
    // call sees it and waits.
    mCalls.push_back(InFlightCall{listener, self});
    lock.unlock();
    try {
      listener->ServerMessageReceived(message);
    } catch (const std::exception& e) {
      // Nothing may end the notification thread; the other listeners still
      // get the message.
      LF_LOG("Exception in a notification listener (kind %d): %s", static_cast<int>(message.server_message_type_case()),
             e.what());
    } catch (...) {
      LF_LOG("Exception in a notification listener (kind %d)", static_cast<int>(message.server_message_type_case()));
    }
    lock.lock();
    // Relocked first, since EndCall edits mCalls.
    EndCall(listener, self);
  }
  // Only the outermost dispatch compacts; a nested one returns with the nulled slots in place
  // because outer dispatches still index those vectors. A Notify for an unknown id returns before
  // raising the depth.
  if (--mDispatchDepth == 0) {
    for (const ObjectID& compact : mIDsToCompact)
      CleanupListenerList(compact);
    mIDsToCompact.clear();
  }
}

void ServerMessageListenerRegistry::CleanupListenerList(const ObjectID& id) {
  auto entry = mListeners.find(id);
  if (entry == mListeners.end())
    return;
  std::vector<ServerMessageListener*>& listeners = entry->second;
  listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
  if (listeners.empty())
    mListeners.erase(entry);
}

bool ServerMessageListenerRegistry::IsBeingCalledElsewhere(ServerMessageListener* listener,
                                                           std::thread::id self) const {
  for (const InFlightCall& call : mCalls)
    if (call.listener == listener && call.thread != self)
      return true;
  return false;
}

void ServerMessageListenerRegistry::EndCall(ServerMessageListener* listener, std::thread::id self) {
  // Searched from the back, so with nested dispatches on one thread the newest record of the
  // listener is removed; std::next(it).base() is the forward iterator to the element that it
  // refers to.
  for (auto it = mCalls.rbegin(); it != mCalls.rend(); ++it) {
    if (it->listener == listener && it->thread == self) {
      mCalls.erase(std::next(it).base());
      break;
    }
  }
  // notify_all, since several removals on different threads may be waiting for different
  // listeners.
  mCallEnded.notify_all();
}

std::size_t ServerMessageListenerRegistry::GetNumListeners(const ObjectID& id) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto entry = mListeners.find(id);
  if (entry == mListeners.end())
    return 0;
  // Nulled slots awaiting compaction are not counted.
  return static_cast<std::size_t>(
      std::count_if(entry->second.begin(), entry->second.end(), [](auto* l) { return l != nullptr; }));
}

std::size_t ServerMessageListenerRegistry::GetNumIDs() const {
  std::lock_guard<std::mutex> lock(mMutex);
  // Includes ids whose vectors hold only nulled slots until the outermost dispatch compacts them.
  return mListeners.size();
}

int ServerMessageListenerRegistry::GetDispatchDepth() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDispatchDepth;
}

std::size_t ServerMessageListenerRegistry::GetNumWaitingRemovals() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mNumWaitingRemovals;
}

bool ServerMessageListenerRegistry::IsAccepting() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mAccepting;
}

} // namespace Aldervine
