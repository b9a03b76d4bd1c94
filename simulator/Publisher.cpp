/*
 * Publishes notification frames on a ZeroMQ XPUB socket. A background thread counts subscriptions,
 * runs a hook once for each new subscriber, and sends periodic pings. mLock guards the socket, the
 * counters and the stop flag, so sends from PublishFrame never interleave with the thread's own
 * sends. mChanged wakes both the thread and callers of WaitForSubscriptions. Bind and Start come
 * first; Stop, which the destructor also runs, joins the thread.
 */
#include "simulator/Publisher.h"

#include "API/Message/ServerMessages.pb.h"

namespace Aldervine::Simulator {

Publisher::Publisher(zmq::context_t& context) : mSocket(context, zmq::socket_type::xpub) {
  // Linger 0 drops unsent frames when the socket closes. A send high-water mark of 0 means there
  // is no limit on queued frames.
  mSocket.set(zmq::sockopt::linger, 0);
  mSocket.set(zmq::sockopt::sndhwm, 0); // a slow subscriber must not lose notices
}

Publisher::~Publisher() { Stop(false); }

void Publisher::Bind(const std::string& endpoint) { mSocket.bind(endpoint); }

void Publisher::Start() {
  std::lock_guard<std::mutex> guard(mLock);
  if (mStarted)
    return;
  mStarted = true;
  mThread = std::thread([this] { Run(); });
}

// Any quit frame goes out before the thread is told to stop. If Stop runs before Start, there is
// no joinable thread, so it simply returns.
void Publisher::Stop(bool publishQuit) {
  if (publishQuit)
    PublishQuit();
  {
    std::lock_guard<std::mutex> guard(mLock);
    mStop = true;
  }
  mChanged.notify_all();
  if (mThread.joinable())
    mThread.join();
}

void Publisher::PublishFrame(const std::string& frame) {
  std::lock_guard<std::mutex> guard(mLock);
  mSocket.send(zmq::buffer(frame), zmq::send_flags::none);
  ++mFrames;
}

void Publisher::PublishQuit() {
  MirxProtocolMessage::ServerPublishMessage quit;
  quit.set_object_id(1);
  quit.mutable_server_quitting();
  PublishFrame(quit.SerializeAsString());
}

int Publisher::Subscriptions() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mSubscriptions;
}

bool Publisher::WaitForSubscriptions(int count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mLock);
  // Returns false when the bound passes with fewer subscriptions than count.
  return mChanged.wait_for(lock, bound, [&] { return mSubscriptions >= count; });
}

uint64_t Publisher::FramesSent() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mFrames;
}

// Runs with mLock held by Run. XPUB delivers subscription changes as messages whose first byte is
// 1 for subscribe and 0 for unsubscribe. Only subscribes are counted, so the total only rises.
int Publisher::DrainSubscriptions() {
  int added = 0;
  zmq::message_t message;
  while (mSocket.recv(message, zmq::recv_flags::dontwait)) {
    if (message.size() > 0 && static_cast<const uint8_t*>(message.data())[0] == 1)
      ++added;
  }
  mSubscriptions += added;
  return added;
}

void Publisher::Run() {
  MirxProtocolMessage::ServerPublishMessage ping;
  ping.set_object_id(1);
  ping.mutable_server_ping();
  const std::string frame = ping.SerializeAsString();
  std::unique_lock<std::mutex> lock(mLock);
  auto next = std::chrono::steady_clock::now();
  while (!mStop) {
    const int added = DrainSubscriptions();
    mChanged.notify_all();
    if (added > 0 && mOnSubscribe) {
      // The hook publishes through the instrument, whose lock comes before ours.
      lock.unlock();
      for (int i = 0; i < added; ++i)
        mOnSubscribe();
      lock.lock();
    }
    // next advances by a fixed interval, so the schedule does not drift. After a stall, next lags
    // behind now, and one ping goes out per pass until it catches up.
    if (std::chrono::steady_clock::now() >= next) {
      if (mPings) {
        mSocket.send(zmq::buffer(frame), zmq::send_flags::none);
        ++mFrames;
      }
      next += kPingInterval;
    }
    // Wake at the next ping, or sooner to notice new subscribers.
    mChanged.wait_until(lock, std::min(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
                        [this] { return mStop; });
  }
}

} // namespace Aldervine::Simulator
