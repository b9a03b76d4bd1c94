// The wait window's timing rule of undoable worker actions on a plain clock,
// and the cut of worker thread names.
#include "application/Lumenfold/LumenfoldLibrarian/Model/WorkerActionTiming.h"

#include <gtest/gtest.h>

namespace {

using Aldervine::Lumenfold::SystemThreadName;
using Aldervine::Lumenfold::WorkerActionTiming;
using State = WorkerActionTiming::State;

// One run on the clock: the window comes up when it is due if the completion
// has not run by then; returns how long the worker still holds after the
// work ended at `workEnd`.
struct Run {
  bool windowShown;
  WorkerActionTiming::Ms hold;
};
Run RunWork(WorkerActionTiming::Ms start, WorkerActionTiming::Ms workEnd) {
  WorkerActionTiming timing;
  timing.Start(start);
  const WorkerActionTiming::Ms dueAt = start + timing.TimeUntilWindow(start);
  if (workEnd > dueAt && timing.ShouldShowWindow())
    timing.WindowShown(dueAt);
  const auto hold = timing.WorkEnded(workEnd);
  const bool shown = timing.IsWindowShown();
  timing.Completed();
  EXPECT_EQ(timing.GetState(), State::Idle);
  EXPECT_FALSE(timing.IsWindowShown());
  return {shown, hold};
}

TEST(WorkerActionTiming, WindowAfter100MsAndUpAtLeast500Ms) {
  struct Case {
    WorkerActionTiming::Ms workMs;
    bool shown;
    WorkerActionTiming::Ms hold;
  };
  const Case cases[] = {
      {50, false, 0}, {99.5, false, 0}, {150, true, 450}, {599.25, true, 0.75}, {600, true, 0}, {3000, true, 0},
  };
  for (const WorkerActionTiming::Ms start : {0.0, 1000.5, 4.0e9})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(c.workMs));
      const auto run = RunWork(start, start + c.workMs);
      EXPECT_EQ(run.windowShown, c.shown);
      EXPECT_DOUBLE_EQ(run.hold, c.hold);
    }
}

TEST(WorkerActionTiming, ATimerThatFiresEarlyIsToldTheRest) {
  WorkerActionTiming timing;
  timing.Start(1000.0);
  EXPECT_DOUBLE_EQ(timing.TimeUntilWindow(1000.0), 100.0);
  EXPECT_DOUBLE_EQ(timing.TimeUntilWindow(1096.5), 3.5);
  EXPECT_DOUBLE_EQ(timing.TimeUntilWindow(1100.0), 0.0);
  EXPECT_DOUBLE_EQ(timing.TimeUntilWindow(1250.0), 0.0);
}

TEST(WorkerActionTiming, TimerAfterTheWorkersDecisionStillShowsTheWindowWithoutAMinimum) {
  WorkerActionTiming timing;
  timing.Start(0);
  EXPECT_EQ(timing.GetState(), State::Running);
  EXPECT_EQ(timing.WorkEnded(95), 0.0);
  EXPECT_EQ(timing.GetState(), State::Completing);
  // The completion is late: the timer fires first and shows the window,
  // which the completion then closes at once.
  EXPECT_TRUE(timing.ShouldShowWindow());
  timing.WindowShown(100);
  EXPECT_FALSE(timing.ShouldShowWindow());
  timing.Completed();
  EXPECT_FALSE(timing.ShouldShowWindow());
}

TEST(WorkerActionTiming, NothingIsDueWhileIdleAndEachRunStartsAfresh) {
  WorkerActionTiming timing;
  EXPECT_FALSE(timing.ShouldShowWindow());
  timing.Start(1000);
  timing.WindowShown(1100);
  EXPECT_EQ(timing.WorkEnded(1200), 400.0);
  timing.Completed();
  timing.Start(5000);
  EXPECT_FALSE(timing.IsWindowShown());
  EXPECT_EQ(timing.WorkEnded(5010), 0.0);
}

TEST(SystemThreadName, CutTo15BytesOnACharacterBoundary) {
  EXPECT_EQ(SystemThreadName("Update Name"), "Update Name");
  EXPECT_EQ(SystemThreadName("Update Category"), "Update Category"); // exactly 15
  EXPECT_EQ(SystemThreadName("Create New Set List"), "Create New Set ");
  EXPECT_EQ(SystemThreadName("Update Categorys"), "Update Category");
  // A two-byte character at bytes 14 and 15 is left out whole.
  EXPECT_EQ(SystemThreadName("Update Caf\xC3\xA9 Lists"), "Update Caf\xC3\xA9 Li");
  EXPECT_EQ(SystemThreadName("Update Notes  \xC3\xA9t\xC3\xA9"), "Update Notes  ");
  EXPECT_EQ(SystemThreadName(""), "");
}

} // namespace
