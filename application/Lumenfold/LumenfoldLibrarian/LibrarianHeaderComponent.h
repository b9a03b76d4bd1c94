#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "core/Object/ClientObjectListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Aldervine::Lumenfold {

// The bar across the top of the main window: the logo, the name of the
// instrument's current performance, the search box and the button that shows
// or hides the inspector. Only the logo shows while no instrument is
// connected.
//
// What the main window and the table need of it is here: attaching the label
// on connection, Disconnect, ClearSearch, the search keyword reaching the
// table's model and the inspector button. The artwork and the exact pixel
// layout of the search box are still to come.
class LibrarianMainComponent::HeaderComponent : public juce::Component, public juce::Button::Listener {
public:
  // Mirrors the value of one instrument object. Value changes arrive on the
  // device client's thread and only post the update.
  class LabelPerformanceName : public juce::Label, public ClientObjectListener, public juce::AsyncUpdater {
  public:
    LabelPerformanceName();
    ~LabelPerformanceName() override;
    void ObjectValueChanged(Object* object) override;
    void handleAsyncUpdate() override;
  };

  // The search box: hands the typed text to the table's model 200 ms after
  // the last keystroke.
  class SearchComponent : public juce::Component,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::Timer {
  public:
    static constexpr int kDebounceMs = 200;

    explicit SearchComponent(LibrarianMainComponent& owner);
    ~SearchComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void buttonClicked(juce::Button* button) override;
    void timerCallback() override;

    // Empties the box and the model's keyword at once; a pending keyword is
    // dropped.
    void ClearSearch();

    juce::TextEditor& GetEditor() { return *mEditor; }

  private:
    void ApplyKeyword();

    std::unique_ptr<juce::TextEditor> mEditor;
    std::unique_ptr<juce::TextButton> mClearButton;
    LibrarianMainComponent& mOwner;
  };

  static constexpr const char* kCurrentPerformancePath = "|Current Performance|Select";

  explicit HeaderComponent(LibrarianMainComponent& owner);
  ~HeaderComponent() override;

  void paint(juce::Graphics& g) override;
  void resized() override;
  void buttonClicked(juce::Button* button) override;

  // Attaches the label to the instrument's current performance object (null
  // when the instrument has none: the label then shows nothing) and shows the
  // label, the search box and the inspector button.
  void Connect(boost::intrusive_ptr<Object> currentPerformance);
  // Detaches the label and hides everything but the logo.
  void Disconnect();
  void ClearSearch();

  LabelPerformanceName& GetPerformanceNameLabel() { return *mPerformanceName; }
  SearchComponent& GetSearch() { return *mSearch; }
  juce::Button& GetInspectorButton() { return *mInspectorButton; }
  // How often the table asked for the search to be cleared.
  int GetNumClearSearchCalls() const { return mNumClearSearchCalls; }

private:
  LibrarianMainComponent& mOwner;
  std::unique_ptr<LabelPerformanceName> mPerformanceName;
  std::unique_ptr<SearchComponent> mSearch;
  std::unique_ptr<juce::ShapeButton> mInspectorButton;
  juce::Image mLogo;
  int mNumClearSearchCalls = 0;
};

} // namespace Aldervine::Lumenfold
