#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Aldervine::Lumenfold {

// Content of the About box: the logo on a dark gradient and the application's
// name and version at the bottom right. Made once, shown by every About
// command in a dialog that does not own it.
class AboutComponent : public juce::Component {
public:
  static constexpr int kDialogWidth = 600;
  static constexpr int kDialogHeight = 400;

  // The version text is "<name> Version: <version>".
  AboutComponent(const juce::String& applicationName, const juce::String& applicationVersion);
  ~AboutComponent() override;

  // Opens the dialog around this component, titled "About <name>".
  juce::DialogWindow* ShowInDialog();
  juce::DialogWindow* GetDialogWindow() const { return mDialogWindow.getComponent(); }

  const juce::Image& GetLogo() const { return mLogo; }
  juce::Label& GetVersionLabel() { return *mVersionLabel; }

  void paint(juce::Graphics& g) override;
  void resized() override;

private:
  juce::Image mLogo;
  std::unique_ptr<juce::Label> mVersionLabel;
  juce::String mApplicationName;
  juce::Component::SafePointer<juce::DialogWindow> mDialogWindow;
};

} // namespace Aldervine::Lumenfold
