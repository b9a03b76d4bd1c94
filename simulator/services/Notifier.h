#pragma once

// Where the instrument's notifications go, and the notices its services
// publish. A notice is handed to the sink at once, inside the call that causes
// it, so it is on its way before that call's reply.

#include "simulator/db/SoundDatabase.h"

#include "API/Message/ServerMessages.pb.h"

#include <cstdint>
#include <string>

namespace Aldervine::Simulator {

// The XPUB socket of the server, or a recorder in tests. Thread-safe; its own
// lock is the last one taken (every service may publish while holding its own).
class NotificationSink {
public:
  virtual ~NotificationSink() = default;
  virtual void PublishFrame(const std::string& frame) = 0;
};

// Typed notices on a sink; no state of its own. Services publish while they
// hold the lock of the state that changed, so the notices of one piece of
// state come in the order of its changes.
class Notifier {
public:
  explicit Notifier(NotificationSink& sink) : mSink(sink) {}

  void Send(const MirxProtocolMessage::ServerPublishMessage& message);
  void SendFrame(const std::string& frame) { mSink.PublishFrame(frame); }

  // 41 on the object.
  void ValueChanged(int64_t objectId, const MirxProtocolMessage::Value& value, const std::string& text);
  // 300, 301 and 302 on id 1 (ascending merged pairs), then 305 on every view the change touched.
  void SoundChanges(const SoundDatabase::Changes& changes);
  // 305 on the view.
  void ViewUpdated(int64_t viewId);
  // 100 on the undo manager.
  void UndoStatus(int64_t undoManagerId, const MirxProtocolMessage::UndoStatus& status);

private:
  NotificationSink& mSink;
};

} // namespace Aldervine::Simulator
