/*
 * Test helpers that drive an Instrument in process. RecordingSink collects what the instrument
 * publishes, and Call invokes a method the way the transport would. Members and Pairs convert
 * between plain id lists and the half-open ranges that the messages carry.
 */
#pragma once

#include "simulator/Instrument.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace simtest {

namespace MP = MirxProtocolMessage;

// Keeps every notification the instrument publishes, in order.
class RecordingSink : public Aldervine::Simulator::NotificationSink {
public:
  // Each frame adds one entry to both lists, whether or not it parses, so index i of each list
  // refers to the same frame.
  void PublishFrame(const std::string& frame) override {
    std::lock_guard<std::mutex> guard(mLock);
    MP::ServerPublishMessage m;
    m.ParseFromString(frame);
    mMessages.push_back(m);
    mFrames.push_back(frame);
  }
  // Take() clears the raw frames as well, so call Frames() before Take() if both are needed.
  std::vector<MP::ServerPublishMessage> Take() {
    std::lock_guard<std::mutex> guard(mLock);
    auto out = std::move(mMessages);
    mMessages.clear();
    mFrames.clear();
    return out;
  }
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> guard(mLock);
    return mFrames;
  }

private:
  std::mutex mLock;
  std::vector<MP::ServerPublishMessage> mMessages;
  std::vector<std::string> mFrames;
};

// Calls a method the way the transport does and parses the response.
template <typename Response, typename Request>
Response Call(Aldervine::Simulator::Instrument& instrument, const char* service, const char* method,
              const Request& request, Aldervine::Simulator::RpcReply* replyOut = nullptr) {
  Aldervine::Simulator::RpcReply reply = instrument.Handle(service, method, request.SerializeAsString());
  Response response;
  EXPECT_EQ(reply.status, 0) << service << "." << method << ": " << reply.error;
  EXPECT_TRUE(response.ParseFromString(reply.payload)) << service << "." << method;
  // The after-sent hook runs here, as it would after a real send, and before the reply is handed
  // to replyOut.
  if (reply.afterSent)
    reply.afterSent();
  if (replyOut)
    *replyOut = std::move(reply);
  return response;
}

// Expands [start, end) pairs: {3, 5, 9, 10} gives 3, 4, 9. A trailing odd value is ignored.
inline std::vector<int64_t> Members(const google::protobuf::RepeatedField<int64_t>& pairs) {
  std::vector<int64_t> ids;
  for (int i = 0; i + 1 < pairs.size(); i += 2)
    for (int64_t v = pairs.Get(i); v < pairs.Get(i + 1); ++v)
      ids.push_back(v);
  return ids;
}

// The inverse of Members for single ids: {4, 7} gives {4, 5, 7, 8}.
inline std::vector<int64_t> Pairs(std::initializer_list<int64_t> ids) {
  std::vector<int64_t> out;
  for (int64_t id : ids) {
    out.push_back(id);
    out.push_back(id + 1);
  }
  return out;
}

} // namespace simtest
