// Where a shown window's frame lies, asked of the X server: JUCE's own idea
// of a window's place can lag behind the window manager's framing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/ui/top_level_window.h"

namespace platform::ui {

juce::Point<int> top_level_window::frame_corner() const {
  const auto inside = getScreenPosition();
  const auto id = native_id();
  if (id == 0) return inside;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return inside;
  int x = 0, y = 0;
  ::Window child = 0;
  const bool placed = XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
  long left = 0, top = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, id, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 4) {
    const auto* extents = reinterpret_cast<const long*>(data);
    left = extents[0];
    top = extents[2];
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  if (!placed) return inside;
  return {x - static_cast<int>(left), y - static_cast<int>(top)};
}

}  // namespace platform::ui
