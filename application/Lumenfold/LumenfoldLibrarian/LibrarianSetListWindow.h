#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Aldervine::Lumenfold {

// A set-list editor window. Its name is the text of its Window menu item.
class LibrarianSetListWindow : public juce::DocumentWindow {
public:
  explicit LibrarianSetListWindow(const juce::String& name);
  ~LibrarianSetListWindow() override;
};

} // namespace Aldervine::Lumenfold
