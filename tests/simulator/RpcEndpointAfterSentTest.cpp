// The endpoint's after-sent hook: it runs once the reply it belongs to has
// gone out, whatever way the reply takes (at once, held, delayed, doubled),
// and at once when a switch means the reply never goes out.

#include "simulator/RpcEndpoint.h"

#include "proto/mrpc.pb.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using namespace Aldervine::Simulator;
using namespace std::chrono_literals;

// One way for the reply to travel. arrange configures the endpoint before the request is sent.
// sentAtHook is 0 for Dropped and NeverAnswered, because the hook must still run even though
// nothing was sent.
struct HookCase {
  const char* name;
  std::function<void(RpcEndpoint&)> arrange;
  bool releaseHeld;        // the reply waits until released
  std::uint64_t sentAtHook; // messages the endpoint had sent when the hook ran
};

// Binds, registers S.M and starts the endpoint before the dealer connects, so Endpoint() names a
// bound address. The method's hook records MessagesSent() at the moment it runs.
class AfterSent : public ::testing::TestWithParam<HookCase> {
protected:
  AfterSent() : mEndpoint(&mContext) {
    mEndpoint.Bind();
    mEndpoint.Service("S").AddMethod("M", [this](const std::string&) {
      RpcReply reply = RpcReply::Ok("payload");
      reply.afterSent = [this] {
        const std::uint64_t sent = mEndpoint.MessagesSent();
        std::lock_guard<std::mutex> guard(mLock);
        mSentAtHook.push_back(sent);
        mChanged.notify_all();
      };
      return reply;
    });
    mEndpoint.Start();
    mDealer.set(zmq::sockopt::linger, 0);
    mDealer.connect(mEndpoint.Endpoint());
  }
  ~AfterSent() override { mEndpoint.Stop(); }

  void SendRequest() {
    mrpc::rpc_request_header header;
    header.set_event_id(1);
    header.set_service("S");
    header.set_method("M");
    const std::string id(8, '\1');
    // Four frames, each but the last marked sndmore, so they arrive as one multipart message: an
    // empty frame, the 8-byte id, the header, and an empty last frame.
    mDealer.send(zmq::message_t(), zmq::send_flags::sndmore);
    mDealer.send(zmq::buffer(id), zmq::send_flags::sndmore);
    mDealer.send(zmq::buffer(header.SerializeAsString()), zmq::send_flags::sndmore);
    mDealer.send(zmq::message_t(), zmq::send_flags::none);
  }
  // Returns every recorded count once at least one exists or once the bound passes. With 0 ms it
  // is a plain snapshot.
  std::vector<std::uint64_t> WaitForHook(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait_for(lock, bound, [this] { return !mSentAtHook.empty(); });
    return mSentAtHook;
  }

  zmq::context_t mContext{1};
  RpcEndpoint mEndpoint;
  zmq::socket_t mDealer{mContext, zmq::socket_type::dealer};
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<std::uint64_t> mSentAtHook;
};

TEST_P(AfterSent, RunsOnceRightAfterItsReply) {
  const HookCase& c = GetParam();
  c.arrange(mEndpoint);
  SendRequest();
  if (c.releaseHeld) {
    // The held reply must be in place before the test checks that the hook has not yet run.
    ASSERT_TRUE(mEndpoint.WaitForHeldReplies(1, 5s));
    EXPECT_TRUE(WaitForHook(0ms).empty()); // nothing while the reply is held
    mEndpoint.ReleaseHeldReplies(false);
  }
  // The hook runs exactly once. Duplicated expects it after both copies went out (2), and the two
  // dropping cases expect it without any send (0).
  EXPECT_EQ(WaitForHook(5s), std::vector<std::uint64_t>{c.sentAtHook});
}

// Builds a MethodKnobs with its defaults and lets each case change only the fields it needs.
MethodKnobs Knobs(std::function<void(MethodKnobs&)> set) {
  MethodKnobs k;
  set(k);
  return k;
}

// Each case's name becomes its test name, for example
// Paths/AfterSent.RunsOnceRightAfterItsReply/Held.
INSTANTIATE_TEST_SUITE_P(
    Paths, AfterSent,
    ::testing::Values(
        HookCase{"AtOnce", [](RpcEndpoint&) {}, false, 1},
        HookCase{"Held", [](RpcEndpoint& e) { e.SetHoldReplies(true); }, true, 1},
        HookCase{"Delayed", [](RpcEndpoint& e) { e.SetKnobs("S", "M", Knobs([](MethodKnobs& k) { k.delayMs = 30; })); },
                 false, 1},
        HookCase{"Duplicated",
                 [](RpcEndpoint& e) {
                   e.SetKnobs("S", "M", Knobs([](MethodKnobs& k) { k.fault = ReplyFault::DuplicateReply; }));
                 },
                 false, 2},
        HookCase{"Dropped", [](RpcEndpoint& e) { e.SetKnobs("S", "M", Knobs([](MethodKnobs& k) { k.dropReply = true; })); },
                 false, 0},
        HookCase{"NeverAnswered",
                 [](RpcEndpoint& e) { e.SetKnobs("S", "M", Knobs([](MethodKnobs& k) { k.fault = ReplyFault::NoReply; })); },
                 false, 0}),
    [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

} // namespace
