#pragma once
// State of the whole driver: the copied service-key path, the driver object
// and the driver parameters.

#include <cstdint>
#include <mutex>
#include <string>

#include "usb/parameter_tables.h"

namespace usb {

struct driver_globals {
  std::mutex path_mutex;
  std::u16string registry_path;  // the service key; empty when the copy failed
  void* driver_object = nullptr;
  driver_param_values parameters{driver_param_table()};

  std::u16string service_key_path() {
    std::lock_guard lock(path_mutex);
    return registry_path;
  }
  void set_service_key_path(std::u16string path) {
    std::lock_guard lock(path_mutex);
    registry_path = std::move(path);
  }
};

driver_globals& the_driver();

}  // namespace usb
