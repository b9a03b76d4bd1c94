/*
 * Runs a subclass's Run on its own joinable POSIX thread, named, optionally pinned to one CPU, and
 * given a policy plus a 0..10 priority mapped onto the native range. StartThread creates the
 * thread with Callback as its entry. Callback publishes the thread id, runs Run, then clears
 * mRunning and signals mEnded under mStateMutex. StopThread sets mExitRequested, waits on mEnded
 * up to a rounded time-out, and always joins.
 */
#include "core/Threading/Thread.h"

#include "core/Util/Logger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sched.h>

namespace Aldervine {

int32_t Thread::sDefaultCpuAssignment = -1;

namespace {

constexpr size_t kMaxNameLength = 15; // the kernel's limit for thread names
constexpr int32_t kStopTimeoutMs = 5000;

int NativePolicy(SchedulingPolicy policy) {
  switch (policy) {
  case kPolicyFifo:
    return SCHED_FIFO;
  case kPolicyRoundRobin:
    return SCHED_RR;
  default:
    return SCHED_OTHER;
  }
}

} // namespace

void SetPosixThreadPriorityAndSchedulingPolicy(pthread_attr_t* attributes, int32_t priority, SchedulingPolicy policy) {
  if (attributes == nullptr)
    return;
  const int nativePolicy = NativePolicy(policy);
  int error = pthread_attr_setschedpolicy(attributes, nativePolicy);
  if (error != 0)
    LF_LOG("%s (%d)", std::strerror(error), error);

  sched_param parameters{};
  error = pthread_attr_getschedparam(attributes, &parameters);
  if (error != 0)
    LF_LOG("%s (%d)", std::strerror(error), error);
  // Linear mapping into the policy's range, after clamping the priority to 0..10: with a range of
  // 1..99, priority 5 gives 1 + (98*5)/10 = 50; when the range is a single value every priority
  // maps to it.
  const int p = std::clamp<int32_t>(priority, 0, 10);
  const int lo = sched_get_priority_min(nativePolicy);
  const int hi = sched_get_priority_max(nativePolicy);
  parameters.sched_priority = lo + ((hi - lo) * p) / 10;
  error = pthread_attr_setschedparam(attributes, &parameters);
  if (error != 0)
    LF_LOG("%s (%d)", std::strerror(error), error);
}

Thread::Thread(const char* name) : mName(name != nullptr ? name : "") {
  LF_WARNING(!mName.empty());
  // Cut to the limit here so that pthread_setname_np in Callback gets a name it accepts.
  if (mName.size() > kMaxNameLength)
    mName.resize(kMaxNameLength);
  pthread_attr_t attributes;
  // Records the default stack and guard sizes so StartThread can set them explicitly on its own
  // attributes.
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &mStackSize);
    pthread_attr_getguardsize(&attributes, &mGuardSize);
    pthread_attr_destroy(&attributes);
  }
}

Thread::~Thread() {
  StopThread(kStopTimeoutMs);
}

void Thread::StartThread(int32_t priority, SchedulingPolicy policy, int32_t cpu) {
  // A thread already started is stopped and joined before a new one replaces its handle.
  if (mNativeHandle)
    StopThread(kStopTimeoutMs);

  mExitRequested = false;
  mCpuAssignment = cpu;

  pthread_attr_t attributes;
  const bool prepared = pthread_attr_init(&attributes) == 0;
  if (prepared) {
    // Without explicit scheduling the new thread would inherit the creator's policy and ignore the
    // one set below.
    int error = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    if (error != 0)
      LF_LOG("%s (%d)", std::strerror(error), error);
    if (mStackSize != 0 && (error = pthread_attr_setstacksize(&attributes, mStackSize)) != 0)
      LF_LOG("%s (%d)", std::strerror(error), error);
    if (mGuardSize != 0 && (error = pthread_attr_setguardsize(&attributes, mGuardSize)) != 0)
      LF_LOG("%s (%d)", std::strerror(error), error);
    SetPosixThreadPriorityAndSchedulingPolicy(&attributes, priority, policy);
  }

  // Running from before the thread exists, so that a Run that returns at
  // once cannot be overtaken by this mark.
  mRunning = true;
  pthread_t handle{};
  int error = pthread_create(&handle, prepared ? &attributes : nullptr, &Thread::Callback, this);
  if (error == EPERM && prepared) {
    // A real-time policy needs CAP_SYS_NICE; run with the normal one instead.
    SetPosixThreadPriorityAndSchedulingPolicy(&attributes, priority, kPolicyNormal);
    error = pthread_create(&handle, &attributes, &Thread::Callback, this);
  }
  if (error != 0) {
    mRunning = false;
    LF_LOG("%s (%d)", std::strerror(error), error);
    if (prepared)
      pthread_attr_destroy(&attributes);
    return;
  }

  // Kept joinable (not detached): the end of the thread is proven by the
  // join before this object may be freed or restarted.
  mNativeHandle = std::make_unique<NativeHandle>(NativeHandle{handle});
  if (prepared) {
    size_t stackSize = 0;
    if ((error = pthread_attr_getstacksize(&attributes, &stackSize)) == 0)
      mStackSize = stackSize;
    else
      LF_LOG("%s (%d)", std::strerror(error), error);
    sched_param parameters{};
    int nativePolicy = 0;
    if ((error = pthread_attr_getschedparam(&attributes, &parameters)) != 0)
      LF_LOG("%s (%d)", std::strerror(error), error);
    if ((error = pthread_attr_getschedpolicy(&attributes, &nativePolicy)) != 0)
      LF_LOG("%s (%d)", std::strerror(error), error);
    pthread_attr_destroy(&attributes);
  }

  // cpu -1 takes the process default; if that is also -1 the thread is not pinned. Any other value
  // outside 0..CPU_SETSIZE-1, or a failed call, is only logged.
  if (cpu == -1)
    cpu = sDefaultCpuAssignment;
  if (cpu == -1)
    return;
  bool placed = false;
  if (cpu >= 0 && cpu < CPU_SETSIZE) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    placed = pthread_setaffinity_np(handle, sizeof(set), &set) == 0;
  }
  if (!placed)
    Logger::WriteFormattedToSystemLogger("SetCpuAssignment Thread %p failed %d", reinterpret_cast<void*>(handle), cpu);
}

void Thread::StopThread(int32_t timeoutMs) {
  mExitRequested = true;
  if (!mNativeHandle)
    return;

  if (timeoutMs >= 0) {
    // As long as polling every 10 ms until the time-out would take, but
    // woken as soon as Run returns.
    const auto limit = std::chrono::milliseconds((timeoutMs / 10 + 1) * 10);
    std::unique_lock<std::mutex> lock(mStateMutex);
    if (!mEnded.wait_for(lock, limit, [this] { return !mRunning.load(); })) {
      lock.unlock();
      LF_LOG("Thread '%s' is killed by force, due to timeout.", mName.c_str());
      // Cancelling is not safe (the thread may hold a lock, and would go on
      // using this object), so the end is still waited for below.
    }
  }
  // Reached after the wait, after a missed time-out, or at once for a negative time-out; in every
  // case it blocks until Run has returned.
  pthread_join(mNativeHandle->thread, nullptr);
  mNativeHandle.reset();
  mRunning = false;
}

void Thread::Sleep(int32_t ms) {
  if (ms <= 0)
    return;
  // 1500 ms becomes 1 s and 500000000 ns; on EINTR nanosleep leaves the remainder in left, so the
  // loop sleeps only what is still due.
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void* Thread::Callback(void* thread) {
  auto* self = static_cast<Thread*>(thread);
  {
    std::lock_guard<std::mutex> lock(self->mStateMutex);
    self->mThreadID = pthread_self();
  }
  pthread_setname_np(pthread_self(), self->mName.c_str());
  self->Run();
  {
    // Clearing mRunning and notifying under mStateMutex means StopThread, which tests mRunning
    // under the same lock, cannot test it just before the change and then miss the notification.
    std::lock_guard<std::mutex> lock(self->mStateMutex);
    self->mThreadID = pthread_t{};
    self->mRunning = false;
    self->mEnded.notify_all();
  }
  return nullptr;
}

} // namespace Aldervine
