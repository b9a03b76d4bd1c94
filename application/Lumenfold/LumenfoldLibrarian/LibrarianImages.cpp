#include "application/Lumenfold/LumenfoldLibrarian/LibrarianImages.h"

namespace LibrarianBinaryData {
extern const char* const lock_png;
extern const int lock_pngSize;
extern const char* const write_protect_png;
extern const int write_protect_pngSize;
} // namespace LibrarianBinaryData

namespace Aldervine::Lumenfold::LibrarianImages {

juce::Image GetLock() {
  return juce::ImageCache::getFromMemory(LibrarianBinaryData::lock_png, LibrarianBinaryData::lock_pngSize);
}

juce::Image GetWriteProtectMark() {
  return juce::ImageCache::getFromMemory(LibrarianBinaryData::write_protect_png,
                                         LibrarianBinaryData::write_protect_pngSize);
}

} // namespace Aldervine::Lumenfold::LibrarianImages
