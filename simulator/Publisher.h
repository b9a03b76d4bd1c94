#pragma once

// The instrument's notification stream: an XPUB socket that sends each
// notification as one frame, a heartbeat ping every 250 ms and a quit notice
// on shutdown. Publishing is synchronous under one lock, so a notice handed
// over before a reply is on its way before that reply.

#include "simulator/services/Notifier.h"

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Aldervine::Simulator {

class Publisher : public NotificationSink {
public:
  static constexpr std::chrono::milliseconds kPingInterval{250};

  explicit Publisher(zmq::context_t& context);
  ~Publisher() override;
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Binds before Start; throws zmq::error_t when the address is taken.
  void Bind(const std::string& endpoint);
  void Start();
  // Publishes the quit notice (when asked) and stops the heartbeat.
  void Stop(bool publishQuit);

  void PublishFrame(const std::string& frame) override;

  void SetPings(bool on) { mPings = on; }
  bool Pings() const { return mPings; }
  // Called (on the heartbeat thread, no lock held) once per new subscriber,
  // as soon as its subscription is in place. Set before Start.
  void SetOnSubscribe(std::function<void()> onSubscribe) { mOnSubscribe = std::move(onSubscribe); }
  void PublishQuit();
  // Subscriptions seen so far (XPUB reports each subscriber's empty topic).
  int Subscriptions() const;
  bool WaitForSubscriptions(int count, std::chrono::milliseconds bound) const;
  uint64_t FramesSent() const;

private:
  void Run();
  int DrainSubscriptions(); // mLock held; returns the new subscriptions

  zmq::socket_t mSocket;
  std::thread mThread;
  std::atomic<bool> mPings{true};
  std::function<void()> mOnSubscribe;
  // Guards the socket and the counters; the last lock taken (after any service's).
  mutable std::mutex mLock;
  mutable std::condition_variable mChanged;
  bool mStop = false;
  bool mStarted = false;
  int mSubscriptions = 0;
  uint64_t mFrames = 0;
};

} // namespace Aldervine::Simulator
