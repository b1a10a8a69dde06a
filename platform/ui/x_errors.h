#pragma once
// Programs of the window layer survive the X server's protocol errors.
// JUCE installs a handler that ignores them only for its own application
// class; without it Xlib's default handler ends the process at the first
// one, such as the window manager's atoms that JUCE uses unchecked when no
// window manager runs yet. Held by a program's main for its whole run.

namespace platform::ui {

class x_error_tolerance {
 public:
  x_error_tolerance();
  ~x_error_tolerance();
  x_error_tolerance(const x_error_tolerance&) = delete;
  x_error_tolerance& operator=(const x_error_tolerance&) = delete;

  // Protocol errors the handler has let pass in this process.
  static int errors_ignored();

 private:
  void* previous_;
};

}  // namespace platform::ui
