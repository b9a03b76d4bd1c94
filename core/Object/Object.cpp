/*
 * Implements Object's notification, registration and tree helpers. Every Notify method goes
 * through NotifyListeners, which records the notification and each listener call in sInFlight
 * under sListenersMutex, and releases the mutex around each call. Guards end those records even
 * when a call throws. RemoveListener and the destructor wait on sInFlightEnded until no matching
 * record from another thread remains. Removals made while any notification runs only null entries
 * and list the object for the outermost notification to compact.
 */
#include "core/Object/Object.h"

#include "core/Parameter/ParameterDescriptor.h"
#include "core/Util/Logger.h"
#include "core/Util/STLHelper.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

namespace Aldervine {

std::mutex Object::sListenersMutex;
// Counts the notifications running in the whole process, nested ones included; while it is above
// zero, removals null entries instead of erasing them, so no running index loop sees entries
// shift.
int Object::sNumActiveNotifications = 0;
Object::Listener* Object::sGlobalListener = nullptr;

namespace {

// All guarded by Object::sListenersMutex.

// Objects whose listener vector holds nulled entries awaiting compaction.
std::set<const Object*> sObjectWaitingForListenerCleanup;

// What runs with the mutex released: a call of one listener by one object on
// one thread, or (listener null) a whole notification of that object. Removal
// waits for the first kind, destruction for the second.
struct InFlight {
  const Object* object;
  const Object::Listener* listener;
  std::thread::id thread;
};
std::vector<InFlight> sInFlight;
std::condition_variable sInFlightEnded;

// The caller holds sListenersMutex. Records are not unique: a listener that notifies the same
// object again on the same thread pushes a second matching record.
void BeginInFlight(const Object* object, const Object::Listener* listener) {
  sInFlight.push_back(InFlight{object, listener, std::this_thread::get_id()});
}

// Searches from the back so the newest matching record of this thread ends first, keeping nested
// records in reverse order of their start. notify_all wakes removals and destructors alike; each
// rechecks its own predicate.
void EndInFlight(const Object* object, const Object::Listener* listener) {
  const std::thread::id self = std::this_thread::get_id();
  for (auto it = sInFlight.rbegin(); it != sInFlight.rend(); ++it) {
    if (it->object == object && it->listener == listener && it->thread == self) {
      sInFlight.erase(std::next(it).base());
      break;
    }
  }
  sInFlightEnded.notify_all();
}

// Records of the calling thread are ignored, so a listener removing itself inside its own
// callback, or an object destroyed inside its own notification, does not wait forever for itself.
bool RunsElsewhere(const Object* object, const Object::Listener* listener) {
  const std::thread::id self = std::this_thread::get_id();
  for (const InFlight& f : sInFlight)
    if (f.object == object && f.listener == listener && f.thread != self)
      return true;
  return false;
}


} // namespace

Object::Object() = default;

Object::~Object() {
  NotifyObjectDeleted();
  std::unique_lock<std::mutex> lock(sListenersMutex);
  // A notification of this object running on another thread still walks its
  // listener vector: let it finish before the vector goes.
  sInFlightEnded.wait(lock, [this] { return !RunsElsewhere(this, nullptr); });
  // Left in the set, this object's freed vector would be compacted by the outermost notification.
  sObjectWaitingForListenerCleanup.erase(this);
  mListeners.reset();
}

// ---------------------------------------------------------------------------
// Notification

template <class Call>
void Object::NotifyListeners(const Call& call) {
  std::unique_lock<std::mutex> lock(sListenersMutex);
  // Counted before any listener runs, so removals made by the callbacks below only null entries.
  ++sNumActiveNotifications;
  BeginInFlight(this, nullptr);

  // Relocks and ends the bookkeeping of one call, also when it throws.
  struct CallGuard {
    std::unique_lock<std::mutex>& lock;
    const Object* object;
    const Listener* listener;
    ~CallGuard() {
      lock.lock();
      EndInFlight(object, listener);
    }
  };
  struct NotificationGuard {
    std::unique_lock<std::mutex>& lock;
    const Object* object;
    ~NotificationGuard() {
      if (!lock.owns_lock())
        lock.lock();
      EndInFlight(object, nullptr);
      // Compaction waits for the last notification anywhere, since any object's loop may be
      // indexing its vector. Example: while A notifies, a listener removes itself from B; B's
      // entry is nulled and B listed, and B's vector is compacted when A's notification ends and
      // the count reaches 0.
      if (--sNumActiveNotifications == 0) {
        for (const Object* waiting : sObjectWaitingForListenerCleanup)
          if (waiting->mListeners)
            waiting->mListeners->erase(std::remove(waiting->mListeners->begin(), waiting->mListeners->end(), nullptr),
                                       waiting->mListeners->end());
        sObjectWaitingForListenerCleanup.clear();
      }
    }
  } notificationGuard{lock, this};

  if (mListeners) {
    // Entries appended by callbacks (index n and later) are not called; the
    // vector may move, so entry i is read afresh each time.
    const std::size_t n = mListeners->size();
    for (std::size_t i = 0; i < n; ++i) {
      Listener* listener = (*mListeners)[i];
      if (listener == nullptr)
        continue;
      // Recorded before the mutex is released, so a RemoveListener that takes the mutex during the
      // call sees the record and waits until CallGuard ends it at the end of this iteration.
      BeginInFlight(this, listener);
      CallGuard callGuard{lock, this, listener};
      lock.unlock();
      call(listener);
    }
  }
  // The global listener is read once under the mutex and heard last, and only by objects that set
  // mNotifyGlobalListener.
  if (Listener* global = sGlobalListener; global != nullptr && mNotifyGlobalListener) {
    BeginInFlight(this, global);
    CallGuard callGuard{lock, this, global};
    lock.unlock();
    call(global);
  }
}

void Object::NotifyObjectDeleted() {
  // Listeners hear ObjectDeleted first; RemoveAllListeners then drops them, so no later
  // notification reaches them.
  NotifyListeners([this](Listener* l) { l->ObjectDeleted(this); });
  RemoveAllListeners();
}

void Object::NotifyObjectEnablementChanged() {
  NotifyListeners([this](Listener* l) { l->ObjectEnablementChanged(this); });
}

void Object::NotifyObjectRenamed() {
  NotifyListeners([this](Listener* l) { l->ObjectRenamed(this); });
}

void Object::NotifyObjectValueAboutToChange() {
  NotifyListeners([this](Listener* l) { l->ObjectValueAboutToChange(this); });
}

void Object::NotifyObjectValueChanged() {
  NotifyListeners([this](Listener* l) { l->ObjectValueChanged(this); });
}

void Object::NotifyObjectValueDescriptorReassigned() {
  NotifyListeners([this](Listener* l) { l->ObjectValueDescriptorReassigned(this); });
}

void Object::NotifyObjectInfoChanged() {
  NotifyListeners([this](Listener* l) { l->ObjectInfoChanged(this); });
}

void Object::NotifyObjectDatabaseIdChanged() {
  NotifyListeners([this](Listener* l) { l->ObjectDatabaseIdChanged(this); });
}

void Object::NotifyChildChanged(int index, Object* child) {
  NotifyListeners([this, index, child](Listener* l) { l->ChildChanged(this, index, child); });
}

void Object::NotifyChildAdded(int index, int count) {
  NotifyListeners([this, index, count](Listener* l) { l->ChildAdded(this, index, count); });
}

void Object::NotifyChildRemoved(int index, int count) {
  NotifyListeners([this, index, count](Listener* l) { l->ChildRemoved(this, index, count); });
}

void Object::NotifyChildRearranged(const std::vector<int>& order) {
  // Our own copy: the caller's vector may change while listeners run.
  const std::vector<int> copy(order);
  NotifyListeners([this, &copy](Listener* l) { l->ChildRearranged(this, copy); });
}

// ---------------------------------------------------------------------------
// Registration

void Object::AddListener(Listener* listener) const {
  std::lock_guard<std::mutex> lock(sListenersMutex);
  if (!mListeners)
    mListeners = std::make_unique<std::vector<Listener*>>();
  STLHelper::push_back_unique(*mListeners, listener);
}

void Object::RemoveListener(Listener* listener) const {
  std::unique_lock<std::mutex> lock(sListenersMutex);
  if (mListeners) {
    auto it = std::find(mListeners->begin(), mListeners->end(), listener);
    if (it != mListeners->end()) {
      // Erasing is allowed only when no notification anywhere is indexing a vector; otherwise the
      // slot is nulled and compacted later.
      if (sNumActiveNotifications <= 0) {
        mListeners->erase(it);
      } else {
        *it = nullptr;
        sObjectWaitingForListenerCleanup.insert(this);
      }
    }
  }
  // Waits even when the listener was not found, since RemoveAllListeners may have nulled it during
  // a running call. Example: thread A is inside L's ObjectValueChanged for this object; thread B's
  // RemoveListener(L) blocks until A's CallGuard ends the record and signals.
  sInFlightEnded.wait(lock, [this, listener] { return !RunsElsewhere(this, listener); });
}

void Object::RemoveAllListeners() const {
  // Unlike RemoveListener it does not wait for calls running on other threads; the destructor
  // waits afterwards for whole notifications of this object.
  std::lock_guard<std::mutex> lock(sListenersMutex);
  if (!mListeners)
    return;
  if (sNumActiveNotifications <= 0) {
    mListeners->clear();
  } else {
    std::fill(mListeners->begin(), mListeners->end(), nullptr);
    sObjectWaitingForListenerCleanup.insert(this);
  }
}

// ---------------------------------------------------------------------------
// Name and value text

bool Object::IsValidName(const char* name) const {
  return name != nullptr && std::strchr(name, '|') == nullptr && std::strchr(name, '\n') == nullptr;
}

void Object::SetName(const char* newName) {
  // Names can come from the instrument: report and refuse, never stop.
  if (!LF_BUG_SOFT(IsValidName(newName)))
    return;
  const char* current = GetName();
  // A null current name counts as different, so the first name is always stored and announced.
  if (current != nullptr && std::strcmp(current, newName) == 0)
    return;
  SetNameInternal(newName);
  NotifyObjectRenamed();
}

std::string Object::ConvertValueToTextWithUnit(const ParameterValue& value) const {
  std::string text = ConvertValueToText(value);
  const std::string unit = GetParameterDescriptor().GetUnitText();
  // Example: text 50 stays 50 without a unit, becomes 50% with %, and 50 ms with ms.
  if (unit.empty())
    return text;
  if (unit == "%")
    return text + unit;
  return text + " " + unit;
}

std::string Object::ValueToString(bool withUnit) const {
  const ParameterValue value = GetValue();
  return withUnit ? ConvertValueToTextWithUnit(value) : ConvertValueToText(value);
}

// ---------------------------------------------------------------------------
// Value frame and children

void Object::PreSetValue(ParameterValue& newValue) {
  // The parent may adjust newValue, which it gets by reference, before listeners hear that the
  // value is about to change.
  if (Object* parent = mParent.load())
    parent->HandleChildValueAboutToChange(this, newValue);
  NotifyObjectValueAboutToChange();
}

void Object::PostSetValue(ChangeType change) {
  if (Object* parent = mParent.load())
    parent->HandleChildValueChanged(this, change);
  NotifyObjectValueChanged();
}

Object* Object::GetMutableChildObject(const char* name) const {
  // Linear search; null or nameless children are skipped and the first match wins.
  if (name == nullptr)
    return nullptr;
  const int n = GetNumChildObjects();
  for (int i = 0; i < n; ++i) {
    Object* child = GetMutableChildObject(i);
    if (child != nullptr) {
      const char* childName = child->GetName();
      if (childName != nullptr && std::strcmp(childName, name) == 0)
        return child;
    }
  }
  return nullptr;
}

int Object::GetIndexOfChildObject(const Object* child) const {
  const int n = GetNumChildObjects();
  // Compares pointers, so a null child finds the first slot that yields null.
  for (int i = 0; i < n; ++i)
    if (GetMutableChildObject(i) == child)
      return i;
  return -1;
}

int Object::GetIndexOfChildObject(const char* name) const {
  if (name == nullptr)
    return -1;
  const int n = GetNumChildObjects();
  for (int i = 0; i < n; ++i) {
    const Object* child = GetMutableChildObject(i);
    if (child != nullptr) {
      const char* childName = child->GetName();
      if (childName != nullptr && std::strcmp(childName, name) == 0)
        return i;
    }
  }
  return -1;
}

bool Object::RemoveChildObject(int index, int count, bool flag) {
  // Example: with 5 children, index 3 and count 2 reaches 5 and passes, while count 3 reaches 6
  // and fails. The sum is taken in 64 bits so an index near the int maximum cannot wrap.
  const int n = GetNumChildObjects();
  // The whole run must exist; a count reaching past the end would make the
  // derived class remove children that are not there.
  if (index < 0 || count < 1 || index >= n || static_cast<int64_t>(index) + count > n)
    return false;
  // The hooks run on each side of the derived removal, and listeners hear last, once the children
  // are gone.
  HandleChildAboutToBeRemoved(index, count);
  DoRemoveChildObject(index, count, flag);
  HandleChildRemoved(index, count);
  NotifyChildRemoved(index, count);
  return true;
}

bool Object::ShouldIgnoreForHumanReadableLocation(const char* component) {
  return component != nullptr && (std::strcmp(component, "Object") == 0 || std::strcmp(component, "Filter Matrix") == 0);
}

const std::string& Object::GetSeparatorForHumanReadableLocation() {
  static const std::string* separator = new std::string(": "); // kept for the life of the process
  return *separator;
}

// ---------------------------------------------------------------------------
// Defaults of the virtual operations



ObjectID Object::GetObjectID() const { return ObjectID(static_cast<int64_t>(reinterpret_cast<intptr_t>(this))); }
int64_t Object::GetDatabaseRowId() const { return 0; }
Poco::UUID Object::GetCopiedFromDatabaseUuid() const { return Poco::UUID::null(); }
int64_t Object::GetCopiedFromDatabaseRowId() const { return 0; }
void Object::SetCopiedFromUuid(Poco::UUID) {}
boost::intrusive_ptr<Object> Object::ResolveAlias() { return boost::intrusive_ptr<Object>(this); }
bool Object::CanCreateChild() const { return false; }
void Object::AddObjectReference() {}
void Object::ReleaseObjectReference() {}
int Object::GetObjectReferenceCount() const { return 0; }
void Object::HandleChildValueAboutToChange(Object*, ParameterValue&) {}
void Object::HandleChildValueChanged(Object*, ChangeType) {}
void Object::HandleChildAdded(int, int) {}
void Object::HandleChildAboutToBeRemoved(int, int) {}
void Object::HandleChildRemoved(int, int) {}
void Object::HandleChildRearranged(const std::vector<int>&) {}

// boost::intrusive_ptr finds these by argument-dependent lookup; they forward to the virtual
// counting, so the derived class decides when an object is freed.
void intrusive_ptr_add_ref(Object* object) { object->AddObjectReference(); }
void intrusive_ptr_release(Object* object) { object->ReleaseObjectReference(); }

} // namespace Aldervine
