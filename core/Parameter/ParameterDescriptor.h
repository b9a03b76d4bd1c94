#pragma once

#include "core/Parameter/ParameterValue.h"
#include "core/Parameter/StorageConverters/TableMappingStorageConverter.h"
#include "core/Util/ListenerList.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace MirxProtocolMessage {
class ParameterDescriptor;
enum ParameterDescriptor_Type : int;
} // namespace MirxProtocolMessage

namespace Aldervine {

class Object;
class ParameterControlTaper;
class ParameterTextConverter;
class ParameterStorageConverter;

// Describes one kind of parameter value: name and type, range, text and
// storage conversion, control taper, value groups and database ties. Every
// display, edit, clip and step of a value goes through its descriptor.
class ParameterDescriptor {
public:
  // The numbers are fixed; from 6 on they differ from the message's, so every
  // conversion goes through sParameterTypeStorageConverter.
  enum ParameterType {
    kNumericInt = 0,
    kNumericFloat = 1,
    kString = 2,
    kStringList = 3,
    kToggle = 4,
    kDatabaseSelector = 5,
    kMultisampleSelector = 6,
    kObjectAlias = 7,
    kObjectSelector = 8,
  };
  static constexpr int kNumParameterTypes = 9;

  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void ParameterDescriptorChanged(const ParameterDescriptor*) {}
    // The descriptor's own fields are gone by then: use the pointer only as an identity.
    virtual void ParameterDescriptorDeleted(const ParameterDescriptor*) {}
  };

  // The name is not copied: it must outlive the descriptor.
  explicit ParameterDescriptor(const char* name);
  ParameterDescriptor(const ParameterDescriptor&) = delete;
  ParameterDescriptor& operator=(const ParameterDescriptor&) = delete;
  // Tells the listeners ParameterDescriptorDeleted.
  virtual ~ParameterDescriptor();

  virtual ParameterValue GetMinValueAsParameterValue() const;
  virtual ParameterValue GetMaxValueAsParameterValue() const;
  virtual int32_t GetMinValue() const;
  virtual int32_t GetMaxValue() const;
  virtual void ClipValue(ParameterValue& value) const;
  virtual int32_t GetCoarseChangeMultiplier() const;
  // Not clipped: the caller clips, or leaves it to the owner of the value.
  virtual ParameterValue GetValueWithRelativeSteps(const ParameterValue& value, int32_t steps, bool coarse) const;
  virtual bool AllowUndo() const;
  virtual bool IsValidValue(const ParameterValue& value) const;
  virtual ParameterType GetParameterType() const = 0;
  virtual bool CanModulate() const;
  virtual const ParameterDescriptor* GetModulationIntensityDescriptor() const;
  virtual Object* GetModulationSourceObject(int32_t sourceId) const;
  virtual const ParameterControlTaper* GetControlTaper() const;
  virtual int32_t GetMinValueForModulation() const;
  virtual int32_t GetMaxValueForModulation() const;
  virtual ParameterValue ConvertTextToValue(const std::string& text) const = 0;
  virtual std::string ConvertValueToText(const ParameterValue& value) const = 0;
  virtual int32_t GetMaxTextLength() const = 0;
  virtual std::string GetUnitText() const = 0;
  virtual int32_t GetValueGroupForParameterValue(const ParameterValue& value) const;
  virtual int32_t GetNumValueGroups() const;
  virtual const char* GetValueGroupName(int32_t group) const;
  virtual ParameterValue ConvertValueToStorage(const ParameterValue& value) const;
  virtual ParameterValue ConvertValueFromStorage(const ParameterValue& value) const;
  // A list ended by a 0 entry, or null when there is none.
  virtual const int32_t* GetAssociatedDatabaseTypes() const;
  virtual Object* GetAssociatedRootObject() const;
  virtual bool IsAssociatedLeafObject(Object* object) const;

  const char* GetName() const { return mName.load(std::memory_order_acquire); }

  // Between control positions (0..1) and values, through the control taper
  // when there is one, else linearly over the range. With snap, values are
  // rounded to the nearest of 1, 5, 10, 50, 100, ... that suits the slope.
  ParameterValue TransformControlPositionToValue(float position, bool snap, float scale) const;
  float TransformValueToControlPosition(const ParameterValue& value) const;

  // A listener is held once. Registration does not change the description,
  // so it is allowed on a const descriptor.
  void AddListener(Listener* listener) const { mListeners.Add(listener); }
  // Returns only when no call of that listener runs on another thread.
  void RemoveListener(Listener* listener) const { mListeners.Remove(listener); }

  // Calls one Listener operation with this descriptor on every listener,
  // then on sGlobalListener when it is set.
  void Notify(void (Listener::*member)(const ParameterDescriptor*)) const;

  // Hears every notification of every descriptor; the system sets none.
  static Listener* sGlobalListener;

protected:
  void SetNamePointer(const char* name) { mName.store(name, std::memory_order_release); }

private:
  std::atomic<const char*> mName;
  mutable ListenerList<Listener> mListeners;
};

// A plain descriptor filled from the protocol message. The instrument may
// report a change at any time, and Recall then runs on the notification thread
// while other threads read: every Recall builds a new immutable description
// and swaps it in, and the texts handed out as pointers (name, group names)
// stay valid for the life of the descriptor.
class ParameterDescriptorStorage : public ParameterDescriptor {
public:
  explicit ParameterDescriptorStorage(const char* name = "");

  ParameterValue GetMinValueAsParameterValue() const override;
  ParameterValue GetMaxValueAsParameterValue() const override;
  int32_t GetMinValue() const override;
  int32_t GetMaxValue() const override;
  bool AllowUndo() const override;
  ParameterType GetParameterType() const override;
  bool CanModulate() const override;
  ParameterValue ConvertTextToValue(const std::string& text) const override;
  std::string ConvertValueToText(const ParameterValue& value) const override;
  int32_t GetMaxTextLength() const override;
  std::string GetUnitText() const override;
  int32_t GetNumValueGroups() const override;
  const char* GetValueGroupName(int32_t group) const override;

  virtual void Recall(const MirxProtocolMessage::ParameterDescriptor& message);

  // The taper the last message with a known taper carried; not handed out
  // through GetControlTaper.
  boost::shared_ptr<const ParameterControlTaper> GetStoredControlTaper() const;

private:
  struct Contents {
    ParameterType mType = kNumericInt;
    ParameterValue mMinValue;
    ParameterValue mMaxValue;
    int32_t mMaxTextLength = 0;
    bool mCanModulate = false;
    bool mAllowUndo = false;
    std::string mUnitText;
    const char* mName = "";
    std::vector<const char*> mValueGroupNames;
    boost::shared_ptr<const ParameterControlTaper> mControlTaper;
  };

  std::shared_ptr<const Contents> Snapshot() const;
  // Under mMutex: a stable copy of text, shared by equal texts.
  const char* Intern(const std::string& text);

  // Guards the swap of mContents and the text pool; a leaf lock.
  mutable std::mutex mMutex;
  std::shared_ptr<const Contents> mContents;
  std::set<std::string> mTextPool;
};

// An integer descriptor made of a text converter and a storage converter.
// Its range is the base's 0..0.
class IntParameterDescriptor : public ParameterDescriptor {
public:
  IntParameterDescriptor(const char* name, const ParameterTextConverter* textConverter,
                         const ParameterStorageConverter* storageConverter);

  void ClipValue(ParameterValue& value) const override;
  bool IsValidValue(const ParameterValue& value) const override;
  ParameterType GetParameterType() const override;
  ParameterValue ConvertTextToValue(const std::string& text) const override;
  std::string ConvertValueToText(const ParameterValue& value) const override;
  int32_t GetMaxTextLength() const override;
  std::string GetUnitText() const override;
  ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
  ParameterValue ConvertValueFromStorage(const ParameterValue& value) const override;

  // Stands in for a missing descriptor, so that callers never meet a null one.
  static IntParameterDescriptor sDummyInstance;

private:
  const ParameterTextConverter* mTextConverter;
  const ParameterStorageConverter* mStorageConverter;
};

using ParameterTypeStorageConverter =
    TableMappingStorageConverter<MirxProtocolMessage::ParameterDescriptor_Type, ParameterDescriptor::ParameterType,
                                 ParameterDescriptor::kNumParameterTypes, ParameterDescriptor::kNumericInt>;

// Internal ParameterType <-> the message's ParameterDescriptor.Type.
extern const ParameterTypeStorageConverter sParameterTypeStorageConverter;

} // namespace Aldervine
