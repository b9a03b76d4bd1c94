/*
 * Builds the test service's descriptor at run time, registers its server-side handlers, and wraps
 * blocking and asynchronous calls for the tests. TestService builds the descriptor once into a
 * static pool layered on the generated pool, and Method looks names up there, so CallMethod and
 * StartAsyncEcho can pass descriptors to call_method. StartAsyncEcho's closure records the
 * worker's thread name and counts a Latch down, which Wait blocks on with a bound. Loopback starts
 * a server, then a runtime and a channel, and tears them down in reverse order.
 */
#include "MrpcTestSupport.h"

#include <google/protobuf/descriptor.pb.h>

#include <dirent.h>
#include <pthread.h>

#include <fstream>
#include <thread>

namespace mrpctest {

using Aldervine::Simulator::RpcReply;

const google::protobuf::ServiceDescriptor* TestService() {
  // The lambda runs once even with concurrent first callers, and the pool is static because the
  // descriptors it hands out must outlive this function.
  static const google::protobuf::ServiceDescriptor* service = [] {
    static google::protobuf::DescriptorPool pool(google::protobuf::DescriptorPool::generated_pool());
    // Make sure the imported files are in the generated pool.
    google::protobuf::StringValue::descriptor();
    google::protobuf::Empty::descriptor();
    google::protobuf::FileDescriptorProto file;
    file.set_name("mrpc_test/test_service.proto");
    file.set_package("mrpctest");
    file.set_syntax("proto3");
    file.add_dependency("google/protobuf/wrappers.proto");
    file.add_dependency("google/protobuf/empty.proto");
    auto* service = file.add_service();
    service->set_name("TestService");
    // Type names start with a dot so BuildFile takes them as fully qualified and resolves them in
    // the dependencies listed above.
    auto add = [&](const char* name, const char* in, const char* out) {
      auto* method = service->add_method();
      method->set_name(name);
      method->set_input_type(in);
      method->set_output_type(out);
    };
    add("Echo", ".google.protobuf.StringValue", ".google.protobuf.StringValue");
    add("Empty", ".google.protobuf.Empty", ".google.protobuf.Empty");
    add("Silent", ".google.protobuf.StringValue", ".google.protobuf.StringValue");
    add("BadUtf8", ".google.protobuf.StringValue", ".google.protobuf.StringValue");
    add("Missing", ".google.protobuf.Empty", ".google.protobuf.Empty");
    const google::protobuf::FileDescriptor* built = pool.BuildFile(file);
    // The file declares a single service, so index 0 is TestService.
    return built != nullptr ? built->service(0) : nullptr;
  }();
  return service;
}

const google::protobuf::MethodDescriptor* Method(const std::string& name) {
  return TestService()->FindMethodByName(name);
}

void AddTestService(Aldervine::Simulator::RpcEndpoint& server) {
  auto& service = server.Service("TestService");
  service.AddTypedMethod<google::protobuf::StringValue, google::protobuf::StringValue>(
      "Echo", [](const google::protobuf::StringValue& request, google::protobuf::StringValue& response) {
        response.set_value(request.value());
        return RpcReply::Ok();
      });
  service.AddTypedMethod<google::protobuf::Empty, google::protobuf::Empty>(
      "Empty", [](const google::protobuf::Empty&, google::protobuf::Empty&) { return RpcReply::Ok(); });
  // Silent answers Ok, but the knobs set below drop that reply, so its callers wait until their
  // deadline or until the runtime ends.
  service.AddMethod("Silent", [](const std::string&) { return RpcReply::Ok(); });
  service.AddMethod("BadUtf8", [](const std::string&) {
    // StringValue.value = "\xc3\x28": field 1, length 2.
    return RpcReply::Ok(std::string("\x0a\x02\xc3\x28", 4));
  });
  Aldervine::Simulator::MethodKnobs silent;
  silent.dropReply = true;
  server.SetKnobs("TestService", "Silent", silent);
}

Outcome CallMethod(mrpc::rpc_channel& channel, const std::string& method, const std::string& text,
                   std::int32_t deadline) {
  mrpc::rpc call;
  call.set_deadline(deadline);
  google::protobuf::StringValue request;
  request.set_value(text);
  google::protobuf::StringValue response;
  channel.call_method("TestService", Method(method), request, &response, &call, nullptr);
  // Blocks until the call completes with any status, so the response and error fields are read
  // only once they are final.
  call.wait();
  return Outcome{call.get_status(), call.get_application_error(), call.get_error_message(), response.value()};
}

Outcome CallEcho(mrpc::rpc_channel& channel, const std::string& text, std::int32_t deadline) {
  return CallMethod(channel, "Echo", text, deadline);
}

void Latch::CountDown() {
  std::lock_guard<std::mutex> lock(mLock);
  // Testing for at most zero lets extra CountDown calls past the count pass without harm, and
  // matches Wait's predicate.
  if (--mCount <= 0)
    mDone.notify_all();
}

bool Latch::Wait(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mLock);
  // The predicate covers spurious wakeups and a count that reached zero before Wait began; the
  // result is false on timeout.
  return mDone.wait_for(lock, bound, [&] { return mCount <= 0; });
}

namespace {

void EchoDone(AsyncEcho* echo, Latch* latch, int, int) {
  // Thread names on Linux hold at most 16 bytes including the terminator.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  // Written before CountDown under the latch's mutex, so a thread returning from Wait sees the
  // name.
  echo->worker = name;
  latch->CountDown();
}

} // namespace

void StartAsyncEcho(mrpc::rpc_channel& channel, AsyncEcho& echo, const std::string& text, Latch& latch,
                    std::int32_t deadline) {
  echo.request.set_value(text);
  echo.call.set_deadline(deadline);
  // The call, request and response live in echo, which therefore must outlive the closure's run.
  channel.call_method("TestService", Method("Echo"), echo.request, &echo.response, &echo.call,
                      mrpc::new_callback(&EchoDone, &echo, &latch, 0, 0));
}

int CountOpenFileDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    // The count includes the "." and ".." entries and the descriptor opendir itself holds, so only
    // differences between counts mean anything.
    while (readdir(dir) != nullptr)
      ++count;
    closedir(dir);
  }
  return count;
}

std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.')
        continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

Loopback::Loopback(mrpc::application::options options) {
  AddTestService(server);
  server.Bind();
  server.Start();
  // The server is bound and running before the runtime starts, so the channel connects to a live
  // endpoint.
  app = std::make_unique<mrpc::application>(options);
  channel.reset(app->create_rpc_channel(server.Endpoint()));
}

Loopback::~Loopback() {
  // The channel goes before the runtime that created it, and the server stops last.
  channel.reset();
  app.reset();
  server.Stop();
}

} // namespace mrpctest
