#pragma once

#include "application/Lumenfold/Common/MainWindowComponentBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Aldervine::Lumenfold {

// Content of the librarian's main window: a header over the rest, where the
// connection panel waits while no instrument is connected. It is the main
// window's command target; commands it does not list go on to the
// application.
class LibrarianMainComponent : public MainWindowComponentBase, public juce::ApplicationCommandTarget {
public:
  static constexpr int kHeaderHeight = 66;

  LibrarianMainComponent();
  ~LibrarianMainComponent() override;

  void resized() override;

  void HandleConnected() override;
  void HandleDisconnected() override;
  bool IsDeviceRebooting() const override;

  juce::ApplicationCommandTarget* getNextCommandTarget() override;
  void getAllCommands(juce::Array<juce::CommandID>& commands) override;
  void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
  bool perform(const InvocationInfo& info) override;

  juce::Component& GetHeader() { return *mHeader; }

private:
  std::unique_ptr<juce::Component> mHeader;
};

} // namespace Aldervine::Lumenfold
