#pragma once

#include "core/Object/Object.h"

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Aldervine::Lumenfold {

// What the application shell asks of the one device client: connect, identify,
// accept, follow the connection and close. The product's client stands behind
// it in the program; tests put a scripted instrument there.
//
// Threads: every operation is called on the message thread. The listener's
// operations arrive on the thread that closes the connection (the message
// thread, or the client's own thread when the instrument goes away).
class DeviceConnection {
public:
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void ConnectedToServer() = 0;
    virtual void DisconnectedFromServer() = 0;
    virtual void ClientClosed() = 0;
  };

  virtual ~DeviceConnection() = default;

  // Deadlines of the ordinary and the long calls, for the next connection.
  virtual void SetRpcTimeouts(int timeoutMs, int longTimeoutMs) = 0;
  // 0 connected and identified; 1 failed. Only on a closed connection.
  virtual int Connect(const std::string& name, const std::string& host, int port, const std::string& product) = 0;
  virtual bool IsConnectionClosed() const = 0;
  // A listener is registered once, however often it is added.
  virtual void AddConnectionListener(Listener* listener) = 0;
  // Returns when no call of that listener runs on another thread.
  virtual void RemoveConnectionListener(Listener* listener) = 0;

  // From the last identification.
  virtual std::string GetProductNameCode() const = 0;
  virtual std::string GetProductVersion() const = 0;

  // The instrument's object at the path; null when it has none.
  virtual boost::intrusive_ptr<Object> GetObject(const std::string& path) = 0;
  virtual void SetCurrentServerDateTime() = 0;
  virtual void PreventActivity(bool prevent) = 0;
  // Asks the instrument to store its global settings; failures are logged.
  virtual void WriteGlobalSettings() = 0;
  // Ends the connection: DisconnectedFromServer, then ClientClosed, on this
  // thread. Nothing happens on a closed connection.
  virtual void Close() = 0;
};

} // namespace Aldervine::Lumenfold
