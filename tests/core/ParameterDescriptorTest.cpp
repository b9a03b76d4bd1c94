/*
 * Tests parameter descriptors: the integer descriptor's clipping around its text and storage
 * converters, relative stepping, listener notices, and the storage descriptor filled from a
 * protocol message. It also covers control-position mapping with and without a piecewise-linear
 * taper, and taper storage. RangeDescriptor is an integer descriptor whose range, coarse
 * multiplier and optional taper are set per test, while Message builds the protocol message that
 * ParameterDescriptorStorage::Recall reads. Many cases probe the 32-bit limits, NaN positions and
 * tapers with zero or one point, checking that results stay finite and in range. One test recalls
 * messages while other threads read the same storage.
 */
#include "core/Parameter/ParameterControlTaper.h"
#include "core/Parameter/ParameterDescriptor.h"
#include "core/Parameter/StorageConverters/GenericParameterStorageConverter.h"
#include "core/Parameter/TextConverters/IntegerNumberParameterTextConverter.h"

#include "Parameter/ParameterDescriptor.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Aldervine;
using MirxProtocolMessage::ParameterDescriptor_Type;

namespace {

// An integer descriptor with a range, a coarse multiplier and an optional taper.
class RangeDescriptor : public IntParameterDescriptor {
public:
  // Uses the integer text converter, which the tests show printing positive values with a plus
  // sign, and the generic storage converter; coarse defaults to 1.
  RangeDescriptor(int32_t min, int32_t max, int32_t coarse = 1)
      : IntParameterDescriptor("Range", &IntegerNumberParameterTextConverter<true>::Instance,
                               &GenericParameterStorageConverter::m_instance),
        mMin(min), mMax(max), mCoarse(coarse) {}
  int32_t GetMinValue() const override { return mMin; }
  int32_t GetMaxValue() const override { return mMax; }
  int32_t GetCoarseChangeMultiplier() const override { return mCoarse; }
  // Returns null until a test sets mTaper; with no taper the descriptor maps positions linearly.
  const ParameterControlTaper* GetControlTaper() const override { return mTaper.get(); }

  int32_t mMin, mMax, mCoarse;
  // Shared, so the same taper built by Taper() can be probed directly and also attached to a
  // descriptor.
  boost::shared_ptr<ParameterControlTaper> mTaper;
};

struct Recorder : ParameterDescriptor::Listener {
  std::vector<std::string> mEvents;
  void ParameterDescriptorChanged(const ParameterDescriptor* d) override {
    // Records the descriptor's name, so tests can check which descriptor sent the notice.
    mEvents.push_back(std::string("changed:") + d->GetName());
  }
  void ParameterDescriptorDeleted(const ParameterDescriptor*) override { mEvents.push_back("deleted"); }
};

// Casts a raw type number to the protocol enum, so numbers outside the known kinds, such as 42,
// can also be sent.
MirxProtocolMessage::ParameterDescriptor Message(const std::string& name, int type,
                                                 std::vector<std::string> groups = {}) {
  MirxProtocolMessage::ParameterDescriptor m;
  m.set_name(name);
  m.set_type(static_cast<ParameterDescriptor_Type>(type));
  for (const auto& g : groups)
    m.add_value_group_name(g);
  return m;
}

// Adds the (position, value) pairs in the order given; an empty list gives a taper with no points.
boost::shared_ptr<PiecewiseLinearParameterControlTaper>
Taper(std::initializer_list<std::pair<float, int32_t>> points) {
  boost::shared_ptr<PiecewiseLinearParameterControlTaper> taper(new PiecewiseLinearParameterControlTaper);
  for (const auto& [position, value] : points)
    taper->AddBreakPoint(position, ParameterValue(value));
  return taper;
}

} // namespace

TEST(ParameterDescriptor, DummyInstanceStandsInWithTheRangeZero) {
  const auto& d = IntParameterDescriptor::sDummyInstance;
  EXPECT_STREQ(d.GetName(), "Dummy");
  // Every value, INT32_MAX included, clips to 0 and prints as "0", and only 0 counts as valid, so
  // the dummy acts as a range of 0 to 0.
  for (int32_t x : {-5, 0, 7, INT32_MAX}) {
    ParameterValue v(x);
    d.ClipValue(v);
    EXPECT_EQ(v.GetInt32(), 0);
    EXPECT_EQ(d.IsValidValue(ParameterValue(x)), x == 0);
    EXPECT_EQ(d.ConvertValueToText(ParameterValue(x)), "0");
  }
  EXPECT_EQ(d.GetParameterType(), ParameterDescriptor::kNumericInt);
  EXPECT_EQ(d.GetUnitText(), "");
  EXPECT_EQ(d.GetMaxTextLength(), 0);
  // Parsing text also ends at 0, whatever the text says.
  EXPECT_EQ(d.ConvertTextToValue("12").GetInt32(), 0);
  EXPECT_EQ(d.GetControlTaper(), nullptr);
  EXPECT_EQ(d.GetAssociatedDatabaseTypes(), nullptr);
  EXPECT_TRUE(d.AllowUndo());
  EXPECT_FALSE(d.CanModulate());
}

TEST(ParameterDescriptor, IntDescriptorClipsAroundItsConverters) {
  RangeDescriptor d(-10, 10);
  // Text and storage conversions clip on both sides of -10..10: "25" parses to 10, and -40 prints
  // as "-10".
  EXPECT_EQ(d.ConvertTextToValue("25").GetInt32(), 10);
  EXPECT_EQ(d.ConvertTextToValue("-3").GetInt32(), -3);
  EXPECT_EQ(d.ConvertValueToText(ParameterValue(4)), "+4");
  EXPECT_EQ(d.ConvertValueToText(ParameterValue(-40)), "-10");
  EXPECT_EQ(d.ConvertValueToStorage(ParameterValue(99)).GetInt32(), 10);
  EXPECT_EQ(d.ConvertValueFromStorage(ParameterValue(-99)).GetInt32(), -10);
  EXPECT_TRUE(d.IsValidValue(ParameterValue(10)));
  EXPECT_FALSE(d.IsValidValue(ParameterValue(11)));
  // A value of another kind counts as 0 after the accessor's report.
  lftest::LogCapture log;
  ParameterValue text("abc");
  // ClipValue reports the wrong kind, reads the text value as 0, and leaves an int32 0, which lies
  // in range.
  d.ClipValue(text);
  EXPECT_EQ(text.GetKind(), ParameterValue::kInt32);
  EXPECT_EQ(text.GetInt32(), 0);
  EXPECT_TRUE(log.Contains("ParameterValue not an int32 type"));
}

TEST(ParameterDescriptor, RelativeSteps) {
  // Fine steps are not clipped.
  EXPECT_EQ(RangeDescriptor(0, 127).GetValueWithRelativeSteps(ParameterValue(126), 5, false).GetInt32(), 131);
  // Coarse below a range of 250 multiplies; from 250 on it goes through the control position.
  EXPECT_EQ(RangeDescriptor(0, 249, 10).GetValueWithRelativeSteps(ParameterValue(100), 3, true).GetInt32(), 130);
  // With a multiplier of 1 a coarse step is one unit: 100 + 3 = 103.
  EXPECT_EQ(RangeDescriptor(0, 249, 1).GetValueWithRelativeSteps(ParameterValue(100), 3, true).GetInt32(), 103);
  // At a range of 250 a coarse step goes through the control position and moves by 1/250 of the
  // range, here 1: 100 becomes 101.
  EXPECT_EQ(RangeDescriptor(0, 250, 1).GetValueWithRelativeSteps(ParameterValue(100), 1, true).GetInt32(), 101);
  // 1000 steps of 1/250 run off the end and are clipped by the conversion.
  EXPECT_EQ(RangeDescriptor(0, 250, 1).GetValueWithRelativeSteps(ParameterValue(100), 1000, true).GetInt32(), 250);
  // A range of 10000 moves by 40 per coarse step, snapped to the step of 10.
  EXPECT_EQ(RangeDescriptor(0, 10000, 1).GetValueWithRelativeSteps(ParameterValue(5003), 1, true).GetInt32(), 5040);
}

TEST(ParameterDescriptor, RelativeStepsSaturateInsteadOfOverflowing) {
  const int32_t max = std::numeric_limits<int32_t>::max(), min = std::numeric_limits<int32_t>::min();
  // Fine steps saturate: max + 5 stays at max, and min - 5 stays at min.
  EXPECT_EQ(RangeDescriptor(0, 127).GetValueWithRelativeSteps(ParameterValue(max), 5, false).GetInt32(), max);
  EXPECT_EQ(RangeDescriptor(0, 127).GetValueWithRelativeSteps(ParameterValue(min), -5, false).GetInt32(), min);
  // max coarse steps of 1000 each would overflow many times over; the result saturates at the
  // int32 limits and is not clipped to 0..100.
  EXPECT_EQ(RangeDescriptor(0, 100, 1000).GetValueWithRelativeSteps(ParameterValue(0), max, true).GetInt32(), max);
  EXPECT_EQ(RangeDescriptor(0, 100, 1000).GetValueWithRelativeSteps(ParameterValue(0), min, true).GetInt32(), min);
  // The full 32-bit range is a range above 249, not a negative one.
  RangeDescriptor full(min, max);
  // max - min does not fit in int32; one coarse step from 0 must still move upward and stay valid.
  const ParameterValue up = full.GetValueWithRelativeSteps(ParameterValue(0), 1, true);
  EXPECT_GT(up.GetInt32(), 0);
  EXPECT_TRUE(full.IsValidValue(up));
  // 1000 steps in either direction reach the ends exactly.
  EXPECT_EQ(full.GetValueWithRelativeSteps(ParameterValue(0), 1000, true).GetInt32(), max);
  EXPECT_EQ(full.GetValueWithRelativeSteps(ParameterValue(0), -1000, true).GetInt32(), min);
}

TEST(ParameterDescriptor, ListenersHearChangesAndDeletion) {
  Recorder a, b, global;
  {
    ParameterDescriptorStorage d("Cutoff");
    d.AddListener(&a);
    // Adding a twice does not double its notices: each change reaches it once.
    d.AddListener(&a);
    d.AddListener(&b);
    d.Notify(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
    d.RemoveListener(&b);
    // While set, the global listener hears changes from this descriptor; it is cleared before d is
    // destroyed, so it misses the deletion.
    ParameterDescriptor::sGlobalListener = &global;
    d.Notify(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
    ParameterDescriptor::sGlobalListener = nullptr;
  }
  // a hears both changes and the deletion notice sent as d leaves the scope; b, removed after the
  // first change, hears only that one.
  EXPECT_EQ(a.mEvents, (std::vector<std::string>{"changed:Cutoff", "changed:Cutoff", "deleted"}));
  EXPECT_EQ(b.mEvents, (std::vector<std::string>{"changed:Cutoff"}));
  EXPECT_EQ(global.mEvents, (std::vector<std::string>{"changed:Cutoff"}));
}

TEST(ParameterDescriptorStorage, StartsUnnamedAndRecallsEveryField) {
  ParameterDescriptorStorage d;
  EXPECT_STREQ(d.GetName(), "");
  // A fresh storage has an empty name, a null minimum, no groups and no stored taper.
  EXPECT_EQ(d.GetMinValueAsParameterValue().GetKind(), ParameterValue::kNull);
  EXPECT_EQ(d.GetNumValueGroups(), 0);
  EXPECT_EQ(d.GetStoredControlTaper(), nullptr);

  auto m = Message("Resonance", MirxProtocolMessage::ParameterDescriptor_Type_TOGGLE, {"Low", "Mid", "High"});
  m.set_can_modulate(true);
  m.set_allow_undo(true);
  ParameterValue(int32_t{-64}).ToMessageValue(m.mutable_min_value());
  ParameterValue(int32_t{63}).ToMessageValue(m.mutable_max_value());
  m.set_unit_text("dB");
  m.set_max_text_length(6);
  // Recall copies each field of the message into the storage.
  d.Recall(m);
  EXPECT_STREQ(d.GetName(), "Resonance");
  EXPECT_EQ(d.GetParameterType(), ParameterDescriptor::kToggle);
  EXPECT_TRUE(d.CanModulate());
  EXPECT_TRUE(d.AllowUndo());
  EXPECT_EQ(d.GetMinValue(), -64);
  EXPECT_EQ(d.GetMaxValue(), 63);
  // The minimum for modulation reads the same as the recalled minimum.
  EXPECT_EQ(d.GetMinValueForModulation(), -64);
  EXPECT_EQ(d.GetUnitText(), "dB");
  EXPECT_EQ(d.GetMaxTextLength(), 6);
  EXPECT_EQ(d.GetNumValueGroups(), 3);
  EXPECT_STREQ(d.GetValueGroupName(2), "High");
  // The storage converts no text.
  EXPECT_EQ(d.ConvertValueToText(ParameterValue(5)), "");
  // Any text converts to an int32 0.
  EXPECT_EQ(d.ConvertTextToValue("5").GetKind(), ParameterValue::kInt32);
  EXPECT_EQ(d.ConvertTextToValue("5").GetInt32(), 0);
}

TEST(ParameterDescriptorStorage, RecallMapsTypesAndResizesGroups) {
  ParameterDescriptorStorage d("x");
  const struct {
    int message;
    ParameterDescriptor::ParameterType type;
  } types[] = {{8, ParameterDescriptor::kMultisampleSelector},
               {6, ParameterDescriptor::kObjectAlias},
               {7, ParameterDescriptor::kObjectSelector},
               {3, ParameterDescriptor::kStringList},
               {42, ParameterDescriptor::kNumericInt}};
  for (const auto& t : types) {
    d.Recall(Message("x", t.message));
    EXPECT_EQ(d.GetParameterType(), t.type) << t.message;
  }

  d.Recall(Message("x", 0, {"A", "B", "C"}));
  // Keeps the pointer across later recalls to check that the old text stays readable.
  const char* kept = d.GetValueGroupName(0);
  d.Recall(Message("y", 0, {"D"}));
  // A later recall with fewer groups shrinks the list to one.
  EXPECT_EQ(d.GetNumValueGroups(), 1);
  EXPECT_STREQ(d.GetValueGroupName(0), "D");
  // Indexes below 0 or past the end give an empty string.
  EXPECT_STREQ(d.GetValueGroupName(-1), "");
  EXPECT_STREQ(d.GetValueGroupName(1), "");
  // Texts handed out earlier stay readable after later recalls.
  EXPECT_STREQ(kept, "A");
}

TEST(ParameterDescriptorStorage, TaperIsKeptWhenALaterMessageHasNone) {
  ParameterDescriptorStorage d;
  auto m = Message("Cutoff", 0);
  // The first message carries a two-point taper, which Recall turns into a stored taper.
  Taper({{0.0f, 0}, {1.0f, 100}})->Store(*m.mutable_control_taper());
  d.Recall(m);
  const auto first = d.GetStoredControlTaper();
  ASSERT_NE(first, nullptr);
  d.Recall(Message("Cutoff", 0));
  // A message without a taper field leaves the stored taper in place, the same pointer.
  EXPECT_EQ(d.GetStoredControlTaper(), first);
  // A taper message of no known kind keeps it too.
  auto unknown = Message("Cutoff", 0);
  // Creates the taper field without filling in any kind.
  unknown.mutable_control_taper();
  d.Recall(unknown);
  EXPECT_EQ(d.GetStoredControlTaper(), first);
  // The stored taper is not the descriptor's taper.
  EXPECT_EQ(d.GetControlTaper(), nullptr);
}

TEST(ParameterDescriptorStorage, NonIntegerRangeReportsAndReadsAsZero) {
  lftest::LogCapture log;
  ParameterDescriptorStorage d;
  // Type 2 with a text minimum, from which the range accessors cannot read an int32.
  auto m = Message("Name", 2);
  ParameterValue("low").ToMessageValue(m.mutable_min_value());
  d.Recall(m); // max_value absent: a null value
  EXPECT_EQ(d.GetMaxValueAsParameterValue().GetKind(), ParameterValue::kNull);
  EXPECT_EQ(d.GetMinValueAsParameterValue().ToString(), "low");
  // Both int accessors read 0, and the log carries the int32 report.
  EXPECT_EQ(d.GetMinValue(), 0);
  EXPECT_EQ(d.GetMaxValue(), 0);
  EXPECT_TRUE(log.Contains("ParameterValue not an int32 type"));
}

TEST(ParameterDescriptorStorage, RecallWhileOtherThreadsRead) {
  ParameterDescriptorStorage d;
  // Two names of different length, 5 and 80 characters.
  const std::vector<std::string> names = {"Alpha", std::string(80, 'B')};
  std::vector<MirxProtocolMessage::ParameterDescriptor> messages;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each message's group and unit carry its name, and its minimum is its index (0 or 1), so
    // readers can check every field against both messages.
    auto m = Message(names[i], static_cast<int>(i), {names[i] + "-group", "other"});
    m.set_unit_text(names[i] + "-unit");
    ParameterValue(static_cast<int32_t>(i)).ToMessageValue(m.mutable_min_value());
    messages.push_back(m);
  }
  d.Recall(messages[0]);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        // Each field is copied into a std::string at once; any value matching neither message, or
        // a minimum above 1, is counted as bad.
        const std::string name = d.GetName();
        const std::string group = d.GetValueGroupName(0);
        const std::string unit = d.GetUnitText();
        if ((name != names[0] && name != names[1]) || group.find("-group") == std::string::npos ||
            unit.find("-unit") == std::string::npos || d.GetMinValue() > 1)
          ++bad;
      }
    });
  // Alternates between the two messages 2000 times while the readers run.
  for (int i = 0; i < 2000; ++i)
    d.Recall(messages[static_cast<std::size_t>(i % 2)]);
  stop = true;
  for (auto& t : readers)
    t.join();
  EXPECT_EQ(bad.load(), 0);
}

// ---------------------------------------------------------------------------
// Control positions

TEST(ControlPosition, LinearWithoutTaper) {
  // With no taper, positions map linearly onto 0..127.
  RangeDescriptor d(0, 127);
  EXPECT_EQ(d.TransformControlPositionToValue(0.5f, false, 1.0f).GetInt32(), 64); // 63.5, half to even
  // Positions beyond 0..1 clip to the ends.
  EXPECT_EQ(d.TransformControlPositionToValue(1.2f, false, 1.0f).GetInt32(), 127);
  EXPECT_EQ(d.TransformControlPositionToValue(-3.0f, false, 1.0f).GetInt32(), 0);
  // A NaN position is expected to land on the maximum.
  EXPECT_EQ(d.TransformControlPositionToValue(std::nanf(""), false, 1.0f).GetInt32(), 127);
  EXPECT_FLOAT_EQ(d.TransformValueToControlPosition(ParameterValue(64)), 64.0f / 127.0f);
  // A value beyond the range maps to position 1.
  EXPECT_FLOAT_EQ(d.TransformValueToControlPosition(ParameterValue(500)), 1.0f);
  // A range of zero width gives position 0.
  EXPECT_FLOAT_EQ(RangeDescriptor(5, 5).TransformValueToControlPosition(ParameterValue(5)), 0.0f);
}

TEST(ControlPosition, SnapStepFollowsTheRange) {
  // Probe 0.6 of the expected step: it rounds to the step only when the step
  // is exactly the expected one (a step of 1 leaves it as it is).
  const struct {
    int32_t range;
    int32_t step;
  } cases[] = {{1001, 1},   {1002, 5},      {5005, 5},      {5006, 10},      {10010, 10},
               {10011, 50}, {65535, 100},   {100000, 100},  {1000000, 1000}};
  for (const auto& c : cases) {
    RangeDescriptor d(0, c.range);
    // Example: at range 5006 the step is 10 and the probe is 6, so position 6/5006 reads back as 6
    // unsnapped and as 10 snapped.
    const int32_t probe = c.step == 1 ? 3 : c.step * 6 / 10;
    const float position = static_cast<float>(probe) / static_cast<float>(c.range);
    ASSERT_EQ(d.TransformControlPositionToValue(position, false, 1.0f).GetInt32(), probe) << c.range;
    EXPECT_EQ(d.TransformControlPositionToValue(position, true, 1.0f).GetInt32(), c.step == 1 ? probe : c.step)
        << c.range;
  }
}

TEST(ControlPosition, SnapRoundsHalvesAwayFromZeroAndNeverSnapsTheEnds) {
  RangeDescriptor d(0, 10000);
  // Range 10000 has step 10: 0.50004 is about 5000.4 and snaps to 5000, while 0.5006 is about 5006
  // and snaps to 5010.
  EXPECT_EQ(d.TransformControlPositionToValue(0.50004f, true, 1.0f).GetInt32(), 5000);
  EXPECT_EQ(d.TransformControlPositionToValue(0.5006f, true, 1.0f).GetInt32(), 5010);
  // Positions 0 and 1 give the exact ends, without snapping.
  EXPECT_EQ(d.TransformControlPositionToValue(0.0f, true, 1.0f).GetInt32(), 0);
  EXPECT_EQ(d.TransformControlPositionToValue(1.0f, true, 1.0f).GetInt32(), 10000);

  RangeDescriptor clipped(0, 9999); // step 10: 9996 snaps to 10000 and is clipped back
  EXPECT_EQ(clipped.TransformControlPositionToValue(9996.0f / 9999.0f, true, 1.0f).GetInt32(), 9999);

  // Checks that v is reached exactly without snapping, then returns the snapped value; the
  // position is built from int64 differences, so max - min cannot overflow.
  const auto snapped = [](const RangeDescriptor& r, int32_t v) {
    const float position = static_cast<float>(static_cast<int64_t>(v) - r.mMin) /
                           static_cast<float>(static_cast<int64_t>(r.mMax) - r.mMin);
    EXPECT_EQ(r.TransformControlPositionToValue(position, false, 1.0f).GetInt32(), v);
    return r.TransformControlPositionToValue(position, true, 1.0f).GetInt32();
  };
  RangeDescriptor step5(-1002, 1002), step10(-3000, 3000);
  // Step 5: -13 is -2.6 steps and rounds to -15, while -12 is -2.4 steps and rounds to -10.
  EXPECT_EQ(snapped(step5, -13), -15);
  EXPECT_EQ(snapped(step5, -12), -10);
  EXPECT_EQ(snapped(step10, 12), 10);
  // 15 and -15 are exact halves of the step of 10, and both round away from zero, to 20 and -20.
  EXPECT_EQ(snapped(step10, 15), 20);
  EXPECT_EQ(snapped(step10, -15), -20);
}

TEST(ControlPosition, ExtremeRangesStayInRange) {
  const int32_t min = std::numeric_limits<int32_t>::min(), max = std::numeric_limits<int32_t>::max();
  RangeDescriptor full(min, max);
  // Positions from 0 to 1, a tiny one included, must give valid values over the full int32 range,
  // with and without snapping.
  for (float position : {0.0f, 1e-9f, 0.25f, 0.5f, 0.999f, 1.0f}) {
    for (bool snap : {false, true}) {
      const ParameterValue v = full.TransformControlPositionToValue(position, snap, 1.0f);
      EXPECT_TRUE(full.IsValidValue(v)) << position;
    }
  }
  // Position 1 snapped gives max exactly, and mapping back from max gives 1.
  EXPECT_EQ(full.TransformControlPositionToValue(1.0f, true, 1.0f).GetInt32(), max);
  EXPECT_FLOAT_EQ(full.TransformValueToControlPosition(ParameterValue(max)), 1.0f);
  EXPECT_FLOAT_EQ(full.TransformValueToControlPosition(ParameterValue(0)), 0.5f);
  // A huge scale caps the step instead of overflowing.
  const ParameterValue big = full.TransformControlPositionToValue(0.7f, true, 1e30f);
  EXPECT_TRUE(full.IsValidValue(big));
}

// ---------------------------------------------------------------------------
// Piecewise-linear tapers

TEST(PiecewiseLinearTaper, InterpolatesBothWays) {
  // Three breakpoints: 0 gives 0, 0.5 gives 100, and 1 gives 1000.
  const auto taper = Taper({{0.0f, 0}, {0.5f, 100}, {1.0f, 1000}});
  float resolution = 0;
  // 0.25 lies halfway through the first segment, giving 50; the resolution is that segment's
  // slope, 100 / 0.5 = 200.
  EXPECT_EQ(taper->TransformControlPositionToValue(0.25f, &resolution).GetInt32(), 50);
  EXPECT_FLOAT_EQ(resolution, 200.0f);
  // 0.75 lies in the second segment: 100 + 0.5 × 900 = 550, with slope 900 / 0.5 = 1800.
  EXPECT_EQ(taper->TransformControlPositionToValue(0.75f, &resolution).GetInt32(), 550);
  EXPECT_FLOAT_EQ(resolution, 1800.0f);
  // Positions outside 0..1 give the end values and report the slope of the nearest segment.
  EXPECT_EQ(taper->TransformControlPositionToValue(-1.0f, &resolution).GetInt32(), 0);
  EXPECT_FLOAT_EQ(resolution, 200.0f);
  EXPECT_EQ(taper->TransformControlPositionToValue(2.0f, &resolution).GetInt32(), 1000);
  EXPECT_FLOAT_EQ(resolution, 1800.0f);
  // A NaN position gives the first value, and a null resolution pointer is accepted.
  EXPECT_EQ(taper->TransformControlPositionToValue(std::nanf(""), nullptr).GetInt32(), 0);
  EXPECT_FLOAT_EQ(taper->TransformValueToControlPosition(ParameterValue(550)), 0.75f);
  // Values outside the taper's range map back to positions 0 and 1.
  EXPECT_FLOAT_EQ(taper->TransformValueToControlPosition(ParameterValue(-5)), 0.0f);
  EXPECT_FLOAT_EQ(taper->TransformValueToControlPosition(ParameterValue(2000)), 1.0f);

  // Through a descriptor: the taper's slope sets the snap step.
  RangeDescriptor d(0, 1000);
  // Once attached, the taper replaces the linear mapping in both directions.
  d.mTaper = taper;
  EXPECT_EQ(d.TransformControlPositionToValue(0.25f, false, 1.0f).GetInt32(), 50);
  EXPECT_EQ(d.TransformControlPositionToValue(0.751f, true, 1.0f).GetInt32(), 550); // 551.8 at step 5
  EXPECT_FLOAT_EQ(d.TransformValueToControlPosition(ParameterValue(550)), 0.75f);
}

TEST(PiecewiseLinearTaper, OnePointAndNoPoints) {
  // With one point, every position gives its value and the resolution is 1.
  const auto one = Taper({{0.3f, 42}});
  for (float position : {0.0f, 0.3f, 1.0f}) {
    float resolution = 0;
    EXPECT_EQ(one->TransformControlPositionToValue(position, &resolution).GetInt32(), 42);
    EXPECT_FLOAT_EQ(resolution, 1.0f);
  }
  const auto none = Taper({});
  float resolution = 0;
  // With no points the value is null and the resolution is 1; mapping back gives 0.
  EXPECT_EQ(none->TransformControlPositionToValue(0.5f, &resolution).GetKind(), ParameterValue::kNull);
  EXPECT_FLOAT_EQ(resolution, 1.0f);
  EXPECT_FLOAT_EQ(none->TransformValueToControlPosition(ParameterValue(3)), 0.0f);
  // A descriptor with an empty taper gives the null value and does not snap it.
  RangeDescriptor d(0, 100000);
  d.mTaper = none;
  EXPECT_EQ(d.TransformControlPositionToValue(0.5f, true, 1.0f).GetKind(), ParameterValue::kNull);
  EXPECT_FLOAT_EQ(d.TransformValueToControlPosition(ParameterValue(5)), 0.0f);
}

TEST(PiecewiseLinearTaper, SharedPositionsAndExtremeValuesStayFinite) {
  // Two points share position 0.5, and the one added second is placed first.
  const auto taper = Taper({{0.5f, 0}, {0.5f, 10}, {1.0f, 30}});
  // Two points at the same position report a resolution of 1, not a division by zero.
  EXPECT_FLOAT_EQ(taper->GetBreakpointResolution(0, 1), 1.0f);
  float resolution = 0;
  EXPECT_EQ(taper->TransformControlPositionToValue(0.1f, &resolution).GetInt32(), 10); // later-added goes first
  EXPECT_TRUE(std::isfinite(resolution));

  const int32_t min = std::numeric_limits<int32_t>::min(), max = std::numeric_limits<int32_t>::max();
  // Spans the full int32 range, so the slope exceeds 4e9 and the ends test conversion between
  // float and int32.
  const auto wide = Taper({{0.0f, min}, {1.0f, max}});
  const ParameterValue mid = wide->TransformControlPositionToValue(0.5f, &resolution);
  EXPECT_EQ(mid.GetKind(), ParameterValue::kInt32);
  EXPECT_GT(resolution, 4e9f);
  // 2^31 in single precision: saturated, not wrapped.
  EXPECT_EQ(wide->TransformControlPositionToValue(1.0f, nullptr).GetInt32(), max);
  // 0 sits in the middle of min..max, so it maps back to 0.5.
  EXPECT_FLOAT_EQ(wide->TransformValueToControlPosition(ParameterValue(0)), 0.5f);
  RangeDescriptor d(min, max);
  d.mTaper = wide;
  // Snapping with the wide taper still gives a value within the descriptor's range.
  EXPECT_TRUE(d.IsValidValue(d.TransformControlPositionToValue(0.3f, true, 1.0f)));
}

TEST(PiecewiseLinearTaper, EqualPositionsKeepTheLaterFirstAndStoreRecallsInOrder) {
  PiecewiseLinearParameterControlTaper taper;
  taper.AddBreakPoint(0.5f, ParameterValue(1)); // A
  taper.AddBreakPoint(0.5f, ParameterValue(2)); // B goes before A
  MirxProtocolMessage::ControlTaper message;
  taper.Store(message);
  // Store writes the points in their kept order, so B's value 2 comes first.
  ASSERT_EQ(message.piecewise_linear().break_point_size(), 2);
  EXPECT_EQ(message.piecewise_linear().break_point(0).value().int_value(), 2);

  // A message listing A, B recalls as B, A.
  MirxProtocolMessage::ControlTaper listed;
  for (int v : {1, 2}) {
    auto* p = listed.mutable_piecewise_linear()->add_break_point();
    p->set_control_position(0.5f);
    p->mutable_value()->set_int_value(v);
  }
  // CreateAndRecall builds a piecewise-linear taper from the message and applies the same order
  // rule as AddBreakPoint.
  auto recalled = ParameterControlTaper::CreateAndRecall(listed);
  ASSERT_NE(recalled, nullptr);
  MirxProtocolMessage::ControlTaper again;
  recalled->Store(again);
  EXPECT_EQ(again.piecewise_linear().break_point(0).value().int_value(), 2);
  EXPECT_EQ(again.piecewise_linear().break_point(1).value().int_value(), 1);

  // A message with no taper kind yields no taper.
  EXPECT_EQ(ParameterControlTaper::CreateAndRecall(MirxProtocolMessage::ControlTaper()), nullptr);
  PiecewiseLinearParameterControlTaper emptied;
  emptied.AddBreakPoint(0.1f, ParameterValue(1));
  // Recalling an empty message clears existing points instead of adding to them.
  emptied.Recall(MirxProtocolMessage::ControlTaper());
  EXPECT_EQ(emptied.GetNumBreakPoints(), 0u);
}

TEST(PiecewiseLinearTaper, DebugDump) {
  lftest::LogCapture log;
  // DebugDump logs a header line naming the taper, then one line per point.
  Taper({{0.0f, 0}, {0.5f, 100}, {1.0f, 1000}})->DebugDump("Cutoff");
  const auto lines = log.Messages();
  // Four lines: the header and the three points.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "PiecewiseLinearParameterControlTaper Cutoff:\n");
  // Each point line is indented and gives the position with six decimals, then the value.
  EXPECT_EQ(lines[2], "  0.500000: 100\n");
}
