// The generated stubs over the real RPC runtime against the simulator's RPC
// endpoint on loopback: the names that arrive for every stub method, requests
// carried byte for byte, and how each way a call can fail reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/EventMessages.mrpc.h"
#include "API/Message/FileSystemMessages.mrpc.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/UndoMessages.mrpc.h"
#include "ServiceTables.h"
#include "library/mrpc/mrpc.h"
#include "simulator/RpcEndpoint.h"
#include "support/StubLoopback.h"

namespace {

using namespace MirxProtocolMessage;
using Aldervine::Simulator::MethodKnobs;
using Aldervine::Simulator::RecordedRequest;
using Aldervine::Simulator::ReplyFault;
using Aldervine::Simulator::RpcReply;

// Adds nothing of its own; MakeStub, Answer and mServer come from lftest::StubLoopback.
class StubLoopbackTest : public lftest::StubLoopback {};

// The method's name, not its index, is what the instrument receives: every
// stub method of every service arrives under its service and method name.
TEST_F(StubLoopbackTest, EveryStubMethodArrivesUnderItsNames) {
  // One variable per service, named stub_<service>, because the send macro below pastes that name
  // together.
  auto stub_ClientService = MakeStub<ClientService_Stub>();
  auto stub_EventService = MakeStub<EventService_Stub>();
  auto stub_FileSystemService = MakeStub<FileSystemService_Stub>();
  auto stub_UndoService = MakeStub<UndoService_Stub>();
  auto stub_ObjectService = MakeStub<ObjectService_Stub>();
  auto stub_ParameterDescriptorService = MakeStub<ParameterDescriptorService_Stub>();

// Every blocking method gets a reply registered under its service and method names before any call
// is made.
#define LF_ANSWER_blocking(service, method) Answer(#service, #method);
// Rows of form none register nothing.
#define LF_ANSWER_none(service, method)
#define LF_ANSWER_ROW(service, file, index, method, request, response, form) LF_ANSWER_##form(service, method)
  LF_METHODS_ALL(LF_ANSWER_ROW)

  std::vector<std::pair<std::string, std::string>> expected;
// Each call sends a default-constructed request with a 5000 ms deadline. A thrown error is
// recorded as a failure and the loop goes on, and the expected pair is appended either way, so the
// recorded list below is still compared against every method the table names.
#define LF_SEND_blocking(service, method, request, response)                                                   \
  {                                                                                                              \
    request req;                                                                                                 \
    response resp;                                                                                               \
    try {                                                                                                        \
      stub_##service->method(req, &resp, 5000);                                                                  \
    } catch (const std::exception& error) {                                                                      \
      ADD_FAILURE() << #service "." #method ": " << error.what();                                               \
    }                                                                                                            \
    expected.emplace_back(#service, #method);                                                                    \
  }
// Rows without a blocking method send nothing and add no expected entry.
#define LF_SEND_none(...)
#define LF_SEND_ROW(service, file, index, method, request, response, form) \
  LF_SEND_##form(service, method, request, response)
  // Calls go one at a time, in table order, on this thread, so the server's record can be compared
  // with the expected list index by index.
  LF_METHODS_ALL(LF_SEND_ROW)

  const std::vector<RecordedRequest> requests = mServer.Requests();
  // Asserting first keeps the loop below from reading past the end of either vector.
  ASSERT_EQ(requests.size(), expected.size());
  // 55 is the sum of the per-service counts the declaration test checks.
  EXPECT_EQ(requests.size(), 55u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].service, expected[i].first);
    EXPECT_EQ(requests[i].method, expected[i].second);
  }
}

TEST_F(StubLoopbackTest, RequestsArriveByteForByte) {
  auto client = MakeStub<ClientService_Stub>();
  auto object = MakeStub<ObjectService_Stub>();
  auto descriptor = MakeStub<ParameterDescriptorService_Stub>();
  auto fileSystem = MakeStub<FileSystemService_Stub>();
  // Each method called below needs a reply registered beforehand.
  for (const char* method : {"SetDateTime", "Remove", "Checkpoint"})
    Answer("ClientService", method);
  for (const char* method : {"CreateChildObject", "RearrangeChildObject"})
    Answer("ObjectService", method);
  Answer("ParameterDescriptorService", "GetMultipleDigests");
  Answer("FileSystemService", "SetCalibrationData");
  std::vector<std::string> sent;

  SetDateTimeRequest date; // 2020-01-01 00:00:05 UTC
  date.set_year(2020);
  date.set_day(1);
  date.set_second(5);
  SetDateTimeResponse dateResponse;
  client->SetDateTime(date, &dateResponse, 5000);
  // Only this request is checked against a literal, the same bytes WireBytesTest pins for these
  // fields; the requests after it are checked against their own SerializeAsString, so they test
  // only that the transport changes no byte.
  sent.push_back(std::string("\x08\xE4\x0F\x18\x01\x30\x05", 7));

  ClientRemoveRequest remove;
  remove.set_client_id(-5);
  ClientRemoveResponse removeResponse;
  client->Remove(remove, &removeResponse, 5000);
  sent.push_back(remove.SerializeAsString());

  // A negative count and negative positions go as they are.
  CreateChildRequest create;
  create.mutable_object_path()->set_id(5);
  create.set_change_type(OBJECT_CHANGED_INTERNALLY);
  create.set_start_index(-1);
  create.set_num_objects(-3);
  CreateChildResponse createResponse;
  object->CreateChildObject(create, &createResponse, 5000);
  sent.push_back(create.SerializeAsString());

  RearrangeChildRequest rearrange;
  rearrange.mutable_object_path()->set_path("|lumenfold");
  // Even i stays positive and odd i turns negative, giving 0, -1, 2, -3 and so on across 3000
  // entries, so the list mixes short and long encodings.
  for (int i = 0; i < 3000; ++i)
    rearrange.add_index(i % 2 ? -i : i);
  RearrangeChildResponse rearrangeResponse;
  object->RearrangeChildObject(rearrange, &rearrangeResponse, 5000);
  sent.push_back(rearrange.SerializeAsString());

  GetParameterDescriptorMultipleDigestsRequest many;
  for (long long id = -500; id < 500; ++id)
    many.add_value_descriptor_id(id * 1000003);
  GetParameterDescriptorMultipleDigestsResponse manyResponse;
  descriptor->GetMultipleDigests(many, &manyResponse, 5000);
  sent.push_back(many.SerializeAsString());

  SetCalibrationDataRequest calibration;
  // 256 KiB, built from i * 7 truncated to a byte. Since 7 and 256 share no factor, every byte
  // value appears, zeros included, so any copy that stops at a null byte would cut the payload
  // short.
  std::string block(256 * 1024, '\0');
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>(i * 7);
  calibration.set_calibration_data(block);
  SetCalibrationDataResponse calibrationResponse;
  fileSystem->SetCalibrationData(calibration, &calibrationResponse, 5000);
  sent.push_back(calibration.SerializeAsString());

  // An empty request still travels, as an empty frame.
  CheckpointRequest checkpoint;
  CheckpointResponse checkpointResponse;
  client->Checkpoint(checkpoint, &checkpointResponse, 5000);
  sent.push_back("");

  const std::vector<RecordedRequest> requests = mServer.Requests();
  // Counts are asserted equal first, so indexing into both vectors stays in range.
  ASSERT_EQ(requests.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(requests[i].payload, sent[i]) << requests[i].method;
}

TEST_F(StubLoopbackTest, OkCallFillsTheResponseWhateverItsResult) {
  auto object = MakeStub<ObjectService_Stub>();
  GetDigestResponse digest;
  // A failing result is ordinary message content: the RPC itself completes OK, so the stub must
  // return normally and fill the response.
  digest.set_result(RESULT_NO_OBJECT);
  digest.set_object_id(42);
  digest.set_full_path("|a");
  // The third argument is the payload the server answers with.
  Answer("ObjectService", "GetDigest", digest.SerializeAsString());
  GetDigestRequest request;
  request.mutable_object_path()->set_path("|a");
  GetDigestResponse response;
  ASSERT_NO_THROW(object->GetDigest(request, &response, 5000));
  EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
  EXPECT_EQ(response.object_id(), 42);
  EXPECT_EQ(response.full_path(), "|a");

  // An empty payload is a response with every field at its default.
  Answer("ObjectService", "GetID");
  GetIDResponse id;
  id.set_object_id(9);
  ASSERT_NO_THROW(object->GetID(GetIDRequest(), &id, 5000));
  EXPECT_EQ(id.result(), RESULT_OK);
}

// reply is what the handler returns, fault how the server corrupts its answer, deadline the
// milliseconds passed to the stub, and the next three are the expected status, application error
// code and what() text. responseUntouched says whether the preset response field must survive the
// failure.
struct FailureCase {
  const char* name;
  RpcReply reply;
  ReplyFault fault;
  long deadline;
  mrpc::status_code status;
  int applicationError;
  std::string what;
  bool responseUntouched;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StubFailureTest : public StubLoopbackTest, public ::testing::WithParamInterface<FailureCase> {};

// Every call that does not end OK throws mrpc::rpc_error with the call's
// outcome; the response is not to be used then.
TEST_P(StubFailureTest, ThrowsRpcErrorWithTheOutcome) {
  const FailureCase& c = GetParam();
  auto object = MakeStub<ObjectService_Stub>();
  const RpcReply reply = c.reply;
  // The handler ignores the request bytes and returns the case's reply; the lambda holds its own
  // copy of that reply.
  mServer.Service("ObjectService").AddMethod("DebugString", [reply](const std::string&) { return reply; });
  MethodKnobs knobs;
  knobs.fault = c.fault;
  // Knobs are set for the same service and method the handler was added under; fault decides how
  // the reply actually goes out.
  mServer.SetKnobs("ObjectService", "DebugString", knobs);
  DebugStringRequest request;
  request.mutable_object_path()->set_id(5);
  DebugStringResponse response;
  // Preset so that the cases marked responseUntouched can show that the stub left the response
  // alone.
  response.set_debug_string("kept");
  try {
    object->DebugString(request, &response, c.deadline);
    // Reached only if the stub returned instead of throwing.
    FAIL() << "no exception";
  } catch (const mrpc::rpc_error& error) {
    EXPECT_EQ(error.get_status(), c.status);
    EXPECT_EQ(error.get_application_error(), c.applicationError);
    EXPECT_EQ(std::string(error.what()), c.what);
  }
  // A payload that fails to parse may leave the response partly filled, so those cases skip this
  // check.
  if (c.responseUntouched) {
    EXPECT_EQ(response.debug_string(), "kept");
  }
  // A deadline can pass before the request has even reached a busy server.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (mServer.RequestCount() < 1u && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  // Each failure must come from a single request; a retried call would leave two on record.
  EXPECT_EQ(mServer.RequestCount(), 1u);
}

// Server failures keep their own code and text, Status3 included; a missing, unparsable or
// non-UTF-8 payload becomes -4 with no text; an unanswered call ends in DEADLINE_EXCEEDED with
// application error 0.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StubFailureTest,
    ::testing::Values(
        FailureCase{"ServerError", RpcReply::Failure(-2, "no such service"), ReplyFault::None, 5000,
                    mrpc::status::APPLICATION_ERROR, -2, "status: APPLICATION_ERROR(-2): no such service", true},
        FailureCase{"ServerCancelledIsApplicationError", RpcReply::Ok(), ReplyFault::Status3, 5000,
                    mrpc::status::APPLICATION_ERROR, -3, "status: APPLICATION_ERROR(-3): cancelled on purpose", true},
        FailureCase{"PayloadMissing", RpcReply::Ok(), ReplyFault::Status0NoPayload, 5000,
                    mrpc::status::APPLICATION_ERROR, -4, "status: APPLICATION_ERROR(-4)", true},
        FailureCase{"PayloadUnparsable", RpcReply::Ok(), ReplyFault::Status0BrokenPayload, 5000,
                    mrpc::status::APPLICATION_ERROR, -4, "status: APPLICATION_ERROR(-4)", false},
        FailureCase{"InvalidUtf8InResponse", RpcReply::Ok(std::string("\x12\x01\xFF", 3)), ReplyFault::None, 5000,
                    mrpc::status::APPLICATION_ERROR, -4, "status: APPLICATION_ERROR(-4)", false},
        FailureCase{"Deadline", RpcReply::Ok(), ReplyFault::NoReply, 50, mrpc::status::DEADLINE_EXCEEDED, 0,
                    "status: DEADLINE_EXCEEDED", true},
        // Narrowed to its low 32 bits this is 50 ms, not 49 days.
        FailureCase{"DeadlinePast32Bits", RpcReply::Ok(), ReplyFault::NoReply, (1L << 32) + 50,
                    mrpc::status::DEADLINE_EXCEEDED, 0, "status: DEADLINE_EXCEEDED", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Deadline -1 means none: a call waits for an answer however late it comes.
TEST_F(StubLoopbackTest, NoDeadlineWaitsForTheAnswer) {
  auto undo = MakeStub<UndoService_Stub>();
  GetStatusResponse answer;
  answer.mutable_status()->set_can_undo(true);
  Answer("UndoService", "GetStatus", answer.SerializeAsString());
  // Replies are held until released, so the caller with no deadline waits for exactly as long as
  // the main thread chooses.
  mServer.SetHoldReplies(true);
  GetStatusResponse response;
  // The call runs on its own thread because it blocks until the release below.
  std::thread caller([&] {
    GetStatusRequest request;
    request.set_undo_manager_id(300);
    EXPECT_NO_THROW(undo->GetStatus(request, &response, -1));
  });
  // Waits until the request is actually held, so the release has a reply to send.
  ASSERT_TRUE(mServer.WaitForHeldReplies(1, std::chrono::seconds(10)));
  // Returns how many held replies went out; exactly one is held here.
  EXPECT_EQ(mServer.ReleaseHeldReplies(false), 1u);
  caller.join();
  EXPECT_TRUE(response.status().can_undo());
  // The same bytes WireBytesTest pins for undo manager id 300.
  EXPECT_EQ(mServer.Requests()[0].payload, std::string("\x08\xAC\x02", 3));
}

// One stub serves several threads at once; each call gets its own answer.
TEST_F(StubLoopbackTest, ConcurrentCallsOnOneStub) {
  auto object = MakeStub<ObjectService_Stub>();
  // The handler answers with the number in the path times three, tying each answer to its own
  // request: thread 2's call 7 sends "|2007" and expects 6021. substr(1) drops the leading "|".
  mServer.Service("ObjectService").AddMethod("GetID", [](const std::string& bytes) {
    GetIDRequest asked;
    asked.ParseFromString(bytes);
    GetIDResponse answer;
    answer.set_object_id(std::stoll(asked.object_path().substr(1)) * 3);
    return RpcReply::Ok(answer.SerializeAsString());
  });
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // t * 1000 + i with i below 50 gives each call on every thread a distinct number.
        const long long n = t * 1000 + i;
        GetIDRequest request;
        request.set_object_path("|" + std::to_string(n));
        GetIDResponse response;
        object->GetID(request, &response, 5000);
        // Matches are counted rather than asserted inside the worker threads, and checked once all
        // threads have joined.
        if (response.object_id() == n * 3)
          ++right;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // 3 threads times 50 calls each.
  EXPECT_EQ(right.load(), 150);
}

} // namespace
