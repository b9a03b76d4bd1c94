#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Object/ObjectID.h"
#include "core/Object/UndoManagerBase.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <utility>
#include <mutex>
#include <string>

namespace Aldervine {

class Client;

// One undo history of the instrument. The history operations are calls of the
// instrument's undo service; the status (undo and redo possible, their
// descriptions, dirty) is a copy that the instrument's status notice refreshes.
// One manager per id exists while some mirror holds it: a process-wide cache
// keeps weak references only.
//
// Threads: the status notice arrives on the "Client" thread; every other
// operation may be called on any thread. Locks: mStatusMutex guards the status
// copy and is a leaf; sUndoManagerMapMutex guards the cache and is a leaf too.
// Neither is held across a call to the instrument or a listener call.
class RemoteUndoManager : public UndoManagerBase,
                          public ServerMessageListener,
                          public boost::enable_shared_from_this<RemoteUndoManager> {
public:
  // The one manager of the id, from the cache or newly built (which asks the
  // instrument for the status, with no lock held).
  static boost::shared_ptr<RemoteUndoManager> GetRemoteUndoManager(Client* client, int64_t undoManagerID);

  ~RemoteUndoManager() override;

  void ClearUndoHistory() override;
  void BeginNewTransaction(const std::string& actionName) override;
  bool CanUndo() const override;
  std::string GetUndoDescription() const override;
  bool Undo() override { return Undo(false); }
  bool UndoCurrentTransactionOnly() override { return Undo(true); }
  bool CanRedo() const override;
  std::string GetRedoDescription() const override;
  bool Redo() override;
  void ClearFutureTransactions() override;
  bool IsDirty() const override;
  // Locally only; the next status notice overwrites it.
  void SetDirty() override;

  bool Undo(bool currentTransactionOnly);

  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;

  int64_t GetUndoManagerID() const { return mUndoManagerID; }

private:
  RemoteUndoManager(Client* client, int64_t undoManagerID);

  struct Status {
    bool mCanUndo = false;
    std::string mUndoDescription;
    bool mCanRedo = false;
    std::string mRedoDescription;
    bool mIsDirty = false;
  };

  // The history operations wait this long: the status read as a mirror is
  // built uses the ordinary deadline, the operations the long one, so a
  // silent instrument never holds a caller (or the "Client" thread) forever.
  long StatusDeadline() const;
  long OperationDeadline() const;

  Client* mClient;
  const int64_t mUndoManagerID;
  mutable std::mutex mStatusMutex;
  Status mStatus;

  struct CacheEntry {
    boost::weak_ptr<RemoteUndoManager> mManager;
    const RemoteUndoManager* mAddress = nullptr; // whose entry it is
  };
  static std::mutex sUndoManagerMapMutex;
  // Keyed by client as well: ids of one instrument mean nothing to another.
  using CacheKey = std::pair<const Client*, int64_t>;
  static std::map<CacheKey, CacheEntry> sUndoManagerMap;
};

} // namespace Aldervine
