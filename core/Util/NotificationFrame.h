#pragma once

// Parsing of one frame of the instrument's notification stream. Each frame is
// one whole serialised ServerPublishMessage: no topic, header or length prefix.

#include "API/Message/ServerMessages.pb.h"

#include <cstddef>

namespace Aldervine {

// Largest notification frame that is parsed. Notifications carry ids, names
// and object infos, never stored-file images, so real frames stay far below
// this; the cap keeps a hostile or corrupt frame from costing unbounded
// memory. It is also the size to give the subscriber socket's ZMQ_MAXMSGSIZE.
inline constexpr size_t kMaxNotificationFrameBytes = 4 * 1024 * 1024;

enum class NotificationParseStatus {
  kOk,        // `message` holds the notification
  kTooLarge,  // the frame exceeds the cap; not parsed
  kMalformed, // the frame does not parse
};

// Parses one frame into `message` (cleared first; left empty on failure). A
// frame that is dropped is logged here, so the caller only skips it:
// "ParseFromArray error message %d bytes. Message dropped.\n" for a frame that
// does not parse, and a line naming the cap for one that is too large. Either
// way the frame still counts as traffic for the heartbeat.
// An empty frame parses: object id 0 and no member set.
NotificationParseStatus ParseNotificationFrame(const void* data, size_t size,
                                               MirxProtocolMessage::ServerPublishMessage& message,
                                               size_t maxBytes = kMaxNotificationFrameBytes);

} // namespace Aldervine
