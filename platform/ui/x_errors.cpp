/*
 * Swaps Xlib's error handler for one that counts each protocol error and returns, and restores the
 * previous handler on destruction; instances must end in reverse order of creation.
 */
#include "platform/ui/x_errors.h"

#include <X11/Xlib.h>

#include <atomic>

namespace platform::ui {
namespace {

std::atomic<int> ignored{0};

int ignore_protocol_error(Display*, XErrorEvent*) {
  ignored.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace

x_error_tolerance::x_error_tolerance() : previous_(reinterpret_cast<void*>(XSetErrorHandler(ignore_protocol_error))) {}

x_error_tolerance::~x_error_tolerance() { XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_)); }

int x_error_tolerance::errors_ignored() { return ignored.load(std::memory_order_relaxed); }

}  // namespace platform::ui
