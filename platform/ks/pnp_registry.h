#pragma once
// The Plug and Play manager's registry keys: each device's Enum key with its
// properties and hardware parameter key, and each device interface's key.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

struct device_description;

inline constexpr std::string_view machine_key_prefix = "\\Registry\\Machine\\";

// Writes the device's Enum key with its properties, and creates its
// hardware parameter key. Registry failures leave the keys missing.
void write_device_keys(const device_description& description);
// Deletes the device's Enum key with everything below it.
void delete_device_keys(const std::string& instance_id);
// The installed driver library of a service: its key's ImagePath
// ("System32\drivers\x.sys", optionally after "\SystemRoot\") as a file of
// the machine's system folder; empty when the service has none or the path
// leaves that folder.
std::filesystem::path installed_driver_file(std::string_view service);
// Creates the interface's key (kernel-form path) if it is missing.
void create_interface_key(const std::string& kernel_path);

}  // namespace ks
