/*
 * Builds named notification frames for tests of a client's notification reader. Four odd frames
 * are produced directly in BuildNotice. The well-formed members and the other fault frames live in
 * a static table that maps each name to an optional fixed object id and a function that fills one
 * ServerPublishMessage. Frame serializes such a message after setting its id. NoticeNames lists
 * the four special names first, followed by the table's keys.
 */
#include "simulator/Notices.h"

#include "API/Message/ServerMessages.pb.h"

#include <functional>
#include <map>

namespace Aldervine::Simulator {

namespace {

namespace MP = MirxProtocolMessage;

using Fill = std::function<void(MP::ServerPublishMessage&)>;

// The id is set before fill runs, so a filler that reads object_id sees the chosen id.
std::string Frame(int64_t objectId, const Fill& fill) {
  MP::ServerPublishMessage m;
  m.set_object_id(objectId);
  fill(m);
  return m.SerializeAsString();
}

// Frames built from a well-formed message; the id is the caller's unless fixed.
const std::map<std::string, std::pair<std::optional<int64_t>, Fill>>& Members() {
  // Built once on first use; initialization of a function-local static is thread-safe in C++11 and
  // later.
  static const std::map<std::string, std::pair<std::optional<int64_t>, Fill>> members = {
      {"20", {std::nullopt, [](auto& m) { m.mutable_object_deleted(); }}},
      {"21", {std::nullopt, [](auto& m) { m.mutable_object_enablement_changed()->set_enabled(false); }}},
      {"22", {std::nullopt, [](auto& m) { m.mutable_object_renamed()->set_name("Renamed on the panel"); }}},
      {"42", {std::nullopt, [](auto& m) { m.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(2); }}},
      {"60", {std::nullopt,
              [](auto& m) {
                auto* c = m.mutable_object_child_changed();
                c->set_child_index(0);
                c->set_new_child_object_id(0x7FFF0001);
                c->set_old_child_object_id(0x7FFF0000);
              }}},
      {"80", {std::nullopt, [](auto& m) { m.mutable_parameter_descriptor_changed(); }}},
      {"400", {std::nullopt,
               [](auto& m) {
                 // Feedback ids follow the frame's id: with objectId 7 they are 7 and 8.
                 auto* f = m.mutable_performance_mixer_feedback();
                 f->add_feedback_object_id(m.object_id());
                 f->add_feedback_object_id(m.object_id() + 1);
               }}},
      {"odd-id-range",
       {1, [](auto& m) {
          for (int64_t id : {5, 7, 9}) // a pair and a lone start
            m.mutable_sound_library_sound_added()->add_id_range(id);
        }}},
      {"view-updated-on-1", {1, [](auto& m) { m.mutable_sound_database_view_updated(); }}},
      {"stray-checkpoint", {1, [](auto& m) { m.mutable_checkpoint()->set_checkpoint_id(kStrayCheckpointId); }}},
      {"collections-unequal",
       {1, [](auto& m) {
          auto* c = m.mutable_sound_library_collection_added();
          c->add_name("Stray One");
          c->add_name("Stray Two");
          c->add_uuid("00000000-0000-4000-8000-000000000001");
        }}},
      {"collection-bad-uuid",
       {1, [](auto& m) {
          auto* c = m.mutable_sound_library_collection_removed();
          c->add_name("Stray");
          c->add_uuid("not-a-uuid");
        }}},
      {"preload-short-uuid",
       {1, [](auto& m) {
          auto* c = m.mutable_sound_library_collection_preload_changed();
          c->set_uuid(std::string(15, '\x11'));
          c->set_preload(true);
        }}},
  };
  return members;
}

} // namespace

const std::vector<std::string>& NoticeNames() {
  // The table's names come in std::map key order, which is lexicographic: "20", "21", "22", "400",
  // "42", "60", "80", then the lettered names, all after the four special ones.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out = {"unparsable", "empty", "unknown-field", "two-members"};
    for (const auto& [name, member] : Members())
      out.push_back(name);
    return out;
  }();
  return names;
}

std::optional<std::string> BuildNotice(const std::string& name, int64_t objectId) {
  if (name == "unparsable")
    return std::string("\x0a\xff\xff\xff", 4); // a length that runs past the end
  if (name == "empty")
    return std::string();
  if (name == "unknown-field") {
    // Field 999, varint 1: parses as a message with no member set.
    return std::string("\xb8\x3e\x01", 3);
  }
  if (name == "two-members") {
    // Both halves carry the caller's id. Joined as bytes, they parse as one merged message.
    const std::string ping = Frame(objectId, [](auto& m) { m.mutable_server_ping(); });
    const std::string changed = Frame(objectId, [](auto& m) {
      m.mutable_object_value_changed()->mutable_value()->set_int_value(1);
      m.mutable_object_value_changed()->set_value_as_text("1");
    });
    return ping + changed;
  }
  const auto found = Members().find(name);
  if (found == Members().end())
    return std::nullopt;
  // A fixed id takes precedence over the caller's: "stray-checkpoint" requested with objectId 9
  // still goes out on id 1.
  return Frame(found->second.first.value_or(objectId), found->second.second);
}

} // namespace Aldervine::Simulator
