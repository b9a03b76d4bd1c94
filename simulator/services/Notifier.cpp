/*
 * Builds ServerPublishMessage notices and hands each one, serialized, to the sink through Send.
 * SoundChanges splits a database change set into at most three id-range notices on object 1, then
 * sends one view-updated notice per touched view. Each function builds a fresh message, so nothing
 * is carried over between calls.
 */
#include "simulator/services/Notifier.h"

#include "simulator/db/RangePairs.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

void Notifier::Send(const MP::ServerPublishMessage& message) { mSink.PublishFrame(message.SerializeAsString()); }

void Notifier::ValueChanged(int64_t objectId, const MP::Value& value, const std::string& text) {
  MP::ServerPublishMessage m;
  m.set_object_id(objectId);
  auto* changed = m.mutable_object_value_changed();
  *changed->mutable_value() = value;
  changed->set_value_as_text(text);
  Send(m);
}

void Notifier::SoundChanges(const SoundDatabase::Changes& changes) {
  enum { kAdded, kRemoved, kChanged };
  // An empty set publishes nothing, so a change with only removals sends a single range notice.
  auto publish = [this](const std::set<int64_t>& ids, int what) {
    if (ids.empty())
      return;
    MP::ServerPublishMessage m;
    m.set_object_id(1);
    // Copying the std::set into a vector gives WriteRangePairs its ids already ascending and free
    // of duplicates.
    const std::vector<int64_t> sorted(ids.begin(), ids.end());
    if (what == kAdded)
      WriteRangePairs(sorted, m.mutable_sound_library_sound_added()->mutable_id_range());
    else if (what == kRemoved)
      WriteRangePairs(sorted, m.mutable_sound_library_sound_removed()->mutable_id_range());
    else
      WriteRangePairs(sorted, m.mutable_sound_library_sound_changed()->mutable_id_range());
    Send(m);
  };
  // The order is fixed: added, removed and changed, then the view notices.
  publish(changes.added, kAdded);
  publish(changes.removed, kRemoved);
  publish(changes.changed, kChanged);
  for (int64_t view : changes.views)
    ViewUpdated(view);
}

void Notifier::ViewUpdated(int64_t viewId) {
  MP::ServerPublishMessage m;
  m.set_object_id(viewId);
  m.mutable_sound_database_view_updated();
  Send(m);
}

void Notifier::UndoStatus(int64_t undoManagerId, const MP::UndoStatus& status) {
  MP::ServerPublishMessage m;
  m.set_object_id(undoManagerId);
  *m.mutable_undo_status_changed()->mutable_status() = status;
  Send(m);
}

} // namespace Aldervine::Simulator
