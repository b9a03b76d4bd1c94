/*
 * Keeps, for each registered undo manager, a stack of transaction names to undo, a stack to redo
 * and a dirty flag. It binds its handlers into the service table under the name "UndoService".
 * Every mutating handler goes through Apply: Apply looks the manager up under the lock, lets a
 * small lambda change it, and on success publishes the manager's new status while still holding
 * the lock.
 */
#include "simulator/services/UndoService.h"

#include "simulator/services/ServiceTable.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

void UndoService::Register(ServiceTable& t) {
  const std::string s = "UndoService";
  t.Bind(s, "GetStatus", this, &UndoService::GetStatus);
  t.Bind(s, "ClearUndoHistory", this, &UndoService::ClearUndoHistory);
  t.Bind(s, "BeginNewTransaction", this, &UndoService::BeginNewTransaction);
  t.Bind(s, "Undo", this, &UndoService::Undo);
  t.Bind(s, "Redo", this, &UndoService::Redo);
  t.Bind(s, "ClearFutureTransactions", this, &UndoService::ClearFutureTransactions);
  t.Bind(s, "SetDirty", this, &UndoService::SetDirty);
}

void UndoService::AddManager(int64_t undoManagerId) {
  std::lock_guard<std::mutex> guard(mLock);
  // operator[] default-constructs an empty manager, so adding an existing id again leaves its
  // stacks and dirty flag untouched.
  mManagers[undoManagerId];
}

MP::UndoStatus UndoService::StatusOf(const Manager& m) {
  MP::UndoStatus s;
  s.set_can_undo(!m.undo.empty());
  s.set_can_redo(!m.redo.empty());
  // The back of each stack is the most recent name. For example, with undo = [A, B], the status
  // offers to undo B.
  if (!m.undo.empty())
    s.set_undo_description(m.undo.back());
  if (!m.redo.empty())
    s.set_redo_description(m.redo.back());
  s.set_is_dirty(m.dirty);
  return s;
}

// `change` returns false to refuse (GENERIC_FAILURE, nothing published).
template <class Response, class Fn> void UndoService::Apply(int64_t id, Response& r, Fn&& change) {
  // The lock is held across the publication, so status notices of successive changes leave in the
  // order the changes were made.
  std::lock_guard<std::mutex> guard(mLock);
  const auto it = mManagers.find(id);
  if (it == mManagers.end())
    return r.set_result(MP::RESULT_NO_OBJECT);
  if (!change(it->second))
    return r.set_result(MP::RESULT_GENERIC_FAILURE);
  // Reached only when the change succeeded. A refused Undo or Redo leaves the manager as it was
  // and publishes nothing.
  mNotify.UndoStatus(id, StatusOf(it->second));
}

void UndoService::GetStatus(const MP::GetStatusRequest& q, MP::GetStatusResponse& r) {
  std::lock_guard<std::mutex> guard(mLock);
  const auto it = mManagers.find(q.undo_manager_id());
  if (it == mManagers.end())
    return r.set_result(MP::RESULT_NO_OBJECT);
  // With the switch on, the result field is not set either, so the response keeps the message's
  // default.
  if (!mStatusMissing)
    *r.mutable_status() = StatusOf(it->second);
}

void UndoService::ClearUndoHistory(const MP::ClearUndoHistoryRequest& q, MP::ClearUndoHistoryResponse& r) {
  Apply(q.undo_manager_id(), r, [](Manager& m) {
    // Clears both stacks but keeps the dirty flag as it was.
    m.undo.clear();
    m.redo.clear();
    return true;
  });
}

void UndoService::BeginNewTransaction(const MP::BeginNewTransactionRequest& q, MP::BeginNewTransactionResponse& r) {
  Apply(q.undo_manager_id(), r, [&q](Manager& m) {
    // A new transaction starts a new branch, so whatever could have been redone is dropped.
    m.undo.push_back(q.action_name());
    m.redo.clear();
    m.dirty = true;
    return true;
  });
}

void UndoService::Undo(const MP::UndoRequest& q, MP::UndoResponse& r) {
  Apply(q.undo_manager_id(), r, [](Manager& m) {
    if (m.undo.empty())
      return false;
    // This moves the top name across rather than dropping it. With undo = [A, B] and redo = [],
    // the result is undo = [A] and redo = [B]. Dirty is not changed.
    m.redo.push_back(m.undo.back());
    m.undo.pop_back();
    return true;
  });
}

void UndoService::Redo(const MP::RedoRequest& q, MP::RedoResponse& r) {
  Apply(q.undo_manager_id(), r, [](Manager& m) {
    if (m.redo.empty())
      return false;
    m.undo.push_back(m.redo.back());
    m.redo.pop_back();
    return true;
  });
}

void UndoService::ClearFutureTransactions(const MP::ClearFutureTransactionsRequest& q,
                                          MP::ClearFutureTransactionsResponse& r) {
  Apply(q.undo_manager_id(), r, [](Manager& m) {
    m.redo.clear();
    return true;
  });
}

void UndoService::SetDirty(const MP::SetDirtyRequest& q, MP::SetDirtyResponse& r) {
  Apply(q.undo_manager_id(), r, [](Manager& m) {
    // Only ever sets the flag. Nothing in this service clears it again.
    m.dirty = true;
    return true;
  });
}

void UndoService::SetStatusMissing(bool missing) {
  std::lock_guard<std::mutex> guard(mLock);
  mStatusMissing = missing;
}

} // namespace Aldervine::Simulator
