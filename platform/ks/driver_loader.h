#pragma once
// Loads kernel streaming drivers, from an entry function or a library file
// that exports "driver_entry", and unloads them.
//
// Threads: safe from any thread. The loader's lock is a leaf: a driver's
// entry and unload routines run without it (a service being loaded or
// unloaded is reserved meanwhile, so a second load of it is refused).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks.h"

namespace ks {

class driver_loader {
 public:
  ~driver_loader();

  static std::string service_key_path(std::string_view service);

  // status_device_busy when the service is loaded (or being loaded).
  nt_status load(std::string_view service, ks_driver_entry entry);
  nt_status load_library(std::string_view service, const std::filesystem::path& file);
  // Refused with status_device_busy while in_use says the driver has devices.
  nt_status unload(std::string_view service, const std::function<bool(const ks_driver_object*)>& in_use);
  ks_driver_object* find(std::string_view service) const;
  std::vector<std::string> services() const;

 private:
  nt_status load(std::string_view service, ks_driver_entry entry, void* library);

  mutable std::mutex mutex_;
  // A null entry reserves a service while its entry or unload routine runs.
  std::map<std::string, std::unique_ptr<ks_driver_object>, std::less<>> drivers_;
};

}  // namespace ks
