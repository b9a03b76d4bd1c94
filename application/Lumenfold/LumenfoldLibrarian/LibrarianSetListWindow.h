#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Aldervine::Lumenfold {

class LibrarianSetListComponent;
class SetListWindowManager;

// A set-list editor window; its name is its title and the text of its Window
// menu item. The close button asks the manager to close it (a close by the
// user: a write still pending is made first). When it goes, it stores its
// position and size under its preference key. Message thread.
class LibrarianSetListWindow : public juce::DocumentWindow {
public:
  // manager: null for a window that no manager made (it then closes nothing).
  explicit LibrarianSetListWindow(const juce::String& name, SetListWindowManager* manager = nullptr);
  ~LibrarianSetListWindow() override;

  void closeButtonPressed() override;

  // The editor it shows, or null.
  LibrarianSetListComponent* GetEditor() const;
  // The database row id of the set list it shows; 0 without an editor.
  long long GetSetListRowId() const;

  // "SetListWindow" + n; empty: nothing is stored.
  void SetPreferenceKey(const juce::String& key) { mPreferenceKey = key; }
  const juce::String& GetPreferenceKey() const { return mPreferenceKey; }

private:
  SetListWindowManager* mManager;
  juce::String mPreferenceKey;
};

} // namespace Aldervine::Lumenfold
