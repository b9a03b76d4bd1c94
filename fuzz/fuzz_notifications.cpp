// Notification frames from the instrument: parse each input as one frame, then
// read every payload the device client acts on through the checked readers, and
// check the invariants the client relies on.

#include "core/Util/CheckedReaders.h"
#include "core/Util/NotificationFrame.h"
#include "core/Util/Logger.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace CR = Aldervine::CheckedReaders;
using MirxProtocolMessage::ServerPublishMessage;

namespace {

// Enough for any set a notification legitimately names.
constexpr uint64_t kMaxIds = uint64_t{1} << 20;

void Require(bool condition) {
  if (!condition)
    std::abort();
}

template <typename T>
void CheckBounds(const std::vector<T>& bounds, uint64_t members, uint64_t maxMembers) {
  Require(bounds.size() % 2 == 0);
  for (size_t i = 1; i < bounds.size(); ++i)
    Require(bounds[i - 1] < bounds[i]);
  Require(members <= maxMembers);
  Require(CR::CountMembers(bounds) == members);
}

template <typename Field>
void ReadIds(const Field& field) {
  using T = typename Field::value_type;
  std::vector<T> bounds;
  uint64_t members = 0;
  const bool readBounds = CR::ReadRangePairs(field, kMaxIds, bounds, &members);
  if (readBounds)
    CheckBounds(bounds, members, kMaxIds);
  if constexpr (std::is_same_v<T, int64_t>) {
    // The set form must hold exactly the same ranges, or nothing on refusal.
    Aldervine::SparseSet<long long> set;
    set.AddRange({-3, -1});
    const bool read = CR::ReadRangePairs(field, kMaxIds, set);
    Require(read == readBounds);
    if (read)
      Require(std::vector<int64_t>(set.GetBounds().begin(), set.GetBounds().end()) == bounds);
    else
      Require(set.GetBounds() == std::vector<long long>{-3, -1});
  }
}

void ReadUuid(const std::string& bytes) {
  Poco::UUID uuid;
  const bool ok = CR::UuidFromBytes(bytes, uuid);
  Require(ok == (bytes.size() == 16));
  Require(ok || uuid.isNull());
  (void)CR::VendorIdOf(uuid);
}

template <typename Payload>
void ReadCollections(const Payload& payload) {
  std::vector<CR::CollectionEntry> entries;
  CR::ReadCollectionEntries(payload.name(), payload.uuid(), entries);
  Require(entries.size() <= static_cast<size_t>(payload.name_size()));
  Require(entries.size() <= static_cast<size_t>(payload.uuid_size()));
}

void ReadPayload(const ServerPublishMessage& message) {
  switch (message.server_message_type_case()) {
  case ServerPublishMessage::kObjectDatabaseIdChanged:
    ReadUuid(message.object_database_id_changed().uuid());
    ReadUuid(message.object_database_id_changed().copied_from_uuid());
    break;
  case ServerPublishMessage::kObjectInfoChanged:
    ReadUuid(message.object_info_changed().info().uuid());
    break;
  case ServerPublishMessage::kSoundLibrarySoundAdded:
    ReadIds(message.sound_library_sound_added().id_range());
    break;
  case ServerPublishMessage::kSoundLibrarySoundRemoved:
    ReadIds(message.sound_library_sound_removed().id_range());
    break;
  case ServerPublishMessage::kSoundLibrarySoundChanged:
    ReadIds(message.sound_library_sound_changed().id_range());
    break;
  case ServerPublishMessage::kSoundLibraryCollectionAdded:
    ReadCollections(message.sound_library_collection_added());
    break;
  case ServerPublishMessage::kSoundLibraryCollectionRemoved:
    ReadCollections(message.sound_library_collection_removed());
    break;
  case ServerPublishMessage::kSoundLibraryCollectionPreloadChanged:
    ReadUuid(message.sound_library_collection_preload_changed().uuid());
    break;
  case ServerPublishMessage::kObjectChildRearranged:
    // Index lists are read as pairs elsewhere; the same reader must hold on them.
    ReadIds(message.object_child_rearranged().index());
    break;
  default:
    break;
  }
}

// Interprets raw bytes as a list of values, as a response's repeated field
// could carry them, so the pair reader also meets values no encoder would
// produce in a valid frame.
template <typename T>
void ReadRawPairs(const uint8_t* data, size_t size) {
  std::vector<T> values(size / sizeof(T));
  if (!values.empty())
    std::memcpy(values.data(), data, values.size() * sizeof(T));
  for (uint64_t bound : {uint64_t{0}, uint64_t{64}, kMaxIds, CR::kAnyMemberCount}) {
    std::vector<T> bounds;
    uint64_t members = 0;
    if (CR::ReadRangePairs(values.data(), values.size(), bound, bounds, &members))
      CheckBounds(bounds, members, bound);
  }
}

// Dropped frames and odd lists are logged by design; at fuzzing rates that
// would only slow the run.
struct QuietLog {
  QuietLog() {
    Aldervine::Logger::sSystemLogger.store(nullptr);
    google::protobuf::SetLogHandler(nullptr);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietLog quiet;

  ServerPublishMessage message;
  const auto status = Aldervine::ParseNotificationFrame(data, size, message);
  if (status == Aldervine::NotificationParseStatus::kOk) {
    ReadPayload(message);
    // What parsed serialises and parses back to the same kind and id.
    const std::string again = message.SerializeAsString();
    ServerPublishMessage reparsed;
    Require(Aldervine::ParseNotificationFrame(again.data(), again.size(), reparsed) ==
            Aldervine::NotificationParseStatus::kOk);
    Require(reparsed.object_id() == message.object_id());
    Require(reparsed.server_message_type_case() == message.server_message_type_case());
  } else {
    Require(message.object_id() == 0);
    Require(message.server_message_type_case() == ServerPublishMessage::SERVER_MESSAGE_TYPE_NOT_SET);
  }

  Poco::UUID uuid;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (CR::UuidFromText(text, uuid))
    Require(size == 32 || size == 36);
  else
    Require(uuid.isNull());

  ReadRawPairs<int64_t>(data, size);
  ReadRawPairs<int32_t>(data, size);
  return 0;
}
