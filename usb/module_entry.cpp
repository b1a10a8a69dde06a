// What the driver's module exports: its entry, by its plain name.

#include "usb/driver_entry.h"

extern "C" __attribute__((visibility("default"))) common::nt_status driver_entry(ks::ks_driver_object* driver,
                                                                                 std::string_view registry_path) {
  return usb::usb_driver_entry(driver, registry_path);
}
