#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Aldervine::Lumenfold {

// Base of the main window's content. While no instrument is connected its
// connection panel covers the content and says what the application waits
// for; the subclass lays the panel out and builds the connected display.
class MainWindowComponentBase : public juce::Component {
public:
  // The waiting display: a status line and, when there is something to add,
  // a hint line below it.
  class ConnectionComponent : public juce::Component {
  public:
    ConnectionComponent();
    ~ConnectionComponent() override;

    juce::Label& GetStatusLabel() { return *mStatusLabel; }
    juce::Label& GetHintLabel() { return *mHintLabel; }

    void paint(juce::Graphics& g) override;
    void resized() override;

  private:
    std::unique_ptr<juce::Label> mStatusLabel;
    std::unique_ptr<juce::Label> mHintLabel;
  };

  MainWindowComponentBase();
  ~MainWindowComponentBase() override;

  // An instrument has been connected and accepted: hides the panel.
  virtual void HandleConnected();
  // The instrument is gone (also after a failed connection): shows the panel.
  virtual void HandleDisconnected();
  virtual bool IsDeviceRebooting() const;

  // Sets the panel's texts from the application's state: connected or not,
  // and how many instruments the last discovery report offered.
  void UpdateConnectionWaitingMessage();

  ConnectionComponent& GetConnectionComponent() { return *mConnectionComponent; }

  void paint(juce::Graphics& g) override;

private:
  std::unique_ptr<ConnectionComponent> mConnectionComponent;
};

} // namespace Aldervine::Lumenfold
