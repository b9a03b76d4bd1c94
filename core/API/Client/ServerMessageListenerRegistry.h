#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Object/ObjectID.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Aldervine {

// The client's notification listeners, per object id, in registration order.
//
// Dispatch releases the lock around every listener call, so a listener may
// add or remove listeners (itself included) while it is called: removals made
// during a dispatch null the entry and the vector is compacted when the
// outermost dispatch ends; additions are called from the next notification on.
//
// Remove also waits until no call of that listener runs on another thread, so
// its owner may free it as soon as Remove returns. A listener removed from its
// own call (or from any call on the dispatching thread) does not wait for
// itself. Consequence: a listener call must not wait for a thread that is
// removing that listener.
//
// Dispatches may nest (a listener that pumps notifications itself); indices
// stay valid because vectors only grow until the outermost dispatch ends. A
// Close (Clear) during a dispatch ends every dispatch in progress after the
// call that runs.
//
// Lock order: mMutex is taken after the client's directory lock, never
// before it, and is never held during a listener call.
class ServerMessageListenerRegistry {
public:
  ServerMessageListenerRegistry() = default;
  ServerMessageListenerRegistry(const ServerMessageListenerRegistry&) = delete;
  ServerMessageListenerRegistry& operator=(const ServerMessageListenerRegistry&) = delete;

  // While not accepting (a closed client) additions are ignored. Clear stops
  // accepting under the same lock that additions test, so a registration that
  // races with a close cannot survive it.
  void Open();
  // Empties the registry and stops accepting.
  void Clear();

  // Appends unless already registered for the id.
  void Add(const ObjectID& id, ServerMessageListener* listener);
  void Remove(const ObjectID& id, ServerMessageListener* listener);

  // Calls every listener registered for the id when the dispatch began.
  void Notify(const ObjectID& id, const MirxProtocolMessage::ServerPublishMessage& message);

  std::size_t GetNumListeners(const ObjectID& id) const;
  std::size_t GetNumIDs() const;
  int GetDispatchDepth() const;
  bool IsAccepting() const;
  // Removals waiting for a call in progress on another thread.
  std::size_t GetNumWaitingRemovals() const;

private:
  struct InFlightCall {
    ServerMessageListener* listener;
    std::thread::id thread;
  };

  // With mMutex held.
  void CleanupListenerList(const ObjectID& id);
  bool IsBeingCalledElsewhere(ServerMessageListener* listener, std::thread::id self) const;
  void EndCall(ServerMessageListener* listener, std::thread::id self);

  mutable std::mutex mMutex;
  std::map<ObjectID, std::vector<ServerMessageListener*>> mListeners;
  std::set<ObjectID> mIDsToCompact;
  int mDispatchDepth = 0;
  // Bumped by Clear: a dispatch that sees another value stops.
  std::uint64_t mGeneration = 0;
  bool mAccepting = false;
  std::vector<InFlightCall> mCalls;
  std::size_t mNumWaitingRemovals = 0;
  std::condition_variable mCallEnded;
};

} // namespace Aldervine
