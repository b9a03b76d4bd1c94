#pragma once

#include <cstdint>

namespace Aldervine {

// The step positions of the lanes of a wave sequence: records 0 to 5 are the
// value lanes, record 6 the master lane, record 7 the timing lane.
struct LaneStepStatusArray {
  struct LaneStepStatus {
    int32_t mNumSteps;
    int32_t mCurrentStep;
    int32_t mStartStep;
    int32_t mEndStep;
    int32_t mLoopStartStep;
    int32_t mLoopEndStep;
    // Record 6 only: the share of the master lane's duration already played,
    // in percent. Carries nothing in the other records.
    float mMasterDurationPercentComplete;
  };

  static constexpr int kNumValueLanes = 6;
  static constexpr int kMasterLane = 6;
  static constexpr int kTimingLane = 7;
  static constexpr int kNumLanes = 8;

  LaneStepStatus mLanes[kNumLanes];
};

static_assert(sizeof(LaneStepStatusArray) == 8 * 7 * 4, "eight records of seven 32-bit values");

} // namespace Aldervine
