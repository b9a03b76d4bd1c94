#include "core/API/API.h"

#include "core/Util/Logger.h"

#include <pthread.h>
#include <sched.h>

#include <thread>

namespace Aldervine::API {

ZmqContext* ZmqContext::_singletonInstance = nullptr;

namespace {

bool IsRealTimePolicy(int policy) {
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

// libzmq applies the policy (and priority) to its I/O thread with
// pthread_setschedparam and aborts the process when the platform refuses.
// Ask for the same on a scratch thread first; 0 means it would work.
int ProbeScheduling(int policy, int priority, bool setPriority) {
  int result = 0;
  std::thread probe([&] {
    int current = 0;
    sched_param param{};
    result = pthread_getschedparam(pthread_self(), &current, &param);
    if (result != 0)
      return;
    if (setPriority)
      param.sched_priority = priority;
    else if (!IsRealTimePolicy(policy))
      param.sched_priority = 0;
    result = pthread_setschedparam(pthread_self(), policy, &param);
  });
  probe.join();
  return result;
}

} // namespace

ZmqContext::ZmqContext() {
  zmq_ctx_set(mContext.handle(), ZMQ_IO_THREADS, 1);
  zmq_ctx_set(mContext.handle(), ZMQ_MAX_SOCKETS, 1023);

  Logger::WriteFormattedToSystemLogger("create ZmqContext");

  // The ordinary time-sharing policy: SCHED_OTHER is 0 on Linux (1 on macOS).
  const int policy = SCHED_OTHER;
  int result = ProbeScheduling(policy, 0, false);
  if (result == 0)
    result = zmq_ctx_set(mContext.handle(), ZMQ_THREAD_SCHED_POLICY, policy);
  LF_BUG_SOFT(result == 0);

  const int priority =
      sched_get_priority_min(policy) + (sched_get_priority_max(policy) - sched_get_priority_min(policy)) / 2;
  // For a time-sharing policy libzmq reads any explicit priority as a request
  // for nice -20 (and aborts without CAP_SYS_NICE). The middle of such a
  // policy's range (0..0 on Linux) is its default, so the option stays unset.
  if (IsRealTimePolicy(policy)) {
    result = ProbeScheduling(policy, priority, true);
    if (result == 0)
      result = zmq_ctx_set(mContext.handle(), ZMQ_THREAD_PRIORITY, priority);
    LF_BUG_SOFT(result == 0);
  }
}

ZmqContext::~ZmqContext() {
  Logger::WriteFormattedToSystemLogger("destroy ZmqContext");
  if (mContext.handle() != nullptr) {
    // Shutdown first: a blocking call still running in some thread returns
    // ETERM instead of keeping the termination waiting.
    mContext.shutdown();
    mContext.close();
  }
  _singletonInstance = nullptr;
}

ZmqContext* ZmqContext::GetInstance() {
  static bool createdOnceAlready = false;
  static bool alreadyInside = false;

  if (_singletonInstance != nullptr)
    return _singletonInstance;

  const bool problem = createdOnceAlready || alreadyInside;
  LF_BUG(! problem);
  if (problem)
    return nullptr;

  createdOnceAlready = true;
  alreadyInside = true;
  ZmqContext* instance = nullptr;
  try {
    instance = new ZmqContext();
  } catch (...) {
    alreadyInside = false;
    throw;
  }
  alreadyInside = false;
  _singletonInstance = instance;
  return instance;
}

zmq::context_t* GetZeroMQContext() {
  ZmqContext* instance = ZmqContext::GetInstance();
  return instance != nullptr ? &instance->Context() : nullptr;
}

} // namespace Aldervine::API
