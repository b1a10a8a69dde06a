// The process's hidden top-level window of the class "notification msg
// window" in the machine's window table: device-change notices arrive
// there. It exists while it has listeners (made with the first, removed
// with the last) and hands every message it takes to each listener, the
// last added first.
//
// Threads: the message thread only. The platform's window table has no
// loop of its own in a JUCE program: a thread of the window waits for its
// messages and posts each to the message thread, where it is handed out
// with the listener list's lock held. The thread ends when the window is
// removed, which wakes its wait.
#pragma once

#include <cstdint>
#include <memory>

class WindowMessageListener {
public:
  virtual ~WindowMessageListener() = default;
  virtual void handleWindowMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) = 0;
};

namespace Win32NotificationWindow {

inline constexpr const char* kClassName = "notification msg window";

// Message thread only. A failed window creation leaves the listener
// unregistered (no device-change detection).
void addListener(const std::shared_ptr<WindowMessageListener>& listener);
void removeListener(const std::shared_ptr<WindowMessageListener>& listener);
// The window's handle in the table, 0 while there is none.
std::uint32_t windowHandle();

}  // namespace Win32NotificationWindow
