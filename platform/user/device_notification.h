#pragma once
// Device-interface arrival and removal notices for one category, as a
// program registers for them; the window layer turns them into its
// device-change messages.

#include <cstdint>
#include <functional>
#include <string>

#include "common/guid.h"

namespace user {

using device_notification_callback = std::function<void(bool arrival, const std::string& path)>;

// Answers 0 when no machine is reachable.
std::uint64_t register_device_interface_notification(const common::guid& category,
                                                     device_notification_callback callback);
bool unregister_device_notification(std::uint64_t registration);

}  // namespace user
