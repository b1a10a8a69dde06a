/*
 * Keeps a table of loaded kernel streaming drivers keyed by service name, and runs each driver's
 * entry and unload routines outside the table lock. A load first reserves the name with a null
 * entry, runs the entry, then either installs the driver object or drops the reservation. An
 * unload takes the driver out and leaves the null reservation while it runs the unload routine and
 * closes the library. Only then is the name erased. A driver loaded from a library file keeps its
 * dlopen handle in the driver object, so unload can dlclose it.
 */
#include "platform/ks/driver_loader.h"

#include <dlfcn.h>

namespace ks {

driver_loader::~driver_loader() {
  // The in_use test always answers false, so every fully loaded driver is unloaded; services still
  // reserved mid-load are not listed by services() and so are skipped.
  for (const std::string& service : services()) unload(service, [](const ks_driver_object*) { return false; });
}

std::string driver_loader::service_key_path(std::string_view service) {
  return "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::string(service);
}

nt_status driver_loader::load(std::string_view service, ks_driver_entry entry) { return load(service, entry, nullptr); }

nt_status driver_loader::load(std::string_view service, ks_driver_entry entry, void* library) {
  if (entry == nullptr || service.empty()) return status_invalid_parameter;
  {
    std::lock_guard lock(mutex_);
    if (drivers_.count(service) != 0) return status_device_busy;
    drivers_.emplace(std::string(service), nullptr);
  }
  auto driver = std::make_unique<ks_driver_object>();
  driver->service_name = std::string(service);
  driver->library = library;
  nt_status status = entry(driver.get(), service_key_path(service));
  // An entry that reports success but sets no device descriptor counts as a failure and becomes
  // status_unsuccessful; its unload routine still gets a chance to undo what the entry set up.
  if (!nt_success(status) || driver->device_descriptor == nullptr) {
    if (driver->unload != nullptr) driver->unload(driver.get());
    status = nt_success(status) ? status_unsuccessful : status;
  }
  std::lock_guard lock(mutex_);
  auto reserved = drivers_.find(service);
  if (!nt_success(status)) {
    drivers_.erase(reserved);
    return status;
  }
  reserved->second = std::move(driver);
  return status_success;
}

nt_status driver_loader::load_library(std::string_view service, const std::filesystem::path& file) {
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return status_object_name_not_found;
  auto entry = reinterpret_cast<ks_driver_entry>(dlsym(library, "driver_entry"));
  const nt_status status = entry == nullptr ? status_invalid_parameter : load(service, entry, library);
  // The library is closed only on failure; on success its handle lives on in the driver object
  // until unload.
  if (!nt_success(status)) dlclose(library);
  return status;
}

nt_status driver_loader::unload(std::string_view service, const std::function<bool(const ks_driver_object*)>& in_use) {
  std::unique_ptr<ks_driver_object> driver;
  {
    std::lock_guard lock(mutex_);
    auto found = drivers_.find(service);
    if (found == drivers_.end() || !found->second) return status_object_name_not_found;
    if (in_use(found->second.get())) return status_device_busy;
    driver = std::move(found->second);  // the service stays reserved while it unloads
  }
  if (driver->unload != nullptr) driver->unload(driver.get());
  if (driver->library != nullptr) dlclose(driver->library);
  std::lock_guard lock(mutex_);
  drivers_.erase(drivers_.find(service));
  return status_success;
}

ks_driver_object* driver_loader::find(std::string_view service) const {
  std::lock_guard lock(mutex_);
  auto found = drivers_.find(service);
  return found == drivers_.end() ? nullptr : found->second.get();
}

std::vector<std::string> driver_loader::services() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, driver] : drivers_)
    if (driver) names.push_back(name);
  return names;
}

}  // namespace ks
