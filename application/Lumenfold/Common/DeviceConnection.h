#pragma once

#include "core/Database/SoundDatabaseViewBase.h"
#include "core/Object/Object.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <string>

namespace Aldervine::Lumenfold {

// What the application asks of the one device client: connect, identify,
// accept, follow the connection and close; and, for the windows and the
// workers of undoable actions, backup and restore, the instrument's sound
// library, objects, popup, activity lock, checkpoints and calibration data.
// The product's client stands behind it in the program; tests put the same
// client aimed at the simulator, or a scripted instrument, there.
//
// Threads: the connection's life (SetRpcTimeouts, Connect, listeners, the
// product's name and version, Close, SetCurrentServerDateTime,
// WriteGlobalSettings) is driven from the message thread; the product's
// connection checks it. The operations under "Any thread" may be called from any thread,
// workers included; while no instrument is connected they fail (false, null
// or nothing sent) without blocking. A caller that uses the sound library
// across several calls keeps the shared pointer it was given: a close then
// makes its calls fail instead of freeing the library under it.
// The listener's operations arrive on the thread that closes the connection
// (the message thread, or the client's own thread when the instrument goes).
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
  // A listener is registered once, however often it is added.
  virtual void AddConnectionListener(Listener* listener) = 0;
  // Returns when no call of that listener runs on another thread.
  virtual void RemoveConnectionListener(Listener* listener) = 0;

  // From the last identification.
  virtual std::string GetProductNameCode() const = 0;
  virtual std::string GetProductVersion() const = 0;

  virtual void SetCurrentServerDateTime() = 0;
  // Asks the instrument to store its global settings; failures are logged.
  virtual void WriteGlobalSettings() = 0;
  // Ends the connection: DisconnectedFromServer, then ClientClosed, on this
  // thread. Nothing happens on a closed connection.
  virtual void Close() = 0;

  // --- Any thread ---
  virtual bool IsConnectionClosed() const = 0;
  // The instrument's object at the path; null when it has none or when no
  // instrument is connected.
  virtual boost::intrusive_ptr<Object> GetObject(const std::string& path) = 0;
  // The instrument's sound library of the current connection; null while
  // closed.
  virtual std::shared_ptr<SoundLibraryBase> GetSoundLibrary() = 0;
  // A new view over the whole sound database (no search, default order);
  // null while closed. The caller owns it and deletes it when done.
  virtual std::unique_ptr<SoundDatabaseViewBase> CreateDatabaseView() = 0;
  // A new view made with this search condition (default order, no read
  // columns); null while closed or when the instrument does not make the
  // view. The instrument's view holds the condition from its creation: the
  // first answer is never that of the whole database. This form sets the
  // condition on a view of the whole database, for connections whose views
  // cannot fail.
  virtual std::unique_ptr<SoundDatabaseViewBase> CreateFilteredDatabaseView(
      const SoundDatabaseViewBase::SearchCondition& search) {
    auto view = CreateDatabaseView();
    if (view != nullptr)
      view->SetSearchCondition(search);
    return view;
  }
  // A popup on the instrument's display: "" removes it; -1 keeps it up until
  // then. Failures are logged.
  virtual void ShowPopupMessage(const std::string& text, int timeMs) = 0;
  // Holds off (true) or allows (false) user activity on the instrument.
  // Failures are logged.
  virtual void PreventActivity(bool prevent) = 0;
  // Whether the instrument published a checkpoint within the time-out: every
  // notice it published before has then been handled.
  virtual bool MakeCheckpoint(int timeoutMs) = 0;
  virtual bool GetCalibrationData(std::string* data) = 0;
  virtual bool SetCalibrationData(const std::string& data) = 0;
};

} // namespace Aldervine::Lumenfold
