/*
 * Checks one notification frame against the caller's cap and the int limit of ParseFromArray, then
 * parses it, logging every dropped frame and returning its status.
 */
#include "core/Util/NotificationFrame.h"

#include "core/Util/Logger.h"

#include <climits>

namespace Aldervine {

NotificationParseStatus ParseNotificationFrame(const void* data, size_t size,
                                               MirxProtocolMessage::ServerPublishMessage& message, size_t maxBytes) {
  message.Clear();
  // ParseFromArray takes an int: nothing above INT_MAX may reach it.
  if (size > maxBytes || size > static_cast<size_t>(INT_MAX)) {
    Logger::WriteFormattedToSystemLogger("Notification of %zu bytes exceeds the limit of %zu bytes. Message dropped.\n",
                                         size, maxBytes < static_cast<size_t>(INT_MAX) ? maxBytes
                                                                                        : static_cast<size_t>(INT_MAX));
    return NotificationParseStatus::kTooLarge;
  }
  // A null pointer is refused only with a nonzero size; null with size 0 still goes on to parse as
  // an empty frame.
  if (size > 0 && data == nullptr) {
    Logger::WriteFormattedToSystemLogger("ParseFromArray error message %d bytes. Message dropped.\n",
                                         static_cast<int>(size));
    return NotificationParseStatus::kMalformed;
  }
  if (!message.ParseFromArray(data, static_cast<int>(size))) {
    // A failed parse may leave members set, so the message is cleared again to keep the
    // empty-on-failure rule.
    message.Clear();
    Logger::WriteFormattedToSystemLogger("ParseFromArray error message %d bytes. Message dropped.\n",
                                         static_cast<int>(size));
    return NotificationParseStatus::kMalformed;
  }
  return NotificationParseStatus::kOk;
}

} // namespace Aldervine
