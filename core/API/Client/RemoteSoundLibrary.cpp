// Construction and destruction of the remote sound library, and its import,
// object-info, metadata, tag and rebuild operations.
#include "core/API/Client/RemoteSoundLibrary.h"

#include "core/API/Client/Client.h"
#include "core/API/Client/RemoteSoundLibraryWrapper.h"
#include "core/API/Client/SoundLibraryReplies.h"
#include "core/Util/CheckedReaders.h"
#include "core/Util/ProtobufUtil.h"

#include "API/Message/SoundLibraryMessages.pb.h"

#include <utility>

namespace Aldervine {

namespace MP = MirxProtocolMessage;
using Stub = SoundLibraryCall::Stub;
using namespace RemoteSoundLibraryWrapper;

// Registers for broadcast notices before reading the collections, which is why notices can already
// arrive while the read is in flight. The read uses the ordinary deadline.
RemoteSoundLibrary::RemoteSoundLibrary(Client* client) : mClient(client) {
  mClient->AddServerMessageListener(ObjectID::ServerBroadcast, this);

  MP::GetAllCollectionInfoRequest request;
  MP::GetAllCollectionInfoResponse response;
  std::string error;
  if (!SoundLibraryCall::Invoke(mClient->GetSoundLibraryService(), &Stub::GetAllCollectionInfo, request, response,
                                Ordinary(mClient), error)) {
    Logger::WriteFormattedToSystemLogger("RemoteSoundLibrary::RemoteSoundLibrary. MRPC Error: %s\n", error.c_str());
    // On transport failure the response is cleared, so the parse below yields no collections
    // rather than part of a reply.
    response.Clear();
  }
  // Notices may already arrive: the entries are added under the lock, and an
  // entry a notice made first is kept.
  std::map<Poco::UUID, SampleCollectionInfo> collections;
  // Parsed into a local map outside the lock; only the merge below holds it.
  SoundLibraryReplies::ApplyAllCollectionInfoReply(response, collections);
  std::lock_guard<std::mutex> lock(mSampleCollectionsMutex);
  // map::insert never overwrites an existing key, which is how an entry a notice already added is
  // kept.
  for (auto& entry : collections)
    mSampleCollections.insert(std::move(entry));
}

RemoteSoundLibrary::~RemoteSoundLibrary() {
  // Unregisters first, then finishes every outstanding asynchronous remap.
  mClient->RemoveServerMessageListener(ObjectID::ServerBroadcast, this);
  CompleteOutstandingRemaps();
}

// Copies the option fields into the request, with the path in Unix form, and uses the long
// deadline. Unlike ImportFile, result is not cleared here.
bool RemoteSoundLibrary::ImportFilesFromFolder(const ImportOption& option, ImportResult& result) {
  MP::ImportFolderRequest request;
  request.set_path(option.mPath.toString(Poco::Path::PATH_UNIX));
  request.set_make_unique(option.mMakeUnique);
  request.set_sound_list_name_to_create(option.mSoundListNameToCreate);
  request.set_dry_run(option.mDryRun);
  MP::ImportFolderResponse response;
  if (!CallChecked(mClient, &Stub::ImportFolder, request, response, Long(mClient),
                   {"RemoteSoundLibrary::ImportFolder. MRPC Error: %s\n", "ImportFolder failed\n"}, __LINE__))
    return false;
  SoundLibraryReplies::ApplyImportFolderReply(response, result);
  return true;
}

bool RemoteSoundLibrary::ImportFile(const ImportOption& option, ImportResult& result) {
  result.Clear();
  MP::ImportFileRequest request;
  request.set_path(option.mPath.toString(Poco::Path::PATH_UNIX));
  request.set_make_unique(option.mMakeUnique);
  request.set_sound_list_name_to_create(option.mSoundListNameToCreate);
  request.set_dry_run(option.mDryRun);
  MP::ImportFileResponse response;
  if (!CallChecked(mClient, &Stub::ImportFile, request, response, Long(mClient),
                   {"RemoteSoundLibrary::ImportFile. MRPC Error: %s\n", "ImportFile failed\n"}, __LINE__))
    return false;
  SoundLibraryReplies::ApplyImportFileReply(response, result);
  return true;
}

bool RemoteSoundLibrary::ImportFromBuffer(const std::string& buffer, const ImportOption& option,
                                          ImportResult& result) {
  // A single buffer goes through the multi-buffer path, so the one-record-per-buffer check applies
  // to it too.
  return ImportFromBuffers(std::vector<std::string>{buffer}, option, result);
}

bool RemoteSoundLibrary::ImportFromBuffers(const std::vector<std::string>& buffers, const ImportOption& option,
                                           ImportResult& result) {
  result.Clear();
  MP::ImportFromBufferRequest request;
  // Only the buffers, make_unique and dry_run are sent; buffer imports carry no path and no list
  // name to create.
  request.mutable_buffer()->Reserve(static_cast<int>(buffers.size()));
  for (const std::string& buffer : buffers)
    request.add_buffer(buffer);
  request.set_make_unique(option.mMakeUnique);
  request.set_dry_run(option.mDryRun);
  MP::ImportFromBufferResponse response;
  const Texts texts{"RemoteSoundLibrary::ImportFromBuffers. MRPC Error: %s\n", "ImportFromBuffers failed\n"};
  const Outcome outcome = Call(mClient, &Stub::ImportFromBuffer, request, response, Long(mClient), texts, __LINE__);
  // A transport error returns at once. A non-OK result and a reply that fails the count check
  // share the single LogFailure below.
  if (outcome == Outcome::kTransportError)
    return false;
  // One imported record per buffer, or the i-th record would not describe
  // the i-th buffer.
  if (outcome != Outcome::kOk || !SoundLibraryReplies::ApplyImportFromBufferReply(response, buffers.size(), result)) {
    LogFailure(texts, __LINE__);
    return false;
  }
  return true;
}

bool RemoteSoundLibrary::UpdateObjectInfos(const std::vector<MP::ObjectInfo>& infos, SparseSet<long long>& rowIds) {
  // Cleared first. Each info is copied into the request, so an empty vector still makes a call
  // with no infos.
  rowIds.Clear();
  MP::UpdateObjectInfoRequest request;
  for (const MP::ObjectInfo& info : infos)
    *request.add_object_info() = info;
  MP::UpdateObjectInfoResponse response;
  if (!CallChecked(mClient, &Stub::UpdateObjectInfo, request, response, Long(mClient),
                   {"RemoteSoundLibrary::UpdateObjectInfos. MRPC Error: %s\n", "UpdateObjectInfos failed\n"},
                   __LINE__))
    return false;
  // Only tested for membership and its lowest member: no bound needed.
  SoundLibraryReplies::ReadRowIdSet(response.updated_row_id_sparse_set(), CheckedReaders::kAnyMemberCount, rowIds);
  return true;
}

bool RemoteSoundLibrary::UpdateObjectInfo(const MP::ObjectInfo& info, long long& rowId) {
  SparseSet<long long> rowIds;
  if (!UpdateObjectInfos(std::vector<MP::ObjectInfo>{info}, rowIds))
    return false;
  // Reuses the batch call. rowId becomes the lowest updated row id, or 0 when the reply names
  // none; for example, members 7 to 9 give 7.
  rowId = rowIds.IsEmpty() ? 0 : rowIds.GetRange(0).start;
  return true;
}

bool RemoteSoundLibrary::UpdateMetadata(const SparseSet<long long>& rowIds, std::set<int> columns,
                                        const Record& exampleRecord) {
  MP::UpdateMetadataRequest request;
  // Row ids are sent as ranges, and columns go in ascending order because std::set iterates
  // sorted.
  ProtobufUtil::CopySparseSet(rowIds, request.mutable_id_range());
  for (int column : columns)
    request.add_column_to_update(static_cast<MP::SoundDatabase::Column>(column));
  *request.mutable_example_record() = exampleRecord;
  MP::UpdateMetadataResponse response;
  return CallChecked(mClient, &Stub::UpdateMetadata, request, response, Long(mClient),
                     {"RemoteSoundLibrary::UpdateMetadata. MRPC Error: %s\n", "UpdateMetadata failed\n"}, __LINE__);
}

bool RemoteSoundLibrary::AddTag(const SparseSet<long long>& rowIds, std::vector<std::string>& tags) {
  MP::AddTagRequest request;
  ProtobufUtil::CopySparseSet(rowIds, request.mutable_id_range());
  for (const std::string& tag : tags)
    request.add_tag(tag);
  MP::AddTagResponse response;
  // Tag changes use the ordinary deadline, whereas imports, object-info and metadata updates use
  // the long one.
  return CallChecked(mClient, &Stub::AddTag, request, response, Ordinary(mClient),
                     {"RemoteSoundLibrary::AddTag. MRPC Error: %s\n", "AddTag failed\n"}, __LINE__);
}

bool RemoteSoundLibrary::RemoveTag(const SparseSet<long long>& rowIds, std::vector<std::string>& tags) {
  MP::RemoveTagRequest request;
  ProtobufUtil::CopySparseSet(rowIds, request.mutable_id_range());
  for (const std::string& tag : tags)
    request.add_tag(tag);
  MP::RemoveTagResponse response;
  return CallChecked(mClient, &Stub::RemoveTag, request, response, Ordinary(mClient),
                     {"RemoteSoundLibrary::RemoveTag. MRPC Error: %s\n", "RemoveTag failed\n"}, __LINE__);
}

bool RemoteSoundLibrary::RebuildDatabase(ImportResult& result) {
  result.Clear();
  MP::RebuildDatabaseRequest request;
  MP::RebuildDatabaseResponse response;
  // Uses the ordinary deadline and fills only the two import counts; every other result field
  // stays as Clear left it.
  if (!CallChecked(mClient, &Stub::RebuildDatabase, request, response, Ordinary(mClient),
                   {"RemoteSoundLibrary::RebuildDatabase. MRPC Error: %s\n", "RebuildDatabase failed\n"}, __LINE__))
    return false;
  result.mNumFilesImported = response.num_files_imported();
  result.mNumRecordsImported = response.num_records_imported();
  return true;
}

} // namespace Aldervine
