#pragma once

namespace MirxProtocolMessage {
class ServerPublishMessage;
}

namespace Aldervine {

// Receives the instrument's notifications published under one object id.
// Called on the client's "Client" thread with no lock of the client held.
class ServerMessageListener {
public:
  virtual ~ServerMessageListener() = default;
  virtual void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) = 0;
};

} // namespace Aldervine
