#pragma once

// A test's own view of the simulator's notification stream: a SUB socket
// that reads frames with a bound, so a missing notice fails instead of hanging.

#include "API/Message/ServerMessages.pb.h"

#include <zmq.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace simtest {

class NoticeSubscriber {
public:
  explicit NoticeSubscriber(const std::string& address) {
    mSub.set(zmq::sockopt::linger, 0);
    mSub.set(zmq::sockopt::subscribe, "");
    mSub.connect(address);
  }

  // The next frame as it came, skipping those the filter refuses; nothing
  // after 5 s.
  template <typename Filter> std::optional<std::string> NextFrame(Filter keep) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      zmq::pollitem_t item{static_cast<void*>(mSub), 0, ZMQ_POLLIN, 0};
      zmq::poll(&item, 1, 100ms);
      zmq::message_t frame;
      if (!(item.revents & ZMQ_POLLIN) || !mSub.recv(frame, zmq::recv_flags::dontwait))
        continue;
      std::string bytes = frame.to_string();
      if (keep(bytes))
        return bytes;
    }
    return std::nullopt;
  }

  // The next notice that parses and passes the filter; nothing after 5 s.
  template <typename Filter>
  std::optional<MirxProtocolMessage::ServerPublishMessage> Next(Filter filter) {
    MirxProtocolMessage::ServerPublishMessage m;
    const auto frame = NextFrame([&](const std::string& bytes) {
      m.Clear();
      return m.ParseFromString(bytes) && filter(m);
    });
    if (!frame)
      return std::nullopt;
    return m;
  }

private:
  zmq::context_t mContext{1};
  zmq::socket_t mSub{mContext, zmq::socket_type::sub};
};

} // namespace simtest
