// Sample collections, multisample remapping, program updates, sound
// conversion and the sound-library notices of the remote sound library.
#include "core/API/Client/RemoteSoundLibrary.h"

#include "core/API/Client/RemoteSoundLibraryWrapper.h"
#include "core/API/Client/SoundLibraryReplies.h"
#include "core/Util/CheckedReaders.h"
#include "core/Util/MirxUuid.h"
#include "core/Util/ProtobufUtil.h"
#include "core/Util/UuidUtil.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "library/mrpc/closure.h"
#include "library/mrpc/rpc.h"

#include <algorithm>
#include <utility>

namespace Aldervine {

namespace MP = MirxProtocolMessage;
using Stub = SoundLibraryCall::Stub;
using namespace RemoteSoundLibraryWrapper;

namespace {

// Program updates and sound conversions use these fixed deadlines instead of the client's
// configured timeouts.
constexpr long kProgramUpdateDeadlineMs = 60000;
constexpr long kConversionDeadlineMs = 60000;
// Lower bound for the remap-table deadline. The client's ordinary timeout is used only when it is
// longer.
constexpr long kRemapTableMinimumDeadlineMs = 30000;

// Both remap request types carry the same two repeated fields. Each target collection name becomes
// one target_bank_name, in set order, and each source entry becomes one UuidName, with its UUID
// copied in byte form.
template <class Request>
void FillRemapRequest(Request& request, const SoundLibraryBase::UuidNameMap& source,
                      const std::set<std::string>& targetCollections) {
  for (const std::string& name : targetCollections)
    request.add_target_bank_name(name);
  for (const auto& [uuid, name] : source) {
    MP::UuidName* entry = request.add_source_uuid_name();
    UuidUtil::CopyToBytes(uuid, *entry->mutable_uuid());
    entry->set_name(name);
  }
}

} // namespace

// One asynchronous remap: completed exactly once, either by the RPC layer's
// completion or by the library's destruction, whichever comes first.
struct RemoteSoundLibrary::AsyncRemapCall {
  std::mutex mMutex; // held while `done` runs, so a destruction waits for it
  // Set under mMutex by whichever path reports first: the RPC completion, the not-started path or
  // CompleteOutstandingRemaps. Every later path sees it and skips mDone.
  bool mCompleted = false;
  // The caller's log string and callback, handed back through mDone. The string must stay valid
  // until mDone has run, because a successful completion writes into it.
  std::string* mLog = nullptr;
  void (*mDone)(bool, std::string*) = nullptr;
};

namespace {

// Completion bound into the mrpc closure. The closure's copy of the shared state keeps that state
// alive until this runs, even after the library has let go of its weak reference. If this is the
// first reporter, it hands call and response on. If the outcome was already reported, only the two
// objects are freed. The trailing int receives the bound 0.
void CompleteAsyncRemap(mrpc::rpc* call, MP::RemapMultiSampleReferencesResponse* response,
                        std::shared_ptr<RemoteSoundLibrary::AsyncRemapCall> state, int) {
  std::lock_guard<std::mutex> lock(state->mMutex);
  if (!state->mCompleted) {
    state->mCompleted = true;
    // Returns at once, because the handed-on function deletes response and call itself.
    RemapAllMultiSampleReferenceMrpcClosure(call, response, state->mLog, state->mDone);
    return;
  }
  delete response;
  delete call;
}

} // namespace

// Fails when either the instrument's result is not RESULT_OK or the RPC status is not OK, and then
// leaves *log as it was. On success it copies result_log into *log. done is called in both cases.
// This function owns response and call and deletes both after done returns.
void RemapAllMultiSampleReferenceMrpcClosure(mrpc::rpc* call, MP::RemapMultiSampleReferencesResponse* response,
                                             std::string* log, void (*done)(bool, std::string*)) {
  bool ok = false;
  if (response->result() != MP::RESULT_OK || call->get_status() != mrpc::status::OK) {
    Logger::WriteFormattedToSystemLogger(
        "RemapAllMultiSampleReferenceMrpcClosure failed: response result %d, rpc error string %s\n",
        static_cast<int>(response->result()), call->to_string().c_str());
  } else {
    *log = response->result_log();
    ok = true;
  }
  done(ok, log);
  delete response;
  delete call;
}

// An empty types list sends a request with no data type. On failure names keeps its old contents;
// on success it is replaced by the reply's names, in reply order.
bool RemoteSoundLibrary::GetCollectionNames(const std::vector<DataType>& types, std::vector<std::string>& names) {
  MP::GetCollectionNamesRequest request;
  for (DataType type : types)
    request.add_data_type(type);
  MP::GetCollectionNamesResponse response;
  if (!CallChecked(mClient, &Stub::GetCollectionNames, request, response, Ordinary(mClient),
                   {"RemoteSoundLibrary::GetCollectionNames. MRPC Error: %s\n", "GetCollectionNames failed"},
                   __LINE__))
    return false;
  names.assign(response.collection_name().begin(), response.collection_name().end());
  return true;
}

// Decoding is left to ApplyMultiSampleListReply, and multiSamples is untouched when the call
// fails.
bool RemoteSoundLibrary::GetCollectionMultiSampleList(std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
                                                      const std::set<std::string>& collectionNames) {
  MP::GetCollectionMultiSampleListRequest request;
  for (const std::string& name : collectionNames)
    request.add_from_bank_name(name);
  MP::GetCollectionMultiSampleListResponse response;
  if (!CallChecked(mClient, &Stub::GetCollectionMultiSampleList, request, response, Ordinary(mClient),
                   {"RemoteSoundLibrary::GetCollectionMultiSampleList. MRPC Error: %s\n",
                    "GetCollectionMultiSampleList failed\n"},
                   __LINE__))
    return false;
  SoundLibraryReplies::ApplyMultiSampleListReply(response, multiSamples);
  return true;
}

// Skips the request when the cached entry already holds the wanted flag. A collection missing from
// the cache counts as not preloaded, so clearing preload on an unknown UUID returns true without a
// call, while setting it sends the request. The cache is not written here, and its mutex is
// released before the blocking call.
bool RemoteSoundLibrary::SetCollectionPreload(const Poco::UUID& collection, bool preload) {
  bool current = false;
  {
    std::lock_guard<std::mutex> lock(mSampleCollectionsMutex);
    auto it = mSampleCollections.find(collection);
    if (it != mSampleCollections.end())
      current = it->second.mPreload;
  }
  if (current == preload)
    return true;
  MP::SetCollectionPreloadRequest request;
  UuidUtil::CopyToBytes(collection, *request.mutable_collection_uuid());
  request.set_preload(preload);
  MP::SetCollectionPreloadResponse response;
  return CallChecked(mClient, &Stub::SetCollectionPreload, request, response, Ordinary(mClient),
                     {"RemoteSoundLibrary::SetCollectionPreload. MRPC Error: %s\n", "SetCollectionPreload failed\n"},
                     __LINE__);
}

// Returns 0 only when the call did not complete. A non-OK result is logged, but size_bytes is
// still taken from the reply.
uint64_t RemoteSoundLibrary::GetTotalWaveMotionDataSizeBytes() const {
  MP::GetTotalWaveMotionDataSizeRequest request;
  MP::GetTotalWaveMotionDataSizeResponse response;
  const Texts texts{"RemoteSoundLibrary::GetTotalWaveMotionDataSizeBytes. MRPC Error: %s\n",
                    "GetTotalWaveMotionDataSizeBytes failed\n"};
  const Outcome outcome =
      Call(mClient, &Stub::GetTotalWaveMotionDataSize, request, response, Ordinary(mClient), texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return 0;
  if (outcome == Outcome::kNotOk)
    LogFailure(texts, __LINE__);
  return response.size_bytes();
}

bool RemoteSoundLibrary::GetMultiSampleRemapTable(const UuidNameMap& source,
                                                  const std::set<std::string>& targetCollections,
                                                  std::map<Poco::UUID, Poco::UUID>* table, std::string* log) {
  MP::GetMultiSampleRemapTableRequest request;
  FillRemapRequest(request, source, targetCollections);
  MP::GetMultiSampleRemapTableResponse response;
  // For example, an ordinary timeout of 5000 ms gives 30000 ms, and one of 45000 ms stays 45000
  // ms.
  const long deadline = std::max(Ordinary(mClient), kRemapTableMinimumDeadlineMs);
  if (!CallChecked(mClient, &Stub::GetMultiSampleRemapTable, request, response, deadline,
                   {"RemoteSoundLibrary::GetMultiSampleRemapTable(const UuidNameMap. MRPC Error: %s\n",
                    "GetMultiSampleRemapTable(const UuidNameMap failed\n"},
                   __LINE__))
    return false;
  // table and log are written only after an OK reply, and both must be non-null.
  SoundLibraryReplies::ApplyRemapTableReply(response, *table);
  *log = response.result_log();
  return true;
}

// Returns the reply's count of changed references, or 0 when the call did not complete. After a
// non-OK result the failure is logged, and *log and the count are still read from the reply.
int RemoteSoundLibrary::RemapAllMultiSampleReferences(const UuidNameMap& source,
                                                      const std::set<std::string>& targetCollections,
                                                      std::string* log) {
  MP::RemapMultiSampleReferencesRequest request;
  FillRemapRequest(request, source, targetCollections);
  MP::RemapMultiSampleReferencesResponse response;
  const Texts texts{"RemoteSoundLibrary::RemapAllMultiSampleReferences(const UuidNameMap. MRPC Error: %s\n",
                    "RemapAllMultiSampleReferences(const UuidNameMap failed\n"};
  // The explicit member-pointer type picks the blocking overload. The stub also has the
  // asynchronous one with call and closure, used in RemapAllMultiSampleReferencesAsync.
  void (Stub::*blocking)(const MP::RemapMultiSampleReferencesRequest&, MP::RemapMultiSampleReferencesResponse*,
                         long) = &Stub::RemapMultiSampleReferences;
  const Outcome outcome = Call(mClient, blocking, request, response, Ordinary(mClient), texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return 0;
  if (outcome == Outcome::kNotOk)
    LogFailure(texts, __LINE__);
  *log = response.result_log();
  return response.num_multi_sample_references_changed();
}

// Returns 0 at once, whatever happens; the outcome reaches the caller only through done, which
// runs exactly once. It runs from the RPC completion, from the not-started path below, or from
// CompleteOutstandingRemaps. The library keeps only a weak reference to the shared state.
int RemoteSoundLibrary::RemapAllMultiSampleReferencesAsync(const UuidNameMap& source,
                                                           const std::set<std::string>& targetCollections,
                                                           std::string* log, void (*done)(bool, std::string*)) {
  MP::RemapMultiSampleReferencesRequest request;
  FillRemapRequest(request, source, targetCollections);

  auto state = std::make_shared<AsyncRemapCall>();
  state->mLog = log;
  state->mDone = done;
  auto* call = new mrpc::rpc();
  // A silent instrument must not keep the caller's text and function pinned
  // for ever: the call ends at the long deadline at the latest.
  call->set_deadline(mClient->GetLongRpcTimeout());
  auto* response = new MP::RemapMultiSampleReferencesResponse();
  // The closure binds copies of call, response and state. Once the call has started,
  // CompleteAsyncRemap owns call and response.
  mrpc::closure* closure = mrpc::new_callback(&CompleteAsyncRemap, call, response, state, 0);
  {
    std::lock_guard<std::mutex> lock(mAsyncMutex);
    // Drops entries whose state has no owner left, so the list holds only calls that can still
    // report.
    mAsyncRemaps.erase(std::remove_if(mAsyncRemaps.begin(), mAsyncRemaps.end(),
                                      [](const std::weak_ptr<AsyncRemapCall>& w) { return w.expired(); }),
                       mAsyncRemaps.end());
    // Registered before the call starts, so CompleteOutstandingRemaps can reach it while the
    // completion is still pending.
    mAsyncRemaps.push_back(state);
  }

  Stub* stub = mClient->GetSoundLibraryService();
  // Logged if no stub exists, and replaced by the exception's text when starting throws.
  std::string error = "not connected";
  bool started = false;
  if (stub != nullptr) {
    try {
      stub->RemapMultiSampleReferences(request, response, call, closure);
      started = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (!started) {
    // The completion will not run: the caller still learns the outcome.
    Logger::WriteFormattedToSystemLogger(
        "RemoteSoundLibrary::RemapAllMultiSampleReferencesAsync(const UuidNameMap. MRPC Error: %s\n", error.c_str());
    // Nothing was handed to the RPC layer, so the closure and both objects are freed here.
    delete closure;
    delete response;
    delete call;
    // Taken under the state's mutex because CompleteOutstandingRemaps may already have reported
    // this registered call.
    std::lock_guard<std::mutex> lock(state->mMutex);
    if (!state->mCompleted) {
      state->mCompleted = true;
      done(false, log);
    }
  }
  return 0;
}

// Reports every registered remap that has not yet reported as failed. The list is swapped out
// under mAsyncMutex, so remaps started afterwards are not seen. Each state's mutex is taken while
// mAsyncMutex is not held.
void RemoteSoundLibrary::CompleteOutstandingRemaps() {
  std::vector<std::weak_ptr<AsyncRemapCall>> outstanding;
  {
    std::lock_guard<std::mutex> lock(mAsyncMutex);
    outstanding.swap(mAsyncRemaps);
  }
  for (const auto& weak : outstanding) {
    std::shared_ptr<AsyncRemapCall> state = weak.lock();
    // No owner left: the call has already reported and released its state.
    if (!state)
      continue;
    // Waits for a completion running now; afterwards the RPC layer's
    // completion only frees the call.
    std::lock_guard<std::mutex> lock(state->mMutex);
    if (state->mCompleted)
      continue;
    state->mCompleted = true;
    Logger::WriteFormattedToSystemLogger(
        "RemoteSoundLibrary::RemapAllMultiSampleReferencesAsync(const UuidNameMap. MRPC Error: %s\n",
        "the sound library was closed before the call ended");
    state->mDone(false, state->mLog);
  }
}

// Uses the fixed 60000 ms deadline. After a completed call, result is filled from the reply even
// when it is not RESULT_OK, while the method still returns false. After a transport failure result
// is untouched.
bool RemoteSoundLibrary::UpdateProgramInPerformance(const SparseSet<long long>& performances,
                                                    const UpdateProgramInPerformanceOption& option,
                                                    UpdateProgramInPerformanceResult& result) {
  MP::UpdateProgramInPerformanceRequest request;
  ProtobufUtil::CopySparseSet(performances, request.mutable_id_range());
  request.set_make_backup(option.mMakeBackup);
  MP::UpdateProgramInPerformanceResponse response;
  const Texts texts{"RemoteSoundLibrary::UpdateProgramInPerformance. MRPC Error: %s\n",
                    "UpdateProgramInPerformance failed\n"};
  const Outcome outcome =
      Call(mClient, &Stub::UpdateProgramInPerformance, request, response, kProgramUpdateDeadlineMs, texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return false;
  SoundLibraryReplies::ApplyProgramUpdateReply(response, result);
  if (outcome == Outcome::kNotOk) {
    LogFailure(texts, __LINE__);
    return false;
  }
  return true;
}

// rowIds must be non-null. It is left unchanged when the call did not complete, emptied after a
// non-OK result, and otherwise set to the reply's ids.
bool RemoteSoundLibrary::PerformSoundConversionTasks(SparseSet<long long>* rowIds, bool createDerivedObjects) {
  MP::PerformSoundConversionTasksRequest request;
  request.set_create_derived_objects(createDerivedObjects);
  MP::PerformSoundConversionTasksResponse response;
  const Texts texts{"RemoteSoundLibrary::PerformSoundConversionTasks. MRPC Error: %s\n",
                    "PerformSoundConversionTasks failed\n"};
  const Outcome outcome =
      Call(mClient, &Stub::PerformSoundConversionTasks, request, response, kConversionDeadlineMs, texts, __LINE__);
  if (outcome == Outcome::kTransportError)
    return false;
  rowIds->Clear();
  if (outcome == Outcome::kNotOk) {
    LogFailure(texts, __LINE__);
    return false;
  }
  SoundLibraryReplies::ReadRowIdSet(response.id_range(), CheckedReaders::kAnyMemberCount, *rowIds);
  return true;
}

// Only the six notice kinds below are handled; every other publish message is ignored.
void RemoteSoundLibrary::ServerMessageReceived(const MP::ServerPublishMessage& message) {
  using Kind = MP::ServerPublishMessage;
  switch (message.server_message_type_case()) {
  case Kind::kSoundLibrarySoundAdded:
  case Kind::kSoundLibrarySoundRemoved:
  // The three sound notices differ only in the field that carries the ids and in the listener
  // method called, so one path picks both from the kind.
  case Kind::kSoundLibrarySoundChanged: {
    const auto kind = message.server_message_type_case();
    const auto& ids = kind == Kind::kSoundLibrarySoundAdded     ? message.sound_library_sound_added().id_range()
                      : kind == Kind::kSoundLibrarySoundRemoved ? message.sound_library_sound_removed().id_range()
                                                                : message.sound_library_sound_changed().id_range();
    // Listeners test membership only; the set costs what the pairs cost.
    SparseSet<long long> rows;
    SoundLibraryReplies::ReadRowIdSet(ids, CheckedReaders::kAnyMemberCount, rows);
    auto call = kind == Kind::kSoundLibrarySoundAdded     ? &Listener::SoundLibrarySoundAdded
                : kind == Kind::kSoundLibrarySoundRemoved ? &Listener::SoundLibrarySoundRemoved
                                                          : &Listener::SoundLibrarySoundChanged;
    mListeners.Notify([this, call, &rows](Listener* listener) { (listener->*call)(this, rows); });
    break;
  }
  case Kind::kSoundLibraryCollectionAdded: {
    const auto& notice = message.sound_library_collection_added();
    UuidNameMap collections;
    // A notice that cannot be read is dropped without touching the cache or telling listeners.
    if (!SoundLibraryReplies::ReadCollectionNotice(notice.name(), notice.uuid(), collections))
      break;
    {
      std::lock_guard<std::mutex> lock(mSampleCollectionsMutex);
      for (const auto& [uuid, name] : collections) {
        // An already cached UUID keeps its entry, including its preload flag, but listeners are
        // still told about it along with the new ones.
        if (mSampleCollections.count(uuid) != 0)
          continue;
        SampleCollectionInfo info;
        info.mName = name;
        // The vendor name is looked up from the vendor id carried inside the UUID.
        info.mVendorName = MirxUuid::GetVendorName(CheckedReaders::VendorIdOf(uuid));
        mSampleCollections.emplace(uuid, std::move(info));
      }
    }
    // Listeners run after the cache mutex is released, so they may call methods that take it, such
    // as SetCollectionPreload.
    mListeners.Notify(
        [this, &collections](Listener* listener) { listener->SoundLibraryCollectionAdded(this, collections); });
    break;
  }
  case Kind::kSoundLibraryCollectionRemoved: {
    const auto& notice = message.sound_library_collection_removed();
    UuidNameMap collections;
    if (!SoundLibraryReplies::ReadCollectionNotice(notice.name(), notice.uuid(), collections))
      break;
    {
      std::lock_guard<std::mutex> lock(mSampleCollectionsMutex);
      // Erasing a UUID that is not cached does nothing.
      for (const auto& entry : collections)
        mSampleCollections.erase(entry.first);
    }
    mListeners.Notify(
        [this, &collections](Listener* listener) { listener->SoundLibraryCollectionRemoved(this, collections); });
    break;
  }
  case Kind::kSoundLibraryCollectionPreloadChanged: {
    const auto& notice = message.sound_library_collection_preload_changed();
    Poco::UUID uuid;
    // A UUID field of the wrong size is logged with its byte count and ignored.
    if (!CheckedReaders::UuidFromBytes(notice.uuid(), uuid)) {
      Logger::WriteFormattedToSystemLogger("Preload notice with a UUID of %zu bytes ignored\n", notice.uuid().size());
      break;
    }
    // The qualified call runs the base implementation, not
    // RemoteSoundLibrary::SetCollectionPreload, which would send the flag back to the instrument
    // as a request.
    SoundLibraryBase::SetCollectionPreload(uuid, notice.preload());
    break;
  }
  default:
    break;
  }
}

} // namespace Aldervine
