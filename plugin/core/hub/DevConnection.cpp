/*
 * Registers a shared Port with the notification window on the message thread and forwards
 * WM_DEVICECHANGE to the hub until the destructor detaches it.
 */
#include "plugin/core/hub/DevConnection.h"

#include <mutex>

#include "platform/user/device_change.h"
#include "plugin/core/foundation/Win32NotificationWindow.h"
#include "plugin/core/foundation/YMessageThread.h"

class DevConnection::Port final : public WindowMessageListener {
public:
  explicit Port(DevConnectionListener& hub) : hub(&hub) {}

  void handleWindowMessage(std::uint32_t message, std::uint64_t, std::int64_t) override {
    if (message != platform::user::wm_devicechange) return;
    // Calling the hub under this lock makes detach wait for a notice in progress, so none arrives
    // after detach returns.
    std::lock_guard<std::mutex> guard(lock);
    if (hub) hub->onDeviceChanged();
  }
  void detach() {
    std::lock_guard<std::mutex> guard(lock);
    hub = nullptr;
  }

private:
  std::mutex lock;
  DevConnectionListener* hub;  // under lock; null once detached
};

DevConnection::DevConnection(DevConnectionListener& hub) : port(std::make_shared<Port>(hub)) {
  // Each posted lambda holds its own copy of the shared pointer, keeping the Port alive until the
  // call has run.
  runOnMessageThread([port = port] { Win32NotificationWindow::addListener(port); });
}

DevConnection::~DevConnection() {
  port->detach();
  // Posted after the registration, so the message thread runs them in order.
  runOnMessageThread([port = port] { Win32NotificationWindow::removeListener(port); });
}
