#include "plugin/core/foundation/Win32NotificationWindow.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/user/window_table.h"

namespace Win32NotificationWindow {
namespace {

constexpr int kPumpIntervalMs = 20;

class Window final : private juce::Timer {
public:
  explicit Window(platform::user::window_handle handle) : handle(handle) { startTimer(kPumpIntervalMs); }
  ~Window() override {
    stopTimer();
    platform::user::destroy_window(handle);
  }

  const platform::user::window_handle handle;
  std::recursive_mutex listLock;
  std::vector<std::shared_ptr<WindowMessageListener>> listeners;

private:
  void timerCallback() override {
    platform::user::posted_message message;
    while (platform::user::get_message(handle, message, 0)) {
      std::lock_guard<std::recursive_mutex> guard(listLock);
      // A copy: a listener may leave while it is told.
      const auto current = listeners;
      for (auto it = current.rbegin(); it != current.rend(); ++it)
        (*it)->handleWindowMessage(message.message, message.wparam, message.lparam);
    }
  }
};

std::unique_ptr<Window>& theWindow() {
  static std::unique_ptr<Window> window;
  return window;
}

}  // namespace

void addListener(const std::shared_ptr<WindowMessageListener>& listener) {
  auto& window = theWindow();
  if (!window) {
    const platform::user::window_handle handle = platform::user::create_window(kClassName, "");
    if (handle == 0) return;
    window = std::make_unique<Window>(handle);
  }
  std::lock_guard<std::recursive_mutex> guard(window->listLock);
  window->listeners.push_back(listener);
}

void removeListener(const std::shared_ptr<WindowMessageListener>& listener) {
  auto& window = theWindow();
  if (!window) return;
  {
    std::lock_guard<std::recursive_mutex> guard(window->listLock);
    auto& list = window->listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    if (!list.empty()) return;
  }
  window.reset();
}

std::uint32_t windowHandle() { return theWindow() ? theWindow()->handle : 0; }

}  // namespace Win32NotificationWindow
