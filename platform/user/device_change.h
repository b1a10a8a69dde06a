#pragma once
// Device-change notices as window messages: the process that hosts the
// machine turns the device-interface changes it reports into WM_DEVICECHANGE
// posted through the window table: a general notice to every live top-level
// window of every process, and arrival and removal-complete notices (with
// the interface's category and path) to the windows registered for that
// category. A registration ends with its window or its process. Any thread;
// the window's owner takes the messages on the thread that serves it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/guid.h"
#include "platform/user/window_table.h"

namespace platform::user {

inline constexpr std::uint32_t wm_devicechange = 0x0219;
// wParam kinds.
inline constexpr std::uint64_t dbt_devnodes_changed = 0x0007;
inline constexpr std::uint64_t dbt_devicearrival = 0x8000;
inline constexpr std::uint64_t dbt_deviceremovecomplete = 0x8004;

// Asks for the arrival and removal notices of one category for a window of
// this process; 0 when the window is not this process's or the table
// cannot be written.
std::uint64_t register_device_notification(window_handle window, const common::guid& category);
bool unregister_device_notification(std::uint64_t registration);

// What an arrival or removal notice's lParam names: read by the window's
// owner while the notice is in its hands (answered once; nothing after). A
// window keeps the newest notices_per_window of those it has not taken:
// each further notice drops its oldest, whose message then names nothing;
// a window's notices go with it.
inline constexpr std::size_t notices_per_window = 64;
struct device_interface_notice {
  common::guid category;
  std::string path;
};
std::optional<device_interface_notice> take_device_interface_notice(std::int64_t lparam);

// The hosting side: starts turning this process's device-port interface
// changes into window messages (on the machine's worker); false without a
// device port. Stops with stop_device_change_broadcast.
bool start_device_change_broadcast();
void stop_device_change_broadcast();

// Posts one change as the hosting side does (the broadcast calls it).
void broadcast_device_change(bool arrival, const common::guid& category, const std::string& path);

}  // namespace platform::user
