#include "core/Threading/Thread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>

using Aldervine::SchedulingPolicy;
using Aldervine::Thread;

namespace {

constexpr auto kBound = std::chrono::seconds(30); // generous bound on every wait

// A one-shot event with a bounded wait.
class Event {
public:
  void Set() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSet = true;
    mCondition.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCondition.wait_for(lock, kBound, [this] { return mSet; });
  }

private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mSet = false;
};

// Captures log lines and wakes a waiter when one arrives.
class WaitableLog : public lftest::LogCapture {
public:
  int Write(const char* text) override {
    LogCapture::Write(text);
    mArrived.Set();
    return 0;
  }
  Event mArrived;
};

// Runs a given body; the body sees the thread object.
class TestThread : public Thread {
public:
  explicit TestThread(const char* name, std::function<void(TestThread&)> body = {})
      : Thread(name), mBody(std::move(body)) {}
  ~TestThread() override { StopThread(5000); }

  bool ExitRequested() const { return mExitRequested; }
  using Thread::mNativeHandle;

  Event mStarted;
  std::string mNativeName;
  int mNativePolicy = -1;
  cpu_set_t mAffinity{};
  bool mFinished = false; // written by the thread as its last act

protected:
  void Run() override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    mNativeName = name;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &mNativePolicy, &parameters);
    pthread_getaffinity_np(pthread_self(), sizeof(mAffinity), &mAffinity);
    mStarted.Set();
    if (mBody)
      mBody(*this);
    mFinished = true;
  }

private:
  std::function<void(TestThread&)> mBody;
};

// The pattern of the system's threads: wait at most a while, test the flag.
void Cooperative(TestThread& self) {
  while (!self.ExitRequested())
    Thread::Sleep(1);
}

TEST(Thread, NamesAreCutTo15AndEmptyNamesWarn) {
  TestThread longName("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(longName.GetName(), "ABCDEFGHIJKLMNO");
  longName.StartThread(5, Aldervine::kPolicyNormal, -1);
  ASSERT_TRUE(longName.mStarted.Wait());
  longName.StopThread(5000);
  EXPECT_EQ(longName.mNativeName, "ABCDEFGHIJKLMNO");

  lftest::LogCapture log;
  TestThread unnamed("");
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0].rfind("Thread()@", 0), 0u);
  EXPECT_NE(log.Messages()[0].find("WARNING: !mName.empty()"), std::string::npos);
  unnamed.StartThread(5, Aldervine::kPolicyNormal, -1);
  ASSERT_TRUE(unnamed.mStarted.Wait());
  unnamed.StopThread(5000);
  EXPECT_EQ(unnamed.mNativeName, "");
}

TEST(Thread, CooperativeStopRestartAndNeverStarted) {
  TestThread never("never");
  never.StopThread(5000);
  EXPECT_TRUE(never.ExitRequested());
  EXPECT_FALSE(never.IsThreadRunning());

  lftest::LogCapture log;
  TestThread worker("worker", Cooperative);
  worker.StartThread(5, Aldervine::kPolicyNormal, -1);
  EXPECT_TRUE(worker.IsThreadRunning());
  ASSERT_TRUE(worker.mStarted.Wait());
  EXPECT_FALSE(worker.ExitRequested());
  // A start while running stops the running thread first.
  worker.StartThread(5, Aldervine::kPolicyNormal, -1);
  EXPECT_TRUE(worker.IsThreadRunning());
  worker.StopThread(5000);
  EXPECT_FALSE(worker.IsThreadRunning());
  EXPECT_TRUE(worker.mFinished);
  EXPECT_FALSE(worker.mNativeHandle);
  EXPECT_TRUE(log.Messages().empty());
}

// A thread that ignores the flag past the time-out is reported with the kill
// message, and the stop still waits for its end: nothing is freed under it.
TEST(Thread, TimeoutIsReportedAndTheThreadIsNeverFreedWhileRunning) {
  WaitableLog log;
  Event release;
  auto* stubborn = new TestThread("stubborn", [&](TestThread&) { release.Wait(); });
  stubborn->StartThread(5, Aldervine::kPolicyNormal, -1);
  ASSERT_TRUE(stubborn->mStarted.Wait());

  std::thread releaser([&] {
    log.mArrived.Wait();
    release.Set();
  });
  stubborn->StopThread(0);
  releaser.join();

  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0].rfind("StopThread()@", 0), 0u);
  EXPECT_NE(log.Messages()[0].find("): Thread 'stubborn' is killed by force, due to timeout.\n"), std::string::npos);
  EXPECT_FALSE(stubborn->IsThreadRunning());
  EXPECT_TRUE(stubborn->mFinished); // Run finished before the stop returned
  delete stubborn;                  // ASan/TSan would see a thread still touching it
}

TEST(Thread, NegativeTimeoutWaitsForRun) {
  lftest::LogCapture log;
  Event release;
  TestThread slow("slow", [&](TestThread&) { release.Wait(); });
  slow.StartThread(5, Aldervine::kPolicyNormal, -1);
  ASSERT_TRUE(slow.mStarted.Wait());
  std::thread releaser([&] { release.Set(); });
  slow.StopThread(-1);
  releaser.join();
  EXPECT_TRUE(slow.mFinished);
  EXPECT_TRUE(log.Messages().empty());
}

TEST(Thread, PriorityScale) {
  struct Case {
    int32_t priority;
    SchedulingPolicy policy;
    int nativePolicy;
  };
  const Case cases[] = {
      {-3, Aldervine::kPolicyFifo, SCHED_FIFO},        {0, Aldervine::kPolicyFifo, SCHED_FIFO},
      {5, Aldervine::kPolicyFifo, SCHED_FIFO},         {10, Aldervine::kPolicyFifo, SCHED_FIFO},
      {12, Aldervine::kPolicyRoundRobin, SCHED_RR},    {5, Aldervine::kPolicyNormal, SCHED_OTHER},
      {7, static_cast<SchedulingPolicy>(1), SCHED_OTHER},
  };
  for (const auto& c : cases) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    Aldervine::SetPosixThreadPriorityAndSchedulingPolicy(&attributes, c.priority, c.policy);
    int policy = -1;
    sched_param parameters{};
    pthread_attr_getschedpolicy(&attributes, &policy);
    pthread_attr_getschedparam(&attributes, &parameters);
    pthread_attr_destroy(&attributes);
    const int lo = sched_get_priority_min(c.nativePolicy);
    const int hi = sched_get_priority_max(c.nativePolicy);
    const int p = std::min(10, std::max(0, static_cast<int>(c.priority)));
    EXPECT_EQ(policy, c.nativePolicy) << c.priority;
    EXPECT_EQ(parameters.sched_priority, lo + (hi - lo) * p / 10) << c.priority;
  }
  // SCHED_OTHER has the single priority 0 on Linux.
  EXPECT_EQ(sched_get_priority_min(SCHED_OTHER), 0);
  EXPECT_EQ(sched_get_priority_max(SCHED_OTHER), 0);
  Aldervine::SetPosixThreadPriorityAndSchedulingPolicy(nullptr, 5, Aldervine::kPolicyFifo);
}

// Without CAP_SYS_NICE a real-time start is refused and falls back to the
// normal policy; with it, the thread runs real-time. Either way it runs.
TEST(Thread, RealTimeStartRunsEitherWay) {
  TestThread fifo("fifo");
  fifo.StartThread(5, Aldervine::kPolicyFifo, -1);
  ASSERT_TRUE(fifo.mStarted.Wait());
  fifo.StopThread(5000);
  EXPECT_TRUE(fifo.mNativePolicy == SCHED_FIFO || fifo.mNativePolicy == SCHED_OTHER) << fifo.mNativePolicy;
}

TEST(Thread, ProcessorAssignment) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed))
    ++cpu;

  lftest::LogCapture log;
  Event started; // the placement is made right after the start
  TestThread placed("placed", [&](TestThread& self) {
    started.Wait();
    pthread_getaffinity_np(pthread_self(), sizeof(self.mAffinity), &self.mAffinity);
  });
  placed.StartThread(5, Aldervine::kPolicyNormal, cpu);
  started.Set();
  placed.StopThread(5000);
  EXPECT_EQ(CPU_COUNT(&placed.mAffinity), 1);
  EXPECT_TRUE(CPU_ISSET(cpu, &placed.mAffinity));
  EXPECT_TRUE(log.Messages().empty());

  TestThread nowhere("nowhere");
  nowhere.StartThread(5, Aldervine::kPolicyNormal, 100000);
  ASSERT_TRUE(nowhere.mStarted.Wait());
  nowhere.StopThread(5000);
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0].rfind("SetCpuAssignment Thread 0x", 0), 0u) << log.Messages()[0];
  EXPECT_NE(log.Messages()[0].find(" failed 100000"), std::string::npos);
}

} // namespace
