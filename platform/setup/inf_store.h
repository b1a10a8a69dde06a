#pragma once
// The machine's INF store ("windows/inf"): a package's INF copied in as the
// next free "oem<n>.inf", its source folder remembered for the driver
// update, and OEM INFs uninstalled again. Failures set the last error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::setup {

inline constexpr std::uint32_t suoi_force_delete = 0x1;

std::filesystem::path inf_store_folder();

// Copies the INF at source_inf into the store; source_folder is where its
// files lie. An INF whose bytes a stored copy already holds answers that
// copy's name. Fails (error_invalid_parameter) for an INF that does not
// read, and (error_file_not_found) when a file it names is missing from
// source_folder or the INF itself is.
bool setup_copy_oem_inf(const std::filesystem::path& source_inf, const std::filesystem::path& source_folder,
                        std::string* stored_name);

// Removes a stored "oem<n>.inf" and forgets its source folder. The machine
// keeps no record of which device uses an INF, so both the plain and the
// forced form remove it. Fails for any other name or a missing file.
bool setup_uninstall_oem_inf(std::string_view name, std::uint32_t flags);

// The folder a stored INF was copied from; empty when unknown.
std::filesystem::path oem_inf_source_folder(std::string_view name);

}  // namespace platform::setup
