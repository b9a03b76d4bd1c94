/*
 * Keeps a process-wide registry of DeletedAtShutdown objects under a recursive mutex. Constructors
 * push onto the front and destructors remove themselves. DeleteAllInstances pops and deletes the
 * front one at a time, marking each in inDeletion so that its destructor knows it was already
 * taken off, and then destroys the registry itself.
 */
#include "core/Util/DeletedAtShutdown.h"

#include "core/Util/Logger.h"

#include <algorithm>
#include <list>
#include <mutex>

namespace Aldervine {

namespace {

class Pimpl {
public:
  // Newest at the front.
  std::list<DeletedAtShutdown*> instances;
  // Objects DeleteAllInstances has taken off the list and is deleting now.
  std::list<DeletedAtShutdown*> inDeletion;
  std::recursive_mutex lock;

  static Pimpl* GetInstance();
  static void Destroy();

private:
  static Pimpl* sInstance;
  static bool sAlreadyInside;
  static bool sCreatedOnceAlready;
};

Pimpl* Pimpl::sInstance = nullptr;
bool Pimpl::sAlreadyInside = false;
bool Pimpl::sCreatedOnceAlready = false;

// Created once only: after Destroy every later call fails the LF_BUG check and returns null, so
// objects built or destroyed then are not tracked.
Pimpl* Pimpl::GetInstance() {
  if (sInstance != nullptr)
    return sInstance;
  const bool problem = sAlreadyInside || sCreatedOnceAlready;
  LF_BUG(! problem);
  if (problem)
    return nullptr;
  sAlreadyInside = true;
  sCreatedOnceAlready = true;
  sInstance = new Pimpl();
  sAlreadyInside = false;
  return sInstance;
}

void Pimpl::Destroy() {
  delete sInstance;
  sInstance = nullptr;
}

} // namespace

DeletedAtShutdown::DeletedAtShutdown() {
  Pimpl* registry = Pimpl::GetInstance();
  if (registry == nullptr)
    return;
  std::lock_guard<std::recursive_mutex> guard(registry->lock);
  registry->instances.push_front(this);
}

DeletedAtShutdown::~DeletedAtShutdown() {
  Pimpl* registry = Pimpl::GetInstance();
  if (registry == nullptr)
    return;
  std::lock_guard<std::recursive_mutex> guard(registry->lock);
  // An object being deleted by DeleteAllInstances only clears its mark; it is no longer in
  // instances.
  auto inDeletion = std::find(registry->inDeletion.begin(), registry->inDeletion.end(), this);
  if (inDeletion != registry->inDeletion.end()) {
    registry->inDeletion.erase(inDeletion);
    return;
  }
  auto it = std::find(registry->instances.begin(), registry->instances.end(), this);
  // Checks that this object is in the registry; one found in neither list is left as it is.
  LF_BUG(it != (Pimpl::GetInstance())->instances.end());
  if (it != registry->instances.end())
    registry->instances.erase(it);
}

void DeletedAtShutdown::DeleteAllInstances() {
  Pimpl* registry = Pimpl::GetInstance();
  if (registry == nullptr)
    return;
  for (;;) {
    DeletedAtShutdown* next = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(registry->lock);
      if (registry->instances.empty())
        break;
      // The front is the newest registration, so objects registered during a destructor are
      // deleted next, before the older ones.
      next = registry->instances.front();
      registry->instances.pop_front();
      registry->inDeletion.push_front(next);
    }
    // Deleted outside the lock: a destructor that joins a thread which itself
    // registers or unregisters an object must not deadlock on the registry.
    delete next;
  }
  Pimpl::Destroy();
}

} // namespace Aldervine
