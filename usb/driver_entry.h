#pragma once
// The driver's entry: binds the class layer to the driver with its one
// concrete device, the USB device. The driver's module exports it as
// "driver_entry" (module_entry.cpp), which the Plug and Play manager finds
// in the loaded module and calls once; tests that link the driver's code
// load it through usb_driver_entry itself.
// Threads: called on the manager's thread before any device is added.

#include <string_view>

#include "common/status.h"
#include "platform/ks/ks.h"

namespace usb {

common::nt_status usb_driver_entry(ks::ks_driver_object* driver, std::string_view registry_path);

}  // namespace usb
