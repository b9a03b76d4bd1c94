// Calls made while the process exits: objects with static storage are
// destroyed after the exiting thread's own thread-local objects, so a client
// that lives in a static still calls the runtime from its destructor.
#include "MrpcTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

enum class LateCall { Echo, Connect };

// Calls the runtime once while it is constructed, so that this thread has a
// socket towards the runtime, as a client's first call makes one; calls it
// again from its destructor, which runs after the thread's storage is gone.
// Any outcome but "refused as terminated" ends the process with a code
// that tells what happened.
class CallsAtExit {
public:
  explicit CallsAtExit(LateCall late) : mLate(late) {
    if (mrpctest::CallEcho(*mLoop.channel, "warm").status != mrpc::status::OK)
      std::_Exit(10);
  }

  ~CallsAtExit() {
    mrpc::rpc call;
    try {
      if (mLate == LateCall::Echo) {
        google::protobuf::StringValue request, response;
        request.set_value("late");
        call.set_deadline(5000);
        mLoop.channel->call_method("TestService", mrpctest::Method("Echo"), request, &response, &call, nullptr);
        call.wait();
      } else {
        std::unique_ptr<mrpc::rpc_channel> channel(mLoop.app->create_rpc_channel(mLoop.server.Endpoint()));
      }
      std::_Exit(11); // handed over although the thread's storage was gone
    } catch (const zmq::error_t& e) {
      if (e.num() != ETERM)
        std::_Exit(12);
      if (mLate == LateCall::Echo && call.get_status() != mrpc::status::TERMINATED)
        std::_Exit(13);
    }
    std::fputs("late call refused as terminated\n", stderr);
  }

private:
  const LateCall mLate;
  mrpctest::Loopback mLoop;
};

TEST(LateCallDeathTest, CallsFromStaticDestructorsAreRefusedAsTerminated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (LateCall late : {LateCall::Echo, LateCall::Connect}) {
    SCOPED_TRACE(late == LateCall::Echo ? "echo" : "connect");
    EXPECT_EXIT(
        {
          static CallsAtExit calls(late);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "late call refused as terminated");
  }
}

} // namespace
