/*
 * Registers a program's interest in one interface category by wrapping its callback in a
 * device-port watcher that filters changes by category; the watcher's id is the registration.
 */
#include "platform/user/device_notification.h"

#include "platform/user/device_port.h"

namespace user {

std::uint64_t register_device_interface_notification(const common::guid& category,
                                                     device_notification_callback callback) {
  device_port* port = current_device_port();
  if (port == nullptr || !callback) return 0;
  return port->watch_interfaces([category, callback = std::move(callback)](const interface_change& change) {
    if (change.category == category) callback(change.arrival, change.path);
  });
}

bool unregister_device_notification(std::uint64_t registration) {
  device_port* port = current_device_port();
  // Zero or no port fails; any other id goes to unwatch_interfaces and is reported as success.
  if (port == nullptr || registration == 0) return false;
  port->unwatch_interfaces(registration);
  return true;
}

}  // namespace user
