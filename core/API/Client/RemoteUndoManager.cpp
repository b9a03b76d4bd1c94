/*
 * Mirrors one server-side undo manager on the client, shared per client and manager id through a
 * static cache of weak references. GetRemoteUndoManager returns the living instance or builds a
 * new one, which fetches the initial status, and then registers it as a listener for its id. The
 * destructor removes the cache entry only if it still points at this object, then unregisters.
 * Undo operations are forwarded to the undo service. The status accessors read a cached Status
 * under mStatusMutex, which is written at construction, by SetDirty and by undo-status-changed
 * notices.
 */
#include "core/API/Client/RemoteUndoManager.h"
#include "core/API/Client/ServiceCall.h"

#include "core/API/Client/Client.h"
#include "core/Util/Logger.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoMessages.mrpc.h"

#include <exception>
#include <vector>

namespace Aldervine {

namespace MP = MirxProtocolMessage;

// The process-wide cache is keyed by client and manager id. Each entry holds a weak reference, so
// the cache never keeps a manager alive, plus the raw address checked at destruction.
std::mutex RemoteUndoManager::sUndoManagerMapMutex;
std::map<RemoteUndoManager::CacheKey, RemoteUndoManager::CacheEntry> RemoteUndoManager::sUndoManagerMap;

// Returns the living manager for the pair if there is one. Otherwise it builds one outside the
// lock, because the constructor makes a blocking status call. Two callers here at once can each
// build one; the later store owns the entry, and the destructor's address check leaves it in
// place.
boost::shared_ptr<RemoteUndoManager> RemoteUndoManager::GetRemoteUndoManager(Client* client, int64_t undoManagerID) {
  {
    std::lock_guard<std::mutex> lock(sUndoManagerMapMutex);
    auto it = sUndoManagerMap.find(CacheKey(client, undoManagerID));
    if (it != sUndoManagerMap.end())
      if (boost::shared_ptr<RemoteUndoManager> alive = it->second.mManager.lock())
        return alive;
  }
  boost::shared_ptr<RemoteUndoManager> created(new RemoteUndoManager(client, undoManagerID));
  {
    std::lock_guard<std::mutex> lock(sUndoManagerMapMutex);
    sUndoManagerMap[CacheKey(client, undoManagerID)] = CacheEntry{created, created.get()};
  }
  // Listens only once owned, so that a notice never finds it half-built.
  client->AddServerMessageListener(ObjectID(undoManagerID), created.get());
  return created;
}

// Keeps the default status when there is no undo stub, when the call throws, or when the result is
// not OK. Only a full success copies the server's status.
RemoteUndoManager::RemoteUndoManager(Client* client, int64_t undoManagerID)
    : mClient(client), mUndoManagerID(undoManagerID) {
  MP::UndoService_Stub* service = mClient->GetUndoService();
  if (service == nullptr)
    return;
  MP::GetStatusRequest request;
  request.set_undo_manager_id(mUndoManagerID);
  MP::GetStatusResponse response;
  try {
    service->GetStatus(request, &response, StatusDeadline());
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("RemoteUndoManager::GetStatus. MRPC Error: %s\n", e.what());
    return;
  }
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("GetStatus failed\n");
    return;
  }
  const MP::UndoStatus& status = response.status();
  mStatus = Status{status.can_undo(), status.undo_description(), status.can_redo(), status.redo_description(),
                   status.is_dirty()};
}

RemoteUndoManager::~RemoteUndoManager() {
  {
    std::lock_guard<std::mutex> lock(sUndoManagerMapMutex);
    auto it = sUndoManagerMap.find(CacheKey(mClient, mUndoManagerID));
    // A newer manager of the same id keeps its entry.
    if (it != sUndoManagerMap.end() && it->second.mAddress == this)
      sUndoManagerMap.erase(it);
  }
  mClient->RemoveServerMessageListener(ObjectID(mUndoManagerID), this);
}

// Status reads use the ordinary timeout, and changing operations use the long one.
long RemoteUndoManager::StatusDeadline() const { return static_cast<long>(mClient->GetRpcTimeout()); }
long RemoteUndoManager::OperationDeadline() const { return static_cast<long>(mClient->GetLongRpcTimeout()); }

namespace {

// One call of the undo service: false after a transport failure (logged) or
// when there is no stub yet.
template <class Request, class Response, class Method>
bool CallUndoService(Client* client, Method method, const Request& request, Response& response, long deadline,
                     const char* operation) {
  return CallServiceStubLogged(client->GetUndoService(), method, request, response, deadline, "RemoteUndoManager",
                               operation);
}

} // namespace

void RemoteUndoManager::ClearUndoHistory() {
  MP::ClearUndoHistoryRequest request;
  request.set_undo_manager_id(mUndoManagerID);
  MP::ClearUndoHistoryResponse response;
  // Transport failures are logged inside CallUndoService, so only a completed non-OK reply is
  // logged here.
  if (CallUndoService(mClient, &MP::UndoService_Stub::ClearUndoHistory, request, response, OperationDeadline(),
                      "ClearUndoHistory") &&
      response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("ClearUndoHistory failed\n");
}

void RemoteUndoManager::BeginNewTransaction(const std::string& actionName) {
  MP::BeginNewTransactionRequest request;
  request.set_undo_manager_id(mUndoManagerID);
  request.set_action_name(actionName);
  MP::BeginNewTransactionResponse response;
  if (CallUndoService(mClient, &MP::UndoService_Stub::BeginNewTransaction, request, response, OperationDeadline(),
                      "BeginNewTransaction") &&
      response.result() != MP::RESULT_OK)
    Logger::WriteFormattedToSystemLogger("BeginNewTransaction failed\n");
}

bool RemoteUndoManager::Undo(bool currentTransactionOnly) {
  MP::UndoRequest request;
  request.set_undo_manager_id(mUndoManagerID);
  request.set_current_transaction_only(currentTransactionOnly);
  MP::UndoResponse response;
  if (!CallUndoService(mClient, &MP::UndoService_Stub::Undo, request, response, OperationDeadline(), "Undo"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("Undo failed\n");
    return false;
  }
  return true;
}

bool RemoteUndoManager::Redo() {
  MP::RedoRequest request;
  request.set_undo_manager_id(mUndoManagerID);
  MP::RedoResponse response;
  if (!CallUndoService(mClient, &MP::UndoService_Stub::Redo, request, response, OperationDeadline(), "Redo"))
    return false;
  if (response.result() != MP::RESULT_OK) {
    Logger::WriteFormattedToSystemLogger("Redo failed\n");
    return false;
  }
  return true;
}

void RemoteUndoManager::ClearFutureTransactions() {
  MP::ClearFutureTransactionsRequest request;
  request.set_undo_manager_id(mUndoManagerID);
  MP::ClearFutureTransactionsResponse response;
  // The reply's result is not checked.
  CallUndoService(mClient, &MP::UndoService_Stub::ClearFutureTransactions, request, response, OperationDeadline(),
                  "ClearFutureTransactions");
}

// The accessors read the cached status under mStatusMutex and never ask the server.
bool RemoteUndoManager::CanUndo() const {
  std::lock_guard<std::mutex> lock(mStatusMutex);
  return mStatus.mCanUndo;
}

std::string RemoteUndoManager::GetUndoDescription() const {
  std::lock_guard<std::mutex> lock(mStatusMutex);
  return mStatus.mUndoDescription;
}

bool RemoteUndoManager::CanRedo() const {
  std::lock_guard<std::mutex> lock(mStatusMutex);
  return mStatus.mCanRedo;
}

std::string RemoteUndoManager::GetRedoDescription() const {
  std::lock_guard<std::mutex> lock(mStatusMutex);
  return mStatus.mRedoDescription;
}

bool RemoteUndoManager::IsDirty() const {
  std::lock_guard<std::mutex> lock(mStatusMutex);
  return mStatus.mIsDirty;
}

// Only the local flag is set. No request is sent, and the next status notice overwrites it.
void RemoteUndoManager::SetDirty() {
  std::lock_guard<std::mutex> lock(mStatusMutex);
  mStatus.mIsDirty = true;
}

void RemoteUndoManager::ServerMessageReceived(const MP::ServerPublishMessage& message) {
  if (!message.has_undo_status_changed())
    return;
  // A manager whose last owner is letting go of it on another thread takes no
  // more notices; otherwise it stays alive until this call ends.
  boost::shared_ptr<RemoteUndoManager> self = weak_from_this().lock();
  if (!self)
    return;
  const MP::UndoStatus& status = message.undo_status_changed().status();
  {
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mStatus = Status{status.can_undo(), status.undo_description(), status.can_redo(), status.redo_description(),
                     status.is_dirty()};
  }
  // The change message goes out after the status mutex is released.
  SendChangeMessage();
}

} // namespace Aldervine
