/*
 * Presents a database view whose rows live on the instrument. Construction sends CreateView with
 * the base class's read columns, sort and search conditions and the optional sound list, then
 * listens on the returned view id. Each query sends that view id through the Call helper, and the
 * three *Changed hooks push one new setting to the same view. Destruction stops listening, drops
 * the cache and sends DeleteView. The view id is the state every call shares; it stays 0 when
 * CreateView fails in transport.
 */
#include "core/API/Client/RemoteSoundDatabaseView.h"

#include "core/API/Client/Client.h"
#include "core/API/Client/ClientThreadCheck.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/API/Client/SoundLibraryCall.h"
#include "core/API/Client/SoundLibraryReplies.h"
#include "core/Object/Object.h"
#include "core/Util/CheckedReaders.h"
#include "core/Util/Logger.h"
#include "core/Util/ProtobufUtil.h"

#include "API/Message/ServerMessages.pb.h"

#include <string>
#include <utility>

namespace Aldervine {

namespace {

constexpr const char* kSourceFile = "core/API/Client/RemoteSoundDatabaseView";
// Deadline in milliseconds for the DeleteView sent from the destructor, used in place of the
// client's ordinary RPC timeout.
constexpr long kDeleteViewDeadlineMs = 500;

using Stub = MirxProtocolMessage::SoundLibraryService_Stub;
namespace MP = MirxProtocolMessage;

// Logs a call that produced no usable reply, with the error text that Invoke filled in.
void LogTransportError(const char* origin, int line, const std::string& error) {
  Logger::WriteFormattedWithFunctionFileLineToSystemLogger(origin, kSourceFile, line, "MRPC Error: %s\n",
                                                           error.c_str());
}

// Logs a reply whose result code is not OK; the origin names both the logging function and the
// failed operation.
void LogResult(const char* origin, int line, int result) {
  Logger::WriteFormattedWithFunctionFileLineToSystemLogger(origin, kSourceFile, line, "%s failed: result %d\n",
                                                           origin, result);
}

// A call that ended OK with RESULT_OK; otherwise logged under the origin.
template <class Request, class Response>
bool Call(Client* client, void (Stub::*method)(const Request&, Response*, long), const Request& request,
          Response& response, const char* origin, int line, long deadlineMs = -1) {
  std::string error;
  // The default of -1 means the client's ordinary RPC timeout; any value of 0 or more is passed as
  // given.
  const long deadline = deadlineMs >= 0 ? deadlineMs : static_cast<long>(client->GetRpcTimeout());
  if (!SoundLibraryCall::Invoke(client->GetSoundLibraryService(), method, request, response, deadline, error)) {
    LogTransportError(origin, line, error);
    return false;
  }
  // Transport success alone is not enough: a non-OK result is also a failure, so callers return
  // with their outputs still in the cleared state.
  if (response.result() != MP::RESULT_OK) {
    LogResult(origin, line, static_cast<int>(response.result()));
    return false;
  }
  return true;
}

} // namespace

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client* client, boost::intrusive_ptr<Object> soundList)
    : mClient(client), mSoundList(std::move(soundList)) {
  Initialize();
}

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client* client, boost::intrusive_ptr<Object> soundList,
                                                 const google::protobuf::RepeatedField<int>& readColumns,
                                                 const SortCondition& sort, const SearchCondition& search)
    : SoundDatabaseViewBase(readColumns, sort, search), mClient(client), mSoundList(std::move(soundList)) {
  Initialize();
}

// Failure here is only logged and the object still exists. After a transport error it has view id
// 0 and is not registered; after a non-OK reply it takes whatever id the reply carried.
void RemoteSoundDatabaseView::Initialize() {
  MP::CreateViewRequest request;
  // Columns are stored as ints and are cast one by one to the protocol's column enum.
  for (int column : GetReadColumns())
    request.add_read_column(static_cast<MP::SoundDatabase::Column>(column));
  *request.mutable_sort_condition() = GetSortCondition();
  *request.mutable_search_condition() = GetSearchCondition();
  // Without a sound list the field stays unset.
  if (mSoundList)
    request.set_sound_list_object_id(mSoundList->GetObjectID().GetID());

  MP::CreateViewResponse response;
  std::string error;
  // Invoked directly rather than through Call, so that a non-OK result is logged and its view id
  // is still read.
  if (!SoundLibraryCall::Invoke(mClient->GetSoundLibraryService(), &Stub::CreateView, request, response,
                                static_cast<long>(mClient->GetRpcTimeout()), error)) {
    LogTransportError("Initialize", __LINE__, error);
    return;
  }
  if (response.result() != MP::RESULT_OK)
    LogResult("Initialize", __LINE__, static_cast<int>(response.result()));
  mViewID = response.view_id();
  // Ids 0 (none) and 1 (broadcast) name no view: a listener there would
  // take the instrument's broadcast notices for this view's.
  if (mViewID == ObjectID::Null.GetID() || mViewID == ObjectID::ServerBroadcast.GetID())
    return;
  mClient->AddServerMessageListener(ObjectID(mViewID), this);
  // Recorded so that the destructor removes only a listener that was actually added.
  mRegistered = true;
}

RemoteSoundDatabaseView::~RemoteSoundDatabaseView() {
  // Unregistered before the cache goes: a view-updated notice being handled
  // on the "Client" thread resets the cache, and the removal waits for it.
  if (mRegistered)
    mClient->RemoveServerMessageListener(ObjectID(mViewID), this);
  DeleteCache();

  // DeleteView is sent even for view id 0 or an unregistered view. Its result code is not checked;
  // only a transport error is logged.
  MP::DeleteViewRequest request;
  request.set_view_id(mViewID);
  MP::DeleteViewResponse response;
  std::string error;
  if (!SoundLibraryCall::Invoke(mClient->GetSoundLibraryService(), &Stub::DeleteView, request, response,
                                kDeleteViewDeadlineMs, error))
    LogTransportError("~RemoteSoundDatabaseView", __LINE__, error);
}

bool RemoteSoundDatabaseView::CountResults(int32_t& count) {
  // Zeroed first so that a failed call reports 0 together with false. The reply's count passes
  // through ClampViewCount before it is stored.
  count = 0;
  MP::CountResultsRequest request;
  request.set_view_id(mViewID);
  MP::CountResultsResponse response;
  if (!Call(mClient, &Stub::CountResults, request, response, "CountResults", __LINE__))
    return false;
  count = CheckedReaders::ClampViewCount(response.count());
  return true;
}

bool RemoteSoundDatabaseView::ReadRecords(Records& records, int32_t limit, int32_t offset) {
  // Cleared first, so on failure the caller gets an empty set and false.
  records.Clear();
  MP::ReadRecordsRequest request;
  request.set_view_id(mViewID);
  request.set_offset(offset);
  request.set_limit(limit);
  MP::ReadRecordsResponse response;
  if (!Call(mClient, &Stub::ReadRecords, request, response, "ReadRecords", __LINE__))
    return false;
  // The requested limit is passed along with the reply, as the bound for how many records are
  // taken from it.
  SoundLibraryReplies::ApplyReadRecordsReply(response, limit, records);
  return true;
}

int32_t RemoteSoundDatabaseView::GetIndexOfRowID(long long rowId) {
  MP::GetIndexOfRowIDRequest request;
  request.set_view_id(mViewID);
  // The request carries rowId and rowId + 1, and only the first returned index is read. For
  // example, row 40 sends 40 and 41 and answers index(0).
  request.add_row_id(rowId);
  request.add_row_id(rowId + 1);
  MP::GetIndexOfRowIDResponse response;
  if (!Call(mClient, &Stub::GetIndexOfRowID, request, response, "GetIndexOfRowID", __LINE__))
    return -1;
  // An empty reply or a negative first index means the row is not in the view. Both answer -1, the
  // same value as a failed call.
  if (response.index_size() == 0 || response.index(0) < 0) {
    Logger::WriteFormattedWithFunctionFileLineToSystemLogger("GetIndexOfRowID", kSourceFile, __LINE__,
                                                             "Index not found for row ID: %lld", rowId);
    return -1;
  }
  return response.index(0);
}

bool RemoteSoundDatabaseView::GetIndexOfRowID(const SparseSet<long long>& rowIds, SparseSet<int>& indices) {
  MP::GetIndexOfRowIDRequest request;
  request.set_view_id(mViewID);
  // The set's members are copied into the repeated row_id field.
  ProtobufUtil::CopySparseSet(rowIds, request.mutable_row_id());
  MP::GetIndexOfRowIDResponse response;
  if (!Call(mClient, &Stub::GetIndexOfRowID, request, response, "GetIndexOfRowID", __LINE__))
    return false;
  // Never more rows than were asked for.
  return SoundLibraryReplies::ReadIndexSet(response.index(), rowIds.GetNumMembers(), indices);
}

bool RemoteSoundDatabaseView::GetRowIDOfIndex(const SparseSet<int>& indices, SparseSet<long long>& rowIds) {
  MP::GetRowIDOfIndexRequest request;
  request.set_view_id(mViewID);
  ProtobufUtil::CopySparseSet(indices, request.mutable_index());
  MP::GetRowIDOfIndexResponse response;
  if (!Call(mClient, &Stub::GetRowIDOfIndex, request, response, "GetRowIDOfIndex", __LINE__))
    return false;
  // The member count of indices bounds how many row ids are accepted from the reply.
  return SoundLibraryReplies::ReadRowIdSet(response.row_id(), indices.GetNumMembers(), rowIds);
}

bool RemoteSoundDatabaseView::GetRowIDOfIndex(const SparseSet<int>& indices, std::vector<long long>& rowIds) {
  MP::GetRowIDVectorOfIndexRequest request;
  request.set_view_id(mViewID);
  ProtobufUtil::CopySparseSet(indices, request.mutable_index());
  MP::GetRowIDVectorOfIndexResponse response;
  if (!Call(mClient, &Stub::GetRowIDVectorOfIndex, request, response, "GetRowIDOfIndex", __LINE__))
    return false;
  // When the reply cannot be applied for the requested member count, the log line gives the
  // reply's row id count beside the indices' member count.
  if (!SoundLibraryReplies::ApplyRowIdVectorReply(response, indices.GetNumMembers(), rowIds)) {
    Logger::WriteFormattedWithFunctionFileLineToSystemLogger(
        "GetRowIDOfIndex", kSourceFile, __LINE__, "%d row ids for %llu indices\n", response.row_id_size(),
        static_cast<unsigned long long>(indices.GetNumMembers()));
    return false;
  }
  return true;
}

// Both library getters delegate to the client, so the answer is whatever library the client holds
// at the moment of the call.
SoundLibraryBase* RemoteSoundDatabaseView::GetSoundLibrary() {
  return mClient->GetSoundLibrary();
}

std::shared_ptr<SoundLibraryBase> RemoteSoundDatabaseView::GetSoundLibraryShared() {
  return mClient->GetSoundLibraryShared();
}

// Resends the whole column list after the base's columns change. Call's answer is discarded, so a
// failure is only logged.
void RemoteSoundDatabaseView::ReadColumnsChanged() {
  MP::SetReadColumnsRequest request;
  request.set_view_id(mViewID);
  for (int column : GetReadColumns())
    request.add_read_column(static_cast<MP::SoundDatabase::Column>(column));
  MP::SetReadColumnsResponse response;
  Call(mClient, &Stub::SetReadColumns, request, response, "ReadColumnsChanged", __LINE__);
}

// Sends the complete sort condition; as with the columns, a failure is only logged.
void RemoteSoundDatabaseView::SortConditionChanged() {
  MP::SetSortConditionRequest request;
  request.set_view_id(mViewID);
  *request.mutable_sort_condition() = GetSortCondition();
  MP::SetSortConditionResponse response;
  Call(mClient, &Stub::SetSortCondition, request, response, "SortConditionChanged", __LINE__);
}

// Sends the complete search condition; a failure is only logged.
void RemoteSoundDatabaseView::SearchConditionChanged() {
  MP::SetSearchConditionRequest request;
  request.set_view_id(mViewID);
  *request.mutable_search_condition() = GetSearchCondition();
  MP::SetSearchConditionResponse response;
  Call(mClient, &Stub::SetSearchCondition, request, response, "SearchConditionChanged", __LINE__);
}

void RemoteSoundDatabaseView::ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) {
  // Must run on the client's thread. Any other message type arriving on this view's id is ignored.
  LF_CHECK_CLIENT_THREAD(*mClient);
  if (message.server_message_type_case() == MP::ServerPublishMessage::kSoundDatabaseViewUpdated)
    NotifyUpdated();
}

} // namespace Aldervine
