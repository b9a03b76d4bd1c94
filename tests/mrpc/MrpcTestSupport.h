#pragma once

#include "library/mrpc/mrpc.h"
#include "simulator/RpcEndpoint.h"
#include "support/Eventually.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mrpctest {

constexpr auto kBound = std::chrono::seconds(10);

// A service declared for the tests only (no schema file is compiled): its
// methods are what call_method needs.
const google::protobuf::ServiceDescriptor* TestService();
const google::protobuf::MethodDescriptor* Method(const std::string& name);

// The server side: "TestService" with Echo (StringValue -> StringValue),
// Empty (Empty -> Empty), Silent (never answers) and BadUtf8 (answers a
// string field that is not UTF-8).
void AddTestService(Aldervine::Simulator::RpcEndpoint& server);

struct Outcome {
  mrpc::status_code status;
  std::int32_t applicationError;
  std::string message;
  std::string value;
};

// One blocking Echo call.
Outcome CallEcho(mrpc::rpc_channel& channel, const std::string& text, std::int32_t deadline = 5000);
Outcome CallMethod(mrpc::rpc_channel& channel, const std::string& method, const std::string& text,
                   std::int32_t deadline);

// Counts down to zero; waits with a bound.
class Latch {
public:
  explicit Latch(int count) : mCount(count) {}
  void CountDown();
  bool Wait(std::chrono::milliseconds bound = kBound);

private:
  std::mutex mLock;
  std::condition_variable mDone;
  int mCount;
};

// An asynchronous Echo: the call and the response live here; the completion
// closure counts the latch down.
struct AsyncEcho {
  mrpc::rpc call;
  google::protobuf::StringValue request;
  google::protobuf::StringValue response;
  std::string worker; // name of the thread the closure ran on
};
void StartAsyncEcho(mrpc::rpc_channel& channel, AsyncEcho& echo, const std::string& text, Latch& latch,
                    std::int32_t deadline = -1);

int CountOpenFileDescriptors();
std::vector<std::string> ThreadNames();
// For counts that settle asynchronously inside ZeroMQ.
using lftest::Eventually;

// A runtime and a server with the test service on an ephemeral port.
class Loopback {
public:
  explicit Loopback(mrpc::application::options options = {});
  ~Loopback();

  Aldervine::Simulator::RpcEndpoint server;
  std::unique_ptr<mrpc::application> app;
  std::unique_ptr<mrpc::rpc_channel> channel;
};

} // namespace mrpctest
