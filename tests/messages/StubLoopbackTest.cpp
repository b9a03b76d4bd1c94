// The generated stubs over the real RPC runtime against a recording peer on
// loopback: the names that arrive for every stub method, requests carried
// byte for byte, and how each way a call can fail reaches the caller.
#include <gtest/gtest.h>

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
#include "RecordingPeer.h"
#include "ServiceTables.h"
#include "library/mrpc/mrpc.h"

namespace {

using namespace MirxProtocolMessage;
using Reply = lftest::RecordingPeer::Reply;
using Request = lftest::RecordingPeer::Request;

class StubLoopbackTest : public ::testing::Test {
protected:
  StubLoopbackTest() : mApplication(mrpc::application::options{}) {}

  template <class Stub>
  std::unique_ptr<Stub> MakeStub() {
    return std::make_unique<Stub>(mApplication.create_rpc_channel(mPeer.Endpoint()), true);
  }

  lftest::RecordingPeer mPeer;
  mrpc::application mApplication;
};

// The method's name, not its index, is what the instrument receives: every
// stub method of every service arrives under its service and method name.
TEST_F(StubLoopbackTest, EveryStubMethodArrivesUnderItsNames) {
  auto stub_ClientService = MakeStub<ClientService_Stub>();
  auto stub_EventService = MakeStub<EventService_Stub>();
  auto stub_FileSystemService = MakeStub<FileSystemService_Stub>();
  auto stub_UndoService = MakeStub<UndoService_Stub>();
  auto stub_ObjectService = MakeStub<ObjectService_Stub>();
  auto stub_ParameterDescriptorService = MakeStub<ParameterDescriptorService_Stub>();

  std::vector<std::pair<std::string, std::string>> expected;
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
#define LF_SEND_none(...)
#define LF_SEND_ROW(service, file, index, method, request, response, form) \
  LF_SEND_##form(service, method, request, response)
  LF_METHODS_ALL(LF_SEND_ROW)

  const std::vector<Request> requests = mPeer.Requests();
  ASSERT_EQ(requests.size(), expected.size());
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
  std::vector<std::string> sent;

  SetDateTimeRequest date; // 2020-01-01 00:00:05 UTC
  date.set_year(2020);
  date.set_day(1);
  date.set_second(5);
  SetDateTimeResponse dateResponse;
  client->SetDateTime(date, &dateResponse, 5000);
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

  const std::vector<Request> requests = mPeer.Requests();
  ASSERT_EQ(requests.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(requests[i].payload, sent[i]) << requests[i].method;
}

TEST_F(StubLoopbackTest, OkCallFillsTheResponseWhateverItsResult) {
  auto object = MakeStub<ObjectService_Stub>();
  mPeer.SetAnswer([](const Request&) {
    GetDigestResponse digest;
    digest.set_result(RESULT_NO_OBJECT);
    digest.set_object_id(42);
    digest.set_full_path("|a");
    Reply reply;
    reply.payload = digest.SerializeAsString();
    return reply;
  });
  GetDigestRequest request;
  request.mutable_object_path()->set_path("|a");
  GetDigestResponse response;
  ASSERT_NO_THROW(object->GetDigest(request, &response, 5000));
  EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
  EXPECT_EQ(response.object_id(), 42);
  EXPECT_EQ(response.full_path(), "|a");

  // An empty payload is a response with every field at its default.
  mPeer.SetAnswer([](const Request&) { return Reply{}; });
  GetIDResponse id;
  id.set_object_id(9);
  ASSERT_NO_THROW(object->GetID(GetIDRequest(), &id, 5000));
  EXPECT_EQ(id.result(), RESULT_OK);
}

struct FailureCase {
  const char* name;
  Reply reply;
  long deadline;
  mrpc::status_code status;
  int applicationError;
  std::string what;
  bool responseUntouched;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StubFailureTest : public StubLoopbackTest, public ::testing::WithParamInterface<FailureCase> {};

// Every call that does not end OK throws mrpc::rpc_error with the call's
// outcome; the response is not to be used then.
TEST_P(StubFailureTest, ThrowsRpcErrorWithTheOutcome) {
  const FailureCase& c = GetParam();
  auto object = MakeStub<ObjectService_Stub>();
  mPeer.SetAnswer([&c](const Request&) { return c.reply; });
  DebugStringRequest request;
  request.mutable_object_path()->set_id(5);
  DebugStringResponse response;
  response.set_debug_string("kept");
  try {
    object->DebugString(request, &response, c.deadline);
    FAIL() << "no exception";
  } catch (const mrpc::rpc_error& error) {
    EXPECT_EQ(error.get_status(), c.status);
    EXPECT_EQ(error.get_application_error(), c.applicationError);
    EXPECT_EQ(std::string(error.what()), c.what);
  }
  if (c.responseUntouched)
    EXPECT_EQ(response.debug_string(), "kept");
  EXPECT_EQ(mPeer.Requests().size(), 1u);
}

Reply Failed(int status, int code, const std::string& text) {
  Reply reply;
  reply.status = status;
  reply.applicationError = code;
  reply.error = text;
  reply.payload.reset();
  return reply;
}

Reply Payload(const std::string& bytes) {
  Reply reply;
  reply.payload = bytes;
  return reply;
}

Reply Silent() {
  Reply reply;
  reply.send = false;
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StubFailureTest,
    ::testing::Values(
        FailureCase{"ServerError", Failed(4, -2, "no such service"), 5000, mrpc::status::APPLICATION_ERROR, -2,
                    "status: APPLICATION_ERROR(-2): no such service", true},
        FailureCase{"ServerCancelledIsApplicationError", Failed(3, -5, ""), 5000, mrpc::status::APPLICATION_ERROR,
                    -5, "status: APPLICATION_ERROR(-5)", true},
        FailureCase{"PayloadMissing", Failed(0, 0, ""), 5000, mrpc::status::APPLICATION_ERROR, -4,
                    "status: APPLICATION_ERROR(-4)", true},
        FailureCase{"PayloadUnparsable", Payload(std::string("\x08", 1)), 5000, mrpc::status::APPLICATION_ERROR, -4,
                    "status: APPLICATION_ERROR(-4)", false},
        FailureCase{"InvalidUtf8InResponse", Payload(std::string("\x12\x01\xFF", 3)), 5000,
                    mrpc::status::APPLICATION_ERROR, -4, "status: APPLICATION_ERROR(-4)", false},
        FailureCase{"Deadline", Silent(), 50, mrpc::status::DEADLINE_EXCEEDED, 0, "status: DEADLINE_EXCEEDED", true},
        // Narrowed to its low 32 bits this is 50 ms, not 49 days.
        FailureCase{"DeadlinePast32Bits", Silent(), (1L << 32) + 50, mrpc::status::DEADLINE_EXCEEDED, 0,
                    "status: DEADLINE_EXCEEDED", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Deadline -1 means none: a call waits for an answer however late it comes.
TEST_F(StubLoopbackTest, NoDeadlineWaitsForTheAnswer) {
  auto undo = MakeStub<UndoService_Stub>();
  mPeer.SetAnswer([](const Request&) { return Silent(); });
  GetStatusResponse response;
  std::thread caller([&] {
    GetStatusRequest request;
    request.set_undo_manager_id(300);
    EXPECT_NO_THROW(undo->GetStatus(request, &response, -1));
  });
  ASSERT_TRUE(mPeer.WaitForRequests(1));
  GetStatusResponse answer;
  answer.mutable_status()->set_can_undo(true);
  mPeer.ReleaseHeld(Payload(answer.SerializeAsString()));
  caller.join();
  EXPECT_TRUE(response.status().can_undo());
  EXPECT_EQ(mPeer.Requests()[0].payload, std::string("\x08\xAC\x02", 3));
}

// One stub serves several threads at once; each call gets its own answer.
TEST_F(StubLoopbackTest, ConcurrentCallsOnOneStub) {
  auto object = MakeStub<ObjectService_Stub>();
  mPeer.SetAnswer([](const Request& request) {
    GetIDRequest asked;
    asked.ParseFromString(request.payload);
    GetIDResponse answer;
    answer.set_object_id(std::stoll(asked.object_path().substr(1)) * 3);
    return Payload(answer.SerializeAsString());
  });
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const long long n = t * 1000 + i;
        GetIDRequest request;
        request.set_object_path("|" + std::to_string(n));
        GetIDResponse response;
        object->GetID(request, &response, 5000);
        if (response.object_id() == n * 3)
          ++right;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(right.load(), 150);
}

} // namespace
