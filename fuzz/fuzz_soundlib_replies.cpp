// Sound-library and view replies from the instrument: the first byte picks a
// reply type, the rest is parsed as that reply, and the device client's
// readers take it apart as the wrappers do (records, imported records, range
// pairs, UUIDs, images). Each reader must keep its promise: outputs replaced
// only on success and of the size the question asked for.

#include "core/API/Client/SoundLibraryReplies.h"
#include "core/Storage/CodedStream.h"
#include "core/Storage/FileHeader.h"
#include "core/Util/Logger.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Aldervine;
namespace MP = MirxProtocolMessage;
namespace R = SoundLibraryReplies;

namespace {

// Aborting makes the fuzzer record a broken invariant as a crash.
void Require(bool condition) {
  if (!condition)
    std::abort();
}

// Sizes a question could have had: small ones, so that equal counts occur.
size_t Asked(uint8_t selector) { return selector % 5; }

// An exported image is walked the way the librarian reads a file.
void WalkImage(const std::string& image) {
  // Reads the header, then one sized message per listed payload, stopping at the first failed
  // read.
  CodedStreamInput input;
  input.OpenBuffer(image.data(), static_cast<int>(image.size()));
  FileHeader header;
  if (!header.Read(input))
    return;
  for (int i = 0; i < header.mFileInfo.payload_info_size(); ++i) {
    std::string payload;
    if (!input.ReadSizedMessage(&payload))
      return;
  }
}

// The input size is cast to int for the protobuf array parser.
template <class Message>
bool Parse(Message& message, const uint8_t* data, size_t size) {
  return message.ParseFromArray(data, static_cast<int>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    Logger::sSystemLogger.store(nullptr);
    google::protobuf::SetLogHandler(nullptr);
    return true;
  }();
  (void)quiet;
  // Two bytes are needed: one for the reply kind and one for the asked count.
  if (size < 2)
    return 0;
  const uint8_t kind = data[0];
  // asked is data[1] % 5, so it ranges over 0..4; for example 0x07 gives 2.
  const size_t asked = Asked(data[1]);
  data += 2;
  size -= 2;

  // kind % 12 picks one of the cases 0..11; for example kind 14 runs case 2.
  switch (kind % 12) {
  case 0: {
    MP::ImportFromBufferResponse response;
    if (!Parse(response, data, size))
      return 0;
    SoundLibraryBase::ImportResult result;
    // 3 is a marker. On success the count must be reset to 0 with exactly asked records; on
    // refusal it must still be 3, which shows the result was left alone.
    result.mNumFilesImported = 3;
    if (R::ApplyImportFromBufferReply(response, asked, result))
      Require(result.mImportedRecords.size() == asked && result.mNumFilesImported == 0);
    else
      Require(result.mNumFilesImported == 3);
    break;
  }
  case 1: {
    // The same bytes are parsed independently as a folder reply and as a file reply.
    MP::ImportFolderResponse folder;
    if (Parse(folder, data, size)) {
      SoundLibraryBase::ImportResult result;
      R::ApplyImportFolderReply(folder, result);
      Require(result.mImportedRecords.size() == static_cast<size_t>(folder.imported_record_size()));
    }
    MP::ImportFileResponse file;
    if (Parse(file, data, size)) {
      SoundLibraryBase::ImportResult result;
      R::ApplyImportFileReply(file, result);
      // A file reply always counts one imported file, whatever it carries.
      Require(result.mNumFilesImported == 1);
    }
    break;
  }
  case 2: {
    MP::ReadMultipleRecordsResponse response;
    if (!Parse(response, data, size))
      return 0;
    SoundLibraryBase::Records records;
    // On refusal the records must stay empty; on success there must be exactly asked of them.
    if (R::ApplyReadMultipleRecordsReply(response, asked, records))
      Require(static_cast<size_t>(records.size()) == asked);
    else
      Require(records.empty());
    break;
  }
  case 3: {
    MP::GetRowIdsForUuidsResponse response;
    if (!Parse(response, data, size))
      return 0;
    // The single 7 is a marker that a refused reply must leave in place.
    std::vector<long long> rows{7};
    if (R::ApplyRowIdsForUuidsReply(response, asked, rows))
      Require(rows.size() == asked);
    else
      Require(rows.size() == 1 && rows[0] == 7);
    break;
  }
  case 4: {
    MP::ExportToBufferResponse response;
    if (!Parse(response, data, size))
      return 0;
    std::vector<std::string> images;
    // On success each exported image is also walked as a file.
    if (R::ApplyExportReply(response, asked, images)) {
      Require(images.size() == asked);
      for (const std::string& image : images)
        WalkImage(image);
    } else {
      Require(images.empty());
    }
    break;
  }
  case 5: {
    MP::GetIdsMatchingDataTypesResponse response;
    if (!Parse(response, data, size))
      return 0;
    // A bound as the view's questions set it, and none for membership only.
    SparseSet<long long> rows;
    // The preloaded range leaves one member, which a refused read must keep.
    rows.AddRange({1, 2});
    if (R::ReadRowIdSet(response.row_id_sparse_set(), asked, rows))
      Require(rows.GetNumMembers() <= asked);
    else
      Require(rows.GetNumMembers() == 1);
    SparseSet<long long> any;
    // With no effective bound, every parsed response must be accepted.
    Require(R::ReadRowIdSet(response.row_id_sparse_set(), UINT64_MAX, any));
    break;
  }
  case 6: {
    MP::GetIndexOfRowIDResponse response;
    if (!Parse(response, data, size))
      return 0;
    SparseSet<int> indices;
    // Only the bound is checked here; nothing is required of a refused read.
    if (R::ReadIndexSet(response.index(), asked, indices))
      Require(indices.GetNumMembers() <= asked);
    break;
  }
  case 7: {
    MP::ReadRecordsResponse response;
    if (!Parse(response, data, size))
      return 0;
    SoundLibraryBase::Records records;
    // asked is cast to int32_t for this reader; fewer records than asked are allowed, more are
    // not.
    R::ApplyReadRecordsReply(response, static_cast<int32_t>(asked), records);
    Require(static_cast<size_t>(records.size()) <= asked);
    break;
  }
  case 8: {
    MP::GetRowIDVectorOfIndexResponse response;
    if (!Parse(response, data, size))
      return 0;
    std::vector<long long> rows;
    // Nothing is required of a refused read here.
    if (R::ApplyRowIdVectorReply(response, asked, rows))
      Require(rows.size() == asked);
    break;
  }
  case 9: {
    MP::DuplicateSoundResponse response;
    if (!Parse(response, data, size))
      return 0;
    SoundLibraryBase::DuplicateResult result;
    R::ApplyDuplicateReply(response, result);
    // Each result_uuid in the reply must give one entry.
    Require(result.mResultUuids.size() == static_cast<size_t>(response.result_uuid_size()));
    break;
  }
  case 10: {
    MP::GetAllCollectionInfoResponse all;
    if (Parse(all, data, size)) {
      std::map<Poco::UUID, SoundLibraryBase::SampleCollectionInfo> collections;
      R::ApplyAllCollectionInfoReply(all, collections);
      // The map is keyed by UUID, so repeated UUIDs collapse and the count can only match or fall
      // below collection_info_size.
      Require(collections.size() <= static_cast<size_t>(all.collection_info_size()));
    }
    // The same bytes are also parsed as a remap table and as a sample list; these two readers only
    // have to return without crashing.
    MP::GetMultiSampleRemapTableResponse table;
    if (Parse(table, data, size)) {
      std::map<Poco::UUID, Poco::UUID> remap;
      R::ApplyRemapTableReply(table, remap);
    }
    MP::GetCollectionMultiSampleListResponse list;
    if (Parse(list, data, size)) {
      std::vector<std::pair<Poco::UUID, std::string>> samples;
      R::ApplyMultiSampleListReply(list, samples);
    }
    break;
  }
  case 11: {
    MP::NotifySoundLibraryCollectionAdded notice;
    if (!Parse(notice, data, size))
      return 0;
    SoundLibraryBase::UuidNameMap collections;
    // Every stored collection needs a name, so there are at most name_size entries, and a refused
    // notice leaves the map empty.
    if (R::ReadCollectionNotice(notice.name(), notice.uuid(), collections))
      Require(collections.size() <= static_cast<size_t>(notice.name_size()));
    else
      Require(collections.empty());
    break;
  }
  }
  return 0;
}
