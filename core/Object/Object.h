#pragma once

#include "core/Object/LaneStepStatusArray.h"
#include "core/Object/ObjectID.h"
#include "core/Parameter/ParameterValue.h"
#include "core/Storage/StorableObjectBase.h"

#include <Poco/UUID.h>
#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Aldervine {

class ParameterDescriptor;
class UndoManagerBase;

// The abstract base of every node of the mirrored object tree. It keeps no
// name, value or children itself (the device client's objects do); it gives
// them the notification machinery, the name rule, value text, child lookups
// and the child-removal sequence.
//
// Notification: one process-wide mutex, sListenersMutex, guards every object's
// listener vector, the process-wide notification count and the cleanup set.
// It is released around every listener call, so listeners may add and remove
// listeners and notify again from inside a callback. While any notification
// runs anywhere, removals only null entries; the outermost notification
// compacts them when it ends. A removal also waits until no call of that
// listener by this object runs on another thread, so a listener may be freed
// as soon as RemoveListener returns (a listener that removes itself inside its
// own callback does not wait for itself). Lock order: sListenersMutex is a
// leaf; no other lock is taken while it is held, and it is never held during
// a callback.
class Object : public StorableObjectBase {
public:
  class Listener {
  public:
    virtual ~Listener() {}
    // The object may be half-destroyed: use the pointer only as an identity.
    virtual void ObjectDeleted(Object* object) = 0;
    virtual void ObjectEnablementChanged(Object*) {}
    virtual void ObjectRenamed(Object*) {}
    virtual void ObjectValueAboutToChange(Object*) {}
    virtual void ObjectValueChanged(Object*) {}
    virtual void ObjectValueDescriptorReassigned(Object*) {}
    virtual void ObjectInfoChanged(Object*) {}
    virtual void ObjectDatabaseIdChanged(Object*) {}
    virtual void ChildAboutToChange(Object*, int, Object*) {}
    virtual void ChildChanged(Object*, int, Object*) {}
    virtual void ChildAdded(Object*, int, int) {}
    virtual void ChildRemoved(Object*, int, int) {}
    virtual void ChildRearranged(Object*, const std::vector<int>&) {}
  };

  // How a change came about; passed on unchanged. On the wire 0 is a user
  // action and 1 and 2 are internal changes.
  enum ChangeType {
    kChangedByUserAction = 0,
    kChangedInternally = 1,
    kChangedByServer = 2,
  };

  Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Tells the listeners ObjectDeleted, then drops them.
  ~Object() override;

  // Identity, name and database ties.
  virtual bool IsInitialized() const = 0;
  // A plain object's id is its own address.
  virtual ObjectID GetObjectID() const;
  virtual const char* GetName() const = 0;
  virtual std::string GetFullPath() const = 0;
  virtual std::string GetHumanReadableRelativeLocation(const Object* ancestor) const = 0;
  // A list ended by a 0 entry.
  virtual const int32_t* GetAssociatedDatabaseTypes() const = 0;
  virtual Poco::UUID GetDatabaseUuid() const = 0;
  virtual int64_t GetDatabaseRowId() const;
  virtual Poco::UUID GetCopiedFromDatabaseUuid() const;
  virtual int64_t GetCopiedFromDatabaseRowId() const;
  virtual void SetCopiedFromUuid(Poco::UUID uuid);
  virtual int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) = 0;
  virtual bool CopyFromDatabase(int64_t rowId, ChangeType change) = 0;
  virtual boost::intrusive_ptr<Object> ResolveAlias();

  // Children.
  virtual int GetNumChildObjects() const = 0;
  virtual Object* GetMutableChildObject(int index) const = 0;
  virtual Object* GetMutableChildObject(const char* name) const;
  virtual int GetIndexOfChildObject(const Object* child) const;
  virtual int GetIndexOfChildObject(const char* name) const;
  virtual bool HasDynamicChildren() const = 0;
  virtual bool CanCreateChild() const;
  virtual const char* GetChildStorageTypeName() const = 0;
  virtual bool CanCreateType(const std::string& typeName) const = 0;
  // The number of children created.
  virtual int32_t CreateChildObjectsAt(int index, int count, ChangeType change) = 0;
  virtual bool DeleteChildObjects(int index, int count, ChangeType change) = 0;
  virtual void RearrangeChildObjects(const std::vector<int>& order, ChangeType change) = 0;

  // Intrusive reference counting; Object only forwards and counts nothing.
  virtual void AddObjectReference();
  virtual void ReleaseObjectReference();
  virtual int GetObjectReferenceCount() const;

  // Value.
  virtual const ParameterDescriptor& GetParameterDescriptor() const = 0;
  virtual bool HasValue() const = 0;
  virtual ParameterValue GetValue() const = 0;
  virtual void SetValue(const ParameterValue& value, ChangeType change) = 0;
  virtual void SetValueByRelativeSteps(int steps, bool coarse, ChangeType change) = 0;
  virtual void SuggestValue(const ParameterValue& value) = 0;
  virtual bool IsValueEditable() const = 0;
  virtual bool UndoableReadFromBuffer(const std::string& buffer) = 0;
  virtual bool UndoableRecallDefaultSettings() = 0;
  virtual bool CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets) const = 0;
  virtual bool GetCurrentStepsForWaveSequence(LaneStepStatusArray& steps, bool findNewest) const = 0;
  virtual std::string ConvertValueToText(const ParameterValue& value) const = 0;

  // Registration; a listener is held once. RemoveListener returns only when
  // no call of that listener by this object runs on another thread.
  virtual void AddListener(Listener* listener) const;
  virtual void RemoveListener(Listener* listener) const;

  virtual UndoManagerBase* GetUndoManager() const = 0;

  // Hooks of the tree-building derived class.
  virtual void SetValueInternal(ParameterValue& value, ChangeType change) = 0;
  virtual void HandleChildValueAboutToChange(Object* child, ParameterValue& newValue);
  virtual void HandleChildValueChanged(Object* child, ChangeType change);
  virtual void HandleChildAdded(int index, int count);
  virtual void HandleChildAboutToBeRemoved(int index, int count);
  virtual void HandleChildRemoved(int index, int count);
  virtual void HandleChildRearranged(const std::vector<int>& order);
  virtual void SetParameterValueInternal(const ParameterValue& value) = 0;
  virtual Object* GetChildObjectUnchecked(int index) const = 0;
  virtual void DoRemoveChildObject(int index, int count, bool flag) = 0;

  // Not null, and without "|" or a newline: those would break full paths.
  bool IsValidName(const char* name) const;
  // Refuses (reports) an invalid name; an equal name changes nothing.
  void SetName(const char* newName);

  std::string ValueToString(bool withUnit) const;
  std::string ConvertValueToTextWithUnit(const ParameterValue& value) const;

  // Fails, changing nothing, unless index..index+count-1 are all children.
  bool RemoveChildObject(int index, int count, bool flag);

  // The frame around every change of the value.
  void PreSetValue(ParameterValue& newValue);
  void PostSetValue(ChangeType change);

  void RemoveAllListeners() const;

  void NotifyObjectDeleted();
  void NotifyObjectEnablementChanged();
  void NotifyObjectRenamed();
  void NotifyObjectValueAboutToChange();
  void NotifyObjectValueChanged();
  void NotifyObjectValueDescriptorReassigned();
  void NotifyObjectInfoChanged();
  void NotifyObjectDatabaseIdChanged();
  void NotifyChildChanged(int index, Object* child);
  void NotifyChildAdded(int index, int count);
  void NotifyChildRemoved(int index, int count);
  void NotifyChildRearranged(const std::vector<int>& order);

  bool IsEnabled() const { return mEnabled.load(); }
  Object* GetParent() const { return mParent.load(); }

  static bool ShouldIgnoreForHumanReadableLocation(const char* component);
  static const std::string& GetSeparatorForHumanReadableLocation();

  // Would hear every notification of objects whose mNotifyGlobalListener is
  // set; the system installs none.
  static Listener* sGlobalListener;

protected:
  // Stores the name; called only by SetName.
  virtual void SetNameInternal(const char* newName) = 0;

  bool mNotifyGlobalListener = false;
  // Mirrors change these on the notification thread while others read them.
  std::atomic<bool> mEnabled{true};
  std::atomic<Object*> mParent{nullptr};

private:
  template <class Call>
  void NotifyListeners(const Call& call);

  // Created by the first AddListener; guarded by sListenersMutex.
  mutable std::unique_ptr<std::vector<Listener*>> mListeners;

  static std::mutex sListenersMutex;
  static int sNumActiveNotifications;
};

void intrusive_ptr_add_ref(Object* object);
void intrusive_ptr_release(Object* object);

} // namespace Aldervine
