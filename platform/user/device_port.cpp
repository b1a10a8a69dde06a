/*
 * Keeps an installed port in an atomic pointer; when none is set, falls back to the current
 * machine host's port.
 */
#include "platform/user/device_port.h"

#include <atomic>

#include "platform/user/socket_port.h"

namespace user {

namespace {
std::atomic<device_port*> installed_port{nullptr};
}

void set_device_port(device_port* port) { installed_port.store(port); }
device_port* current_device_port() {
  if (device_port* port = installed_port.load()) return port;
  return host_port_of_current_machine();
}

}  // namespace user
