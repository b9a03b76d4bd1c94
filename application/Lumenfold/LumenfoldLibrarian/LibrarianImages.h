#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Aldervine::Lumenfold::LibrarianImages {

// The main window's images, decoded once and kept in the image cache. All
// carry alpha.
// The lock of the table's "Write Protected" header: 32 x 32 pixels.
juce::Image GetLock();
// The mark of a write-protected record: 26 x 26 pixels.
juce::Image GetWriteProtectMark();
// The header's logo: 400 x 96 pixels, shown at half size.
juce::Image GetHeaderLogo();
// The inspector's lock: 44 x 44 pixels, shown at 22 x 22.
juce::Image GetInspectorLock();
// The header's inspector button: 30 x 24 pixels.
juce::Image GetInspectorButton();
// The search box's clear button: 28 x 28 pixels.
juce::Image GetSearchClear();
// The search box's magnifier: 25 x 25 pixels.
juce::Image GetSearchMagnifier();

} // namespace Aldervine::Lumenfold::LibrarianImages
