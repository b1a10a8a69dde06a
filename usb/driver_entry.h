#pragma once
// The driver module's entry point, exported by name: the Plug and Play
// manager finds "driver_entry" in the loaded module and calls it once, as
// the system calls a driver's entry, to bind the class layer to the driver
// with its one concrete device (the USB device).
// Threads: called on the manager's thread before any device is added.

#include <string_view>

#include "common/status.h"
#include "platform/ks/ks.h"

extern "C" __attribute__((visibility("default"))) common::nt_status driver_entry(ks::ks_driver_object* driver,
                                                                                 std::string_view registry_path);
