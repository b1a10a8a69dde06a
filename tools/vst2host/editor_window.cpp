#include "tools/vst2host/editor_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace yelt::vst2host {

struct editor_window::display {
  Display* connection = nullptr;
};

namespace {

void fix_size(Display* connection, Window window, std::int32_t width, std::int32_t height) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  hints->flags = PSize | PMinSize | PMaxSize;
  hints->width = hints->min_width = hints->max_width = width;
  hints->height = hints->min_height = hints->max_height = height;
  XSetWMNormalHints(connection, window, hints);
  XFree(hints);
}

}  // namespace

editor_window::editor_window(const std::string& title, std::int32_t width, std::int32_t height)
    : display_(std::make_unique<display>()) {
  display_->connection = XOpenDisplay(nullptr);
  Display* connection = display_->connection;
  if (!connection) {
    error_ = "cannot open the X display (is DISPLAY set?)";
    return;
  }
  const int screen = DefaultScreen(connection);
  const Window window = XCreateSimpleWindow(connection, RootWindow(connection, screen), 0, 0,
                                            static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                            BlackPixel(connection, screen), BlackPixel(connection, screen));
  XStoreName(connection, window, title.c_str());
  fix_size(connection, window, width, height);
  // The window manager never gives this frame the keyboard: the editor's
  // own window takes it when clicked. A window manager that focuses a frame
  // on each click takes it from the editor just after the editor took it,
  // and a toolkit's pop-up menu closes when its owner loses the keyboard.
  if (XWMHints* wm = XAllocWMHints()) {
    wm->flags = InputHint;
    wm->input = False;
    XSetWMHints(connection, window, wm);
    XFree(wm);
  }
  Atom delete_atom = XInternAtom(connection, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(connection, window, &delete_atom, 1);
  XSelectInput(connection, window, StructureNotifyMask);
  XMapWindow(connection, window);
  XSync(connection, False);
  window_ = window;
  delete_atom_ = delete_atom;
}

editor_window::~editor_window() {
  if (!display_->connection) return;
  if (window_) XDestroyWindow(display_->connection, window_);
  XCloseDisplay(display_->connection);
}

int editor_window::connection() const {
  return display_->connection ? ConnectionNumber(display_->connection) : -1;
}

void editor_window::resize(std::int32_t width, std::int32_t height) {
  if (!window_) return;
  fix_size(display_->connection, window_, width, height);
  XResizeWindow(display_->connection, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display_->connection, False);
}

bool editor_window::handle_events(bool readable) {
  Display* connection = display_->connection;
  if (!connection) return close_asked_;
  // XPending reads the socket (two system calls) even when nothing came;
  // the idle loop calls this every 20 ms.
  if (!readable && XEventsQueued(connection, QueuedAlready) == 0) return close_asked_;
  while (XPending(connection) > 0) {
    XEvent event;
    XNextEvent(connection, &event);
    if (event.type == ClientMessage && static_cast<unsigned long>(event.xclient.data.l[0]) == delete_atom_)
      close_asked_ = true;
  }
  return close_asked_;
}

}  // namespace yelt::vst2host
