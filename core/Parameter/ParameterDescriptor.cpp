/*
 * Implements the descriptor hierarchy. The base class supplies defaults: range 0..0, no taper, no
 * value groups, and values passed unchanged to and from storage. It also maps control positions in
 * 0..1 to values and back, and steps values, all through the virtual range and taper getters that
 * subclasses override. ParameterDescriptorStorage keeps its description in an immutable Contents
 * snapshot that Recall replaces under mMutex, while the getters copy the shared pointer and read
 * without the lock. IntParameterDescriptor hands text and storage conversion to its two converters
 * and clips on each side, and Notify sends each change or deletion to the descriptor's listeners,
 * then to sGlobalListener.
 */
#include "core/Parameter/ParameterDescriptor.h"

#include "Parameter/ParameterDescriptor.pb.h"
#include "core/Parameter/ParameterControlTaper.h"
#include "core/Parameter/ParameterMath.h"
#include "core/Parameter/StorageConverters/GenericParameterStorageConverter.h"
#include "core/Parameter/TextConverters/IntegerNumberParameterTextConverter.h"

#include <cmath>
#include <functional>

namespace Aldervine {

using MirxProtocolMessage::ParameterDescriptor_Type;
using ParameterMath::SaturateToInt32;

// Entries run in ParameterType order, kNumericInt to kObjectSelector, nine of them to match
// kNumParameterTypes; the message numbers part from the internal ones from 6 on, so types cross
// only through this table.
const ParameterTypeStorageConverter sParameterTypeStorageConverter({
    MirxProtocolMessage::ParameterDescriptor_Type_NUMERIC_INT,
    MirxProtocolMessage::ParameterDescriptor_Type_NUMERIC_FLOAT,
    MirxProtocolMessage::ParameterDescriptor_Type_STRING,
    MirxProtocolMessage::ParameterDescriptor_Type_STRING_LIST,
    MirxProtocolMessage::ParameterDescriptor_Type_TOGGLE,
    MirxProtocolMessage::ParameterDescriptor_Type_DATABASE_SELECTOR,
    MirxProtocolMessage::ParameterDescriptor_Type_MULTISAMPLE_SELECTOR,
    MirxProtocolMessage::ParameterDescriptor_Type_OBJECT_ALIAS,
    MirxProtocolMessage::ParameterDescriptor_Type_OBJECT_SELECTOR,
});

// Null unless some caller sets it; Notify reads it once per call and skips it when null.
ParameterDescriptor::Listener* ParameterDescriptor::sGlobalListener = nullptr;

// IntParameterDescriptor does not override GetMinValue or GetMaxValue, so this instance keeps the
// base range 0..0 and its ClipValue turns every value into 0.
IntParameterDescriptor IntParameterDescriptor::sDummyInstance("Dummy", &IntegerNumberParameterTextConverter<false>::Instance,
                                                              &GenericParameterStorageConverter::m_instance);

// ---------------------------------------------------------------------------
// ParameterDescriptor

ParameterDescriptor::ParameterDescriptor(const char* name) : mName(name != nullptr ? name : "") {}

// Runs in the base destructor, after the subclass parts are destroyed, so no subclass override can
// be reached from this notification.
ParameterDescriptor::~ParameterDescriptor() { Notify(&Listener::ParameterDescriptorDeleted); }

void ParameterDescriptor::Notify(void (Listener::*member)(const ParameterDescriptor*)) const {
  // The lambda binds this and the member pointer, so ListenerList can run the same operation on
  // each registered listener.
  mListeners.Notify([this, member](Listener* listener) { (listener->*member)(this); });
  // Copied once, so the test and the call use the same pointer; the global listener always hears
  // after the per-descriptor ones.
  if (Listener* global = sGlobalListener)
    (global->*member)(this);
}

ParameterValue ParameterDescriptor::GetMinValueAsParameterValue() const { return ParameterValue(GetMinValue()); }
ParameterValue ParameterDescriptor::GetMaxValueAsParameterValue() const { return ParameterValue(GetMaxValue()); }
// The base range is 0..0; everything below that reads the range goes through these virtual
// getters, so a subclass with a real range overrides both.
int32_t ParameterDescriptor::GetMinValue() const { return 0; }
int32_t ParameterDescriptor::GetMaxValue() const { return 0; }
// No clipping at this level, so the final ClipValue in TransformControlPositionToValue only clips
// in subclasses that override it.
void ParameterDescriptor::ClipValue(ParameterValue&) const {}
int32_t ParameterDescriptor::GetCoarseChangeMultiplier() const { return 1; }
bool ParameterDescriptor::AllowUndo() const { return true; }
bool ParameterDescriptor::IsValidValue(const ParameterValue&) const { return true; }
bool ParameterDescriptor::CanModulate() const { return false; }
const ParameterDescriptor* ParameterDescriptor::GetModulationIntensityDescriptor() const { return nullptr; }
Object* ParameterDescriptor::GetModulationSourceObject(int32_t) const { return nullptr; }
const ParameterControlTaper* ParameterDescriptor::GetControlTaper() const { return nullptr; }
// Modulation uses the plain range unless a subclass overrides these.
int32_t ParameterDescriptor::GetMinValueForModulation() const { return GetMinValue(); }
int32_t ParameterDescriptor::GetMaxValueForModulation() const { return GetMaxValue(); }
int32_t ParameterDescriptor::GetValueGroupForParameterValue(const ParameterValue&) const { return 0; }
int32_t ParameterDescriptor::GetNumValueGroups() const { return 0; }
const char* ParameterDescriptor::GetValueGroupName(int32_t) const { return ""; }
// Pass-through both ways; IntParameterDescriptor replaces both with its storage converter.
ParameterValue ParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const { return value; }
ParameterValue ParameterDescriptor::ConvertValueFromStorage(const ParameterValue& value) const { return value; }
const int32_t* ParameterDescriptor::GetAssociatedDatabaseTypes() const { return nullptr; }
Object* ParameterDescriptor::GetAssociatedRootObject() const { return nullptr; }
bool ParameterDescriptor::IsAssociatedLeafObject(Object*) const { return false; }

ParameterValue ParameterDescriptor::GetValueWithRelativeSteps(const ParameterValue& value, int32_t steps,
                                                              bool coarse) const {
  // Widened to 64 bits so adding steps cannot overflow; a value that is not int32 reads as 0 after
  // a soft bug report.
  const int64_t current = value.GetInt32();
  // Each fine step moves one unit, saturated at the int32 limits, so INT32_MAX plus 1 stays
  // INT32_MAX.
  if (!coarse)
    return ParameterValue(SaturateToInt32(current + steps));
  const int32_t multiplier = GetCoarseChangeMultiplier();
  const int64_t range = static_cast<int64_t>(GetMaxValue()) - GetMinValue();
  // Wide ranges without a custom multiplier step through control position, so a taper shapes
  // coarse steps. Example: range 0..10000, no taper, value 5000, steps 2: position 0.5 becomes
  // 0.508, giving 5080, and the snap step for resolution 10000 is 10, so 5080 stays.
  if (multiplier == 1 && range > 249) {
    // One coarse step moves the control by 1/250 of its travel.
    float position = TransformValueToControlPosition(value);
    position += static_cast<float>(steps) * 0.004f;
    return TransformControlPositionToValue(position, true, 1.0f);
  }
  // Otherwise each coarse step is multiplier units; with range 0..100 and multiplier 1, three
  // steps add 3.
  return ParameterValue(SaturateToInt32(current + static_cast<int64_t>(steps) * multiplier));
}

float ParameterDescriptor::TransformValueToControlPosition(const ParameterValue& value) const {
  int32_t x = value.GetInt32();
  const int32_t min = GetMinValue();
  const int32_t max = GetMaxValue();
  // Clamped first, so out-of-range values map to position 0 or 1 and the taper is handed only
  // clamped values.
  if (x < min)
    x = min;
  if (x >= max)
    x = max;
  if (const ParameterControlTaper* taper = GetControlTaper())
    return taper->TransformValueToControlPosition(ParameterValue(x));
  const int64_t range = static_cast<int64_t>(max) - min;
  // An empty range would divide by zero; every value then sits at position 0.
  if (range == 0)
    return 0.0f;
  // Linear: with min -10, max 10 and x 5 the position is 15 / 20 = 0.75.
  return static_cast<float>(static_cast<int64_t>(x) - min) / static_cast<float>(range);
}

namespace {

// The smallest of 1, 5, 10, 50, 100, 500, ... that is not below s. Far
// beyond any 32-bit range the step stops growing.
int64_t SnapStep(float s) {
  // Also catches NaN, since every comparison with NaN is false.
  if (!(s > 1.0f))
    return 1;
  constexpr int kMaxExponent = 9;
  int exponent = kMaxExponent;
  // Infinity and values from 1e9 up take exponent 9, which keeps m at most 1e9 and 10 * m well
  // inside 64 bits.
  if (std::isfinite(s) && s < 1e9f)
    exponent = static_cast<int>(std::log10(s)); // truncated toward zero; s > 1 keeps it >= 0
  int64_t m = 1;
  for (int i = 0; i < exponent; ++i)
    m *= 10;
  // Example: s = 37 gives exponent 1, m = 10 and r = 3.7, so the step is 50; s = 10 gives r = 1
  // and a step of 10.
  const float r = s / static_cast<float>(m);
  if (r > 5.0f)
    return 10 * m;
  if (r > 1.0f)
    return 5 * m;
  return m;
}

} // namespace

ParameterValue ParameterDescriptor::TransformControlPositionToValue(float position, bool snap, float scale) const {
  const int32_t min = GetMinValue();
  const int32_t max = GetMaxValue();
  const float range = static_cast<float>(static_cast<int64_t>(max) - min);
  float resolution = range;
  ParameterValue result;

  // A NaN position is taken as the top of travel, before the clamp to 0..1.
  if (std::isnan(position))
    position = 1.0f;
  position = std::fmin(std::fmax(position, 0.0f), 1.0f);

  // A taper may replace resolution with its own figure; without one, resolution stays the full
  // range and the linear value rounds halves to even before min is added.
  if (const ParameterControlTaper* taper = GetControlTaper())
    result = taper->TransformControlPositionToValue(position, &resolution);
  else
    result = ParameterValue(SaturateToInt32(ParameterMath::RoundToInt64(position * range) + min));

  if (!snap)
    return result;

  // 0.000999001 is the single-precision value nearest 1/1001: the value change
  // across 1/1001 of the control's travel.
  const float s = scale * 0.000999001f * resolution;
  // Example: range 0..10000 without a taper gives s = 9.99 and a step of 10, while range 0..1000
  // gives s below 1, a step of 1 and no snapping.
  const int64_t step = SnapStep(s);
  // The ends are returned unsnapped, so the extremes stay reachable even when they are not
  // multiples of the step.
  if (result.GetKind() == ParameterValue::kInt32 && (result.GetInt32() == min || result.GetInt32() == max))
    return result;
  if (step < 2)
    return result;

  // Nearest multiple of the step, halves away from zero.
  const int64_t v = result.GetInt32();
  // Taking half toward the sign of v and then C++ remainder, which truncates toward zero, rounds
  // halves away from zero: with step 50, 124 gives 100, 125 gives 150, -125 gives -150 and -124
  // gives -100.
  int64_t half = step / 2;
  if (v < 0)
    half = -half;
  const int64_t w = v + half;
  result = ParameterValue(SaturateToInt32(w - w % step));
  // Rounding can pass a range end, e.g. max 1030, value 1028 and step 50 give 1050; ClipValue
  // brings it back in subclasses that clip.
  ClipValue(result);
  return result;
}

// ---------------------------------------------------------------------------
// ParameterDescriptorStorage

ParameterDescriptorStorage::ParameterDescriptorStorage(const char* name) : ParameterDescriptor("") {
  // The base gets an empty name and the interned copy then replaces it, so GetName points into
  // mTextPool. mContents is set here and no shown path sets it to null afterwards, which Recall
  // relies on when it keeps the old taper.
  auto contents = std::make_shared<Contents>();
  contents->mName = Intern(name != nullptr ? name : "");
  mContents = contents;
  SetNamePointer(contents->mName);
}

std::shared_ptr<const ParameterDescriptorStorage::Contents> ParameterDescriptorStorage::Snapshot() const {
  // Readers copy the shared pointer under the lock and then read without it; a Recall on another
  // thread swaps in a new Contents but cannot change the one a reader holds.
  std::lock_guard<std::mutex> lock(mMutex);
  return mContents;
}

const char* ParameterDescriptorStorage::Intern(const std::string& text) {
  // Nodes of a std::set never move, so c_str stays valid while the pool lives; a duplicate text
  // returns the existing entry, and nothing in this file erases from the pool.
  return mTextPool.insert(text).first->c_str();
}

void ParameterDescriptorStorage::Recall(const MirxProtocolMessage::ParameterDescriptor& message) {
  // Values, flags, unit text, type and taper need no lock, so they are built before mMutex is
  // taken.
  auto contents = std::make_shared<Contents>();
  contents->mMinValue.FromMessageValue(message.min_value()); // absent: the empty Value, a null value
  contents->mMaxValue.FromMessageValue(message.max_value());
  contents->mCanModulate = message.can_modulate();
  contents->mAllowUndo = message.allow_undo();
  contents->mUnitText = message.unit_text();
  contents->mType = sParameterTypeStorageConverter.ToInternal(message.type());
  contents->mMaxTextLength = message.max_text_length();

  boost::shared_ptr<const ParameterControlTaper> taper;
  if (message.has_control_taper())
    taper = ParameterControlTaper::CreateAndRecall(message.control_taper());

  // Interning writes mTextPool, and the old taper is read from mContents, so both happen under the
  // same lock as the swap.
  std::lock_guard<std::mutex> lock(mMutex);
  contents->mName = Intern(message.name());
  contents->mValueGroupNames.reserve(static_cast<std::size_t>(message.value_group_name_size()));
  for (const std::string& group : message.value_group_name())
    contents->mValueGroupNames.push_back(Intern(group));
  // No taper, or one of no known kind, keeps the one we have.
  contents->mControlTaper = taper ? taper : mContents->mControlTaper;
  // Swapped whole, so a reader through Snapshot sees either the old description or the new one,
  // never a mix.
  mContents = contents;
  // Published after the swap; the previous name pointer stays valid because the pool keeps its
  // text.
  SetNamePointer(contents->mName);
}

ParameterValue ParameterDescriptorStorage::GetMinValueAsParameterValue() const { return Snapshot()->mMinValue; }
ParameterValue ParameterDescriptorStorage::GetMaxValueAsParameterValue() const { return Snapshot()->mMaxValue; }
// A min that no message set is a null value; GetInt32 then reports a soft bug and returns 0.
int32_t ParameterDescriptorStorage::GetMinValue() const { return Snapshot()->mMinValue.GetInt32(); }
int32_t ParameterDescriptorStorage::GetMaxValue() const { return Snapshot()->mMaxValue.GetInt32(); }
bool ParameterDescriptorStorage::AllowUndo() const { return Snapshot()->mAllowUndo; }
ParameterDescriptor::ParameterType ParameterDescriptorStorage::GetParameterType() const { return Snapshot()->mType; }
bool ParameterDescriptorStorage::CanModulate() const { return Snapshot()->mCanModulate; }
// No text converter here: any text converts to int 0 and any value to empty text.
ParameterValue ParameterDescriptorStorage::ConvertTextToValue(const std::string&) const { return ParameterValue(0); }
std::string ParameterDescriptorStorage::ConvertValueToText(const ParameterValue&) const { return std::string(); }
int32_t ParameterDescriptorStorage::GetMaxTextLength() const { return Snapshot()->mMaxTextLength; }
std::string ParameterDescriptorStorage::GetUnitText() const { return Snapshot()->mUnitText; }

int32_t ParameterDescriptorStorage::GetNumValueGroups() const {
  return static_cast<int32_t>(Snapshot()->mValueGroupNames.size());
}

const char* ParameterDescriptorStorage::GetValueGroupName(int32_t group) const {
  const auto contents = Snapshot();
  // Group numbers out of range, negatives included, give the empty name.
  if (group < 0 || static_cast<std::size_t>(group) >= contents->mValueGroupNames.size())
    return "";
  return contents->mValueGroupNames[static_cast<std::size_t>(group)]; // pooled: outlives the snapshot
}

boost::shared_ptr<const ParameterControlTaper> ParameterDescriptorStorage::GetStoredControlTaper() const {
  return Snapshot()->mControlTaper;
}

// ---------------------------------------------------------------------------
// IntParameterDescriptor

IntParameterDescriptor::IntParameterDescriptor(const char* name, const ParameterTextConverter* textConverter,
                                               const ParameterStorageConverter* storageConverter)
    : ParameterDescriptor(name), mTextConverter(textConverter), mStorageConverter(storageConverter) {}

void IntParameterDescriptor::ClipValue(ParameterValue& value) const {
  // A value that is not int32 reads as 0 before clipping; the result is always an int32 inside the
  // range.
  int32_t x = value.GetInt32();
  const int32_t min = GetMinValue();
  const int32_t max = GetMaxValue();
  if (x < min)
    x = min;
  if (x >= max)
    x = max;
  value = ParameterValue(x);
}

bool IntParameterDescriptor::IsValidValue(const ParameterValue& value) const {
  const int32_t x = value.GetInt32();
  // Both ends are valid.
  return GetMinValue() <= x && x <= GetMaxValue();
}

ParameterDescriptor::ParameterType IntParameterDescriptor::GetParameterType() const { return kNumericInt; }

ParameterValue IntParameterDescriptor::ConvertTextToValue(const std::string& text) const {
  // The text converter's result is clipped, so text outside the range gives the nearest end.
  ParameterValue value(mTextConverter->ConvertTextToValue(text));
  ClipValue(value);
  return value;
}

std::string IntParameterDescriptor::ConvertValueToText(const ParameterValue& value) const {
  // Clipped on a copy, so the caller's value is left unchanged.
  ParameterValue copy(value);
  ClipValue(copy);
  return mTextConverter->ConvertValueToText(copy.GetInt32());
}

int32_t IntParameterDescriptor::GetMaxTextLength() const { return mTextConverter->GetMaxTextLength(); }
std::string IntParameterDescriptor::GetUnitText() const { return mTextConverter->GetUnitText(); }

ParameterValue IntParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const {
  ParameterValue copy(value);
  ClipValue(copy);
  // Clipped before conversion; the converter also receives this descriptor.
  return mStorageConverter->ConvertValueToStorage(*this, copy);
}

ParameterValue IntParameterDescriptor::ConvertValueFromStorage(const ParameterValue& value) const {
  ParameterValue result = mStorageConverter->ConvertValueFromStorage(*this, value);
  // Clipped after conversion, so stored values outside the range come back at the nearest end.
  ClipValue(result);
  return result;
}

} // namespace Aldervine
