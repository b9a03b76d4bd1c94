/*
 * Mirrors the instrument's performance-mixer feedback. The constructor registers with the client
 * on the broadcast id, and the destructor unregisters. Each broadcast that carries feedback
 * replaces the stored id list and passes it to every listener. Broadcasts without feedback are
 * ignored and leave the previous list in place.
 */
#include "core/API/Client/RemotePerformanceMixerFeedback.h"

#include "core/API/Client/Client.h"

#include "API/Message/ServerMessages.pb.h"

namespace Aldervine {

RemotePerformanceMixerFeedback::RemotePerformanceMixerFeedback(Client* client) : mClient(client) {
  mClient->AddServerMessageListener(ObjectID::ServerBroadcast, this);
}

RemotePerformanceMixerFeedback::~RemotePerformanceMixerFeedback() {
  mClient->RemoveServerMessageListener(ObjectID::ServerBroadcast, this);
}

void RemotePerformanceMixerFeedback::ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) {
  if (!message.has_performance_mixer_feedback())
    return;
  const auto& ids = message.performance_mixer_feedback().feedback_object_id();
  // Replaced, not merged: a feedback with no ids leaves the stored list empty.
  mFeedbackObjectIDs.clear();
  mFeedbackObjectIDs.reserve(static_cast<size_t>(ids.size()));
  for (int64_t id : ids)
    mFeedbackObjectIDs.emplace_back(id);
  const std::vector<ObjectID> copy = mFeedbackObjectIDs;
  mListeners.Notify([&copy](Listener* listener) { listener->PerformanceMixerFeedbackReceived(copy); });
}

} // namespace Aldervine
