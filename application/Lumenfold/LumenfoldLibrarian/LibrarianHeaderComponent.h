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
// Everything here runs on the message thread, except the value reports of
// the watched object, which only post the label's update.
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
    juce::DrawableButton& GetClearButton() { return *mClearButton; }
    juce::DrawableButton& GetMagnifierButton() { return *mMagnifierButton; }

  private:
    // Hands the editor's text to the table's model; nothing while there is
    // no table (disconnected, or during a backup or restore).
    void ApplyKeyword();

    std::unique_ptr<juce::TextEditor> mEditor;
    std::unique_ptr<juce::DrawableButton> mClearButton;
    std::unique_ptr<juce::DrawableButton> mMagnifierButton;
    juce::Image mClearImage;
    juce::Image mMagnifierImage;
    LibrarianMainComponent& mOwner;
  };

  static constexpr juce::uint32 kPressedOverlayColour = 0x44000000;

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
  // Detaches the label and hides everything but the logo; a keyword still
  // waiting for its timer is dropped.
  void Disconnect();
  // The search box's ClearSearch, for the table's filter.
  void ClearSearch();

  LabelPerformanceName& GetPerformanceNameLabel() { return *mPerformanceName; }
  SearchComponent& GetSearch() { return *mSearch; }
  juce::DrawableButton& GetInspectorButton() { return *mInspectorButton; }
  const juce::Image& GetLogo() const { return mLogo; }

  // Sets the normal and mouse-over images of a button to the image and the
  // pressed one to a copy under kPressedOverlayColour.
  static void SetButtonImages(juce::DrawableButton& button, const juce::Image& image);

private:
  LibrarianMainComponent& mOwner;
  std::unique_ptr<LabelPerformanceName> mPerformanceName;
  std::unique_ptr<SearchComponent> mSearch;
  std::unique_ptr<juce::DrawableButton> mInspectorButton;
  juce::Image mInspectorImage;
  juce::Image mLogo;
};

} // namespace Aldervine::Lumenfold
