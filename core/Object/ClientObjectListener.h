#pragma once

#include "core/Object/Object.h"

#include <boost/intrusive_ptr.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Aldervine {

// Follows exactly one object: keeps it alive through an intrusive pointer,
// listens to it, and lets go of it when it is deleted. ObjectDeleted arrives on
// the device client's notification thread while SetObject and the destructor
// run on the message thread, so the followed object is guarded by a mutex and
// the destructor waits for an ObjectDeleted still running elsewhere.
//
// A subclass must call SetObject(nullptr) first thing in its own destructor:
// a notification may be calling one of its overrides on another thread, and
// only that call waits for it while the subclass is still whole.
//
// Lock order: mMutex is never held while calling into an object (listener
// registration, reference counting); it is a leaf.
class ClientObjectListener : public Object::Listener {
public:
  ClientObjectListener() = default;
  ClientObjectListener(const ClientObjectListener&) = delete;
  ClientObjectListener& operator=(const ClientObjectListener&) = delete;
  // Stops listening and gives back the reference.
  ~ClientObjectListener() override;

  // Follows another object, or none with a null pointer.
  void SetObject(boost::intrusive_ptr<Object> object);

  // Lets go of the followed object (the object drops its listeners itself).
  void ObjectDeleted(Object* object) override;

  // The followed object, or null.
  boost::intrusive_ptr<Object> GetObject() const;

private:
  mutable std::mutex mMutex;
  boost::intrusive_ptr<Object> mObject;
  // Threads now inside ObjectDeleted; the destructor waits for the others.
  std::vector<std::thread::id> mDeletionsInProgress;
  std::condition_variable mDeletionEnded;
};

} // namespace Aldervine
