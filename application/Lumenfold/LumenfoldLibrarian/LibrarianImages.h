#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Aldervine::Lumenfold::LibrarianImages {

// The database table's images, decoded once and kept in the image cache.
// The lock of the "Write Protected" header: 32 x 32 pixels with alpha.
juce::Image GetLock();
// The mark of a write-protected record: 26 x 26 pixels with alpha.
juce::Image GetWriteProtectMark();

} // namespace Aldervine::Lumenfold::LibrarianImages
