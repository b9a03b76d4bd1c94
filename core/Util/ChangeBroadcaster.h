#pragma once

#include <vector>

namespace Aldervine {

// Tells its change listeners that something changed. Takes no lock: the list
// must not change while a broadcast runs.
class ChangeBroadcaster {
public:
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void ChangeCallback(ChangeBroadcaster* source) = 0;
  };

  virtual ~ChangeBroadcaster() = default;

  // Registration: a listener is held once.
  void AddChangeListener(Listener* listener);
  void RemoveChangeListener(Listener* listener);

  // Calls every listener's ChangeCallback with this broadcaster, in order.
  void SendChangeMessage();

protected:
  std::vector<Listener*> mListeners;
};

} // namespace Aldervine
