// Loading and unloading drivers, from an entry function or a library file.

#include <dlfcn.h>

#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_manager.h"

namespace ks {

// The service name is appended as given, with no escaping.
std::string pnp_manager::service_key_path(std::string_view service) {
  return "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::string(service);
}

nt_status pnp_manager::load_driver(std::string_view service, ks_driver_entry entry) {
  // The whole load runs under pnp_mutex_, so two loads of one service cannot both pass the
  // duplicate check; a second load answers status_device_busy.
  std::lock_guard pnp(pnp_mutex_);
  if (entry == nullptr || service.empty()) return status_invalid_parameter;
  if (drivers_.count(service) != 0) return status_device_busy;
  auto driver = std::make_unique<ks_driver_object>();
  driver->service_name = std::string(service);
  const nt_status status = entry(driver.get(), service_key_path(service));
  // The entry must leave a device descriptor. On failure the driver's own unload undoes its setup,
  // and a success status with no descriptor becomes status_unsuccessful.
  if (!nt_success(status) || driver->device_descriptor == nullptr) {
    if (driver->unload != nullptr) driver->unload(driver.get());
    return nt_success(status) ? status_unsuccessful : status;
  }
  drivers_.emplace(std::string(service), std::move(driver));
  return status_success;
}

nt_status pnp_manager::load_driver_library(std::string_view service, const std::filesystem::path& file) {
  // RTLD_NOW resolves every symbol at open, so a library with unresolved references fails here;
  // the library is closed on each failure path below.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return status_object_name_not_found;
  auto entry = reinterpret_cast<ks_driver_entry>(dlsym(library, "driver_entry"));
  if (entry == nullptr) {
    dlclose(library);
    return status_invalid_parameter;
  }
  const nt_status status = load_driver(service, entry);
  if (!nt_success(status)) {
    dlclose(library);
    return status;
  }
  std::lock_guard pnp(pnp_mutex_);
  // The library handle is attached after load_driver succeeds, under a fresh lock, by looking the
  // service up again.
  drivers_.find(service)->second->library = library;
  return status_success;
}

nt_status pnp_manager::unload_driver(std::string_view service) {
  std::lock_guard pnp(pnp_mutex_);
  auto found = drivers_.find(service);
  if (found == drivers_.end()) return status_object_name_not_found;
  {
    std::lock_guard lock(tables_mutex_);
    for (const auto& device : devices_)
      if (device->driver == found->second.get() && device->state != pnp_state::removed) return status_device_busy;
  }
  std::unique_ptr<ks_driver_object> driver = std::move(found->second);
  drivers_.erase(found);
  // The driver leaves the map before its unload runs, and the library is closed only after unload
  // returns, since unload is code inside it.
  if (driver->unload != nullptr) driver->unload(driver.get());
  if (driver->library != nullptr) dlclose(driver->library);
  return status_success;
}

ks_driver_object* pnp_manager::driver(std::string_view service) {
  std::lock_guard pnp(pnp_mutex_);
  auto found = drivers_.find(service);
  // The pointer stays usable only until unload_driver frees the driver.
  return found == drivers_.end() ? nullptr : found->second.get();
}

}  // namespace ks
