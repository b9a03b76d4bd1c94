#pragma once

// The undo service over an undo store: per undo manager a stack of
// transaction names to undo and to redo and a dirty flag. Every change
// publishes the manager's new status on its id.

#include "simulator/services/Notifier.h"

#include "API/Message/UndoMessages.pb.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Aldervine::Simulator {

class ServiceTable;

class UndoService {
public:
  explicit UndoService(Notifier& notifier) : mNotify(notifier) {}
  void Register(ServiceTable& table);

  // A manager with nothing to undo; its id comes from the shared id space.
  void AddManager(int64_t undoManagerId);

  void GetStatus(const MirxProtocolMessage::GetStatusRequest& q, MirxProtocolMessage::GetStatusResponse& r);
  void ClearUndoHistory(const MirxProtocolMessage::ClearUndoHistoryRequest& q,
                        MirxProtocolMessage::ClearUndoHistoryResponse& r);
  void BeginNewTransaction(const MirxProtocolMessage::BeginNewTransactionRequest& q,
                           MirxProtocolMessage::BeginNewTransactionResponse& r);
  void Undo(const MirxProtocolMessage::UndoRequest& q, MirxProtocolMessage::UndoResponse& r);
  void Redo(const MirxProtocolMessage::RedoRequest& q, MirxProtocolMessage::RedoResponse& r);
  void ClearFutureTransactions(const MirxProtocolMessage::ClearFutureTransactionsRequest& q,
                               MirxProtocolMessage::ClearFutureTransactionsResponse& r);
  void SetDirty(const MirxProtocolMessage::SetDirtyRequest& q, MirxProtocolMessage::SetDirtyResponse& r);

  // GetStatus answers OK without a status (a switch for tests).
  void SetStatusMissing(bool missing);

private:
  struct Manager {
    std::vector<std::string> undo, redo;
    bool dirty = false;
  };
  static MirxProtocolMessage::UndoStatus StatusOf(const Manager& m);
  // Applies `change` to the manager and publishes its status; NO_OBJECT for an unknown id.
  template <class Response, class Fn> void Apply(int64_t id, Response& r, Fn&& change);

  Notifier& mNotify;
  // Guards the store; taken alone (then the sink's).
  mutable std::mutex mLock;
  std::map<int64_t, Manager> mManagers;
  bool mStatusMissing = false;
};

} // namespace Aldervine::Simulator
