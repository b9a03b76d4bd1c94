#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Aldervine {

enum SchedulingPolicy : int32_t {
  kPolicyNormal = 2,
  kPolicyRoundRobin = 3,
  kPolicyFifo = 4,
};

// Writes the native policy and a priority on the 0..10 scale into thread
// attributes; a null pointer does nothing.
void SetPosixThreadPriorityAndSchedulingPolicy(pthread_attr_t* attributes, int32_t priority, SchedulingPolicy policy);

// A named native thread that runs Run() once. Run() tests mExitRequested and
// returns when it is set; StopThread sets it and waits.
//
// The object is never freed, nor its thread restarted, while its thread may
// still run: a thread that misses the stop time-out is reported with the
// kill message and then waited for, never cancelled (a cancelled thread may
// hold a lock, and would still run on memory that is about to be freed).
class Thread {
public:
  struct NativeHandle {
    pthread_t thread;
  };

  explicit Thread(const char* name);
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void StartThread(int32_t priority, SchedulingPolicy policy, int32_t cpu);
  // A negative time-out waits without limit.
  void StopThread(int32_t timeoutMs);
  bool IsThreadRunning() const { return mRunning.load(); }

  static void Sleep(int32_t ms);
  static pthread_t GetCurrentThreadID() { return pthread_self(); }
  static void* Callback(void* thread);

  static int32_t sDefaultCpuAssignment;

  // The name the native thread gets (at most 15 characters).
  const std::string& GetName() const { return mName; }

protected:
  virtual void Run() = 0;

  std::string mName;
  std::unique_ptr<NativeHandle> mNativeHandle; // null while no native thread exists
  std::atomic<bool> mExitRequested{false};
  size_t mStackSize = 0;
  size_t mGuardSize = 0;
  pthread_t mThreadID{}; // the running thread; cleared when Run returns
  int32_t mCpuAssignment = -1;

private:
  // Leaf lock: held only to publish the end of Run and to wait for it; no
  // other lock is taken under it.
  std::mutex mStateMutex;
  std::condition_variable mEnded;
  std::atomic<bool> mRunning{false};
};

} // namespace Aldervine
