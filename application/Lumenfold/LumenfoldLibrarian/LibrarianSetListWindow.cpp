#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListWindow.h"

#include "application/Lumenfold/Common/LibrarianLookAndFeel.h"

namespace Aldervine::Lumenfold {

LibrarianSetListWindow::LibrarianSetListWindow(const juce::String& name)
    : juce::DocumentWindow(name, LibrarianLookAndFeel::BackgroundColor, juce::DocumentWindow::allButtons, true) {
  setUsingNativeTitleBar(true);
}

LibrarianSetListWindow::~LibrarianSetListWindow() = default;

} // namespace Aldervine::Lumenfold
