#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Aldervine::Lumenfold {

// A set-list editor window. Its name is the text of its Window menu item.
class LibrarianSetListWindow : public juce::DocumentWindow {
public:
  // rowId: the database row id of the set list it shows (0 for none).
  explicit LibrarianSetListWindow(const juce::String& name, long long rowId = 0);
  ~LibrarianSetListWindow() override;

  long long GetSetListRowId() const { return mRowId; }

private:
  long long mRowId;
};

} // namespace Aldervine::Lumenfold
