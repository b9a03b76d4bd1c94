// What a stub hands to its channel, checked on a channel that records the
// hand-over instead of sending: service and method names, the call record
// and its deadline, exceptions of the hand-over, channel ownership, and the
// fatal check of a program that lacks a stub's schema.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/EventMessages.mrpc.h"
#include "API/Message/FileSystemMessages.mrpc.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/UndoMessages.mrpc.h"
#include "Probe.mrpc.h"
#include "ServiceTables.h"
#include "library/mrpc/mrpc.h"

namespace {

using namespace MirxProtocolMessage;

// Thrown by the recording channel so that the stub never waits.
struct HandedOver {};

// Records each hand-over and then throws, so a stub's blocking call never waits for a reply.
// mThrow can replace HandedOver with another exception.
class RecordingChannel : public mrpc::rpc_channel {
public:
  struct Call {
    std::string service;
    std::string method;
    int methodIndex;
    std::string request;
    std::int64_t deadline;
    mrpc::status_code statusAtHandOver;
    bool hasResponse;
    bool hasDone;
  };

  // If a pointer is given, *deleted is set when the channel is destroyed, which lets a test see
  // whether a stub deleted it.
  explicit RecordingChannel(bool* deleted = nullptr) : mDeleted(deleted) {}
  ~RecordingChannel() override {
    if (mDeleted)
      *mDeleted = true;
  }

  void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                   const google::protobuf::Message& request, google::protobuf::Message* response, mrpc::rpc* call,
                   mrpc::closure* done) override {
    // The deadline and status are captured at the moment of hand-over, so a test sees what the
    // stub put in the call record.
    mCalls.push_back({service_name, method->name(), method->index(), request.SerializeAsString(),
                      call->get_deadline(), call->get_status(), response != nullptr, done != nullptr});
    // A set mThrow either throws its own exception or falls through to HandedOver.
    if (mThrow)
      mThrow();
    throw HandedOver{};
  }
  // Stubs are not expected to use this string-based entry point, so reaching it fails the test.
  void call_method0(const std::string&, const std::string&, const std::string&, std::string*, mrpc::rpc*,
                    mrpc::closure*) override {
    ADD_FAILURE() << "stubs call call_method only";
    throw HandedOver{};
  }

  std::vector<Call> mCalls;
  std::function<void()> mThrow;

private:
  bool* mDeleted;
};

struct Expected {
  std::string service;
  std::string method;
  int index;
};

// Every blocking stub method hands its own service's short name and the
// method at its declaration index to the channel, with a fresh call record.
TEST(StubCall, EveryStubMethodNamesItsServiceAndMethod) {
  // Each stub is built with ownership and deletes its channel. The raw pointers are read while the
  // stubs are still alive.
  RecordingChannel* channels[6];
  ClientService_Stub stub_ClientService(channels[0] = new RecordingChannel, true);
  EventService_Stub stub_EventService(channels[1] = new RecordingChannel, true);
  FileSystemService_Stub stub_FileSystemService(channels[2] = new RecordingChannel, true);
  UndoService_Stub stub_UndoService(channels[3] = new RecordingChannel, true);
  ObjectService_Stub stub_ObjectService(channels[4] = new RecordingChannel, true);
  ParameterDescriptorService_Stub stub_ParameterDescriptorService(channels[5] = new RecordingChannel, true);

  std::vector<Expected> expected;
  std::vector<RecordingChannel::Call> calls;
// Only a HandedOver exception counts as success; a normal return means the stub never reached its
// channel.
#define LF_CALL_blocking(service, index, method, request, response)                                            \
  {                                                                                                              \
    request req;                                                                                                 \
    response resp;                                                                                               \
    try {                                                                                                        \
      stub_##service.method(req, &resp, 1000);                                                                   \
      ADD_FAILURE() << #service "." #method " did not hand the call over";                                      \
    } catch (const HandedOver&) {                                                                                \
    }                                                                                                            \
    expected.push_back({#service, #method, index});                                                              \
  }
// Rows whose form is none expand to nothing, so only blocking methods are called.
#define LF_CALL_none(...)
// Each row carries service, file, index, method, request, response and form, and the form selects
// which macro expands it.
#define LF_CALL_ROW(service, file, index, method, request, response, form) \
  LF_CALL_##form(service, index, method, request, response)
  LF_METHODS_ALL(LF_CALL_ROW)

  for (RecordingChannel* channel : channels)
    calls.insert(calls.end(), channel->mCalls.begin(), channel->mCalls.end());
  ASSERT_EQ(calls.size(), expected.size());
  // Pins the number of blocking methods, so a shorter table fails.
  EXPECT_EQ(calls.size(), 55u);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(expected[i].service + "." + expected[i].method);
    EXPECT_EQ(calls[i].service, expected[i].service);
    EXPECT_EQ(calls[i].method, expected[i].method);
    EXPECT_EQ(calls[i].methodIndex, expected[i].index);
    EXPECT_EQ(calls[i].deadline, 1000);
    // An INACTIVE status means each call record is fresh at hand-over.
    EXPECT_EQ(calls[i].statusAtHandOver, mrpc::status::INACTIVE);
    EXPECT_TRUE(calls[i].hasResponse);
    // Blocking calls pass a response but no closure.
    EXPECT_FALSE(calls[i].hasDone);
  }
}

struct DeadlineCase {
  long given;
  std::int64_t narrowed;
};

// gtest uses this to name a failing parameter by its given deadline.
void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << "deadline " << c.given; }

class DeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

// The call record takes the deadline as a signed 32-bit count: only the low
// 32 bits survive, read as a signed number; -1 stays "none".
TEST_P(DeadlineTest, NarrowedToThirtyTwoBits) {
  // The stub owns the channel, so the channel is deleted when the test ends.
  auto* channel = new RecordingChannel;
  ObjectService_Stub stub(channel, true);
  GetIDRequest request;
  GetIDResponse response;
  EXPECT_THROW(stub.GetID(request, &response, GetParam().given), HandedOver);
  ASSERT_EQ(channel->mCalls.size(), 1u);
  EXPECT_EQ(channel->mCalls[0].deadline, GetParam().narrowed);
}

// These values need a 64-bit long. (1<<32)+1000 keeps 1000, and (1<<32)-1 has all low 32 bits set
// so it reads as -1. 1<<31 sets only the sign bit and gives INT32_MIN, 7·2^32 has zero low bits,
// and -(2^32)+5 leaves 5.
INSTANTIATE_TEST_SUITE_P(Values, DeadlineTest,
                         ::testing::Values(DeadlineCase{-1, -1}, DeadlineCase{0, 0}, DeadlineCase{1000, 1000},
                                           DeadlineCase{100000, 100000}, DeadlineCase{(1L << 32) + 1000, 1000},
                                           DeadlineCase{(1L << 32) - 1, -1}, DeadlineCase{1L << 31, INT32_MIN},
                                           DeadlineCase{(1L << 32) * 7, 0}, DeadlineCase{-(1L << 32) + 5, 5}));

// Failures of the hand-over reach the caller unchanged: the stub catches
// nothing (the call record is gone by then).
TEST(StubCall, HandOverExceptionsPassThrough) {
  auto* channel = new RecordingChannel;
  UndoService_Stub stub(channel, true);
  GetStatusRequest request;
  request.set_undo_manager_id(300);
  GetStatusResponse response;

  // The zmq::error_t must reach the caller with its error number unchanged.
  channel->mThrow = [] { throw zmq::error_t(ETERM); };
  try {
    stub.GetStatus(request, &response, -1);
    FAIL() << "no exception";
  } catch (const zmq::error_t& error) {
    EXPECT_EQ(error.num(), ETERM);
  }

  channel->mThrow = [] { throw mrpc::invalid_message_error("Request serialization failed."); };
  try {
    stub.GetStatus(request, &response, -1);
    FAIL() << "no exception";
  } catch (const mrpc::invalid_message_error& error) {
    EXPECT_STREQ(error.what(), "Request serialization failed.");
  }
  // Both calls were recorded before their exceptions, so each throw happened after the hand-over.
  EXPECT_EQ(channel->mCalls.size(), 2u);
  // A failed hand-over leaves the response untouched.
  EXPECT_FALSE(response.has_status());
}

TEST(StubCall, RequestHandedOverAsGiven) {
  auto* channel = new RecordingChannel;
  ObjectService_Stub stub(channel, true);
  RearrangeChildRequest request;
  // A negative id, 4000 signed indices and the unnamed enum value 77 cover negative varints, a
  // large packed field and an unnamed enum. The channel must see exactly these bytes.
  request.mutable_object_path()->set_id(-7);
  for (int i = -2000; i < 2000; ++i)
    request.add_index(i);
  request.set_change_type(static_cast<ObjectChangeType>(77));
  RearrangeChildResponse response;
  EXPECT_THROW(stub.RearrangeChildObject(request, &response, 1000), HandedOver);
  ASSERT_EQ(channel->mCalls.size(), 1u);
  EXPECT_EQ(channel->mCalls[0].request, request.SerializeAsString());
}

TEST(StubCall, DeletesTheChannelOnlyWhenItOwnsIt) {
  bool deleted = false;
  { ClientService_Stub stub(new RecordingChannel(&deleted), true); }
  // An owning stub deletes its channel when it is destroyed.
  EXPECT_TRUE(deleted);

  deleted = false;
  // This stack channel outlives a stub that does not own it.
  RecordingChannel kept(&deleted);
  { ClientService_Stub stub(&kept, false); }
  EXPECT_FALSE(deleted);

  // An owning stub without a channel has nothing to delete.
  { ClientService_Stub stub(nullptr, true); }
}

// Eight threads each build their first stub of the same service at once, and every one must still
// see the right service and method names.
TEST(StubCall, FirstStubsFromManyThreadsShareOneLookup) {
  std::vector<std::thread> threads;
  std::atomic<int> named{0};
  for (int i = 0; i < 8; ++i) {
    // named is captured by reference; the threads are joined below before it is read.
    threads.emplace_back([&named] {
      auto* channel = new RecordingChannel;
      ParameterDescriptorService_Stub stub(channel, true);
      GetParameterDescriptorDigestRequest request;
      GetParameterDescriptorDigestResponse response;
      try {
        stub.GetDigest(request, &response, 1000);
      } catch (const HandedOver&) {
      }
      if (channel->mCalls.size() == 1 && channel->mCalls[0].service == "ParameterDescriptorService" &&
          channel->mCalls[0].method == "GetDigest")
        ++named;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(named.load(), 8);
}

// The probe schema's stubs are compiled in, but its messages are not, so its
// file is missing from the generated pool: constructing a stub is fatal.
TEST(StubCallDeathTest, MissingSchemaIsFatal) {
  // The threadsafe style re-runs the test binary in the child up to this statement, instead of
  // forking the current process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RecordingChannel channel;
  // The stub does not own the stack channel, so only the schema check can end the child. Its
  // message is matched against stderr.
  EXPECT_DEATH({ Probe::ProbeService_Stub stub(&channel, false); }, "CHECK failed: file != NULL: ");
}

} // namespace
