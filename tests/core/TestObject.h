/*
 * Supplies test doubles for Aldervine::Object code. TestObject is a concrete Object: its children
 * are plain pointers it does not own, reference counting only changes a counter, and the
 * child-notification hooks append text to mRecord so tests can check their order. Values pass
 * through PreSetValue and PostSetValue around the store, and listener registration is counted
 * before being handed to the base class. RecordingListener writes each listener callback as text
 * into a shared log or its own, can prefix a tag, and can run an action inside the callback for
 * re-entrancy tests.
 */
#pragma once

#include "core/Object/Object.h"
#include "core/Parameter/ParameterDescriptor.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace lftest {

// A minimal concrete Object: a name, plain child pointers, a value with an
// optional descriptor, and counted (never deleting) references.
class TestObject : public Aldervine::Object {
public:
  // The default name is "obj".
  explicit TestObject(std::string name = "obj") : mName(std::move(name)) {}

  bool IsInitialized() const override { return true; }
  const char* GetName() const override { return mName.c_str(); }
  // Built from the name alone; no parent is consulted.
  std::string GetFullPath() const override { return "|" + mName; }
  std::string GetHumanReadableRelativeLocation(const Object*) const override { return mName; }
  const int32_t* GetAssociatedDatabaseTypes() const override { return nullptr; }
  Poco::UUID GetDatabaseUuid() const override { return Poco::UUID::null(); }
  int64_t WriteToDatabase(int64_t, const Poco::UUID*) override { return 0; }
  bool CopyFromDatabase(int64_t, ChangeType) override { return false; }

  int GetNumChildObjects() const override { return static_cast<int>(mChildren.size()); }
  // Out-of-range indexes return nullptr, unlike GetChildObjectUnchecked below, which indexes
  // without a check.
  Object* GetMutableChildObject(int index) const override {
    return index >= 0 && index < GetNumChildObjects() ? mChildren[static_cast<std::size_t>(index)] : nullptr;
  }
  using Object::GetMutableChildObject;
  bool HasDynamicChildren() const override { return true; }
  const char* GetChildStorageTypeName() const override { return "Test"; }
  bool CanCreateType(const std::string&) const override { return false; }
  int32_t CreateChildObjectsAt(int, int, ChangeType) override { return 0; }
  bool DeleteChildObjects(int, int, ChangeType) override { return false; }
  void RearrangeChildObjects(const std::vector<int>&, ChangeType) override {}

  // Only counts; nothing is deleted when the count reaches zero.
  void AddObjectReference() override { ++mReferences; }
  void ReleaseObjectReference() override { --mReferences; }
  int GetObjectReferenceCount() const override { return mReferences; }

  const Aldervine::ParameterDescriptor& GetParameterDescriptor() const override {
    // Without a descriptor, the shared IntParameterDescriptor::sDummyInstance is returned.
    return mDescriptor != nullptr ? *mDescriptor : Aldervine::IntParameterDescriptor::sDummyInstance;
  }
  bool HasValue() const override { return true; }
  Aldervine::ParameterValue GetValue() const override { return mValue; }
  // Copies first because SetValueInternal takes a non-const reference that the Pre/Post steps may
  // change.
  void SetValue(const Aldervine::ParameterValue& value, ChangeType change) override {
    Aldervine::ParameterValue v(value);
    SetValueInternal(v, change);
  }
  void SetValueByRelativeSteps(int, bool, ChangeType) override {}
  void SuggestValue(const Aldervine::ParameterValue&) override {}
  bool IsValueEditable() const override { return true; }
  bool UndoableReadFromBuffer(const std::string&) override { return false; }
  bool UndoableRecallDefaultSettings() override { return false; }
  bool CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>&) const override { return false; }
  bool GetCurrentStepsForWaveSequence(Aldervine::LaneStepStatusArray&, bool) const override { return false; }
  // A non-empty mValueText replaces the text for every value.
  std::string ConvertValueToText(const Aldervine::ParameterValue& value) const override {
    return mValueText.empty() ? value.ToString() : mValueText;
  }
  Aldervine::UndoManagerBase* GetUndoManager() const override { return nullptr; }

  // Counts the call and still forwards it, so the base class keeps its own listener bookkeeping.
  void AddListener(Listener* listener) const override {
    ++mAddListenerCalls;
    Object::AddListener(listener);
  }
  void RemoveListener(Listener* listener) const override {
    ++mRemoveListenerCalls;
    Object::RemoveListener(listener);
  }

  // PreSetValue sees the reference before the store, so whatever it leaves in value is what mValue
  // keeps; PostSetValue runs only after the store.
  void SetValueInternal(Aldervine::ParameterValue& value, ChangeType change) override {
    PreSetValue(value);
    mValue = value;
    PostSetValue(change);
  }
  // With mAdjustChildValues set, the parent replaces the child's incoming value with int32 99
  // through the reference.
  void HandleChildValueAboutToChange(Object* child, Aldervine::ParameterValue& value) override {
    Record("about-to-change:" + std::string(child->GetName()));
    if (mAdjustChildValues)
      value = Aldervine::ParameterValue(int32_t{99});
  }
  void HandleChildValueChanged(Object* child, ChangeType change) override {
    Record("changed:" + std::string(child->GetName()) + ":" + std::to_string(change));
  }
  void HandleChildAboutToBeRemoved(int index, int count) override {
    Record("about-to-remove:" + std::to_string(index) + "," + std::to_string(count));
  }
  void HandleChildRemoved(int index, int count) override {
    Record("removed:" + std::to_string(index) + "," + std::to_string(count));
  }
  // Stores directly, with no Pre/Post steps and no notifications.
  void SetParameterValueInternal(const Aldervine::ParameterValue& value) override { mValue = value; }
  Object* GetChildObjectUnchecked(int index) const override { return mChildren[static_cast<std::size_t>(index)]; }
  // Records first, then erases count pointers starting at index; the pointed-to objects are not
  // deleted.
  void DoRemoveChildObject(int index, int count, bool flag) override {
    Record("do-remove:" + std::to_string(index) + "," + std::to_string(count) + "," + (flag ? "1" : "0"));
    mChildren.erase(mChildren.begin() + index, mChildren.begin() + index + count);
  }

  void SetParent(Object* parent) { mParent = parent; }
  void Record(const std::string& what) { mRecord.push_back(what); }

  std::string mName;
  std::vector<Object*> mChildren;
  Aldervine::ParameterValue mValue;
  std::string mValueText;
  // Not owned; nullptr selects the dummy descriptor.
  const Aldervine::ParameterDescriptor* mDescriptor = nullptr;
  bool mAdjustChildValues = false;
  std::vector<std::string> mRecord;
  std::atomic<int> mReferences{0};
  // mutable so the const listener methods can count.
  mutable std::atomic<int> mAddListenerCalls{0};
  mutable std::atomic<int> mRemoveListenerCalls{0};

protected:
  void SetNameInternal(const char* newName) override { mName = newName; }
};

// Records every notification as "<operation>:<object name>[:args]".
class RecordingListener : public Aldervine::Object::Listener {
public:
  // With a null log, entries go to mOwnLog.
  explicit RecordingListener(std::vector<std::string>* log = nullptr, std::string tag = "")
      : mLog(log), mTag(std::move(tag)) {}

  void ObjectDeleted(Aldervine::Object*) override { Add("deleted"); }
  void ObjectRenamed(Aldervine::Object* o) override { Add("renamed:" + std::string(o->GetName())); }
  void ObjectValueAboutToChange(Aldervine::Object*) override { Add("value-about-to-change"); }
  void ObjectValueChanged(Aldervine::Object*) override { Add("value-changed"); }
  void ObjectEnablementChanged(Aldervine::Object*) override { Add("enablement"); }
  void ChildRemoved(Aldervine::Object*, int index, int count) override {
    Add("child-removed:" + std::to_string(index) + "," + std::to_string(count));
  }
  // Indexes are joined without separators, so the order {2,0,1} gives "rearranged:201".
  void ChildRearranged(Aldervine::Object*, const std::vector<int>& order) override {
    std::string text = "rearranged:";
    for (int i : order)
      text += std::to_string(i);
    Add(text);
  }

  std::function<void()> mAction; // runs after recording, inside the callback
  std::vector<std::string> mOwnLog;

private:
  // Entries read "tag:what" when a tag is set. The action is copied before it runs, so the
  // callback may reassign or clear mAction without destroying the function that is executing.
  void Add(const std::string& what) {
    (mLog != nullptr ? *mLog : mOwnLog).push_back(mTag.empty() ? what : mTag + ":" + what);
    if (auto action = mAction)
      action();
  }
  std::vector<std::string>* mLog;
  std::string mTag;
};

} // namespace lftest
