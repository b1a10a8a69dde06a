/*
 * Reads window-manager properties over a fresh Xlib connection for each call; a unique_ptr deleter
 * closes it on every return path. The property template copies XGetWindowProperty's items out and
 * frees Xlib's buffer. Each caller then reads those items in its own way: atom names for the
 * window's states, the root's client list, the frame extents for the frame corner, and the icon's
 * width, height and pixels.
 */
#include "tests/support/x11_window_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace yelt::test {
namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The values of a root or window property of the given type.
template <typename Value>
std::vector<Value> property(Display* display, Window window, const char* name, Atom type, long length = 1024) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Value> values;
  // `length` counts 32-bit units; anything past it is not read, and `after` is not looked at.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False, type, &actualType, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* items = reinterpret_cast<const Value*>(data);
    values.assign(items, items + count);
    XFree(data);
  }
  return values;
}

}  // namespace

std::vector<std::string> netWmStates(unsigned long window) {
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  std::vector<std::string> states;
  if (!display) return states;
  for (Atom atom : property<Atom>(display.get(), window, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(display.get(), atom);
    states.emplace_back(name);
    XFree(name);
  }
  return states;
}

bool managedByWindowManager(unsigned long window) {
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  if (!display) return false;
  for (Window client : property<Window>(display.get(), DefaultRootWindow(display.get()), "_NET_CLIENT_LIST", XA_WINDOW))
    if (client == window) return true;
  return false;
}

std::optional<std::array<int, 2>> frameCorner(unsigned long window) {
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  // Format-32 values arrive as longs: left, right, top, bottom.
  const auto extents = property<long>(display.get(), window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  int x = 0, y = 0;
  Window child = 0;
  if (extents.size() != 4 ||
      !XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y, &child))
    return std::nullopt;
  // For example, an inside at (105, 130) with left extent 5 and top extent 30 gives a frame corner
  // of (100, 100).
  return std::array<int, 2>{x - static_cast<int>(extents[0]), y - static_cast<int>(extents[2])};
}

WindowIcon netWmIcon(unsigned long window) {
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  WindowIcon icon;
  if (!display) return icon;
  // Format-32 values arrive as longs: width, height, then the pixels.
  const auto values = property<unsigned long>(display.get(), window, "_NET_WM_ICON", XA_CARDINAL, 1 << 16);
  if (values.size() < 2) return icon;
  // For example, values 16 and 16 need at least 258 values in all. Only the first picture is read,
  // and anything after it is ignored.
  const std::size_t pixels = static_cast<std::size_t>(values[0]) * values[1];
  // A width of 0, or fewer pixel values than width × height, leaves the icon empty.
  if (values[0] == 0 || values.size() - 2 < pixels) return icon;
  icon.width = static_cast<int>(values[0]);
  icon.height = static_cast<int>(values[1]);
  // Each long-sized value is narrowed to its low 32 bits, which hold the ARGB pixel.
  for (std::size_t i = 0; i < pixels; ++i) icon.argb.push_back(static_cast<std::uint32_t>(values[2 + i]));
  return icon;
}

}  // namespace yelt::test
