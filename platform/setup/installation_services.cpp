/*
 * Carries out the forced driver update for a hardware ID and the poll that reports pending
 * installations. The update gathers the present devices with that ID from the device port and
 * reads the INF named by inf_path, taking source files from its folder. It then copies files and
 * writes the service key once, and for each device in turn writes registry lines, calls
 * co-installers, raises the pending-poll count and asks the port to install the driver. That count
 * is a machine setting that cmp_wait_no_pending_install_events lowers by one per call.
 */
#include "platform/setup/installation_services.h"

#include <fstream>
#include <optional>
#include <vector>

#include "common/file_names.h"
#include "common/safe_replace.h"
#include "common/status.h"
#include "common/text_compare.h"
#include "platform/core/machine_root.h"
#include "platform/registry/machine_settings.h"
#include "platform/registry/registry.h"
#include "platform/setup/inf_file.h"
#include "platform/setup/system_libraries.h"
#include "platform/user/device_port.h"
#include "platform/user/file_api.h"
#include "platform/user/setup_api.h"

namespace platform::setup {
namespace {

namespace fs = std::filesystem;
using platform::registry::error_success;
using platform::registry::key_all_access;
using platform::registry::key_read;

// The hardware-ID device property, whose data holds a multi-string of IDs.
constexpr std::uint32_t spdrp_hardwareid = 0x01;
constexpr std::uint32_t default_polls_per_installation = 2;
// Device hardware keys arrive in kernel form; HKR lines only apply to keys under this prefix.
constexpr std::string_view kernel_machine_prefix = "\\Registry\\Machine\\";

bool fail(std::uint32_t code) {
  user::set_last_error(code);
  return false;
}

bool has_hardware_id(const user::device_record& device, std::string_view id) {
  for (const auto& property : device.properties) {
    if (property.property != spdrp_hardwareid) continue;
    for (const std::string& text : user::multi_string_texts(property.data))
      if (common::equals_ignoring_case(text, id)) return true;
  }
  return false;
}

std::optional<inf_package> read_package(const fs::path& inf) {
  std::ifstream in(inf, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads one byte past max_inf_bytes so the parser sees an oversized file as longer than the
  // limit; the parse error text is dropped and any failure reads as nullopt.
  std::string text(max_inf_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::string error;
  return read_inf(text, error);
}

fs::path destination_folder(std::uint32_t dirid) {
  return dirid == dirid_drivers ? platform::drivers_folder() : platform::system_folder();
}

// Stops at the first copy that fails, reporting error_file_not_found; files copied before it stay
// in place.
bool copy_files(const inf_install& install, const fs::path& source_folder) {
  for (const inf_file_copy& file : install.files) {
    const std::string name = common::linux_file_name(file.name);
    if (common::copy_file_safely(source_folder / name, destination_folder(file.destination) / name) != 0)
      return fail(common::error_file_not_found);
  }
  return true;
}

bool write_service(const inf_service& service) {
  platform::scoped_reg_key key;
  if (platform::reg_create_key(platform::hkey_local_machine, service_key(service.name).c_str(), key_all_access,
                               key.out()) != error_success)
    return fail(common::error_access_denied);
  // ImagePath is relative to the Windows folder, e.g. binary "x.sys" with dirid 12 gives
  // "System32\drivers\x.sys"; any other dirid gives "System32\x.sys".
  const std::string image =
      (service.binary_directory == dirid_drivers ? "System32\\drivers\\" : "System32\\") + service.binary;
  if (platform::reg_set_string(key.get(), "ImagePath", image) != error_success ||
      platform::reg_set_dword(key.get(), "Type", service.type) != error_success ||
      platform::reg_set_dword(key.get(), "Start", service.start) != error_success)
    return fail(common::error_access_denied);
  return true;
}

void write_registry(const inf_install& install, const user::device_record& device) {
  for (const inf_registry_value& value : install.registry) {
    std::string path = value.key;
    if (value.root == "HKR") {
      const std::string_view hardware = device.hardware_key;
      // A hardware key outside the machine hive cannot be mapped to an HKLM path, so its HKR lines
      // are skipped.
      if (hardware.substr(0, kernel_machine_prefix.size()) != kernel_machine_prefix) continue;
      // For hardware key "\Registry\Machine\System\Enum\X" and key "Parms" the path becomes
      // "System\Enum\X\Parms"; an empty key writes into the hardware key itself.
      path = std::string(hardware.substr(kernel_machine_prefix.size())) + (path.empty() ? "" : "\\" + path);
    }
    platform::scoped_reg_key key;
    // A key that cannot be created skips that line, and value writes are not checked, so registry
    // lines never fail the install.
    if (platform::reg_create_key(platform::hkey_local_machine, path.c_str(), key_all_access, key.out()) != error_success)
      continue;
    if (value.dword)
      platform::reg_set_dword(key.get(), value.name.c_str(), value.number);
    else
      platform::reg_set_string(key.get(), value.name.c_str(), value.text);
  }
}

// Each "file,Proc" listed for the class; a co-installer that cannot be
// loaded is passed over, as a failed co-installer does not stop an install.
void call_co_installers(const std::string& class_guid, const user::device_record& device, const char* hardware_id) {
  platform::scoped_reg_key key;
  std::vector<std::string> entries;
  if (platform::reg_open_key(platform::hkey_local_machine, co_device_installers_key, key_read, key.out()) !=
          error_success ||
      platform::reg_query_multi_string(key.get(), class_guid.c_str(), entries) != error_success)
    return;
  for (const std::string& entry : entries) {
    // Text before the first comma is the library name and the rest the exported procedure name;
    // the procedure's return value is not checked and the library is released right after the
    // call.
    const std::size_t comma = entry.find(',');
    if (comma == std::string::npos) continue;
    library* loaded = load_library(entry.substr(0, comma));
    if (loaded == nullptr) continue;
    if (auto proc = reinterpret_cast<co_installer_proc>(get_proc_address(loaded, entry.substr(comma + 1).c_str())))
      proc(dif_install_device, device.instance_id.c_str(), hardware_id);
    free_library(loaded);
  }
}

}  // namespace

std::string service_key(const std::string& service) { return "System\\CurrentControlSet\\Services\\" + service; }

bool update_driver_for_plug_and_play_devices(const char* hardware_id, const char* inf_path, std::uint32_t,
                                             bool* restart_needed) {
  // Cleared first so the flag reads false on every failure path.
  if (restart_needed != nullptr) *restart_needed = false;
  if (hardware_id == nullptr || inf_path == nullptr) return fail(common::error_invalid_parameter);
  user::device_port* port = user::current_device_port();
  if (port == nullptr) return fail(common::error_not_ready);
  std::vector<user::device_record> matching;
  for (auto& device : port->devices())
    if (device.present && has_hardware_id(device, hardware_id)) matching.push_back(std::move(device));
  if (matching.empty()) return fail(common::error_no_more_items);

  const fs::path inf(inf_path);
  const auto package = read_package(inf);
  if (!package) return fail(common::error_file_not_found);
  const inf_model* model = package->model_for(hardware_id);
  const inf_install* install = model != nullptr ? package->install(model->install_section) : nullptr;
  // A model without a known install section, or an install section without AddService, gives no
  // driver to bind and is refused.
  if (install == nullptr || !install->service) return fail(common::error_invalid_parameter);
  // Files and the service key are written once for all matching devices, before any device is
  // touched.
  if (!copy_files(*install, inf.parent_path()) || !write_service(*install->service)) return false;

  for (const user::device_record& device : matching) {
    write_registry(*install, device);
    call_co_installers(package->class_guid, device, hardware_id);
    // Each device adds polls_per_installation (default 2) to the pending count; two devices with
    // the default add 4 pending polls.
    const std::uint32_t pending = platform::read_machine_dword(platform::pending_polls_value, 0);
    platform::write_machine_dword(platform::pending_polls_value,
                                  pending + platform::read_machine_dword(platform::polls_per_installation_value,
                                                                         default_polls_per_installation));
    const std::uint32_t status = port->install_driver(device.instance_id, install->service->name);
    // The first device the port fails to bind ends the call with its status mapped to a Win32
    // code; devices handled earlier keep their driver.
    if (!common::nt_success(status)) return fail(common::win32_code_of(status));
  }
  if (restart_needed != nullptr)
    *restart_needed = platform::read_machine_dword(platform::restart_after_update_value, 0) != 0;
  return true;
}

std::uint32_t cmp_wait_no_pending_install_events(std::uint32_t) {
  const std::uint32_t pending = platform::read_machine_dword(platform::pending_polls_value, 0);
  // With pending at 4, four calls return wait_timeout while counting down to 0, and the fifth
  // returns wait_object_0.
  if (pending == 0) return wait_object_0;
  platform::write_machine_dword(platform::pending_polls_value, pending - 1);
  return wait_timeout;
}

}  // namespace platform::setup
