// The runtime's parts on their own: event ids, the call record, the reactor
// and the frame helpers.
#include "library/mrpc/event_id.h"
#include "library/mrpc/frames.h"
#include "library/mrpc/reactor.h"
#include "library/mrpc/rpc.h"

#include <google/protobuf/stubs/common.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mrpc::event_id_generator;

// Each case seeds a generator and checks its next three ids, where each id is the one before it
// doubled and then reduced by kModulus.
TEST(EventIdTest, DoublesModuloPrime) {
  struct Case {
    std::uint64_t seed;
    std::vector<std::uint64_t> ids;
  };
  // The 1<<62 case shows that 2^63 is not below kModulus and reduces to 165, and that later
  // doublings start from the reduced value. Once a sequence reaches 0 it stays at 0. The kModulus
  // - 1 case doubles to 2 * kModulus - 2, which reduces to kModulus - 2.
  const std::vector<Case> cases{
      {1, {2, 4, 8}},
      {std::uint64_t{1} << 62, {165, 330, 660}},
      // The first doubling wraps at 2^64: 2^63 * 2 = 0.
      {std::uint64_t{1} << 63, {0, 0, 0}},
      {event_id_generator::kModulus - 1, {event_id_generator::kModulus - 2, event_id_generator::kModulus - 4,
                                          event_id_generator::kModulus - 8}},
  };
  for (const Case& c : cases) {
    event_id_generator ids(c.seed);
    for (std::uint64_t expected : c.ids)
      EXPECT_EQ(ids.next(), expected) << "seed " << c.seed;
  }
}

// A default-constructed generator is run for 10000 steps. Every id must be below kModulus and must
// follow from the one before it by the same doubling.
TEST(EventIdTest, SeededIdsStayBelowTheModulusAndDoNotRepeat) {
  event_id_generator ids;
  std::uint64_t previous = ids.next();
  for (int i = 0; i < 10000; ++i) {
    const std::uint64_t id = ids.next();
    ASSERT_LT(id, event_id_generator::kModulus);
    ASSERT_EQ(id, (previous * 2) % event_id_generator::kModulus);
    // This fails if the sequence lands on a fixed point such as 0, which doubling never leaves.
    ASSERT_NE(id, previous);
    previous = id;
  }
}

TEST(RpcRecordTest, FreshCallAndTexts) {
  mrpc::rpc fresh;
  // A call that was never sent is INACTIVE, has deadline -1, error code 0 and an empty message,
  // and prints only its status.
  EXPECT_EQ(fresh.get_status(), mrpc::status::INACTIVE);
  EXPECT_EQ(fresh.get_deadline(), -1);
  EXPECT_EQ(fresh.get_application_error(), 0);
  EXPECT_EQ(fresh.get_error_message(), "");
  EXPECT_EQ(fresh.to_string(), "status: INACTIVE");

  mrpc::rpc failed;
  // to_string writes the status name, then the application error code in parentheses. It adds ": "
  // and the message only when the message is non-empty, as the -4 case below shows.
  failed.set_failed(-2, "no such service");
  EXPECT_EQ(failed.to_string(), "status: APPLICATION_ERROR(-2): no such service");
  // rpc_error takes the status, code and message from the call, and what() returns the same text
  // as the call's to_string.
  const mrpc::rpc_error error(failed);
  EXPECT_STREQ(error.what(), "status: APPLICATION_ERROR(-2): no such service");
  EXPECT_EQ(error.get_status(), mrpc::status::APPLICATION_ERROR);
  EXPECT_EQ(error.get_application_error(), -2);
  EXPECT_EQ(error.get_error_message(), "no such service");

  mrpc::rpc unusable;
  unusable.set_failed(-4, "");
  EXPECT_EQ(unusable.to_string(), "status: APPLICATION_ERROR(-4)");

  mrpc::rpc late;
  late.set_status(mrpc::status::DEADLINE_EXCEEDED);
  EXPECT_EQ(late.to_string(), "status: DEADLINE_EXCEEDED");

  mrpc::rpc narrowed;
  // The deadline holds only 32 bits. Masking 0x1'0000'0064 to its low 32 bits leaves 0x64, so 100
  // is stored.
  narrowed.set_deadline(static_cast<std::int32_t>(0x1'0000'0064LL & 0xffffffff));
  EXPECT_EQ(narrowed.get_deadline(), 100);

  EXPECT_STREQ(mrpc::invalid_message_error("Request serialization failed.").what(), "Request serialization failed.");
}

// Calling wait() before the call is sent must stop at a CHECK. Here that CHECK is caught as a
// FatalException whose message names the checked expression and the reason.
TEST(RpcRecordTest, WaitingOnACallNeverSentIsAFatalCheck) {
  mrpc::rpc call;
  try {
    call.wait();
    FAIL() << "wait() returned";
  } catch (const google::protobuf::FatalException& e) {
    EXPECT_EQ(e.message(), "CHECK failed: (status) != (status::INACTIVE): Request must be sent before calling wait()");
  }
}

// After signal() the event stays set, so each later wait() returns at once and is_signalled()
// stays true.
TEST(RpcRecordTest, SyncEventStaysSignalled) {
  mrpc::sync_event event;
  EXPECT_FALSE(event.is_signalled());
  event.signal();
  event.wait();
  event.wait();
  EXPECT_TRUE(event.is_signalled());
}

// A closure that logs its name when run and then deletes itself, so each instance runs at most
// once. The optional flag records the destruction, which lets a test see that a closure was freed
// without being run.
class Recorder : public mrpc::closure {
public:
  Recorder(std::vector<std::string>* log, std::string name, bool* deleted = nullptr)
      : mLog(log), mName(std::move(name)), mDeleted(deleted) {}
  ~Recorder() override {
    if (mDeleted != nullptr)
      *mDeleted = true;
  }
  void run() override {
    mLog->push_back(mName);
    // No member may be touched after delete this, which is why the push comes first.
    delete this;
  }

private:
  std::vector<std::string>* mLog;
  std::string mName;
  bool* mDeleted;
};

// With no timers the poll timeout is -1. With one timer it is the milliseconds left until that
// timer, which may have dropped a little since now() was read, hence the 48..50 window.
TEST(ReactorTest, PollTimeoutFollowsTheEarliestTimer) {
  mrpc::reactor reactor;
  EXPECT_EQ(reactor.process_closure_run_map(), -1);
  std::vector<std::string> log;
  reactor.run_closure_at(mrpc::reactor::now() + 50, new Recorder(&log, "later"));
  const long timeout = reactor.process_closure_run_map();
  EXPECT_LE(timeout, 50);
  EXPECT_GE(timeout, 48);
  // A timer that is not yet due stays queued and does not run.
  EXPECT_TRUE(log.empty());
}

// "a" at now - 10 runs first, then "b1" and "b2" in the order they were added, since both share
// now - 5. The timer a minute ahead stays queued.
TEST(ReactorTest, DueTimersRunByTimeThenInOrderAdded) {
  mrpc::reactor reactor;
  std::vector<std::string> log;
  const std::uint64_t now = mrpc::reactor::now();
  reactor.run_closure_at(now - 5, new Recorder(&log, "b1"));
  reactor.run_closure_at(now - 10, new Recorder(&log, "a"));
  reactor.run_closure_at(now - 5, new Recorder(&log, "b2"));
  reactor.run_closure_at(now + 60000, new Recorder(&log, "future"));
  reactor.process_closure_run_map();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b1", "b2"}));
  EXPECT_EQ(reactor.timer_count(), 1u);
}

// A timer added by a running timer with a time already past waits for the
// next pass.
class AddsPastTimer : public mrpc::closure {
public:
  AddsPastTimer(mrpc::reactor* reactor, std::vector<std::string>* log) : mReactor(reactor), mLog(log) {}
  void run() override {
    mLog->push_back("first");
    // Time 0 is already past, yet the pass that is now running does not pick this timer up.
    mReactor->run_closure_at(0, new Recorder(mLog, "added"));
    delete this;
  }

private:
  mrpc::reactor* mReactor;
  std::vector<std::string>* mLog;
};

TEST(ReactorTest, TimerAddedWhileRunningWaitsForTheNextPass) {
  mrpc::reactor reactor;
  std::vector<std::string> log;
  reactor.run_closure_at(0, new AddsPastTimer(&reactor, &log));
  // A return of 0 reports that a due timer is still pending, so the caller's poll should not wait.
  EXPECT_EQ(reactor.process_closure_run_map(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  reactor.process_closure_run_map();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

// Destroying the reactor frees the pending closure (the flag is set) without calling run() (the
// log stays empty).
TEST(ReactorTest, DestroyingDeletesTimersWithoutRunningThem) {
  std::vector<std::string> log;
  bool deleted = false;
  {
    mrpc::reactor reactor;
    reactor.run_closure_at(mrpc::reactor::now() + 60000, new Recorder(&log, "never", &deleted));
  }
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(log.empty());
}

// Reads one message from its socket; on the first message it registers a
// second socket, and quits the loop when that one has been handled.
class SocketHandler : public mrpc::closure {
public:
  SocketHandler(mrpc::reactor* reactor, zmq::socket_t* socket, std::vector<std::string>* log, std::string name,
                zmq::socket_t* toAdd = nullptr)
      : mReactor(reactor), mSocket(socket), mLog(log), mName(std::move(name)), mToAdd(toAdd) {}
  // Each run reads only the first frame of one message from its socket.
  void run() override {
    mrpc::message_iterator iter(*mSocket);
    mLog->push_back(mName + ":" + mrpc::message_to_string(iter.next()));
    if (mToAdd != nullptr) {
      // Clearing mToAdd makes the registration happen only once. The new handler is named "added",
      // and that name is what ends the loop.
      mReactor->add_socket(mToAdd, new SocketHandler(mReactor, mToAdd, mLog, "added"));
      mToAdd = nullptr;
    } else if (mName == "added") {
      mReactor->set_should_quit();
    }
  }

private:
  mrpc::reactor* mReactor;
  zmq::socket_t* mSocket;
  std::vector<std::string>* mLog;
  std::string mName;
  zmq::socket_t* mToAdd;
};

// Both sockets hold a message before loop() starts. The second socket is registered during the
// first pass, so its message is read on a later pass, and loop() returns once set_should_quit is
// called.
TEST(ReactorTest, SocketAddedByAHandlerIsPolledFromTheNextPass) {
  zmq::context_t context;
  auto* first = new zmq::socket_t(context, ZMQ_PAIR);
  auto* second = new zmq::socket_t(context, ZMQ_PAIR);
  first->bind("inproc://reactor-first");
  second->bind("inproc://reactor-second");
  zmq::socket_t firstPeer(context, ZMQ_PAIR);
  zmq::socket_t secondPeer(context, ZMQ_PAIR);
  firstPeer.connect("inproc://reactor-first");
  secondPeer.connect("inproc://reactor-second");
  // Both are readable before the loop starts; the second is not registered yet.
  mrpc::send_string(firstPeer, "one", 0);
  mrpc::send_string(secondPeer, "two", 0);

  std::vector<std::string> log;
  {
    mrpc::reactor reactor;
    reactor.add_socket(first, new SocketHandler(&reactor, first, &log, "first", second));
    reactor.loop();
    // The added socket stays registered after its handler has run.
    EXPECT_EQ(reactor.socket_count(), 2u);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first:one", "added:two"}));
}

// forward_messages sends the remaining frames of the message under iter, which here means every
// frame except the "skip" frame already read.
TEST(FramesTest, ForwardSetsMoreOnAllButTheLast) {
  zmq::context_t context;
  zmq::socket_t in(context, ZMQ_PAIR), inPeer(context, ZMQ_PAIR), out(context, ZMQ_PAIR), outPeer(context, ZMQ_PAIR);
  in.bind("inproc://fwd-in");
  inPeer.connect("inproc://fwd-in");
  out.bind("inproc://fwd-out");
  outPeer.connect("inproc://fwd-out");
  mrpc::send_string(inPeer, "skip", ZMQ_SNDMORE);
  mrpc::send_string(inPeer, "a", ZMQ_SNDMORE);
  mrpc::send_empty_message(inPeer, ZMQ_SNDMORE);
  // The expected last frame below holds this value's bytes in reverse order, so send_uint64 writes
  // the low byte first.
  mrpc::send_uint64(inPeer, 0x0102030405060708ull, 0);

  mrpc::message_iterator iter(in);
  EXPECT_EQ(mrpc::message_to_string(iter.next()), "skip");
  EXPECT_TRUE(mrpc::forward_messages(iter, outPeer));
  EXPECT_FALSE(iter.more());

  std::vector<std::pair<std::string, bool>> got;
  mrpc::message_iterator read(out);
  // more() is read after each frame, so each pair records whether another frame followed that
  // frame.
  while (read.more()) {
    const std::string text = mrpc::message_to_string(read.next());
    got.emplace_back(text, read.more());
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(std::string("a"), true));
  EXPECT_EQ(got[1], std::make_pair(std::string(), true));
  EXPECT_EQ(got[2], std::make_pair(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), false));
  // Past the end nothing more is read.
  EXPECT_EQ(read.next().size(), 0u);
}

// A message whose first frame cannot be queued sends none of its frames, and
// the socket stays at a message boundary for the next one.
TEST(FramesTest, FullQueueSendsNothingOfTheMessage) {
  zmq::context_t context;
  zmq::socket_t sink(context, ZMQ_ROUTER);
  // A high-water mark of 1 on both ends keeps the queue short, so a non-blocking send is soon
  // refused.
  sink.set(zmq::sockopt::rcvhwm, 1);
  sink.bind("inproc://full-queue");
  zmq::socket_t source(context, ZMQ_DEALER);
  source.set(zmq::sockopt::sndhwm, 1);
  source.connect("inproc://full-queue");

  // Two-frame messages are sent without blocking until one is refused. The bound of 100 stops the
  // loop if the queue never fills.
  int sent = 0;
  for (;;) {
    mrpc::message_vector frames;
    frames.emplace_back(std::string("head"));
    frames.emplace_back(std::to_string(sent));
    if (!mrpc::write_vector_to_socket(source, frames, ZMQ_DONTWAIT))
      break;
    ++sent;
    ASSERT_LT(sent, 100);
  }
  ASSERT_GT(sent, 0);
  for (int i = 0; i < sent; ++i) {
    // The ROUTER puts a peer frame before each message, and that frame is skipped. Each message
    // must arrive whole, with its own index and nothing after it.
    mrpc::message_iterator iter(sink);
    iter.next(); // peer
    EXPECT_EQ(mrpc::message_to_string(iter.next()), "head");
    EXPECT_EQ(mrpc::message_to_string(iter.next()), std::to_string(i));
    EXPECT_FALSE(iter.more());
  }
  mrpc::message_vector frames;
  frames.emplace_back(std::string("head"));
  frames.emplace_back(std::string("after"));
  // A blocking send made after the refusal must arrive as "head", "after", with no frame left over
  // from the refused message.
  ASSERT_TRUE(mrpc::write_vector_to_socket(source, frames, 0));
  mrpc::message_iterator iter(sink);
  iter.next();
  EXPECT_EQ(mrpc::message_to_string(iter.next()), "head");
  EXPECT_EQ(mrpc::message_to_string(iter.next()), "after");
}

TEST(FramesTest, ObjectFrameOwnsItsCopy) {
  zmq::context_t context;
  zmq::socket_t a(context, ZMQ_PAIR), b(context, ZMQ_PAIR);
  a.bind("inproc://object");
  b.connect("inproc://object");
  const std::vector<int> original{1, 2, 3};
  // The frame is sizeof(std::vector<int>) bytes holding the object itself, not a serialization, so
  // the reader casts the data back to the type. That is only meaningful inside one process, as
  // with inproc here.
  ASSERT_TRUE(mrpc::send_object(b, original, 0));
  mrpc::message_iterator iter(a);
  const zmq::message_t& frame = iter.next();
  ASSERT_EQ(frame.size(), sizeof(std::vector<int>));
  EXPECT_EQ(*static_cast<const std::vector<int>*>(frame.data()), original);
}

TEST(FramesTest, Clocks) {
  const std::uint64_t wall = mrpc::zclock_time();
  EXPECT_GT(wall, 1500000000000ull); // after 2017, in milliseconds
  // Two monotonic readings taken one after the other must never go backwards.
  const std::uint64_t a = mrpc::monotonic_ms();
  const std::uint64_t b = mrpc::monotonic_ms();
  EXPECT_LE(a, b);
}

} // namespace
