#include "RecordingPeer.h"

#include <zmq_addon.hpp>

#include "proto/mrpc.pb.h"

namespace lftest {

RecordingPeer::RecordingPeer()
    : mContext(1), mSocket(mContext, zmq::socket_type::router), mWake(mContext, zmq::socket_type::pair),
      mWakeRead(mContext, zmq::socket_type::pair) {
  // A linger of 0 keeps socket close at destruction from blocking on replies that were never
  // delivered.
  mSocket.set(zmq::sockopt::linger, 0);
  // The "*" port picks an ephemeral port, and last_endpoint reports which one was bound.
  mSocket.bind("tcp://127.0.0.1:*");
  mEndpoint = mSocket.get(zmq::sockopt::last_endpoint);
  const std::string wake = "inproc://recording-peer-wake";
  // Inproc endpoints are scoped to a context, and each peer owns its own context, so the fixed
  // name does not clash between instances.
  mWakeRead.bind(wake);
  mWake.connect(wake);
  // By default every request gets an immediate status-0 reply with an empty payload frame.
  mAnswer = [](const Request&) { return Reply{}; };
  // The thread starts last so that every member Loop reads is already initialized.
  mThread = std::thread([this] { Loop(); });
}

RecordingPeer::~RecordingPeer() {
  // The flag is set before the wake note, so the loop leaves its while condition after the
  // iteration that reads the note.
  mStop = true;
  {
    // ReleaseHeld also sends on mWake under this mutex; zmq sockets are not thread-safe, so the
    // two sends must not overlap.
    std::lock_guard<std::mutex> lock(mMutex);
    mWake.send(zmq::str_buffer("stop"), zmq::send_flags::none);
  }
  mThread.join();
}

void RecordingPeer::SetAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswer = std::move(answer);
}

// The predicate form survives spurious wakeups. The call returns false if the limit passes with
// fewer than count requests recorded.
bool RecordingPeer::WaitForRequests(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mMutex);
  return mArrived.wait_for(lock, limit, [&] { return mRequests.size() >= count; });
}

// Returns a copy, so the caller can inspect it without holding the lock while the loop keeps
// appending.
std::vector<RecordingPeer::Request> RecordingPeer::Requests() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRequests;
}

// The nth queued reply answers the nth held request. The pairing happens only when the loop reads
// a wake note.
void RecordingPeer::ReleaseHeld(const Reply& reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mReleases.push_back(reply);
  mWake.send(zmq::str_buffer("release"), zmq::send_flags::none);
}

// Frames go out as identity, empty delimiter and event id, then the response header, then an
// optional payload. The route frames are copied because message_t is move-only and route is const.
void RecordingPeer::Send(const std::vector<zmq::message_t>& route, const Reply& reply) {
  std::vector<zmq::message_t> frames;
  for (const zmq::message_t& frame : route)
    frames.emplace_back(frame.data(), frame.size());
  mrpc::rpc_response_header header;
  header.set_status(static_cast<mrpc::rpc_response_header_status_code>(reply.status));
  header.set_application_error(reply.applicationError);
  header.set_error(reply.error);
  frames.emplace_back(header.SerializeAsString());
  // A nullopt payload sends no frame at all, while the default empty string still sends an empty
  // payload frame.
  if (reply.payload)
    frames.emplace_back(*reply.payload);
  zmq::send_multipart(mSocket, frames);
}

void RecordingPeer::Loop() {
  while (!mStop) {
    zmq::pollitem_t items[] = {{mSocket.handle(), 0, ZMQ_POLLIN, 0}, {mWakeRead.handle(), 0, ZMQ_POLLIN, 0}};
    // A timeout of -1 blocks until a request or a wake note arrives.
    zmq::poll(items, 2, std::chrono::milliseconds(-1));
    if (items[1].revents & ZMQ_POLLIN) {
      zmq::message_t note;
      (void)mWakeRead.recv(note);
      std::vector<std::vector<zmq::message_t>> held;
      std::vector<Reply> releases;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        // Pairs only as many as both queues hold. For example, 2 held requests and 1 release
        // answer the first request and leave the second held.
        const size_t n = std::min(mHeld.size(), mReleases.size());
        for (size_t i = 0; i < n; ++i) {
          held.push_back(std::move(mHeld[i]));
          releases.push_back(mReleases[i]);
        }
        mHeld.erase(mHeld.begin(), mHeld.begin() + n);
        mReleases.erase(mReleases.begin(), mReleases.begin() + n);
      }
      // Replies are sent after the mutex is released; mSocket is used only on this thread.
      for (size_t i = 0; i < held.size(); ++i)
        Send(held[i], releases[i]);
    }
    if (!(items[0].revents & ZMQ_POLLIN))
      continue;
    std::vector<zmq::message_t> frames;
    // Messages with fewer than four frames have no header frame and are skipped without being
    // recorded.
    if (!zmq::recv_multipart(mSocket, std::back_inserter(frames)) || frames.size() < 4)
      continue;
    // [identity][empty][event id][header][payload]
    mrpc::rpc_request_header header;
    Request request;
    // A header that fails to parse leaves service and method empty, but the request is still
    // recorded.
    if (header.ParseFromArray(frames[3].data(), static_cast<int>(frames[3].size()))) {
      request.service = header.service();
      request.method = header.method();
    }
    if (frames.size() > 4)
      request.payload = frames[4].to_string();
    std::vector<zmq::message_t> route;
    for (size_t i = 0; i < 3; ++i)
      route.emplace_back(frames[i].data(), frames[i].size());
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      // The callback runs under mMutex, so it must not call SetAnswer, Requests or ReleaseHeld,
      // because std::mutex is not recursive.
      reply = mAnswer(request);
      mRequests.push_back(request);
      if (!reply.send)
        mHeld.push_back(std::move(route));
    }
    // Notifies after the lock is released, so waiters can take the mutex straight away.
    mArrived.notify_all();
    if (reply.send)
      Send(route, reply);
  }
}

} // namespace lftest
