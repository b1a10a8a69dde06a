#pragma once
// The installation services that the setup program calls through the
// machine's system libraries: the forced driver update for a hardware ID,
// the pending-installation poll and the co-installer call. Failures set the
// last error.
//
// The update copies the package's files to the system and drivers folders,
// writes the service key (ImagePath, Type, Start) and the INF's registry
// lines, calls the co-installers listed for the INF's class, counts a
// pending installation, and asks the machine's Plug and Play manager (in
// process, or machinehost through the device port) to bind every present
// device with that ID to the installed driver and start it.

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::setup {

inline constexpr std::uint32_t install_flag_force = 0x1;
inline constexpr std::uint32_t wait_object_0 = 0;
inline constexpr std::uint32_t wait_timeout = 258;
inline constexpr std::uint32_t dif_install_device = 0x02;

inline constexpr const char* co_device_installers_key = "SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers";

// No present device with the ID: false with error_no_more_items.
bool update_driver_for_plug_and_play_devices(const char* hardware_id, const char* inf_path, std::uint32_t flags,
                                             bool* restart_needed);

// wait_timeout while installations are pending (each poll uses one of the
// machine's pending polls), else wait_object_0. Never waits.
std::uint32_t cmp_wait_no_pending_install_events(std::uint32_t milliseconds);

// The co-installer entry point as the package's co-installer exports it.
using co_installer_proc = std::uint32_t (*)(std::uint32_t install_function, const char* instance_id,
                                            const char* hardware_id);

// The service key path (local-machine hive) and the ImagePath the update
// writes for a driver binary in the drivers folder.
std::string service_key(const std::string& service);

}  // namespace platform::setup
