// Calls against the server side over loopback TCP: outcomes, every reply
// fault, deadlines and concurrent callers.
#include "MrpcTestSupport.h"

#include "library/mrpc/event_id.h"
#include "library/mrpc/frames.h"

#include <google/protobuf/stubs/common.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Aldervine::Simulator::MethodKnobs;
using Aldervine::Simulator::ReplyFault;
using Aldervine::Simulator::RpcReply;
using mrpctest::CallEcho;
using mrpctest::CallMethod;
using mrpctest::kBound;
using mrpctest::Outcome;

// gtest builds a fresh fixture for each test, so knobs and recorded requests set in one test do
// not carry into the next.
class CallTest : public ::testing::Test {
protected:
  mrpctest::Loopback loop;
  mrpc::rpc_channel& channel() { return *loop.channel; }
};

TEST_F(CallTest, EchoRoundTripCarriesServiceAndMethodOnly) {
  const Outcome outcome = CallEcho(channel(), "hello");
  EXPECT_EQ(outcome.status, mrpc::status::OK);
  EXPECT_EQ(outcome.applicationError, 0);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.value, "hello");

  const auto requests = loop.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].service, "TestService");
  EXPECT_EQ(requests[0].method, "Echo");
  // The event id travels as its own 8-byte frame, decoded with decode_uint64 in the event-id test
  // below.
  EXPECT_EQ(requests[0].eventId.size(), 8u);
  // Exactly fields 3 and 4: no event id, no deadline.
  mrpc::rpc_request_header expected;
  expected.set_service("TestService");
  expected.set_method("Echo");
  EXPECT_EQ(requests[0].header, expected.SerializeAsString());
  google::protobuf::StringValue request;
  ASSERT_TRUE(request.ParseFromString(requests[0].payload));
  EXPECT_EQ(request.value(), "hello");
}

TEST_F(CallTest, EmptyRequestTravelsAsAnEmptyFrame) {
  mrpc::rpc call;
  google::protobuf::Empty request;
  google::protobuf::Empty response;
  // call_method returns before the call ends; wait() blocks until it has a status.
  channel().call_method("TestService", mrpctest::Method("Empty"), request, &response, &call, nullptr);
  call.wait();
  EXPECT_EQ(call.get_status(), mrpc::status::OK);
  const auto requests = loop.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].payload, "");
}

TEST_F(CallTest, RawBytesCall) {
  google::protobuf::StringValue request;
  request.set_value("raw");
  std::string response;
  mrpc::rpc call;
  // call_method0 sends bytes already serialized and returns the raw reply bytes; Echo sends the
  // request back, so the two compare equal.
  channel().call_method0("TestService", "Echo", request.SerializeAsString(), &response, &call, nullptr);
  call.wait();
  ASSERT_EQ(call.get_status(), mrpc::status::OK);
  EXPECT_EQ(response, request.SerializeAsString());
}

TEST_F(CallTest, ServerFailuresKeepCodeAndText) {
  // CallMethod names only the method, so a call to an unknown service is made by hand here.
  const Outcome noService = [&] {
    mrpc::rpc call;
    std::string response;
    channel().call_method0("NoSuchService", "Echo", "", &response, &call, nullptr);
    call.wait();
    return Outcome{call.get_status(), call.get_application_error(), call.get_error_message(), call.to_string()};
  }();
  EXPECT_EQ(noService.status, mrpc::status::APPLICATION_ERROR);
  EXPECT_EQ(noService.applicationError, -2);
  EXPECT_EQ(noService.message, "No such service: NoSuchService");
  EXPECT_EQ(noService.value, "status: APPLICATION_ERROR(-2): No such service: NoSuchService");

  // An unknown method reports -3, an unknown service -2.
  const Outcome noMethod = CallMethod(channel(), "Missing", "", 5000);
  EXPECT_EQ(noMethod.status, mrpc::status::APPLICATION_ERROR);
  EXPECT_EQ(noMethod.applicationError, -3);
  EXPECT_EQ(noMethod.message, "No such method: TestService.Missing");

  MethodKnobs third;
  // Only the third call to Echo fails; the fourth succeeds again, so the knob counts calls instead
  // of switching the method off.
  third.failNth = 3;
  third.failReply = RpcReply::Failure(-5, "third call fails");
  loop.server.SetKnobs("TestService", "Echo", third);
  EXPECT_EQ(CallEcho(channel(), "1").status, mrpc::status::OK);
  EXPECT_EQ(CallEcho(channel(), "2").status, mrpc::status::OK);
  const Outcome failed = CallEcho(channel(), "3");
  EXPECT_EQ(failed.status, mrpc::status::APPLICATION_ERROR);
  EXPECT_EQ(failed.applicationError, -5);
  EXPECT_EQ(failed.message, "third call fails");
  // A failed call leaves no value.
  EXPECT_EQ(failed.value, "");
  EXPECT_EQ(CallEcho(channel(), "4").status, mrpc::status::OK);
}

TEST_F(CallTest, StringThatIsNotUtf8MakesTheResponseUnusable) {
  // The reply's string field is not valid UTF-8, so parsing fails and the call reports -4 with no
  // message.
  const Outcome outcome = CallMethod(channel(), "BadUtf8", "", 5000);
  EXPECT_EQ(outcome.status, mrpc::status::APPLICATION_ERROR);
  EXPECT_EQ(outcome.applicationError, -4);
  EXPECT_EQ(outcome.message, "");
}

// What one reply fault should produce: the expected status, application error code and message,
// and the echoed value.
struct FaultCase {
  ReplyFault fault;
  mrpc::status_code status;
  std::int32_t applicationError;
  std::string message;
  std::string value; // checked only when the call ends OK: a payload that
                     // fails to parse may leave the response partly filled
};

// Tests are named and printed by the fault's name.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << Aldervine::Simulator::ReplyFaultName(c.fault);
}

class ReplyFaultTest : public CallTest, public ::testing::WithParamInterface<FaultCase> {};

// Every malformed reply either is dropped (and the proper reply that follows
// completes the call) or ends the call as unusable; none disturbs the next call.
TEST_P(ReplyFaultTest, ClientSurvivesAndNextCallWorks) {
  const FaultCase& c = GetParam();
  MethodKnobs knobs;
  knobs.fault = c.fault;
  loop.server.SetKnobs("TestService", "Echo", knobs);
  const Outcome outcome = CallEcho(channel(), "payload", 5000);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.applicationError, c.applicationError);
  EXPECT_EQ(outcome.message, c.message);
  if (c.status == mrpc::status::OK) {
    EXPECT_EQ(outcome.value, c.value);
  }

  // Cleared so the next call on the same channel gets a normal reply.
  loop.server.ClearKnobs();
  const Outcome next = CallEcho(channel(), "next");
  EXPECT_EQ(next.status, mrpc::status::OK);
  EXPECT_EQ(next.value, "next");
}

const mrpc::status_code kOk = mrpc::status::OK;
const mrpc::status_code kAppError = mrpc::status::APPLICATION_ERROR;

// The first six faults add stray or malformed frames that the client discards, after which the
// proper reply still completes the call with its echo. The rest end the call as -4 with no text,
// except Status3, which carries the server's -3 and its text.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFaultTest,
    ::testing::Values(FaultCase{ReplyFault::DuplicateReply, kOk, 0, "", "payload"},
                      FaultCase{ReplyFault::UnknownIdFirst, kOk, 0, "", "payload"},
                      FaultCase{ReplyFault::ShortIdFirst, kOk, 0, "", "payload"},
                      FaultCase{ReplyFault::NonEmptyFirstFrameFirst, kOk, 0, "", "payload"},
                      FaultCase{ReplyFault::OneFrameFirst, kOk, 0, "", "payload"},
                      FaultCase{ReplyFault::ExtraFrames, kOk, 0, "", "payload"},
                      FaultCase{ReplyFault::EmptyAndIdOnly, kAppError, -4, "", ""},
                      FaultCase{ReplyFault::GarbageHeader, kAppError, -4, "", ""},
                      FaultCase{ReplyFault::TruncatedHeader, kAppError, -4, "", ""},
                      FaultCase{ReplyFault::TruncatedPayload, kAppError, -4, "", ""},
                      FaultCase{ReplyFault::Status0NoPayload, kAppError, -4, "", ""},
                      FaultCase{ReplyFault::Status0BrokenPayload, kAppError, -4, "", ""},
                      FaultCase{ReplyFault::Status3, kAppError, -3, "cancelled on purpose", ""},
                      FaultCase{ReplyFault::InvalidUtf8Error, kAppError, -4, "", ""}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      return std::string(Aldervine::Simulator::ReplyFaultName(info.param.fault));
    });

TEST_F(CallTest, NoReplyEndsByTheDeadline) {
  for (auto fault : {ReplyFault::NoReply, ReplyFault::None}) {
    MethodKnobs knobs;
    knobs.fault = fault;
    // Two ways of leaving a call unanswered: the NoReply fault, or no fault with the reply
    // dropped.
    knobs.dropReply = fault == ReplyFault::None;
    loop.server.SetKnobs("TestService", "Echo", knobs);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = CallEcho(channel(), "x", 100);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.status, mrpc::status::DEADLINE_EXCEEDED);
    EXPECT_EQ(outcome.applicationError, 0);
    EXPECT_EQ(outcome.message, "");
    // Never before its time (the timer clock counts whole milliseconds).
    EXPECT_GE(elapsed, std::chrono::milliseconds(99));
  }
}

TEST_F(CallTest, DeadlineZeroExpiresAndTheLateAnswerIsDropped) {
  const std::uint64_t sentBefore = loop.server.MessagesSent();
  // A deadline of 0 expires at once, before the answer can arrive.
  const Outcome outcome = CallEcho(channel(), "too late", 0);
  EXPECT_EQ(outcome.status, mrpc::status::DEADLINE_EXCEEDED);
  // The server did answer; that answer must not complete anything else.
  ASSERT_TRUE(loop.server.WaitForMessagesSent(sentBefore + 1, kBound));
  const Outcome next = CallEcho(channel(), "next");
  EXPECT_EQ(next.status, mrpc::status::OK);
  EXPECT_EQ(next.value, "next");
}

TEST_F(CallTest, LateReplyAfterTheDeadlineIsDropped) {
  MethodKnobs slow;
  // The reply comes 150 ms late against a 50 ms deadline.
  slow.delayMs = 150;
  loop.server.SetKnobs("TestService", "Echo", slow);
  const std::uint64_t sentBefore = loop.server.MessagesSent();
  const Outcome outcome = CallEcho(channel(), "slow", 50);
  EXPECT_EQ(outcome.status, mrpc::status::DEADLINE_EXCEEDED);
  // Cleared so the next call is answered at once, while the late reply is still due.
  loop.server.ClearKnobs();
  ASSERT_TRUE(loop.server.WaitForMessagesSent(sentBefore + 1, kBound));
  const Outcome next = CallEcho(channel(), "fast");
  EXPECT_EQ(next.status, mrpc::status::OK);
  EXPECT_EQ(next.value, "fast");
}

// An rpc object serves one call only. Starting a second call on a finished one fails a CHECK,
// which this test catches as google::protobuf::FatalException.
TEST_F(CallTest, ReusingACallIsAFatalCheck) {
  mrpc::rpc call;
  google::protobuf::StringValue request, response;
  channel().call_method("TestService", mrpctest::Method("Echo"), request, &response, &call, nullptr);
  call.wait();
  try {
    channel().call_method("TestService", mrpctest::Method("Echo"), request, &response, &call, nullptr);
    FAIL() << "second call accepted";
  } catch (const google::protobuf::FatalException& e) {
    EXPECT_EQ(e.message(), "CHECK failed: (rpc_->get_status()) == (status::INACTIVE): ");
  }
  // The refused call never reached the server.
  EXPECT_EQ(loop.server.RequestCount(), 1u);
}

// All 16 replies are held, then released together; each echo must still land in the call that sent
// it.
TEST_F(CallTest, OutOfOrderRepliesReachTheirOwnCalls) {
  constexpr int kCalls = 16;
  loop.server.SetHoldReplies(true);
  mrpctest::Latch done(kCalls);
  std::vector<std::unique_ptr<mrpctest::AsyncEcho>> echoes;
  for (int i = 0; i < kCalls; ++i) {
    echoes.push_back(std::make_unique<mrpctest::AsyncEcho>());
    mrpctest::StartAsyncEcho(channel(), *echoes.back(), "call " + std::to_string(i), done);
  }
  ASSERT_TRUE(loop.server.WaitForHeldReplies(kCalls, kBound));
  EXPECT_EQ(loop.server.ReleaseHeldReplies(true), static_cast<std::size_t>(kCalls));
  ASSERT_TRUE(done.Wait());
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(echoes[i]->call.get_status(), mrpc::status::OK);
    EXPECT_EQ(echoes[i]->response.value(), "call " + std::to_string(i));
    // Each completion is recorded as having run on the runtime's worker thread.
    EXPECT_EQ(echoes[i]->worker, "mrpc worker");
  }
}

// 4 threads times 250 calls makes 1000 calls sharing one channel; mismatches are counted instead
// of asserted inside the threads.
TEST_F(CallTest, ThreadsCallingOneChannelEachGetTheirOwnResponses) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 250;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        const std::string text = std::to_string(t) + "/" + std::to_string(i);
        const Outcome outcome = CallEcho(channel(), text);
        if (outcome.status != mrpc::status::OK || outcome.value != text)
          ++mismatches;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Each call reached the server exactly once: 1000 in all.
  EXPECT_EQ(loop.server.RequestCount(), static_cast<std::size_t>(kThreads * kCallsEach));
}

// Ids on the wire follow the generator: each is twice the one before modulo
// the prime (one runtime, one thread, so in order).
TEST_F(CallTest, EventIdsOnTheWireDoubleModuloThePrime) {
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(CallEcho(channel(), "x").status, mrpc::status::OK);
  const auto requests = loop.server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  std::vector<std::uint64_t> ids;
  for (const auto& request : requests)
    ids.push_back(mrpc::decode_uint64(reinterpret_cast<const unsigned char*>(request.eventId.data())));
  for (std::size_t i = 1; i < ids.size(); ++i)
    EXPECT_EQ(ids[i], (ids[i - 1] * 2) % mrpc::event_id_generator::kModulus);
}

TEST_F(CallTest, OversizedResponseIsRefused) {
  mrpc::application::options options;
  // Frames larger than 1024 bytes are refused on this application's channels.
  options.max_message_size = 1024;
  mrpc::application small(options);
  std::unique_ptr<mrpc::rpc_channel> capped(small.create_rpc_channel(loop.server.Endpoint()));
  // A small echo fits under the cap.
  EXPECT_EQ(CallEcho(*capped, "fits").status, mrpc::status::OK);
  // ZeroMQ drops a peer that sends a larger frame (for good: a protocol
  // error); the call ends by its deadline and later calls fail at once.
  EXPECT_EQ(CallEcho(*capped, std::string(4096, 'x'), 300).status, mrpc::status::DEADLINE_EXCEEDED);
  // Even with no deadline the call fails at once with CANCELLED, since the connection has been
  // dropped.
  EXPECT_EQ(CallEcho(*capped, "after", -1).status, mrpc::status::CANCELLED);
  // A new connection works.
  capped.reset(small.create_rpc_channel(loop.server.Endpoint()));
  const Outcome after = CallEcho(*capped, "fits again");
  EXPECT_EQ(after.status, mrpc::status::OK);
  EXPECT_EQ(after.value, "fits again");
}

} // namespace
