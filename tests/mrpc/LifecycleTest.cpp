// The runtime's threads and sockets over its life: start-up, connections
// opened and closed, failures to connect, and ending with calls outstanding.
#include "MrpcTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fstream>
#include <future>
#include <thread>

namespace {

using Aldervine::Simulator::MethodKnobs;
using mrpctest::CallEcho;
using mrpctest::kBound;
using mrpctest::Outcome;

int CountNamed(const std::string& name) {
  const auto names = mrpctest::ThreadNames();
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

TEST(LifecycleTest, ThreadsStartNamedAndEndWithTheRuntime) {
  const int managersBefore = CountNamed("mrpc connmgr");
  const int workersBefore = CountNamed("mrpc worker");
  {
    mrpc::application::options options;
    options.worker_threads = 3;
    mrpc::application app(options);
    EXPECT_EQ(CountNamed("mrpc connmgr"), managersBefore + 1);
    EXPECT_EQ(CountNamed("mrpc worker"), workersBefore + 3);
  }
  EXPECT_EQ(CountNamed("mrpc connmgr"), managersBefore);
  EXPECT_EQ(CountNamed("mrpc worker"), workersBefore);
}

TEST(LifecycleTest, ZeroWorkersIsRefused) {
  mrpc::application::options options;
  options.worker_threads = 0;
  EXPECT_THROW(mrpc::application app(options), std::invalid_argument);
}

class RunClosure : public mrpc::closure {
public:
  explicit RunClosure(std::promise<std::string>* result) : mResult(result) {}
  void run() override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    mResult->set_value(name);
    delete this;
  }

private:
  std::promise<std::string>* mResult;
};

TEST(LifecycleTest, AddedClosureRunsOnAWorker) {
  mrpc::application app(mrpc::application::options{});
  std::promise<std::string> result;
  auto future = result.get_future();
  app.get_connection_manager().add(new RunClosure(&result));
  ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(future.get(), "mrpc worker");
}

// Runs on a worker and blocks it until released, recording which thread ran it.
class BlockingClosure : public mrpc::closure {
public:
  BlockingClosure(std::shared_future<void> release, std::promise<std::thread::id>* ran)
      : mRelease(std::move(release)), mRan(ran) {}
  void run() override {
    mRan->set_value(std::this_thread::get_id());
    mRelease.wait();
    delete this;
  }

private:
  std::shared_future<void> mRelease;
  std::promise<std::thread::id>* mRan;
};

// With every worker busy, further commands are spread over all workers in
// turn rather than piling onto one.
TEST(LifecycleTest, BusyWorkersTakeCommandsInTurn) {
  mrpc::application app(mrpc::application::options{});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::promise<std::thread::id>> busy(3), queued(3);
  for (auto& ran : busy)
    app.get_connection_manager().add(new BlockingClosure(released, &ran));
  std::vector<std::thread::id> busyThreads;
  for (auto& ran : busy) {
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
    busyThreads.push_back(future.get());
  }
  for (auto& ran : queued)
    app.get_connection_manager().add(new BlockingClosure(released, &ran));
  // The manager takes one thread's commands in order: once it has answered
  // this connect, it has handed out the closures above.
  app.get_connection_manager().connect("tcp://127.0.0.1:9").close();
  release.set_value();
  std::vector<std::thread::id> queuedThreads;
  for (auto& ran : queued) {
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
    queuedThreads.push_back(future.get());
  }
  std::sort(busyThreads.begin(), busyThreads.end());
  std::sort(queuedThreads.begin(), queuedThreads.end());
  EXPECT_EQ(std::unique(busyThreads.begin(), busyThreads.end()), busyThreads.end());
  EXPECT_EQ(queuedThreads, busyThreads);
}

TEST(LifecycleTest, RunReturnsOnceTerminated) {
  mrpc::application app(mrpc::application::options{});
  std::thread terminator([&] { app.terminate(); });
  app.run();
  terminator.join();
  app.run(); // already terminated: returns at once
}

TEST(LifecycleTest, ConnectionIdsCountUpAcrossThreads) {
  mrpc::application app(mrpc::application::options{});
  std::vector<std::uint64_t> ids(8);
  std::vector<mrpc::connection> connections(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      connections[i] = app.get_connection_manager().connect("tcp://127.0.0.1:9");
      ids[i] = connections[i].id();
    });
  for (auto& thread : threads)
    thread.join();
  std::sort(ids.begin(), ids.end());
  for (std::uint64_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(ids[i], i);
  for (auto& c : connections)
    c.close();
}

// Reconnecting again and again must not pile up sockets, descriptors or
// threads. The context allows few sockets, so a leak would make connect fail.
TEST(LifecycleTest, TwoHundredConnectCloseCyclesLeaveCountsFlat) {
  Aldervine::Simulator::RpcEndpoint server;
  mrpctest::AddTestService(server);
  server.Bind();
  server.Start();

  // Closed sockets are reclaimed asynchronously by ZeroMQ's reaper, which can
  // lag a few cycles on a busy machine; a leak of one socket per cycle would
  // still pass this limit long before 200 cycles.
  zmq::context_t context;
  zmq_ctx_set(context.handle(), ZMQ_MAX_SOCKETS, 64);
  mrpc::application::options options;
  options.context = &context;
  {
    mrpc::application app(options);
    {
      std::unique_ptr<mrpc::rpc_channel> warm(app.create_rpc_channel(server.Endpoint()));
      ASSERT_EQ(CallEcho(*warm, "warm").status, mrpc::status::OK);
    }
    const int fdsBefore = mrpctest::CountOpenFileDescriptors();
    const std::size_t threadsBefore = mrpctest::ThreadNames().size();
    for (int i = 0; i < 200; ++i) {
      std::unique_ptr<mrpc::rpc_channel> channel(app.create_rpc_channel(server.Endpoint()));
      const Outcome outcome = CallEcho(*channel, std::to_string(i));
      ASSERT_EQ(outcome.status, mrpc::status::OK) << "cycle " << i;
      ASSERT_EQ(outcome.value, std::to_string(i));
    }
    // Closed sockets give their descriptors back asynchronously.
    EXPECT_TRUE(mrpctest::Eventually([&] { return mrpctest::CountOpenFileDescriptors() <= fdsBefore; }))
        << mrpctest::CountOpenFileDescriptors() << " descriptors, " << fdsBefore << " before";
    EXPECT_EQ(mrpctest::ThreadNames().size(), threadsBefore);
  }
  server.Stop();
}

TEST(LifecycleTest, FailedConnectReportsAnErrorAndTheRuntimeGoesOn) {
  Aldervine::Simulator::RpcEndpoint server;
  mrpctest::AddTestService(server);
  server.Bind();
  server.Start();

  zmq::context_t context;
  zmq_ctx_set(context.handle(), ZMQ_MAX_SOCKETS, 12);
  mrpc::application::options options;
  options.context = &context;
  mrpc::application app(options);

  try {
    app.create_rpc_channel("tcp://not an address:x");
    FAIL() << "a bad endpoint was accepted";
  } catch (const zmq::error_t& e) {
    EXPECT_EQ(e.num(), EINVAL);
  }

  // Run out of sockets: connect fails with an error, never hangs.
  std::vector<std::unique_ptr<mrpc::rpc_channel>> channels;
  int error = 0;
  for (int i = 0; i < 20 && error == 0; ++i) {
    try {
      channels.emplace_back(app.create_rpc_channel(server.Endpoint()));
    } catch (const zmq::error_t& e) {
      error = e.num();
    }
  }
  EXPECT_EQ(error, EMFILE);
  ASSERT_FALSE(channels.empty());
  EXPECT_EQ(CallEcho(*channels.front(), "still here").status, mrpc::status::OK);

  // Giving sockets back makes room again.
  channels.clear();
  std::unique_ptr<mrpc::rpc_channel> again;
  EXPECT_TRUE(mrpctest::Eventually([&] {
    try {
      again.reset(app.create_rpc_channel(server.Endpoint()));
      return true;
    } catch (const zmq::error_t&) {
      return false;
    }
  }));
  ASSERT_TRUE(again);
  EXPECT_EQ(CallEcho(*again, "again").status, mrpc::status::OK);
  again.reset();
  server.Stop();
}

// Calls still waiting when the runtime ends complete TERMINATED: a blocked
// caller wakes and an asynchronous call's closure runs.
TEST(LifecycleTest, EndingTheRuntimeTerminatesOutstandingCalls) {
  Aldervine::Simulator::RpcEndpoint server;
  mrpctest::AddTestService(server);
  server.Bind();
  server.Start();
  auto app = std::make_unique<mrpc::application>(mrpc::application::options{});
  std::unique_ptr<mrpc::rpc_channel> channel(app->create_rpc_channel(server.Endpoint()));

  std::promise<Outcome> blocked;
  auto blockedResult = blocked.get_future();
  std::thread caller([&] { blocked.set_value(mrpctest::CallMethod(*channel, "Silent", "", -1)); });

  MethodKnobs silentEcho;
  silentEcho.dropReply = true;
  server.SetKnobs("TestService", "Echo", silentEcho);
  mrpctest::Latch asyncDone(1);
  mrpctest::AsyncEcho echo;
  mrpctest::StartAsyncEcho(*channel, echo, "never answered", asyncDone);

  ASSERT_TRUE(server.WaitForRequests(2, kBound));
  EXPECT_EQ(blockedResult.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(echo.call.get_status(), mrpc::status::ACTIVE);

  app.reset();
  ASSERT_EQ(blockedResult.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(blockedResult.get().status, mrpc::status::TERMINATED);
  caller.join();
  ASSERT_TRUE(asyncDone.Wait());
  EXPECT_EQ(echo.call.get_status(), mrpc::status::TERMINATED);
  EXPECT_EQ(echo.call.to_string(), "status: TERMINATED");

  // The channel outlives the runtime harmlessly; new calls fail at once.
  mrpc::rpc late;
  google::protobuf::StringValue request, response;
  EXPECT_THROW(channel->call_method("TestService", mrpctest::Method("Echo"), request, &response, &late, nullptr),
               zmq::error_t);
  EXPECT_EQ(late.get_status(), mrpc::status::TERMINATED);
  late.wait();
  channel.reset();
  server.Stop();
}

// Closing a channel ends its calls still waiting: no response can reach them.
TEST(LifecycleTest, ClosingAChannelTerminatesItsCalls) {
  mrpctest::Loopback loop;
  mrpctest::Latch done(1);
  mrpctest::AsyncEcho echo;
  MethodKnobs silent;
  silent.dropReply = true;
  loop.server.SetKnobs("TestService", "Echo", silent);
  mrpctest::StartAsyncEcho(*loop.channel, echo, "x", done);
  ASSERT_TRUE(loop.server.WaitForRequests(1, kBound));
  loop.channel.reset();
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(echo.call.get_status(), mrpc::status::TERMINATED);
}

// A connection whose send queue is full fails the next call at once instead
// of blocking the manager thread; the other connections go on working.
TEST(LifecycleTest, FullSendQueueFailsFast) {
  mrpctest::Loopback loop;
  // Nothing listens on port 9 of the loopback: requests queue up (1000 at most).
  std::unique_ptr<mrpc::rpc_channel> dead(loop.app->create_rpc_channel("tcp://127.0.0.1:9"));
  constexpr int kCalls = 1001;
  std::vector<std::unique_ptr<mrpctest::AsyncEcho>> echoes;
  mrpctest::Latch done(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    echoes.push_back(std::make_unique<mrpctest::AsyncEcho>());
    mrpctest::StartAsyncEcho(*dead, *echoes.back(), "x", done);
  }
  // The last call is refused at once, while the rest wait.
  mrpctest::Latch probe(1);
  ASSERT_TRUE(mrpctest::Eventually([&] { return echoes.back()->call.get_status() != mrpc::status::ACTIVE; }));
  EXPECT_EQ(echoes.back()->call.get_status(), mrpc::status::CANCELLED);
  EXPECT_EQ(echoes.back()->call.to_string(), "status: CANCELLED: Request could not be queued for sending.");
  EXPECT_EQ(CallEcho(*loop.channel, "alive").status, mrpc::status::OK);
  EXPECT_EQ(echoes.front()->call.get_status(), mrpc::status::ACTIVE);
  // Closing the dead connection ends the queued ones.
  dead.reset();
  ASSERT_TRUE(done.Wait());
  for (int i = 0; i + 1 < kCalls; ++i)
    ASSERT_EQ(echoes[i]->call.get_status(), mrpc::status::TERMINATED) << i;
}

// Ending the runtime closes the sockets of calling threads that still live,
// so that the context can terminate instead of hanging the application.
TEST(LifecycleTest, ContextTerminatesWhileCallingThreadsLive) {
  Aldervine::Simulator::RpcEndpoint server;
  mrpctest::AddTestService(server);
  server.Bind();
  server.Start();
  auto* context = new zmq::context_t();
  mrpc::application::options options;
  options.context = context;
  auto app = std::make_unique<mrpc::application>(options);
  std::unique_ptr<mrpc::rpc_channel> channel(app->create_rpc_channel(server.Endpoint()));

  std::promise<void> called;
  std::promise<void> release;
  std::thread caller([&] {
    CallEcho(*channel, "from another thread");
    called.set_value();
    release.get_future().wait();
  });
  called.get_future().wait();
  channel.reset();
  app.reset();

  auto closed = std::async(std::launch::async, [context] {
    context->shutdown();
    context->close();
  });
  const bool terminated = closed.wait_for(kBound) == std::future_status::ready;
  release.set_value();
  caller.join();
  EXPECT_TRUE(terminated) << "the context kept waiting for a socket";
  closed.wait();
  delete context;
  server.Stop();
}

void IgnoreSignal(int) {}

// Signals landing on the runtime's threads interrupt ZeroMQ calls; every such
// call is repeated, so no call is lost or misread.
TEST(LifecycleTest, InterruptedCallsAreRepeated) {
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: system calls fail with EINTR
  // Left installed: a signal still on its way after the test must not kill
  // the process.
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);

  mrpctest::Loopback loop;
  std::vector<pid_t> runtimeThreads;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.')
        continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name == "mrpc connmgr" || name == "mrpc worker")
        runtimeThreads.push_back(static_cast<pid_t>(std::stoi(entry->d_name)));
    }
    closedir(dir);
  }
  ASSERT_EQ(runtimeThreads.size(), 4u);

  std::atomic<bool> stop{false};
  std::thread noise([&] {
    while (!stop.load()) {
      for (pid_t tid : runtimeThreads)
        syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
      std::this_thread::yield();
    }
  });
  int failures = 0;
  for (int i = 0; i < 500; ++i) {
    const Outcome outcome = CallEcho(*loop.channel, std::to_string(i));
    if (outcome.status != mrpc::status::OK || outcome.value != std::to_string(i))
      ++failures;
  }
  stop.store(true);
  noise.join();
  EXPECT_EQ(failures, 0);
}

} // namespace
