#include "platform/user/device_port.h"

#include <atomic>

namespace user {

namespace {
std::atomic<device_port*> installed_port{nullptr};
}

void set_device_port(device_port* port) { installed_port.store(port); }
device_port* current_device_port() { return installed_port.load(); }

}  // namespace user
