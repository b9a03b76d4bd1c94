// Kept in its own unit: Xlib's headers define names (Window, Font, Time ...)
// that clash with JUCE's.
#include <X11/Xlib.h>

#include <cstdio>

namespace lftest {

namespace {
// Without a window manager JUCE provokes harmless errors (BadAtom and the
// like); Xlib's default handler would exit the process on the first one.
int LenientHandler(Display*, XErrorEvent* event) {
  std::fprintf(stderr, "X error ignored: code %d, request %d\n", event->error_code, event->request_code);
  return 0;
}
} // namespace

void InstallLenientXErrorHandler() {
  XSetErrorHandler(LenientHandler);
}

} // namespace lftest
