#include "core/Object/ClientObjectListener.h"

#include <algorithm>

namespace Aldervine {

ClientObjectListener::~ClientObjectListener() {
  boost::intrusive_ptr<Object> followed;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    followed.swap(mObject);
  }
  if (followed)
    followed->RemoveListener(this); // waits for a callback of ours running on another thread
  followed.reset();

  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mMutex);
  mDeletionEnded.wait(lock, [&] {
    return std::none_of(mDeletionsInProgress.begin(), mDeletionsInProgress.end(),
                        [&](std::thread::id t) { return t != self; });
  });
}

void ClientObjectListener::SetObject(boost::intrusive_ptr<Object> object) {
  boost::intrusive_ptr<Object> previous;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (object == mObject)
      return;
    previous = mObject;
    mObject = object;
  }
  if (previous)
    previous->RemoveListener(this);
  if (object)
    object->AddListener(this);
  // previous and object give back their references here, outside the lock.
}

void ClientObjectListener::ObjectDeleted(Object* object) {
  const std::thread::id self = std::this_thread::get_id();
  boost::intrusive_ptr<Object> released;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeletionsInProgress.push_back(self);
    // SetObject may already have moved on to another object on another thread.
    if (mObject.get() == object)
      released.swap(mObject);
  }
  released.reset();
  std::lock_guard<std::mutex> lock(mMutex);
  mDeletionsInProgress.erase(std::find(mDeletionsInProgress.begin(), mDeletionsInProgress.end(), self));
  mDeletionEnded.notify_all();
}

boost::intrusive_ptr<Object> ClientObjectListener::GetObject() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mObject;
}

} // namespace Aldervine
