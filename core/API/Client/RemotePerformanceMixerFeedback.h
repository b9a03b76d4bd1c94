#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Object/ObjectID.h"
#include "core/Util/ListenerList.h"

#include <vector>

namespace Aldervine {

class Client;

// The instrument's performance-mixer feedback: made by every successful
// connection, deleted by its close; listens on the broadcast id meanwhile.
class RemotePerformanceMixerFeedback : public ServerMessageListener {
public:
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void PerformanceMixerFeedbackReceived(const std::vector<ObjectID>& ids) = 0;
  };

  explicit RemotePerformanceMixerFeedback(Client* client);
  ~RemotePerformanceMixerFeedback() override;

  RemotePerformanceMixerFeedback(const RemotePerformanceMixerFeedback&) = delete;
  RemotePerformanceMixerFeedback& operator=(const RemotePerformanceMixerFeedback&) = delete;

  void AddListener(Listener* listener) { mListeners.Add(listener); }
  void RemoveListener(Listener* listener) { mListeners.Remove(listener); }

  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;

  // The ids of the last feedback; read on the "Client" thread only.
  const std::vector<ObjectID>& GetFeedbackObjectIDs() const { return mFeedbackObjectIDs; }

private:
  Client* mClient;
  ListenerList<Listener> mListeners;
  std::vector<ObjectID> mFeedbackObjectIDs;
};

} // namespace Aldervine
