/*
 * Runs the server side of the RPC framing on one thread. Run waits on the ROUTER's descriptor and
 * an eventfd and reads each request; HandleRequest checks it, counts and records it under mLock,
 * dispatches it to a service handler, and either sends the reply at once or turns it into an
 * Outgoing. Outgoing entries wait in mHeld until ReleaseHeldReplies moves them to mReleased, or in
 * mScheduled until their time, and SendDue sends both from the endpoint thread. Control calls from
 * other threads only change state under mLock and write the eventfd, so once started only the
 * endpoint thread sends or receives on the socket.
 */
#include "simulator/RpcEndpoint.h"

#include "core/Util/Logger.h"
#include "proto/mrpc.pb.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

namespace Aldervine::Simulator {

namespace {

// Status codes from the response header's enum, used as application error codes in the endpoint's
// own failure replies.
constexpr std::int32_t kInvalidHeader = mrpc::rpc_response_header::INVALID_HEADER;
constexpr std::int32_t kNoSuchService = mrpc::rpc_response_header::NO_SUCH_SERVICE;
constexpr std::int32_t kNoSuchMethod = mrpc::rpc_response_header::NO_SUCH_METHOD;
constexpr std::int32_t kNotImplemented = mrpc::rpc_response_header::METHOD_NOT_IMPLEMENTED;

// A status-0 header carries only the status, while any other status also carries the application
// error and the text. The int status is cast straight to the enum, so Status3's 3 and Failure's
// default 4 pass through unchanged.
std::string HeaderBytes(const RpcReply& reply) {
  mrpc::rpc_response_header header;
  header.set_status(static_cast<mrpc::rpc_response_header_status_code>(reply.status));
  if (reply.status != 0) {
    header.set_application_error(reply.applicationError);
    header.set_error(reply.error);
  }
  return header.SerializeAsString();
}

// The reply as a well-behaved server sends it (without the peer frame).
std::vector<std::string> ProperReply(const std::string& id, const RpcReply& reply) {
  // Failures carry three frames, [empty][id][header], with no payload frame, and status 0 adds the
  // payload as a fourth; SendOutgoing puts the peer frame in front.
  if (reply.status != 0)
    return {std::string(), id, HeaderBytes(reply)};
  return {std::string(), id, HeaderBytes(reply), reply.payload};
}

// Returns the messages the fault calls for, sent to the same peer in list order; an empty list
// means nothing goes out. Faults that build their own header ignore the reply's status and text.
std::vector<std::vector<std::string>> BuildMessages(const std::string& id, const RpcReply& reply, ReplyFault fault) {
  const std::vector<std::string> proper = ProperReply(id, reply);
  switch (fault) {
  case ReplyFault::None:
    return {proper};
  case ReplyFault::NoReply:
    return {};
  case ReplyFault::DuplicateReply:
    return {proper, proper};
  case ReplyFault::UnknownIdFirst: {
    // Complementing every byte keeps the length but changes each byte, so the id can never equal
    // the real one; for example a byte 0x41 becomes 0xbe.
    std::string other = id;
    for (char& c : other)
      c = static_cast<char>(~c);
    std::vector<std::string> stray = proper;
    stray[1] = other;
    return {stray, proper};
  }
  case ReplyFault::ShortIdFirst: {
    std::vector<std::string> stray = proper;
    // Ids reach here at 8 bytes, as Run checks, so this keeps the first 7.
    stray[1] = id.substr(0, 7);
    return {stray, proper};
  }
  case ReplyFault::NonEmptyFirstFrameFirst: {
    std::vector<std::string> stray = proper;
    stray[0] = "X";
    return {stray, proper};
  }
  case ReplyFault::OneFrameFirst:
    return {{std::string()}, proper};
  case ReplyFault::EmptyAndIdOnly:
    return {{std::string(), id}};
  case ReplyFault::GarbageHeader:
    return {{std::string(), id, std::string("\xff\xff\xff\xff", 4), reply.payload}};
  case ReplyFault::TruncatedHeader: {
    // The header comes from a fixed failure with a long text, not from the reply, so dropping its
    // last 5 bytes leaves serialised bytes that stop short.
    std::string header = HeaderBytes(RpcReply::Failure(kNotImplemented, "this text is cut off on purpose"));
    header.resize(header.size() - 5);
    return {{std::string(), id, header}};
  }
  case ReplyFault::TruncatedPayload: {
    std::string payload = reply.payload;
    if (payload.empty())
      payload = "\x0a"; // a field that announces a length and ends
    else
      payload.pop_back();
    // The header frame is empty, which protobuf parses as a header with every field at its
    // default; the payload loses its last byte.
    return {{std::string(), id, std::string(), payload}};
  }
  case ReplyFault::Status0NoPayload:
    return {{std::string(), id, std::string()}};
  case ReplyFault::Status0BrokenPayload:
    return {{std::string(), id, std::string(), std::string("\xff\xff\xff", 3)}};
  case ReplyFault::Status3:
    return {{std::string(), id, HeaderBytes(RpcReply::Failure(-3, "cancelled on purpose", 3))}};
  case ReplyFault::ExtraFrames: {
    std::vector<std::string> longer = ProperReply(id, reply);
    // A failure reply has only three frames, so an empty payload frame is added first and the
    // extras always follow a payload position, e.g. [empty][id][header][][extra frame 1][extra
    // frame 2].
    if (longer.size() == 3)
      longer.push_back(std::string());
    longer.push_back("extra frame 1");
    longer.push_back("extra frame 2");
    return {longer};
  }
  case ReplyFault::InvalidUtf8Error: {
    // Written by hand: the protobuf runtime would only complain on sending.
    std::string header = HeaderBytes(RpcReply::Failure(kNotImplemented, "", 4));
    header += '\x1a';
    header += '\x02';
    header += '\xc3';
    header += '\x28';
    return {{std::string(), id, header}};
  }
  }
  // Reached only for a value outside the named faults, which then gets the proper reply.
  return {proper};
}

} // namespace

const char* ReplyFaultName(ReplyFault fault) {
  switch (fault) {
  case ReplyFault::None: return "None";
  case ReplyFault::NoReply: return "NoReply";
  case ReplyFault::DuplicateReply: return "DuplicateReply";
  case ReplyFault::UnknownIdFirst: return "UnknownIdFirst";
  case ReplyFault::ShortIdFirst: return "ShortIdFirst";
  case ReplyFault::NonEmptyFirstFrameFirst: return "NonEmptyFirstFrameFirst";
  case ReplyFault::OneFrameFirst: return "OneFrameFirst";
  case ReplyFault::EmptyAndIdOnly: return "EmptyAndIdOnly";
  case ReplyFault::GarbageHeader: return "GarbageHeader";
  case ReplyFault::TruncatedHeader: return "TruncatedHeader";
  case ReplyFault::TruncatedPayload: return "TruncatedPayload";
  case ReplyFault::Status0NoPayload: return "Status0NoPayload";
  case ReplyFault::Status0BrokenPayload: return "Status0BrokenPayload";
  case ReplyFault::Status3: return "Status3";
  case ReplyFault::ExtraFrames: return "ExtraFrames";
  case ReplyFault::InvalidUtf8Error: return "InvalidUtf8Error";
  }
  // Reached only for a value outside the named faults.
  return "?";
}

bool ReplyFaultFromName(const std::string& name, ReplyFault& fault) {
  // Walks the enum by its int values from None to InvalidUtf8Error, so the enumerators must stay
  // consecutive with InvalidUtf8Error last; a fault added after it would never be found by name.
  // The match is exact, and fault is left unchanged on false.
  for (int i = static_cast<int>(ReplyFault::None); i <= static_cast<int>(ReplyFault::InvalidUtf8Error); ++i) {
    if (name == ReplyFaultName(static_cast<ReplyFault>(i))) {
      fault = static_cast<ReplyFault>(i);
      return true;
    }
  }
  return false;
}

// With a null context the endpoint makes its own and deletes it in the destructor; a caller's
// context must outlive the endpoint.
RpcEndpoint::RpcEndpoint(zmq::context_t* context)
    : mContext(context != nullptr ? context : new zmq::context_t()), mOwnsContext(context == nullptr) {
  mRouter = std::make_unique<zmq::socket_t>(*mContext, ZMQ_ROUTER);
  // Linger 0 lets the socket close at once and drop unsent replies, so teardown never waits on a
  // client that has gone.
  mRouter->set(zmq::sockopt::linger, 0);
  // A peer that has gone is not an error: its replies are dropped.
  mRouter->set(zmq::sockopt::router_mandatory, 0);
  // A high-water mark of 0 puts no limit on queued outgoing messages.
  mRouter->set(zmq::sockopt::sndhwm, 0);
  // Non-blocking, so the read in Run never stalls when the counter is already zero.
  mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (mWakeFd < 0)
    throw std::runtime_error("eventfd failed");
}

RpcEndpoint::~RpcEndpoint() {
  // The thread is joined before the socket closes, and the socket closes before an owned context
  // is deleted, since ending a context waits for its sockets.
  Stop();
  mRouter.reset();
  if (mWakeFd >= 0)
    close(mWakeFd);
  if (mOwnsContext)
    delete mContext;
}

std::string RpcEndpoint::Bind(const std::string& endpoint) {
  mRouter->bind(endpoint);
  mEndpoint = mRouter->get(zmq::sockopt::last_endpoint);
  const auto colon = mEndpoint.rfind(':');
  mPort = colon == std::string::npos ? 0 : std::stoi(mEndpoint.substr(colon + 1));
  return mEndpoint;
}

std::string RpcEndpoint::Endpoint() const {
  return mEndpoint;
}

int RpcEndpoint::Port() const {
  return mPort;
}

void RpcEndpoint::Start() {
  // A second Start while running does nothing; mStop is reset so the endpoint can start again
  // after Stop.
  if (mThread.joinable())
    return;
  mStop.store(false);
  mThread = std::thread([this] { Run(); });
}

void RpcEndpoint::Stop() {
  if (!mThread.joinable())
    return;
  // The flag alone would not end a poll with no timeout, so Wake interrupts it before the join.
  mStop.store(true);
  Wake();
  mThread.join();
}

void RpcEndpoint::Wake() {
  const std::uint64_t one = 1;
  // Each write adds 1 to the eventfd counter. Only EINTR is retried, and Run reads the counter
  // back to zero.
  while (write(mWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void RpcEndpoint::AddService(std::shared_ptr<RpcService> service) {
  std::lock_guard<std::mutex> lock(mLock);
  // A service with the same name replaces the old one.
  mServices[service->Name()] = std::move(service);
}

RpcService& RpcEndpoint::Service(const std::string& name) {
  std::lock_guard<std::mutex> lock(mLock);
  // operator[] makes an empty slot for an unknown name, which is filled with a new empty service;
  // the map's shared_ptr keeps it alive behind the returned reference.
  auto& slot = mServices[name];
  if (!slot)
    slot = std::make_shared<RpcService>(name);
  return *slot;
}

void RpcEndpoint::SetKnobs(const std::string& service, const std::string& method, const MethodKnobs& knobs) {
  std::lock_guard<std::mutex> lock(mLock);
  // Replaces every switch for that method at once. Call counts are not touched, here or in
  // ClearKnobs.
  mKnobs[{service, method}] = knobs;
}

void RpcEndpoint::ClearKnobs() {
  std::lock_guard<std::mutex> lock(mLock);
  mKnobs.clear();
}

void RpcEndpoint::SetHoldReplies(bool hold) {
  std::lock_guard<std::mutex> lock(mLock);
  // Turning the hold off leaves already held replies in mHeld; only ReleaseHeldReplies sends them.
  mHold = hold;
}

std::size_t RpcEndpoint::HeldReplyCount() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mHeld.size();
}

std::size_t RpcEndpoint::ReleaseHeldReplies(bool reverseOrder) {
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Reversing happens before the move, so SendDue sends the last held reply first.
    if (reverseOrder)
      std::reverse(mHeld.begin(), mHeld.end());
    count = mHeld.size();
    for (Outgoing& outgoing : mHeld)
      mReleased.push_back(std::move(outgoing));
    mHeld.clear();
  }
  // Held replies only move to mReleased here; the wake makes the endpoint thread send them.
  Wake();
  return count;
}

void RpcEndpoint::SetRecording(bool on) {
  std::lock_guard<std::mutex> lock(mLock);
  mRecording = on;
}

std::vector<RecordedRequest> RpcEndpoint::Requests() const {
  std::lock_guard<std::mutex> lock(mLock);
  // Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
  return mRequests;
}

std::size_t RpcEndpoint::RequestCount() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mRequests.size();
}

void RpcEndpoint::ClearRequests() {
  std::lock_guard<std::mutex> lock(mLock);
  mRequests.clear();
}

std::uint64_t RpcEndpoint::MalformedRequestCount() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mMalformed;
}

std::uint64_t RpcEndpoint::MessagesSent() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mSent;
}

std::uint64_t RpcEndpoint::CallCount(const std::string& service, const std::string& method) const {
  std::lock_guard<std::mutex> lock(mLock);
  auto found = mCallCounts.find({service, method});
  // Zero for a method that was never called.
  return found != mCallCounts.end() ? found->second : 0;
}

bool RpcEndpoint::WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mLock);
  // The predicate is checked under mLock on each notification of mChanged; false means the bound
  // passed with fewer than count.
  return mChanged.wait_for(lock, bound, [&] { return mRequests.size() >= count; });
}

bool RpcEndpoint::WaitForMessagesSent(std::uint64_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mLock);
  return mChanged.wait_for(lock, bound, [&] { return mSent >= count; });
}

bool RpcEndpoint::WaitForHeldReplies(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mLock);
  return mChanged.wait_for(lock, bound, [&] { return mHeld.size() >= count; });
}

void RpcEndpoint::Run() {
  // Five reusable frames hold [identity][empty][id][header][payload]. Any frame past the fifth
  // lands in extra and is discarded, so a longer message still counts as a request.
  std::vector<zmq::message_t> frames(5);
  zmq::message_t extra;
  const int routerFd = mRouter->get(zmq::sockopt::fd);
  // The ROUTER is asked for messages only when its descriptor fired or after
  // something was sent on it (sending may take in the notice of an arrival).
  bool check = true;
  // Each pass first sends what is due, then drains input while ZMQ_EVENTS reports it, and only
  // then polls. After a message is read, continue returns to the top, so due replies go out
  // between requests.
  while (!mStop.load()) {
    if (SendDue())
      check = true;
    if (check) {
      int events = 0;
      std::size_t size = sizeof events;
      // ETERM means the context is ending, so the thread returns.
      if (zmq_getsockopt(mRouter->handle(), ZMQ_EVENTS, &events, &size) != 0) {
        if (zmq_errno() == ETERM)
          return;
        continue;
      }
      if ((events & ZMQ_POLLIN) != 0) {
        std::size_t count = 0;
        bool more = true;
        while (more) {
          zmq::message_t& target = count < frames.size() ? frames[count] : extra;
          int rc;
          while ((rc = zmq_msg_recv(target.handle(), mRouter->handle(), 0)) < 0 && zmq_errno() == EINTR) {
          }
          if (rc < 0)
            return; // the context is ending
          more = target.more();
          ++count;
        }
        // count is checked first, so a short message never reads frames left over from an earlier
        // one. Frame 1 must be empty and the id exactly 8 bytes; a malformed request gets no reply
        // and is only counted.
        if (count < 5 || frames[1].size() != 0 || frames[2].size() != 8) {
          std::lock_guard<std::mutex> lock(mLock);
          ++mMalformed;
        } else {
          HandleRequest(frames);
        }
        continue;
      }
      // No input is queued, so only the descriptor or a later send can bring more.
      check = false;
    }

    long timeout = -1;
    {
      std::lock_guard<std::mutex> lock(mLock);
      if (!mScheduled.empty()) {
        // Rounded up so that poll does not wake before the entry is due: 0.3 ms left gives 1 ms
        // rather than 0 and a busy loop, and an overdue entry gives 0. With nothing scheduled the
        // timeout stays -1, and poll waits for the descriptor or the eventfd.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(mScheduled.begin()->first -
                                                                        std::chrono::steady_clock::now());
        timeout = std::max<long>(0, static_cast<long>(wait.count()));
      }
      // Released replies go out on the next pass without a wait.
      if (!mReleased.empty())
        timeout = 0;
    }
    pollfd fds[2] = {{routerFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    // poll takes an int timeout, so the long is capped at INT_MAX.
    if (poll(fds, 2, static_cast<int>(std::min<long>(timeout, INT_MAX))) < 0)
      continue; // EINTR
    // The ROUTER descriptor only signals that its state changed, so it sets check and lets
    // ZMQ_EVENTS decide whether there is input.
    if (fds[0].revents != 0)
      check = true;
    if (fds[1].revents != 0) {
      std::uint64_t value = 0;
      (void)!read(mWakeFd, &value, sizeof value);
    }
  }
}

void RpcEndpoint::HandleRequest(std::vector<zmq::message_t>& frames) {
  const std::string peer(static_cast<const char*>(frames[0].data()), frames[0].size());
  const std::string id(static_cast<const char*>(frames[2].data()), frames[2].size());
  const std::string payload(static_cast<const char*>(frames[4].data()), frames[4].size());

  // The header message is reused between requests; only the endpoint thread gets here.
  mrpc::rpc_request_header& header = mHeader;
  const bool headerOk = header.ParseFromArray(frames[3].data(), static_cast<int>(frames[3].size()));

  RpcReply reply;
  MethodKnobs knobs;
  std::shared_ptr<RpcService> service;
  bool hold = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (headerOk) {
      const std::pair<std::string, std::string> key{header.service(), header.method()};
      // Only requests whose header parses are counted, and the count is taken before any switch
      // applies.
      const std::uint64_t calls = ++mCallCounts[key];
      auto knobsFound = mKnobs.find(key);
      if (knobsFound != mKnobs.end()) {
        knobs = knobsFound->second;
        // The local copy keeps failNth only for the one matching call, so exactly the Nth call
        // fails: failNth 5 fails call 5 and no other.
        if (knobs.failNth > 0 && calls != static_cast<std::uint64_t>(knobs.failNth))
          knobs.failNth = 0;
      }
      auto serviceFound = mServices.find(header.service());
      if (serviceFound != mServices.end())
        service = serviceFound->second;
      // Requests are recorded with their raw header bytes. A request whose header does not parse
      // is still recorded, with empty service and method.
      if (mRecording)
        mRequests.push_back(RecordedRequest{header.service(), header.method(), payload, id, peer,
                                            std::string(static_cast<const char*>(frames[3].data()), frames[3].size())});
    } else if (mRecording) {
      mRequests.push_back(RecordedRequest{std::string(), std::string(), payload, id, peer,
                                          std::string(static_cast<const char*>(frames[3].data()), frames[3].size())});
    }
    // Either the global hold or the method's own hold keeps this reply; with an unparsable header
    // only the global hold applies.
    hold = mHold || knobs.hold;
  }
  // Notified after the lock is released, so WaitForRequests sees the new request.
  mChanged.notify_all();

  // Checks run in this order: a bad header, then failNth ahead of any service lookup, then a
  // missing service, a missing method, and finally the handler, whose exception text becomes a
  // METHOD_NOT_IMPLEMENTED failure.
  if (!headerOk) {
    reply = RpcReply::Failure(kInvalidHeader, "Request header does not parse");
  } else if (knobs.failNth > 0) {
    reply = knobs.failReply;
  } else if (!service) {
    reply = RpcReply::Failure(kNoSuchService, "No such service: " + header.service());
  } else if (auto handler = service->Find(header.method()); !handler) {
    reply = RpcReply::Failure(kNoSuchMethod, "No such method: " + header.service() + "." + header.method());
  } else {
    try {
      reply = (*handler)(payload);
    } catch (const std::exception& e) {
      reply = RpcReply::Failure(kNotImplemented, e.what());
    }
  }
  // afterSent is taken out before the reply is copied into messages; a dropped reply runs it at
  // once.
  std::function<void()> afterSent = std::move(reply.afterSent);
  if (knobs.dropReply) {
    if (afterSent)
      afterSent();
    return;
  }
  if (!hold && knobs.delayMs == 0 && knobs.fault == ReplyFault::None) {
    // The common case goes out at once, reusing the request's frames.
    const std::string headerOut = HeaderBytes(reply);
    mRouter->send(frames[0], zmq::send_flags::sndmore);
    mRouter->send(zmq::message_t(), zmq::send_flags::sndmore);
    mRouter->send(frames[2], zmq::send_flags::sndmore);
    // A failure ends with the header frame, and status 0 adds the payload frame after it.
    if (reply.status != 0) {
      mRouter->send(zmq::message_t(headerOut.data(), headerOut.size()), zmq::send_flags::none);
    } else {
      mRouter->send(zmq::message_t(headerOut.data(), headerOut.size()), zmq::send_flags::sndmore);
      mRouter->send(zmq::message_t(reply.payload.data(), reply.payload.size()), zmq::send_flags::none);
    }
    {
      // The reply is counted only after it is sent, so a true WaitForMessagesSent means the reply
      // is on the socket; afterSent runs after the count.
      std::lock_guard<std::mutex> lock(mLock);
      ++mSent;
    }
    mChanged.notify_all();
    if (afterSent)
      afterSent();
    return;
  }
  Outgoing outgoing{peer, BuildMessages(id, reply, knobs.fault), std::move(afterSent)};
  // NoReply builds no messages, so afterSent runs at once and nothing is counted.
  if (outgoing.messages.empty()) {
    if (outgoing.afterSent)
      outgoing.afterSent();
    return;
  }
  // A delay sends the entry to mScheduled even when the reply is held, so ReleaseHeldReplies never
  // reaches it; the due time counts from now, after the handler ran.
  if (hold || knobs.delayMs > 0) {
    std::lock_guard<std::mutex> lock(mLock);
    if (knobs.delayMs > 0)
      mScheduled.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(knobs.delayMs),
                         std::move(outgoing));
    else
      mHeld.push_back(std::move(outgoing));
    mChanged.notify_all();
    return;
  }
  // A fault with neither hold nor delay goes out at once.
  SendOutgoing(outgoing);
}

void RpcEndpoint::SendOutgoing(Outgoing& outgoing) {
  for (const Frames& message : outgoing.messages) {
    zmq::message_t peer(outgoing.peer.data(), outgoing.peer.size());
    // When the peer frame is not accepted, the rest of that message is skipped, so no frames go
    // out without their peer.
    if (!mRouter->send(peer, zmq::send_flags::sndmore))
      continue;
    for (std::size_t i = 0; i < message.size(); ++i) {
      zmq::message_t frame(message[i].data(), message[i].size());
      mRouter->send(frame, i + 1 < message.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Every message of the entry counts, so a duplicate reply adds 2.
    mSent += outgoing.messages.size();
  }
  mChanged.notify_all();
  if (outgoing.afterSent)
    outgoing.afterSent();
}

bool RpcEndpoint::SendDue() {
  std::vector<Outgoing> ready;
  {
    std::lock_guard<std::mutex> lock(mLock);
    const auto now = std::chrono::steady_clock::now();
    // upper_bound(now) takes every entry due at or before now. Entries with equal times leave in
    // the order they were scheduled, and released replies follow the scheduled ones.
    auto end = mScheduled.upper_bound(now);
    for (auto it = mScheduled.begin(); it != end; ++it)
      ready.push_back(std::move(it->second));
    mScheduled.erase(mScheduled.begin(), end);
    for (Outgoing& outgoing : mReleased)
      ready.push_back(std::move(outgoing));
    mReleased.clear();
  }
  // Sending happens after mLock is released, so control calls from other threads do not wait on
  // the socket, and afterSent runs without the lock.
  for (Outgoing& outgoing : ready)
    SendOutgoing(outgoing);
  return !ready.empty();
}

} // namespace Aldervine::Simulator
