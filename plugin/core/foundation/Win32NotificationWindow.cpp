/*
 * Keeps one hidden notification window for the process, held by theWindow, with a list of
 * listeners. addListener makes the window on first use and removeListener destroys it once the
 * list is empty. Each Window starts a thread that blocks on the window's messages and posts each
 * one to the message thread. There the posted lambda looks the window up again before handing the
 * message out under the list lock.
 */
#include "plugin/core/foundation/Win32NotificationWindow.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/status.h"
#include "platform/user/window_table.h"
#include "plugin/core/foundation/YMessageThread.h"

namespace Win32NotificationWindow {
namespace {

class Window {
public:
  // The waiter's lambda captures only the handle by value, so the thread never reaches into the
  // Window object being built.
  explicit Window(platform::user::window_handle handle)
      : handle(handle), waiter([handle] { waitForMessages(handle); }) {}
  ~Window() {
    // Wakes the waiter, which then finds the window gone and ends.
    platform::user::destroy_window(handle);
    waiter.join();
  }

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void handOut(const platform::user::posted_message& message) {
    std::lock_guard<std::recursive_mutex> guard(listLock);
    // A copy: a listener may leave while it is told.
    const auto current = listeners;
    // Walked in reverse, so the listener added last hears the message first.
    for (auto it = current.rbegin(); it != current.rend(); ++it)
      (*it)->handleWindowMessage(message.message, message.wparam, message.lparam);
  }

  const platform::user::window_handle handle;
  std::recursive_mutex listLock;
  std::vector<std::shared_ptr<WindowMessageListener>> listeners;

private:
  static void waitForMessages(platform::user::window_handle handle);

  std::thread waiter;
};

std::unique_ptr<Window>& theWindow() {
  static std::unique_ptr<Window> window;
  return window;
}

void Window::waitForMessages(platform::user::window_handle handle) {
  platform::user::posted_message message;
  // get_message returning false ends the loop; the destructor brings that about by destroying the
  // window. Each message is copied into its posted lambda.
  while (platform::user::get_message(handle, message, platform::infinite_ms)) {
    runOnMessageThread([handle, message] {
      // Handles are never reused, so a message of a window since removed
      // reaches no one.
      if (auto& window = theWindow(); window && window->handle == handle) window->handOut(message);
    });
  }
}

}  // namespace

void addListener(const std::shared_ptr<WindowMessageListener>& listener) {
  auto& window = theWindow();
  if (!window) {
    const platform::user::window_handle handle = platform::user::create_window(kClassName, "");
    // A handle of 0 means creation failed: no Window is kept, so the next addListener tries again.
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
    // The guard's scope ends before reset because the Window's destructor joins the waiter and
    // destroys listLock itself.
    if (!list.empty()) return;
  }
  window.reset();
}

std::uint32_t windowHandle() { return theWindow() ? theWindow()->handle : 0; }

}  // namespace Win32NotificationWindow
