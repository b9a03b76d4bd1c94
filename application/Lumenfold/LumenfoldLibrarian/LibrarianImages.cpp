/*
 * Declares the embedded PNG bytes and byte counts of seven images inside LibrarianBinaryData, then
 * defines one getter per image. Each getter decodes its bytes through
 * juce::ImageCache::getFromMemory, which caches the result so that later calls return the cached
 * image.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"

// Expands to extern declarations only, so each name##_png and name##_pngSize must be defined with
// exactly these names in LibrarianBinaryData elsewhere in the program, or linking fails.
#define LF_LIBRARIAN_IMAGE(name)     \
  extern const char* const name##_png; \
  extern const int name##_pngSize;

namespace LibrarianBinaryData {
LF_LIBRARIAN_IMAGE(lock)
LF_LIBRARIAN_IMAGE(write_protect)
LF_LIBRARIAN_IMAGE(header_logo)
LF_LIBRARIAN_IMAGE(inspector_lock)
LF_LIBRARIAN_IMAGE(inspector_button)
LF_LIBRARIAN_IMAGE(search_clear)
LF_LIBRARIAN_IMAGE(search_magnifier)
} // namespace LibrarianBinaryData

#undef LF_LIBRARIAN_IMAGE

namespace Aldervine::Lumenfold::LibrarianImages {

// Pairs each image's bytes with its own size.
#define LF_GET_IMAGE(name) \
  juce::ImageCache::getFromMemory(LibrarianBinaryData::name##_png, LibrarianBinaryData::name##_pngSize)

juce::Image GetLock() { return LF_GET_IMAGE(lock); }
juce::Image GetWriteProtectMark() { return LF_GET_IMAGE(write_protect); }
juce::Image GetHeaderLogo() { return LF_GET_IMAGE(header_logo); }
juce::Image GetInspectorLock() { return LF_GET_IMAGE(inspector_lock); }
juce::Image GetInspectorButton() { return LF_GET_IMAGE(inspector_button); }
juce::Image GetSearchClear() { return LF_GET_IMAGE(search_clear); }
juce::Image GetSearchMagnifier() { return LF_GET_IMAGE(search_magnifier); }

#undef LF_GET_IMAGE

} // namespace Aldervine::Lumenfold::LibrarianImages
