#pragma once
// The machine's own configuration, which tests and demos set in its
// registry: what the installation services answer (pending installations,
// a restart after an update, calls that fail), which system libraries or
// functions are missing, and the system version that kernel and user mode report. Read on
// every call; missing values give a plain current machine.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Under the local-machine hive.
inline constexpr const char* machine_settings_key = "System\\CurrentControlSet\\Control\\SimulatedMachine";
// DWORD: installations still pending, as polls that answer "still pending".
inline constexpr const char* pending_polls_value = "PendingInstallPolls";
// DWORD: the polls each driver installation adds (default 2).
inline constexpr const char* polls_per_installation_value = "PollsPerInstallation";
// DWORD: non-zero when a driver update asks for a restart.
inline constexpr const char* restart_after_update_value = "RestartAfterUpdate";
// Multi-string: "library.dll" or "library.dll!Function" entries that are missing.
inline constexpr const char* missing_libraries_value = "MissingLibraries";
// Multi-string: device-installation calls that fail as on a damaged system:
// "SetupDiGetClassDevs" makes no device set, "SetupDiGetDeviceRegistryProperty"
// fails every property read of the sets made meanwhile.
inline constexpr const char* failing_calls_value = "FailingCalls";
// The system version: DWORDs VersionMajor, VersionMinor, VersionBuild,
// VersionPlatform (2 the NT family) and the string ServicePack.
inline constexpr const char* version_major_value = "VersionMajor";
inline constexpr const char* version_minor_value = "VersionMinor";
inline constexpr const char* version_build_value = "VersionBuild";
inline constexpr const char* version_platform_value = "VersionPlatform";
inline constexpr const char* service_pack_value = "ServicePack";

std::uint32_t read_machine_dword(const char* name, std::uint32_t fallback);
bool write_machine_dword(const char* name, std::uint32_t value);
std::vector<std::string> read_machine_texts(const char* name);
bool write_machine_texts(const char* name, const std::vector<std::string>& texts);
std::string read_machine_text(const char* name, const std::string& fallback);
bool write_machine_text(const char* name, const std::string& text);

}  // namespace platform
